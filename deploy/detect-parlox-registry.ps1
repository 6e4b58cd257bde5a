# Detection script of a Parlox deployment by the registry alone (Intune Win32
# app or Configuration Manager deployment type, as detect-parlox.ps1), for
# machines where Parlox is not kept staged. The engines pass a detection
# script no parameters, and a signed script cannot be edited: $Code is the
# language code, one of the 13, and the release zip holds a copy of this
# script for each code, with only $Code changed, in
# deploy\by-code\CODE\detect-parlox-registry.ps1. There is none for auto,
# and none for a language tag: which code they stand for on a machine only
# Parlox can tell, so detect-parlox.ps1, which asks Parlox, serves them.
#
# Detected (writes one line, exits 0) when every registry view that holds
# TessaroCAD's key (HKLM\Software\Tessaro, 64-bit and 32-bit view) has the
# REG_SZ value LANGCODE equal to $Code, ignoring letter case, and at least one
# view holds the key. Not detected (writes nothing, exits 0) otherwise, also
# on a machine without TessaroCAD: leave those out with a requirement
# (tessarocad-installed.ps1).
#
# The registry does not show a repair of TessaroCAD, which puts the English
# shortcuts back and leaves LANGCODE as it is: detect-parlox.ps1, which asks
# Parlox itself, does.
#
# reg.exe reads each view by its switch, from a 64-bit or a 32-bit PowerShell
# alike, and works in Constrained Language Mode.

$Code = 'de'

$reg = Join-Path $env:SystemRoot 'System32\reg.exe'
$holding = 0
$matching = 0
foreach ($view in '64', '32') {
    $keys = & $reg query 'HKLM\Software' "/reg:$view" 2>$null
    if ($keys -notcontains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
        continue
    }
    $holding++
    # reg.exe prints the value as "    LANGCODE    REG_SZ    de"; -eq
    # compares text ignoring letter case.
    foreach ($line in (& $reg query 'HKLM\Software\Tessaro' /v LANGCODE "/reg:$view" 2>$null)) {
        if ($line -match '^\s+LANGCODE\s+REG_SZ\s{4}(.*)$' -and $Matches[1] -eq $Code) {
            $matching++
        }
    }
}
if ($holding -gt 0 -and $matching -eq $holding) {
    "TessaroCAD's language is $Code"
}
exit 0
