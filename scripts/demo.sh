#!/usr/bin/env bash
# Builds Parlox and runs it silently over a sample TessaroCAD installation in a
# sandbox Wine prefix, showing the registry and the shortcuts before and after.
#   bash scripts/demo.sh [CODE]      CODE defaults to "de"
set -euo pipefail
cd "$(dirname "$0")/.."
code=${1:-de}

bash scripts/install-deps.sh
cmake --preset cross >/dev/null
cmake --build build --target Parlox satellites parlox-sample >/dev/null

export PARLOX_TEST_ROOT=$PWD/build/demo-root
echo "Booting a sandbox Wine prefix..."
bash tests/support/make-prefix.sh "$PARLOX_TEST_ROOT"
trap 'rm -rf "$PARLOX_TEST_ROOT"' EXIT

bash tests/support/sandbox.sh bash -c '
  set -e
  bin=build/bin
  wine "$bin/parlox-sample.exe" install
  echo; echo "== Before =="; wine "$bin/parlox-sample.exe" show
  echo; echo "== Parlox.exe '"$code"' =="
  set +e; wine "$bin/Parlox.exe" "'"$code"'"; status=$?; set -e
  echo "exit status $status"
  echo; echo "== After =="; wine "$bin/parlox-sample.exe" show
'
