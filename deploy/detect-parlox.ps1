# Detection script of a Parlox deployment, built on Parlox's own check: an
# Intune Win32 app ("Use a custom detection script") or a Configuration
# Manager application's deployment type ("Use a custom script to detect the
# presence of this deployment type"). The engines pass a detection script no
# parameters, and a signed script cannot be edited: $Code is the language
# code (one of the 13, auto for the display language Windows gives the
# machine's users, or a language tag such as de-AT: Parlox resolves it), and
# the release zip holds a copy of this script for each code and for auto,
# with only $Code changed, in deploy\by-code\CODE\detect-parlox.ps1.
#
# Detected (writes one line, exits 0): the staged Parlox's check finds nothing
# a switch would change (0), or TessaroCAD is not installed (1605: nothing to
# switch). Not detected (writes nothing, exits 0): a switch would change
# something (1; a registry view, or a shortcut that a repair of TessaroCAD put
# back), another Parlox run is under way (1618), Parlox is not staged yet, or
# any other status; the engine then runs the install command, which stages
# Parlox, switches and reports the real status.
#
# Output: only when detected, and then Parlox's result line, taken from
# Parlox's standard output (an engine reads any output as "detected"):
#   result: mode=check code=de views=64:de,32:de change=0 removed=0 left=0 status=0 (a run would change nothing)
# Neither console shows a detection script's output: Intune shows the app as
# installed or not, Configuration Manager the deployment type as detected or
# not; on the machine, the engine's own logs record the detection.
#
# The install command (deploy\parlox-switch.cmd) stages Parlox in
# %ProgramFiles%\Parlox\Parlox-VERSION-win64, which only administrators can
# write; ProgramW6432 names that folder in a 64-bit and a 32-bit PowerShell
# alike. The check runs the newest Parlox staged there whose VERSION is
# $Version or newer ($Version is the release's, set by packaging): a machine
# that a newer release reached first stays detected. The check
# writes no log: engines run detection every few hours. PowerShell waits for
# Parlox, a windowed program, because its output is captured, and sets
# $LASTEXITCODE to its whole status.

$Code = 'de'
$Version = '1.0.0.11'

# The newest Parlox staged at or above this release, $Version (versions
# compared field by field as numbers, 1.0.0.9 before 1.0.0.11): during a
# roll-out a newer release's Parlox answers for this one.
$staging = Join-Path $env:ProgramW6432 'Parlox'
$parlox = $null
$newest = [version]$Version
foreach ($folder in @(Get-ChildItem -LiteralPath $staging -Directory -ErrorAction SilentlyContinue)) {
    if ($folder.Name -match '^Parlox-(\d+(\.\d+){1,3})-win64$' -and [version]$Matches[1] -ge $newest) {
        $exe = Join-Path $folder.FullName 'Parlox.exe'
        if (Test-Path -LiteralPath $exe -PathType Leaf) {
            $parlox = $exe
            $newest = [version]$Matches[1]
        }
    }
}
if (-not $parlox) {
    exit 0
}
$output = @(& $parlox '/check' $Code)
$status = $LASTEXITCODE
if ($status -eq 0 -or $status -eq 1605) {
    $line = @($output | Where-Object { $_ -match '^result: mode=' }) | Select-Object -Last 1
    if (-not $line) { $line = "Parlox's check of $Code ended with $status" }
    $line
}
exit 0
