#!/usr/bin/env bash
# The release zip as administrators download it: one folder holding the
# program, its 13 satellites, the README and the deployment guide, and
# nothing else; the program stripped, at most 300 KB, and every binary free
# of link times, so that one commit always gives the same bytes.
#   check-release.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check-release.sh BUILD_DIR VERSION}
version=${2:?usage: check-release.sh BUILD_DIR VERSION}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zip=$out/Parlox-$version-win64.zip
[ -f "$zip" ] || { echo "no $zip"; echo "0 passed, 1 failed"; exit 1; }

status=0
fail() { echo "$1"; status=1; }

folder=Parlox-$version-win64
expected=$(printf '%s\n' "$folder/Parlox.exe" "$folder/README.md" "$folder/deploying.md" \
  $(for l in EN DE FR IT ES PT JA PL CS HU KO CN TW; do echo "$folder/Tonix_$l.dll"; done) | sort)
actual=$(python3 -c 'import sys, zipfile; [print(n) for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()) if not n.endswith("/")]' "$zip")
[ "$actual" = "$expected" ] || fail "the zip holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

mkdir -p "$out/x" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$out/x"
exe=$out/x/$folder/Parlox.exe
size=$(stat -c %s "$exe")
[ "$size" -le $((300 * 1024)) ] || fail "Parlox.exe is $size bytes, more than 300 KB"
"$objdump" -f "$exe" | grep -q HAS_SYMS && fail "Parlox.exe carries a symbol table"
for binary in "$exe" "$out/x/$folder"/Tonix_*.dll; do
  stamp=$("$objdump" -p "$binary" | awk -F'\t' '/^Time\/Date/ {print $NF}')
  case "$stamp" in
    *1970*) ;;
    *) fail "$(basename "$binary") carries a link time: $stamp" ;;
  esac
done
echo "Parlox.exe: $size bytes"
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
