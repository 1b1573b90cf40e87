#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 and runs each one for a bounded time:
#   fuzz.sh [SECONDS_PER_TARGET (default 60)] [BUILD_DIR (default build-fuzz)]
# A BUILD_DIR already configured with -DWALLETD_FUZZ=ON (scripts/test.sh's clang tree) is
# built as it is; otherwise it is configured here.
# The targets run side by side, one per usable core, each for the same time; each one's
# output is printed whole under its name once it ends. A crash fails the script with the
# fuzzer's report and exit status, once the targets still running have ended.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
dir="${2:-$root/build-fuzz}"
bash "$root/scripts/setup.sh" clang-16 libclang-rt-16-dev
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Precompiled headers: as scripts/build.sh.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
if ! grep -qx 'WALLETD_FUZZ:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null; then
  # The define tells libstdc++ 12 that clang 16's concepts support is complete (<expected>).
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWALLETD_FUZZ=ON \
    -DWALLETD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++-16 \
    "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined" >/dev/null
fi
targets=$(sed -n 's/^walletd_fuzz_target(\([a-z0-9_]*_fuzz\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
cmake --build "$dir" --parallel "$(nproc)" --target $targets
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
declare -A running=()  # pid -> target
rc=0
# finish: waits for one target to end, prints its output, and keeps the first failure.
finish() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target="${running[$pid]}"
  unset "running[$pid]"
  echo "== $target: ${seconds}s, exit status $status"
  cat "$logs/$target.log"
  if [ "$status" != 0 ]; then
    echo "== $target: FAILED (exit status $status)"
    if [ "$rc" = 0 ]; then rc=$status; fi
  fi
}
for target in $targets; do
  if [ "${#running[@]}" -ge "$(nproc)" ]; then finish; fi
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  "$dir/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
    >"$logs/$target.log" 2>&1 &
  running[$!]=$target
done
while [ "${#running[@]}" -gt 0 ]; do finish; done
exit "$rc"
