#!/usr/bin/env bash
# Did a change move the user-space cost of whole requests? Runs the BM_Route* rows of two
# micro_bench binaries in turn for ROUNDS alternations (default 3), each with REPETITIONS
# randomly interleaved repetitions (default 10), and prints per route the median CPU time
# of each build and their quotient (base / new: above 1, the new build is faster), and
# each route in units of GET /alive of the same build.
#
#   bash bench/micro/route_ratios.sh BASE_BENCH [NEW_BENCH]
#
# NEW_BENCH defaults to build-bench/bench/micro/micro_bench; BASE_BENCH is a micro_bench of
# the build to compare with (one that has route_bench.cpp).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
base_bench="${1:?path of the micro_bench to compare with}"
new_bench="${2:-$root/build-bench/bench/micro/micro_bench}"
repetitions="${REPETITIONS:-10}"
rounds="${ROUNDS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for round in $(seq "$rounds"); do
  for build in base new; do
    binary="$base_bench"
    [ "$build" = new ] && binary="$new_bench"
    "$binary" --benchmark_filter='^BM_Route' --benchmark_repetitions="$repetitions" \
      --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/$build.$round.json"
  done
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])

def medians(path):
    rows = json.load(open(path))["benchmarks"]
    return {r["run_name"]: r["cpu_time"] for r in rows if r.get("aggregate_name") == "median"}

runs = {b: [medians(f"{work}/{b}.{r}.json") for r in range(1, rounds + 1)] for b in ("base", "new")}
routes = [route for route in runs["new"][0] if route in runs["base"][0]]  # rows both builds have
print(f"{'route (CPU ns, median of rounds)':<28} {'base':>9} {'new':>9} {'base/new':>9} "
      f"{'base/alive':>11} {'new/alive':>10}")
for route in routes:
    base = statistics.median(run[route] for run in runs["base"])
    new = statistics.median(run[route] for run in runs["new"])
    quotient = statistics.median(b[route] / n[route] for b, n in zip(runs["base"], runs["new"]))
    base_alive = statistics.median(run[route] / run["BM_RouteAlive"] for run in runs["base"])
    new_alive = statistics.median(run[route] / run["BM_RouteAlive"] for run in runs["new"])
    print(f"{route:<28} {base:9.0f} {new:9.0f} {quotient:9.3f} {base_alive:11.2f} {new_alive:10.2f}")
PY
