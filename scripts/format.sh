#!/usr/bin/env bash
# Formats the program's own C++ sources, the tests' and the benchmark's with
# clang-format (the style in .clang-format, tuned to clang-format 14): every
# tracked .cpp and .h outside res/.
#   format.sh            rewrites every file that differs from the style
#   format.sh --check    changes nothing; names each difference and exits
#                        non-zero when there is one (the tests run this)
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  "") mode=(-i) ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "format.sh: no $clang_format (apt-get install clang-format)" >&2; exit 2; }

# Every C++ source of the repository but res/, whose header the resource
# compiler reads too.
mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:res/*')
[ ${#files[@]} -gt 0 ] || { echo "format.sh: no sources found" >&2; exit 2; }
"$clang_format" --style=file "${mode[@]}" "${files[@]}"
[ "${1:-}" != --check ] || echo "clang-format: ${#files[@]} files as the style wants them"
