# Intune Remediations, detection script: asks Parlox what a switch to $Code
# would change. Exit 1 (remediate) when something would change; exit 0
# (compliant) when nothing would, or when TessaroCAD is not installed. Its
# last line of output shows in the Intune admin center.
#
# Remediations ship no files: Parlox must be staged on the machine, in
# %ProgramFiles%\Parlox, by the Parlox Win32 app (deploy\parlox-switch.cmd).
# Runs in a 64-bit or a 32-bit PowerShell ("Run script in 64-bit PowerShell"
# Yes or No) and in Constrained Language Mode. A check never waits for
# another run.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\intune\remediation-detect.ps1.

$Code = 'de'

$parlox = Join-Path $env:ProgramW6432 'Parlox\Parlox-1.0.0.11-win64\Parlox.exe'
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    # Without Parlox, a machine without TessaroCAD is still compliant.
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    foreach ($view in '64', '32') {
        if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
            "Parlox is not staged at $parlox"
            exit 1
        }
    }
    'TessaroCAD is not installed'
    exit 0
}

$status = (Start-Process -FilePath $parlox -ArgumentList '/check', $Code -Wait -PassThru).ExitCode
if ($status -eq 0) {
    "TessaroCAD's language is $Code"
    exit 0
}
if ($status -eq 1605) {
    'TessaroCAD is not installed'
    exit 0
}
"Parlox's check of $Code ended with $status"
exit 1
