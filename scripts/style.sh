#!/usr/bin/env bash
# Keeps the code's style with LLVM 16's tools (scripts/setup.sh installs them):
#   style.sh check [BUILD_DIR]  every C++ file as .clang-format has it, and the .clang-tidy
#                               checks clean over src/ and tests/ with BUILD_DIR's compile
#                               database (build/ by default); prints each violation and
#                               fails on any
#   style.sh fix                formats every C++ file in place
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode="${1:-}"
build="${2:-$root/build}"
jobs="$(nproc)"
# The C++ files git tracks: nothing generated or vendored is among them.
files() { git ls-files -z '*.cpp' '*.h' '*.inc'; }

case "$mode" in
  fix)
    files | xargs -0 -P "$jobs" -n 16 clang-format-16 -i
    ;;
  check)
    rc=0
    echo "style.sh: clang-format"
    files | xargs -0 -P "$jobs" -n 16 clang-format-16 --dry-run --Werror || rc=1
    [ "$rc" = 0 ] || echo "style.sh: files not formatted; bash scripts/style.sh fix formats them"
    if [ ! -f "$build/compile_commands.json" ]; then
      echo "style.sh: no $build/compile_commands.json; build the tree first (scripts/build.sh)" >&2
      exit 1
    fi
    echo "style.sh: clang-tidy over $build/compile_commands.json"
    run-clang-tidy-16 -quiet -j "$jobs" -p "$build" "^$root/(src|tests)/" || rc=1
    [ "$rc" = 0 ] && echo "style.sh: clean"
    exit "$rc"
    ;;
  *)
    echo "usage: style.sh check [BUILD_DIR] | fix" >&2
    exit 2
    ;;
esac
