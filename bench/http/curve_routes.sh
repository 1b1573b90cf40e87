#!/usr/bin/env bash
# Throughput of the key routes (/deriveKeyPair, /signByPriKey, /verifyByPubKey) with the
# dedicated curve backend against the OpenSSL-backed build, in one run: the same wrk load
# (-t2 -c64, DURATION seconds, default 10) on each binary in turn; prints requests/s and
# the ratio of each round and their median, and the same for the service's own CPU time
# per request. WALLETD_NATIVE_BIN / WALLETD_OPENSSL_BIN skip the two Release builds.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3

native_bin="${WALLETD_NATIVE_BIN:-}"
openssl_bin="${WALLETD_OPENSSL_BIN:-}"
if [ -z "$native_bin" ] || [ -z "$openssl_bin" ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF \
    -DWALLETD_CURVE=native
  bash "$root/scripts/build.sh" "$root/build-bench-openssl" -DCMAKE_BUILD_TYPE=Release \
    -DWALLETD_TESTS=OFF -DWALLETD_CURVE=openssl
  native_bin="$root/build-bench/src/walletd"
  openssl_bin="$root/build-bench-openssl/src/walletd"
fi

# Prints "requests/s server-CPU-µs-per-request" for one route.
measure() {  # path body-file
  WRK_PATH="$1" WRK_BODY_FILE="$2" measure_service -s "$(dirname "$0")/post_body.lua"
}

# ROUNDS alternations of the two builds (default 3): the machine's speed drifts over a
# minute, so each round's ratio compares neighbours and the median of them is reported.
rounds="${ROUNDS:-3}"
declare -A result
for round in $(seq "$rounds"); do
  for backend in native openssl; do
    if [ "$backend" = native ]; then WALLETD_BIN="$native_bin"; else WALLETD_BIN="$openssl_bin"; fi
    start_walletd
    make_key_bodies
    result[$round,$backend,derive]="$(measure /deriveKeyPair "$work/derive.json")"
    result[$round,$backend,sign]="$(measure /signByPriKey "$work/sign.json")"
    result[$round,$backend,verify]="$(measure /verifyByPubKey "$work/verify.json")"
    stop_walletd
  done
done

print_ratio_table native openssl derive sign verify
