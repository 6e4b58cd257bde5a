# Configuration Manager configuration item, discovery script (setting type
# Script, data type Integer): writes the status of Parlox's check of $Code.
# Compliance rule: the value is One of 0; 1605 (nothing a switch would change;
# TessaroCAD not installed). Anything else is noncompliant, and the
# remediation script (remediate-parlox.ps1) runs when the rule allows it:
#   1     a switch would change something
#   1618  another Parlox run is under way
#   1619  Parlox is not staged on this machine (and TessaroCAD is installed)
#   1639  $Code is none of the 13 codes
#
# Configuration items ship no files: Parlox must be staged in
# %ProgramFiles%\Parlox by the Parlox application (deploy\parlox-switch.cmd).
# Works in a 64-bit or a 32-bit PowerShell and in Constrained Language Mode.
# A check never waits for another run.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\configmgr\discover-parlox.ps1.

$Code = 'de'

$parlox = Join-Path $env:ProgramW6432 'Parlox\Parlox-1.0.0.11-win64\Parlox.exe'
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    foreach ($view in '64', '32') {
        if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
            1619
            exit 0
        }
    }
    1605
    exit 0
}
(Start-Process -FilePath $parlox -ArgumentList '/check', $Code -Wait -PassThru).ExitCode
exit 0
