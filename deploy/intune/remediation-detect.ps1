# Intune Remediations, detection script: asks Parlox what a switch to $Code
# would change. Exit 1 (remediate) when something would change; exit 0
# (compliant) when nothing would, or when TessaroCAD is not installed.
#
# Its last line of output is what the admin center shows as the device's
# "Pre-remediation detection output" (and, run again after the remediation,
# as its "Post-remediation detection output"): Parlox's result line, taken
# from Parlox's standard output, such as
#   result: mode=check code=de views=64:en,32:en change=21 removed=0 left=0 status=1 (a run would change something)
# or, where Parlox could not run, a line saying why.
#
# Remediations ship no files: Parlox must be staged on the machine, in
# %ProgramFiles%\Parlox\Parlox-VERSION-win64, by the Parlox Win32 app
# (deploy\parlox-switch.cmd of this release or a newer one). Runs in a 64-bit or a
# 32-bit PowerShell ("Run script in 64-bit PowerShell" Yes or No) and in
# Constrained Language Mode. A check never waits for another run.
#
# $Code is the language code: one of the 13, auto (the display language
# Windows gives the machine's users), or a language tag such as de-AT (Parlox
# resolves auto and a tag to one of the 13 and names it in its log). A
# signed script cannot be edited: the release zip holds a copy of this script
# for each code and for auto, with only $Code changed, in
# deploy\by-code\CODE\intune\remediation-detect.ps1. $Version is the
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
    # Without Parlox, a machine without TessaroCAD is still compliant.
    $reg = Join-Path $env:SystemRoot 'System32\reg.exe'
    foreach ($view in '64', '32') {
        if ((& $reg query 'HKLM\Software' "/reg:$view" 2>$null) -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
            "No Parlox $Version or newer is staged in $staging"
            exit 1
        }
    }
    'TessaroCAD is not installed'
    exit 0
}

# Parlox is a windowed program: PowerShell waits for it, and sets
# $LASTEXITCODE to its whole status, because its output is captured here.
$output = @(& $parlox '/check' $Code)
$status = $LASTEXITCODE
$line = @($output | Where-Object { $_ -match '^result: mode=' }) | Select-Object -Last 1
if (-not $line) {
    $line = "Parlox's check of $Code ended with $status and gave no result line"
}
$line
if ($status -eq 0 -or $status -eq 1605) {
    exit 0
}
exit 1
