#!/usr/bin/env bash
# Installs what is missing, builds Parlox with its tests and runs every test
# under Wine, each in a throwaway prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset cross
cmake --build build
# Four tests at a time on two CPUs: a test under Wine mostly waits (programs
# starting, a session coming up), so two per CPU keep both busy.
ctest --test-dir build --output-on-failure -j4 "$@"
