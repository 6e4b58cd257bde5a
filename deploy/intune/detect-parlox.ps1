# Detection script for a Parlox deployment (Intune Win32 app, or a
# Configuration Manager deployment type): the machine has TessaroCAD's language
# $WantedCode when every registry view that holds TessaroCAD's key has
# LANGCODE equal to it, and at least one view holds the key. A view without
# the key is a TessaroCAD build that is not installed.
#
# Detected: writes one line and exits 0. Not detected: writes nothing and
# exits 0. Runs in Windows PowerShell 5.1 as a 32-bit or a 64-bit process:
# each view is opened by name, so neither is redirected to the other.

# The language this deployment sets (the engine passes no parameters).
$WantedCode = 'de'

$holding = 0
$matching = 0
foreach ($view in [Microsoft.Win32.RegistryView]::Registry64, [Microsoft.Win32.RegistryView]::Registry32) {
    $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine, $view)
    try {
        $key = $base.OpenSubKey('Software\Tessaro')
        if ($null -ne $key) {
            try {
                $holding++
                $value = $key.GetValue('LANGCODE')
                # Parlox stores the code as REG_SZ, in lower case.
                if ($value -is [string] -and $value -ceq $WantedCode.ToLowerInvariant()) {
                    $matching++
                }
            }
            finally {
                $key.Dispose()
            }
        }
    }
    finally {
        $base.Dispose()
    }
}

if ($holding -gt 0 -and $matching -eq $holding) {
    Write-Output "TessaroCAD's language is $WantedCode"
}
exit 0
