#!/usr/bin/env bash
# What a key route costs outside the curve code. Per round: the curve-only cost of a POST
# /signByPriKey, from the micro benchmarks (BM_MulBase, the public key its Z digest needs,
# plus BM_Sm2Sign, the signature with its digests), run right before and right after the
# round; and the service's CPU per request under wrk -t2 -c64 for DURATION seconds (default
# 6). CPU per request minus the curve-only cost is what the request costs outside the
# curve: HTTP, JSON, PEM and DER, hex, the envelope, the console line, the kernel.
# With BASE_BIN, an earlier build runs in the same rounds, and each round prints new /
# base of that cost, then the median over ROUNDS rounds (default 5).
#   BASE_BIN=old/src/walletd bash bench/http/key_route_overhead.sh
# MICRO_BENCH is the micro_bench to use (default build-bench/bench/micro/micro_bench,
# built with -DWALLETD_BENCH=ON when missing); WALLETD_BIN as for the other scripts.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
rounds="${ROUNDS:-5}"
export DURATION="${DURATION:-6}"
micro_bench="${MICRO_BENCH:-$root/build-bench/bench/micro/micro_bench}"
new_bin="${WALLETD_BIN:-$root/build-bench/src/walletd}"
# Without WALLETD_BIN the service and the micro benchmarks are built from this tree.
if [ -z "${WALLETD_BIN:-}" ] || [ ! -x "$micro_bench" ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF -DWALLETD_BENCH=ON
fi

# µs of BM_MulBase + BM_Sm2Sign.
curve_only() {
  "$micro_bench" --benchmark_filter='BM_MulBase|BM_Sm2Sign' --benchmark_min_time=0.5 \
    --benchmark_format=csv 2>/dev/null | awk -F, '/"BM_(MulBase|Sm2Sign)"/ {ns += $4} END {printf "%.2f", ns / 1000}'
}

# CPU µs per POST /signByPriKey of the binary $1.
cpu_per_sign() {
  WALLETD_BIN="$1" start_walletd
  make_key_bodies
  WRK_PATH=/signByPriKey WRK_BODY_FILE="$work/sign.json" measure_service -s "$(dirname "$0")/post_body.lua" |
    awk '{print $2}'
  stop_walletd
}

printf '%-6s %10s %12s %12s' round "curve µs" "new cpu/r" "new outside"
[ -n "${BASE_BIN:-}" ] && printf ' %12s %12s %9s' "base cpu/r" "base outside" "new/base"
printf '\n'
ratios=()
for round in $(seq "$rounds"); do
  before="$(curve_only)"
  new_cpu="$(cpu_per_sign "$new_bin")"
  [ -n "${BASE_BIN:-}" ] && base_cpu="$(cpu_per_sign "$BASE_BIN")"
  after="$(curve_only)"
  curve="$(echo "($before + $after) / 2" | bc -l)"
  new_outside="$(echo "$new_cpu - $curve" | bc -l)"
  printf '%-6s %10.2f %12.1f %12.1f' "$round" "$curve" "$new_cpu" "$new_outside"
  if [ -n "${BASE_BIN:-}" ]; then
    base_outside="$(echo "$base_cpu - $curve" | bc -l)"
    ratio="$(echo "$new_outside / $base_outside" | bc -l)"
    ratios+=("$ratio")
    printf ' %12.1f %12.1f %9.3f' "$base_cpu" "$base_outside" "$ratio"
  fi
  printf '\n'
done
if ((${#ratios[@]})); then
  printf 'median new/base outside the curve: %.3f\n' "$(printf '%s\n' "${ratios[@]}" | median)"
fi
