#!/usr/bin/env bash
# Builds the release twice, in two build folders of different names, and
# compares every file in the zip byte for byte: one commit must always give
# the same program, satellites, documents and SHA256SUMS. (The zip itself
# differs in its entries' dates; what it holds does not.) The MSI beside it
# must be byte for byte the same package; where it is not, msidump's tables
# and streams of the two show where they differ.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for build in first second-build; do
  cmake --preset release -B "$work/$build" >/dev/null
  cmake --build "$work/$build" --target package >/dev/null
  mkdir "$work/$build/unzipped"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$(ls "$work/$build"/Parlox-*-win64.zip)" "$work/$build/unzipped"
done
status=0
list() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
if ! diff <(list "$work/first/unzipped") <(list "$work/second-build/unzipped"); then
  echo "the two zips hold different files"
  status=1
fi
while IFS= read -r file; do
  if cmp -s "$work/first/unzipped/$file" "$work/second-build/unzipped/$file"; then
    echo "same:    $file"
  else
    echo "differs: $file"
    status=1
  fi
done < <(list "$work/first/unzipped")
msi_name=$(cd "$work/first" && ls Parlox-*-x64.msi)
if cmp -s "$work/first/$msi_name" "$work/second-build/$msi_name"; then
  echo "same:    $msi_name"
else
  echo "differs: $msi_name"
  status=1
  for build in first second-build; do
    (cd "$work/$build" && mkdir dump && cd dump && msidump -t -s "../$msi_name" >/dev/null)
  done
  diff -r "$work/first/dump" "$work/second-build/dump" | head -n 40
fi
[ $status -eq 0 ] && echo "the release is reproducible" || echo "the release differs between builds"
exit $status
