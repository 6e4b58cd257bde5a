#!/usr/bin/env bash
# Builds Parlox.exe and its satellites as of commit $1 from that commit's own
# sources, once, into build/bench/before-<commit>, configured as a release is
# today whatever presets that commit had; prints the folder that holds them.
# The benches time that program beside the current one (PARLOX_BEFORE).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --short=12 "${1:?usage: build-before.sh COMMIT}^{commit}")
before_dir=$PWD/build/bench/before-$commit
if [ ! -f "$before_dir/build/bin/Parlox.exe" ]; then
  echo "Building Parlox as of $commit ..." >&2
  rm -rf "$before_dir"
  mkdir -p "$before_dir/src"
  git archive "$commit" | tar -x -C "$before_dir/src"
  cp CMakePresets.json "$before_dir/src/"
  cmake -S "$before_dir/src" --preset release -B "$before_dir/build" >"$before_dir/configure.log"
  cmake --build "$before_dir/build" -j2 --target Parlox satellites >"$before_dir/build.log"
fi
echo "$before_dir/build/bin"
