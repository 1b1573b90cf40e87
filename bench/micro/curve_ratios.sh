#!/usr/bin/env bash
# Prints the SM2 figures of bench/README.md as ratios of medians from one run: the curve
# and signature rows of micro_bench, repeated with random interleaving so that a noisy
# machine slows both sides of each ratio alike.
#
#   bash bench/micro/curve_ratios.sh [NATIVE_BENCH [OPENSSL_BENCH]]
#
# NATIVE_BENCH is a micro_bench of a -DWALLETD_CURVE=native build (default
# build-bench/bench/micro/micro_bench); with OPENSSL_BENCH (a -DWALLETD_CURVE=openssl
# build) the whole key-pair derivation is compared across the two builds as well, each
# measured against OpenSSL's SM2 key generation in its own run. REPETITIONS (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
native_bench="${1:-$root/build-bench/bench/micro/micro_bench}"
openssl_bench="${2:-}"
repetitions="${REPETITIONS:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {  # binary filter output
  "$1" --benchmark_filter="$2" --benchmark_repetitions="$repetitions" --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$3"
}

run "$native_bench" 'MulBase|Sm2Sign|Sm2Verify|P256|Keygen|DeriveKeyPair' "$work/native.json"
if [ -n "$openssl_bench" ]; then run "$openssl_bench" 'Keygen|DeriveKeyPair' "$work/openssl.json"; fi

python3 - "$work/native.json" "${openssl_bench:+$work/openssl.json}" <<'PY'
import json, sys

def medians(path):
    rows = json.load(open(path))["benchmarks"]
    return {r["run_name"]: r["cpu_time"] for r in rows if r.get("aggregate_name") == "median"}

n = medians(sys.argv[1])
def ratio(label, ours, reference, table=n):
    print(f"{label:<58} {table[reference] / table[ours]:6.2f}x")

ratio("native k*G vs OpenSSL SM2 k*G", "BM_NativeMulBase", "BM_OpenSslSm2MulBase")
print(f"{'native k*G per second (one core)':<58} {1e9 / n['BM_NativeMulBase']:7.0f}")
ratio("sign vs OpenSSL SM2 sign", "BM_Sm2Sign", "BM_OpenSslSm2Sign")
ratio("sign vs OpenSSL P-256 ECDSA sign", "BM_Sm2Sign", "BM_OpenSslP256EcdsaSign")
ratio("verify vs OpenSSL SM2 verify", "BM_Sm2Verify", "BM_OpenSslSm2Verify")
ratio("verify vs OpenSSL P-256 ECDSA verify", "BM_Sm2Verify", "BM_OpenSslP256EcdsaVerify")
if len(sys.argv) > 2 and sys.argv[2]:
    o = medians(sys.argv[2])
    # Each build's derivation in units of its own run's OpenSSL key generation.
    native = n["BM_OpenSslSm2Keygen"] / n["BM_DeriveKeyPair"]
    openssl = o["BM_OpenSslSm2Keygen"] / o["BM_DeriveKeyPair"]
    print(f"{'DeriveKeyPair, native build vs OpenSSL-backed build':<58} {native / openssl:6.2f}x")
PY
