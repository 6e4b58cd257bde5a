# Intune Remediations, remediation script: switches TessaroCAD's language to
# $Code with the staged Parlox, its log in the Intune Management Extension's
# log folder (only administrators can write there). Exits 0 when switched or
# when TessaroCAD is not installed (1605: nothing to switch), and with
# Parlox's whole status otherwise (1603, 1618, 1622, 1639), which Intune
# shows as a failed remediation; the next scheduled run tries again.
#
# Writes Parlox's result line, taken from Parlox's standard output; on a
# failure also to the error output, which the admin center shows as the
# device's "Remediation error" (it has no column for a remediation's
# ordinary output). What the switch left shows in the detection that Intune
# runs after it, the "Post-remediation detection output".
#
# The switch waits at most $Wait seconds (/wait:) for another Parlox run to
# finish before it gives up with 1618, and is tried once: Remediations run one
# script after another on a machine, and the next schedule tries again. Runs
# in a 64-bit or a 32-bit PowerShell and in Constrained Language Mode.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\intune\remediation-remediate.ps1. $Version is the
# release's version, set by packaging.

$Code = 'de'
$Version = '1.0.0.11'
$Wait = 300

$parlox = Join-Path $env:ProgramW6432 "Parlox\Parlox-$Version-win64\Parlox.exe"
$log = Join-Path $env:ProgramData 'Microsoft\IntuneManagementExtension\Logs\Parlox.log'
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    $line = "Parlox $Version is not staged at $parlox"
    $line
    Write-Error -Message $line -ErrorAction Continue
    exit 1619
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
Write-Error -Message $line -ErrorAction Continue
exit $status
