# Configuration Manager configuration item, remediation script of the setting
# that discover-parlox.ps1 discovers: switches TessaroCAD's language to $Code
# with the staged Parlox, its log in %ProgramFiles%\Parlox\Logs, a folder of
# Administrators and SYSTEM alone. Exits 0 when switched or when TessaroCAD is
# not installed (1605), and with Parlox's whole status otherwise (or 1619
# where no Parlox is staged, 1622 where the log's folder cannot be given its
# access list), which the client reports as a failed remediation; the
# discovery script then runs again, and its value (the check's result line)
# is what the console shows.
#
# Writes Parlox's result line of the switch, taken from Parlox's standard
# output, for whoever runs it by hand: the console shows the discovery's
# value, not a remediation script's output.
#
# The switch waits at most $Wait seconds (/wait:) for another Parlox run, and
# is tried once: a configuration item's scripts are meant to be short, and
# the next evaluation tries again.
#
# $Code is the language code: one of the 13, auto (the display language
# Windows gives the machine's users), or a language tag such as de-AT (Parlox
# resolves auto and a tag to one of the 13 and names it in its log). A
# signed script cannot be edited: the release zip holds a copy of this script
# for each code and for auto, with only $Code changed, in
# deploy\by-code\CODE\configmgr\remediate-parlox.ps1. $Version is the
# release's version, set by packaging: the newest Parlox staged at or above
# it runs, so a machine that a newer release reached is not failed for it.

$Code = 'de'
$Version = '1.0.0.11'
$Wait = 30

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
    "No Parlox $Version or newer is staged in $staging"
    exit 1619
}

# Parlox's log, in the folder the install program (parlox-switch.cmd) makes
# and gives to Administrators (S-1-5-32-544) and SYSTEM (S-1-5-18) alone,
# nothing inherited: made and given that list here too, on every run, so that
# no one else can read the log or hold it open to stop a run. Not the
# client's own log folder: its access list is the engine's, not Parlox's.
# icacls works in Constrained Language Mode too.
$logFolder = Join-Path $staging 'Logs'
$log = Join-Path $logFolder 'parlox.log'
if (-not (Test-Path -LiteralPath $logFolder -PathType Container)) { New-Item -ItemType Directory -Path $logFolder | Out-Null }
& (Join-Path $env:SystemRoot 'System32\icacls.exe') $logFolder /inheritance:r /grant:r '*S-1-5-32-544:(OI)(CI)F' '*S-1-5-18:(OI)(CI)F' | Out-Null
if ($LASTEXITCODE -ne 0) {
    $line = "The access list of $logFolder could not be set: no log there, nothing changed (status 1622)"
    $line
    exit 1622
}

# Captured output: PowerShell waits for Parlox, a windowed program, and sets
# $LASTEXITCODE to its whole status.
$output = @(& $parlox "/wait:$Wait" "/log:$log" $Code)
$status = $LASTEXITCODE
$line = @($output | Where-Object { $_ -match '^result: mode=' }) | Select-Object -Last 1
if (-not $line) {
    $line = "Parlox's switch to $Code ended with $status and gave no result line (log: $log)"
}
$line
if ($status -eq 0 -or $status -eq 1605) {
    exit 0
}
exit $status
