# Configuration Manager configuration item, discovery script (setting type
# Script, data type String): writes one line, the value the compliance rule
# reads and the console shows as the device's discovered value: Parlox's
# result line of its check of $Code, taken from Parlox's standard output:
#   result: mode=check code=de views=64:de,32:de change=0 removed=0 left=0 status=0 (a run would change nothing)
# Compliance rule: the value Contains "status=0 (" (nothing a switch would
# change; no other field of the line can hold that text). Anything else is
# noncompliant, and the remediation script (remediate-parlox.ps1) runs when
# the rule allows it:
#   status=1     a switch would change something (change= says how many steps)
#   status=1618  another Parlox run is under way
#   status=1639  $Code is none of the 13 codes
#   Parlox ... is not staged at ... (status 1619)   no Parlox of this release
#   TessaroCAD is not installed (status 1605)       should the item's
#                detection method have let such a machine through
#
# Configuration items ship no files: Parlox must be staged in
# %ProgramFiles%\Parlox\Parlox-$Version-win64 by the Parlox application of the
# same release (deploy\parlox-switch.cmd). Works in a 64-bit or a 32-bit
# PowerShell and in Constrained Language Mode. A check never waits for
# another run.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\configmgr\discover-parlox.ps1. $Version is the release's
# version, set by packaging.

$Code = 'de'
$Version = '1.0.0.11'

$parlox = Join-Path $env:ProgramW6432 "Parlox\Parlox-$Version-win64\Parlox.exe"
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    foreach ($view in '64', '32') {
        if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
            "Parlox $Version is not staged at $parlox (status 1619)"
            exit 0
        }
    }
    'TessaroCAD is not installed (status 1605)'
    exit 0
}

# Captured output: PowerShell waits for Parlox, a windowed program, and sets
# $LASTEXITCODE to its whole status.
$output = @(& $parlox '/check' $Code)
$status = $LASTEXITCODE
$line = @($output | Where-Object { $_ -match '^result: mode=' }) | Select-Object -Last 1
if (-not $line) {
    $line = "Parlox's check of $Code gave no result line (status $status)"
}
$line
exit 0
