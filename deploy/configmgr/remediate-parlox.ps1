# Configuration Manager configuration item, remediation script of the setting
# that discover-parlox.ps1 discovers: switches TessaroCAD's language to $Code
# with the staged Parlox, its log in the client's own log folder (only
# administrators can write there). Exits 0 when switched or when TessaroCAD is
# not installed (1605), and with Parlox's whole status otherwise, which the
# client reports as a failed remediation; the discovery script then runs again.
#
# The switch waits at most $Wait seconds (/wait:) for another Parlox run, and
# is tried once: a configuration item's scripts are meant to be short, and
# the next evaluation tries again.
#
# $Code is the language code. A signed script cannot be edited: the release
# zip holds a copy of this script for each code, with only $Code changed, in
# deploy\by-code\CODE\configmgr\remediate-parlox.ps1.

$Code = 'de'
$Wait = 30

$parlox = Join-Path $env:ProgramW6432 'Parlox\Parlox-1.0.0.11-win64\Parlox.exe'
$log = Join-Path $env:SystemRoot 'CCM\Logs\Parlox.log'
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
