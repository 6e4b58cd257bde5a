# Detection script of a Parlox deployment, built on Parlox's own check: an
# Intune Win32 app ("Use a custom detection script") or a Configuration
# Manager application's deployment type ("Use a custom script to detect the
# presence of this deployment type"). The engines pass a detection script no
# parameters, and a signed script cannot be edited: $Code is the language
# code, and the release zip holds a copy of this script for each code, with
# only $Code changed, in deploy\by-code\CODE\detect-parlox.ps1.
#
# Detected (writes one line, exits 0): the staged Parlox's check finds nothing
# a switch would change (0), or TessaroCAD is not installed (1605: nothing to
# switch). Not detected (writes nothing, exits 0): a switch would change
# something (1; a registry view, or a shortcut that a repair of TessaroCAD put
# back), another Parlox run is under way (1618), Parlox is not staged yet, or
# any other status; the engine then runs the install command, which stages
# Parlox, switches and reports the real status.
#
# The install command (deploy\parlox-switch.cmd) stages Parlox in
# %ProgramFiles%\Parlox, which only administrators can write; ProgramW6432
# names that folder in a 64-bit and a 32-bit PowerShell alike. The check
# writes no log: engines run detection every few hours. Start-Process waits
# for Parlox, a windowed program, and hands back its whole exit status.

$Code = 'de'

$parlox = Join-Path $env:ProgramW6432 'Parlox\Parlox-1.0.0.11-win64\Parlox.exe'
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    exit 0
}
$status = (Start-Process -FilePath $parlox -ArgumentList '/check', $Code -Wait -PassThru).ExitCode
if ($status -eq 0) {
    "TessaroCAD's language is $Code"
}
elseif ($status -eq 1605) {
    'TessaroCAD is not installed: nothing to switch'
}
exit 0
