# Intune Remediations, remediation script: switches TessaroCAD's language to
# $Code with the staged Parlox, its log in the Intune Management Extension's
# log folder (only administrators can write there). Exits 0 when switched or
# when TessaroCAD is not installed (1605: nothing to switch), and with
# Parlox's whole status otherwise (1603, 1618, 1622, 1639), which Intune
# shows as a failed remediation; the next scheduled run tries again.
#
# The switch waits at most $Wait seconds (/wait:) for another Parlox run to
# finish before it gives up with 1618, and is tried once: Remediations run one
# script after another on a machine, and the next schedule tries again. Runs
# in a 64-bit or a 32-bit PowerShell and in Constrained Language Mode.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\intune\remediation-remediate.ps1.

$Code = 'de'
$Wait = 300

$parlox = Join-Path $env:ProgramW6432 'Parlox\Parlox-1.0.0.11-win64\Parlox.exe'
$log = Join-Path $env:ProgramData 'Microsoft\IntuneManagementExtension\Logs\Parlox.log'
if (-not (Test-Path -LiteralPath $parlox -PathType Leaf)) {
    "Parlox is not staged at $parlox"
    exit 1619
}

$status = (Start-Process -FilePath $parlox -ArgumentList "/wait:$Wait", "`"/log:$log`"", $Code -Wait -PassThru).ExitCode
"Parlox's switch to $Code ended with $status (log: $log)"
if ($status -eq 1605) {
    exit 0
}
exit $status
