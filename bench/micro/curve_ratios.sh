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
#
# BASELINE_BENCH, a micro_bench of an earlier build, checks that a change did not move the
# figures: the two binaries run in turn ROUNDS times (default 3), and each figure is
# printed for both with their quotient (1.00: unchanged; above 1: this build is faster).
# Each figure is already a ratio to OpenSSL in the same process, so drift of the machine
# between the runs cancels.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
native_bench="${1:-$root/build-bench/bench/micro/micro_bench}"
openssl_bench="${2:-}"
baseline_bench="${BASELINE_BENCH:-}"
repetitions="${REPETITIONS:-10}"
rounds="${ROUNDS:-3}"
[ -n "$baseline_bench" ] || rounds=1
filter='MulBase|Sm2Sign|Sm2Verify|P256|Keygen|DeriveKeyPair'
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {  # binary filter output
  "$1" --benchmark_filter="$2" --benchmark_repetitions="$repetitions" --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$3"
}

for round in $(seq "$rounds"); do
  run "$native_bench" "$filter" "$work/native.$round.json"
  if [ -n "$baseline_bench" ]; then run "$baseline_bench" "$filter" "$work/baseline.$round.json"; fi
done
if [ -n "$openssl_bench" ]; then run "$openssl_bench" 'Keygen|DeriveKeyPair' "$work/openssl.json"; fi

python3 - "$work" "$rounds" "${openssl_bench:+openssl}" "${baseline_bench:+baseline}" <<'PY'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
with_openssl, with_baseline = sys.argv[3] == "openssl", sys.argv[4] == "baseline"

def medians(path):
    rows = json.load(open(path))["benchmarks"]
    return {r["run_name"]: r["cpu_time"] for r in rows if r.get("aggregate_name") == "median"}

# label: (our benchmark, the reference it is divided by); None: operations per second.
FIGURES = {
    "native k*G vs OpenSSL SM2 k*G": ("BM_NativeMulBase", "BM_OpenSslSm2MulBase"),
    "native k*G per second (one core)": ("BM_NativeMulBase", None),
    "sign vs OpenSSL SM2 sign": ("BM_Sm2Sign", "BM_OpenSslSm2Sign"),
    "sign vs OpenSSL P-256 ECDSA sign": ("BM_Sm2Sign", "BM_OpenSslP256EcdsaSign"),
    "verify vs OpenSSL SM2 verify": ("BM_Sm2Verify", "BM_OpenSslSm2Verify"),
    "verify vs OpenSSL P-256 ECDSA verify": ("BM_Sm2Verify", "BM_OpenSslP256EcdsaVerify"),
    "DeriveKeyPair vs OpenSSL SM2 keygen": ("BM_DeriveKeyPair", "BM_OpenSslSm2Keygen"),
}

def figures(path):
    n = medians(path)
    return {label: (n[ref] if ref else 1e9) / n[ours] for label, (ours, ref) in FIGURES.items()}

def over_rounds(name):
    runs = [figures(f"{work}/{name}.{r}.json") for r in range(1, rounds + 1)]
    return {label: statistics.median(run[label] for run in runs) for label in FIGURES}

native = over_rounds("native")
for label, value in native.items():
    print(f"{label:<58} {value:9.2f}" + ("" if FIGURES[label][1] is None else "x"))
if with_openssl:
    o = medians(f"{work}/openssl.json")
    n = medians(f"{work}/native.1.json")
    # Each build's derivation in units of its own run's OpenSSL key generation.
    ratio = (n["BM_OpenSslSm2Keygen"] / n["BM_DeriveKeyPair"]) / (o["BM_OpenSslSm2Keygen"] / o["BM_DeriveKeyPair"])
    print(f"{'DeriveKeyPair, native build vs OpenSSL-backed build':<58} {ratio:9.2f}x")
if with_baseline:
    baseline = over_rounds("baseline")
    print(f"\nmedians of {rounds} rounds{'':<37} {'this':>9} {'baseline':>9} {'this/base':>9}")
    for label in FIGURES:
        print(f"{label:<58} {native[label]:9.2f} {baseline[label]:9.2f} {native[label] / baseline[label]:9.3f}")
PY
