#!/usr/bin/env bash
# Throughput of the key routes (/deriveKeyPair, /signByPriKey, /verifyByPubKey) with the
# dedicated curve backend against the OpenSSL-backed build, in one run: the same wrk load
# (-t2 -c64, DURATION seconds, default 10) on each binary in turn; prints requests/s and
# the ratio of each round and their median. WALLETD_NATIVE_BIN / WALLETD_OPENSSL_BIN skip the two Release builds.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
duration="${DURATION:-10}"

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

# Request bodies: a derived key pair and one signature made with it.
make_bodies() {
  local mnemonic="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
  printf '{"mnemonic":"%s","index":7}' "$mnemonic" >"$work/derive.json"
  curl -s -H 'Content-Type: application/json' --data-binary @"$work/derive.json" \
    http://127.0.0.1:30505/deriveKeyPair >"$work/pair.json"
  python3 - "$work" <<'PY'
import json, sys, urllib.request
work = sys.argv[1]
pair = json.load(open(f"{work}/pair.json"))
data = "a text of about sixty-four bytes that a caller wants to sign...."
sign = {"priKey": pair["priKey"], "data": data}
json.dump(sign, open(f"{work}/sign.json", "w"))
request = urllib.request.Request("http://127.0.0.1:30505/signByPriKey", json.dumps(sign).encode(),
                                 {"Content-Type": "application/json"})
signed = json.load(urllib.request.urlopen(request))["signedData"]
json.dump({"pubKey": pair["pubKey"], "signedData": signed, "data": data},
          open(f"{work}/verify.json", "w"))
PY
}

rps() {  # path body-file
  WRK_PATH="$1" WRK_BODY_FILE="$2" wrk -t2 -c64 -d"${duration}s" \
    -s "$(dirname "$0")/post_body.lua" http://127.0.0.1:30505 >"$work/wrk.txt"
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies on $1" >&2; fi
  awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt"
}

# ROUNDS alternations of the two builds (default 3): the machine's speed drifts over a
# minute, so each round's ratio compares neighbours and the median of them is reported.
rounds="${ROUNDS:-3}"
declare -A result
for round in $(seq "$rounds"); do
  for backend in native openssl; do
    if [ "$backend" = native ]; then WALLETD_BIN="$native_bin"; else WALLETD_BIN="$openssl_bin"; fi
    start_walletd
    make_bodies
    result[$round,$backend,derive]="$(rps /deriveKeyPair "$work/derive.json")"
    result[$round,$backend,sign]="$(rps /signByPriKey "$work/sign.json")"
    result[$round,$backend,verify]="$(rps /verifyByPubKey "$work/verify.json")"
    kill "$walletd_pid"; wait "$walletd_pid" 2>/dev/null || true; walletd_pid=""
  done
done

printf '%-8s %6s %14s %14s %8s\n' route round "native req/s" "openssl req/s" ratio
for route in derive sign verify; do
  ratios=()
  for round in $(seq "$rounds"); do
    n="${result[$round,native,$route]}"; o="${result[$round,openssl,$route]}"
    ratio="$(echo "$n / $o" | bc -l)"
    ratios+=("$ratio")
    printf '%-8s %6s %14.0f %14.0f %8.2f\n' "$route" "$round" "$n" "$o" "$ratio"
  done
  median="$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')"
  printf '%-8s %6s %14s %14s %8.2f\n' "$route" median "" "" "$median"
done
