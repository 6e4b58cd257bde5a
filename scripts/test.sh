#!/usr/bin/env bash
# Installs what is missing, builds Parlox with its tests and runs every test
# under Wine, each in a throwaway prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset cross
cmake --build build
ctest --test-dir build --output-on-failure -j2 "$@"
