#!/usr/bin/env bash
# Parlox.exe must run on a bare Windows: every library it imports ships with
# Windows, and the satellite libraries import nothing and have no entry point.
set -euo pipefail
bin=${1:?usage: check-imports.sh BIN_FOLDER}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|msvcrt|shlwapi|version)\.dll$'
status=0
imports=$("$objdump" -p "$bin/Parlox.exe" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || { echo "Parlox.exe: no import table found"; exit 1; }
for dll in $imports; do
  if [[ $dll =~ $allowed ]]; then echo "Parlox.exe imports $dll"; else echo "Parlox.exe imports $dll, which Windows does not ship"; status=1; fi
done

for lib in "$bin"/Tonix_*.dll; do
  dump=$("$objdump" -p "$lib")
  if grep -q 'DLL Name:' <<<"$dump"; then echo "$(basename "$lib") imports code"; status=1; fi
  if ! grep -Eq 'AddressOfEntryPoint[[:space:]]+0+$' <<<"$dump"; then echo "$(basename "$lib") has an entry point"; status=1; fi
done
count=$(ls "$bin"/Tonix_*.dll | wc -l)
[ "$count" -eq 13 ] || { echo "expected 13 satellite libraries, found $count"; status=1; }
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
