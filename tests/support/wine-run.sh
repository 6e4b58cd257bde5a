#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: each runs under Wine in a
# sandbox of its own.
exec "$(dirname "$0")/sandbox.sh" wine "$@"
