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
#   status=1603  a change was refused, or the lock or the log (see the line)
#   status=1639  $Code is none of the 13 codes, nor auto, nor a language tag
#   No Parlox ... is staged in ... (status 1619)    no Parlox of this release
#                or a newer one
#   TessaroCAD is not installed (status 1605)       should the item's
#                detection method have let such a machine through
#
# Configuration items ship no files: Parlox must be staged in
# %ProgramFiles%\Parlox\Parlox-VERSION-win64 by the Parlox application of
# this release or a newer one (deploy\parlox-switch.cmd). Works in a 64-bit or a 32-bit
# PowerShell and in Constrained Language Mode. A check never waits for
# another run.
#
# $Code is the language code: one of the 13, auto (the display language
# Windows gives the machine's users), or a language tag such as de-AT (Parlox
# resolves auto and a tag to one of the 13 and names it in its log). A
# signed script cannot be edited: the release zip holds a copy of this script
# for each code and for auto, with only $Code changed, in
# deploy\by-code\CODE\configmgr\discover-parlox.ps1. $Version is the
# release's version, set by packaging: the newest Parlox staged at or above
# it runs, so a machine that a newer release reached is not failed for it.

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
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    foreach ($view in '64', '32') {
        if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
            "No Parlox $Version or newer is staged in $staging (status 1619)"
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
