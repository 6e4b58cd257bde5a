# Is TessaroCAD installed on this machine? Writes "Installed" and exits 0 when
# a registry view holds TessaroCAD's key (HKLM\Software\Tessaro in the 64-bit
# view for its 64-bit build, in the 32-bit view for its 32-bit build); writes
# nothing and exits 0 otherwise. Machines without TessaroCAD have nothing for
# Parlox to do, so deployments use this to leave them out:
#  - Intune Win32 app, requirement rule of type Script: output data type
#    String, operator Equals, value Installed;
#  - Configuration Manager, global condition of type Script, data type String,
#    used as a requirement "equals Installed"; or the detection method of a
#    configuration item's application settings.
#
# reg.exe reads each view by its switch (/reg:64, /reg:32), from a 64-bit or a
# 32-bit PowerShell alike (the 32-bit reg.exe that a 32-bit host finds in
# System32 honours /reg:64), and works in Constrained Language Mode. The key
# is looked for among the keys of HKLM\Software, so a key that refuses to be
# read still counts, as it does for Parlox.

$reg = Join-Path $env:SystemRoot 'System32\reg.exe'
foreach ($view in '64', '32') {
    $keys = & $reg query 'HKLM\Software' "/reg:$view" 2>$null
    if ($keys -contains 'HKEY_LOCAL_MACHINE\Software\Tessaro') {
        'Installed'
        exit 0
    }
}
exit 0
