#!/usr/bin/env bash
# Prints how many times faster the request logger's console line is than the formatter it
# replaced (kept in bench/micro/log_line_bench.cpp as the reference): medians of CPU time
# over repetitions with random interleaving, both sides in the same run.
#
#   bash bench/micro/log_line_ratios.sh [MICRO_BENCH]     # REPETITIONS (default 15)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${1:-$root/build-bench/bench/micro/micro_bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_filter='BM_LogLine' --benchmark_repetitions="${REPETITIONS:-15}" \
  --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/run.json"

python3 - "$work/run.json" <<'PY'
import json, sys

rows = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r["cpu_time"] for r in rows if r.get("aggregate_name") == "median"}
for fmt in ("Text", "Json"):
    for arg, case in (("0", "GET /alive"), ("1", "POST with an error")):
        new, old = median[f"BM_LogLine{fmt}/{arg}"], median[f"BM_LogLine{fmt}Reference/{arg}"]
        print(f"{fmt.lower():<5} {case:<20} {old:8.0f} ns -> {new:6.0f} ns   {old / new:5.2f}x")
PY
