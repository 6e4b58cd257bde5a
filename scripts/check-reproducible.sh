#!/usr/bin/env bash
# Builds the release binaries (Parlox.exe and the 13 satellites) twice, in two
# build folders of different names, and compares them byte for byte: one
# commit must always give the same program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in first second-build; do
  cmake -S . -B "$work/$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DPARLOX_TESTS=OFF >/dev/null
  cmake --build "$work/$build" --target Parlox satellites >/dev/null
done
status=0
for binary in Parlox.exe $(cd "$work/first/bin" && ls Tonix_*.dll); do
  if cmp -s "$work/first/bin/$binary" "$work/second-build/bin/$binary"; then
    echo "same:    $binary"
  else
    echo "differs: $binary"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the release binaries are reproducible" || echo "the release binaries differ between builds"
exit $status
