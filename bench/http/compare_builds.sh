#!/usr/bin/env bash
# Did a change move the speed of the HTTP layer? Puts the same wrk load (-t2 -c64, DURATION
# seconds, default 10) on GET /alive, POST /sm3Hash, POST /signByPriKey (a derived key,
# 64 bytes of text), POST /generateApiSign and POST /createMnemonic of two builds in turn,
# for ROUNDS alternations (default 3), and prints each round's throughput ratio (new / base), the
# ratio of the service's own CPU time per request (base / new, so above 1 is faster), and
# the median of each.
#   BASE_BIN=old/src/walletd NEW_BIN=new/src/walletd bash bench/http/compare_builds.sh
# Build both in Release, e.g. for the base: git archive REV | tar -x -C /tmp/base, then
# scripts/build.sh /tmp/base/build -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
: "${BASE_BIN:?path of the base build's walletd}" "${NEW_BIN:?path of the new build's walletd}"
rounds="${ROUNDS:-3}"

# Prints "requests/s server-CPU-µs-per-request" of the wrk script `$1`.
measure() { measure_service -s "$(dirname "$0")/$1"; }

printf '{"secretId":"AKIDexample","secretKey":"a-secret-key-of-the-caller"}' >"$work/apisign.json"
: >"$work/empty"

# The machine's speed drifts over a minute, so each round compares neighbours.
declare -A result
for round in $(seq "$rounds"); do
  for build in base new; do
    if [ "$build" = base ]; then WALLETD_BIN="$BASE_BIN"; else WALLETD_BIN="$NEW_BIN"; fi
    start_walletd
    result[$round,$build,alive]="$(measure alive.lua)"
    result[$round,$build,sm3]="$(measure sm3_hash.lua)"
    make_key_bodies
    result[$round,$build,sign]="$(WRK_PATH=/signByPriKey WRK_BODY_FILE="$work/sign.json" measure post_body.lua)"
    result[$round,$build,apisign]="$(WRK_PATH=/generateApiSign WRK_BODY_FILE="$work/apisign.json" measure post_body.lua)"
    result[$round,$build,mnemonic]="$(WRK_PATH=/createMnemonic WRK_BODY_FILE="$work/empty" measure post_body.lua)"
    stop_walletd
  done
done

print_ratio_table new base alive sm3 sign apisign mnemonic
