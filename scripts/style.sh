#!/usr/bin/env bash
# Keeps the code's style with LLVM 16's tools (scripts/setup.sh --all installs them):
#   style.sh format             every C++ file as .clang-format has it; prints each file's
#                               diff and fails on any
#   style.sh tidy [BUILD_DIR] [FOLDERS]
#                               the .clang-tidy checks clean over FOLDERS (default "src|tests")
#                               with BUILD_DIR's compile database (build/ by default)
#   style.sh check [BUILD_DIR]  both, over src/ and tests/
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
  format | check)
    rc=0
    echo "style.sh: clang-format"
    # One diff per file, each whole: parallel runs write to files of their own.
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    files | xargs -0 -P "$jobs" -I{} sh -c \
      'clang-format-16 "$1" | diff -u --label "$1" --label "$1 (formatted)" "$1" - > "$2/$(printf %s "$1" | tr / _).diff"' _ {} "$out" || true
    if cat "$out"/*.diff | grep -q .; then
      cat "$out"/*.diff
      echo "style.sh: $(grep -l . "$out"/*.diff | wc -l) files not formatted; bash scripts/style.sh fix formats them"
      rc=1
    fi
    if [ "$mode" = check ]; then bash "$0" tidy "$build" || rc=1; fi
    [ "$rc" = 0 ] && echo "style.sh: clean"
    exit "$rc"
    ;;
  tidy)
    folders="${3:-src|tests}"
    if [ ! -f "$build/compile_commands.json" ]; then
      echo "style.sh: no $build/compile_commands.json; build the tree first (scripts/build.sh)" >&2
      exit 1
    fi
    echo "style.sh: clang-tidy over $folders with $build/compile_commands.json"
    # Without the precompiled headers (WALLETD_PCH): clang cannot read g++'s, and each file
    # is then checked on its own includes alone, so a missing one fails here.
    db="$(mktemp -d)"
    trap 'rm -rf "$db"' EXIT
    sed -E -e 's# -Xclang -include-pch -Xclang [^ ]+\.pch -Xclang -include -Xclang [^ ]+/cmake_pch\.hxx##g' \
      -e 's# -include [^ ]+/cmake_pch\.hxx##g' -e 's# -Winvalid-pch##g' \
      "$build/compile_commands.json" >"$db/compile_commands.json"
    run-clang-tidy-16 -quiet -j "$jobs" -p "$db" "^$root/($folders)/"
    ;;
  *)
    echo "usage: style.sh format | tidy [BUILD_DIR] [FOLDERS] | check [BUILD_DIR] | fix" >&2
    exit 2
    ;;
esac
