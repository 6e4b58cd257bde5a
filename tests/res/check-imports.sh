#!/usr/bin/env bash
# Parlox.exe must run on a bare Windows and take no library from beside
# itself: every library it imports is a known DLL, which Windows maps from the
# system folder whatever lies beside the program, and it imports
# SetDefaultDllDirectories, which limits its later loads by name to the
# system folder, the delay-loaded ole32 and shell32 among them. The satellite
# libraries import nothing and have no entry point.
set -euo pipefail
bin=${1:?usage: check-imports.sh BIN_FOLDER}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# The 64-bit libraries named under HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs on Windows 10 and Windows 11 alike (the entries
# for 32-bit and ARM emulation left out: a 64-bit program never imports them).
# Not comctl32, version or shlwapi's neighbours: those are searched for.
allowed='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
status=0
imports=$("$objdump" -p "$bin/Parlox.exe" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || { echo "Parlox.exe: no import table found"; exit 1; }
for dll in $imports; do
  if [[ $dll =~ $allowed ]]; then echo "Parlox.exe imports $dll"; else echo "Parlox.exe imports $dll, which Windows does not ship"; status=1; fi
done

# The window comes up without the shell's libraries: ole32 and shell32 are
# delay-loaded (tests/res/check-binaries.py checks how), never imported at
# start.
for dll in ole32.dll shell32.dll; do
  if grep -qx "$dll" <<<"$imports"; then echo "Parlox.exe imports $dll at start"; status=1
  else echo "Parlox.exe does not import $dll at start"; fi
done

if grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+SetDefaultDllDirectories$' <<<"$("$objdump" -p "$bin/Parlox.exe")"; then
  echo "Parlox.exe imports SetDefaultDllDirectories"
else
  echo "Parlox.exe does not import SetDefaultDllDirectories"; status=1
fi

for lib in "$bin"/Tonix_*.dll; do
  dump=$("$objdump" -p "$lib")
  if grep -q 'DLL Name:' <<<"$dump"; then echo "$(basename "$lib") imports code"; status=1; fi
  if ! grep -Eq 'AddressOfEntryPoint[[:space:]]+0+$' <<<"$dump"; then echo "$(basename "$lib") has an entry point"; status=1; fi
done
count=$(ls "$bin"/Tonix_*.dll | wc -l)
[ "$count" -eq 13 ] || { echo "expected 13 satellite libraries, found $count"; status=1; }
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
