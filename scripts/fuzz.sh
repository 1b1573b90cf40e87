#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 and runs each one for a bounded time:
#   fuzz.sh [SECONDS_PER_TARGET (default 60)] [BUILD_DIR (default build-fuzz)]
# A BUILD_DIR already configured with -DWALLETD_FUZZ=ON (scripts/test.sh's clang tree) is
# built as it is; otherwise it is configured here.
# A crash stops the script with the fuzzer's report and exit status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
dir="${2:-$root/build-fuzz}"
bash "$root/scripts/setup.sh" clang-16 libclang-rt-16-dev
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if ! grep -qx 'WALLETD_FUZZ:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null; then
  # The define tells libstdc++ 12 that clang 16's concepts support is complete (<expected>).
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWALLETD_FUZZ=ON \
    -DWALLETD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++-16 \
    "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined" >/dev/null
fi
targets=$(sed -n 's/^walletd_fuzz_target(\([a-z0-9_]*_fuzz\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
cmake --build "$dir" --parallel "$(nproc)" --target $targets
for target in $targets; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  "$dir/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
done
