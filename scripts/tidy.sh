#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the program's own sources,
# as the MinGW-w64 build compiles them: clang with the cross toolchain's
# C++ library and Windows headers. Exits non-zero on any finding.
#   tidy.sh BUILD_DIR [K/N]   a build folder configured with compile_commands.json;
#                             K/N: the K-th of N shares of the sources only
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tidy.sh BUILD_DIR [K/N]}
share=${2:-1/1}
share_k=${share%/*} share_n=${share#*/}
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build" >&2; exit 2; }

gxx=x86_64-w64-mingw32-g++-posix
# The C++ library's headers of the cross compiler; clang brings its own
# compiler headers (GCC's intrinsics headers do not parse with clang).
cxx=$("$gxx" -print-file-name=include)/c++
args=(--extra-arg=--target=x86_64-w64-mingw32 "--extra-arg=-isystem$cxx" "--extra-arg=-isystem$cxx/x86_64-w64-mingw32"
      --extra-arg=-isystem/usr/x86_64-w64-mingw32/include)
files=$(git ls-files 'app/*.cpp' 'framework/*.cpp' 'platform/*.cpp' 'lang/*.cpp' 'settings/*.cpp' 'shortcuts/*.cpp' 'ui/*.cpp' 'run/*.cpp' 'msi/*.cpp' |
  awk -v k="$share_k" -v n="$share_n" '(NR - 1) % n + 1 == k')
# clang-tidy counts the warnings it hides in system headers on every file.
set +e
# shellcheck disable=SC2086
clang-tidy -p "$build" --quiet "${args[@]}" $files 2>&1 | grep -v ' warnings\? generated\.$'
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && echo "clang-tidy: no findings"
exit "$status"
