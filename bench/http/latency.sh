#!/usr/bin/env bash
# Latency under many connections, against nginx serving a static "ok" in the same run:
# GET /alive of nginx and of the service and POST /signByPriKey of the service, each with
# wrk -t2 for DURATION seconds (default 5) at every count of COUNTS (default 64 256 1000
# 5000 connections), all of it RUNS times (default 3). Prints for each the medians over the
# runs of requests/s, p50, p99 and the slowest request, and the service's ratios to nginx's
# GET /alive at the same count. wrk's timeout is 30 s so that no slow request is dropped
# from the figures; failed requests are counted and shown.
# Bounded: RUNS x COUNTS x 3 loads of DURATION seconds, plus a second of rest after each.
# BASE_BIN=path/to/walletd adds an earlier build, on 127.0.0.1:30506, measured the same way
# in the same runs (two more loads per count), to show a change before and after.
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl python3
ulimit -n 20000
start_walletd
start_nginx
make_key_bodies
targets=(nginx-alive walletd-alive walletd-sign)
base_pid=""
if [ -n "${BASE_BIN:-}" ]; then
  "$BASE_BIN" --listen 127.0.0.1:30506 >"$work/base.out" 2>"$work/base.err" &
  base_pid=$!
  trap 'kill "$base_pid" 2>/dev/null; wait "$base_pid" 2>/dev/null; stop_all' EXIT
  for _ in $(seq 50); do curl -s -o /dev/null http://127.0.0.1:30506/alive && break; sleep 0.1; done
  targets=(nginx-alive base-alive walletd-alive base-sign walletd-sign)
fi

counts="${COUNTS:-64 256 1000 5000}"
runs="${RUNS:-3}"
duration="${DURATION:-5}"
script="$(dirname "$0")/latency.lua"

# Prints "requests/s p50 p99 max failed" (µs) of one load.
load() {  # target connections
  local url="http://127.0.0.1:30505" body=""
  case "$1" in
    nginx-alive) url="http://127.0.0.1:$nginx_port" ;;
    walletd-sign) body="$work/sign.json" ;;
    base-alive) url="http://127.0.0.1:30506" ;;
    base-sign) url="http://127.0.0.1:30506" body="$work/sign.json" ;;
  esac
  local path=/alive
  [ -n "$body" ] && path=/signByPriKey
  WRK_PATH="$path" WRK_BODY_FILE="$body" timeout $((duration + 60)) \
    wrk -t2 -c"$2" -d"${duration}s" --timeout 30s -s "$script" "$url" | awk '$1 == "LATENCY" {print $2, $3, $4, $5, $6}'
  sleep 1  # lets the closed connections go before the next load
}

declare -A result
for run in $(seq "$runs"); do
  for count in $counts; do
    for target in "${targets[@]}"; do
      result[$run,$count,$target]="$(load "$target" "$count")"
      echo "run $run, $count connections, $target: ${result[$run,$count,$target]}" >&2
    done
  done
done

# The median over the runs of column $3 (1 = requests/s ... 5 = failed).
med() {  # count target column
  for run in $(seq "$runs"); do
    echo "${result[$run,$1,$2]:-0 0 0 0 0}" | awk -v c="$3" '{print $c}'
  done | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

echo "medians of $runs runs, wrk -t2 -d${duration}s; latencies in ms; ratios to nginx GET /alive at the same count"
printf '%6s %-14s %9s %8s %8s %8s %6s %7s %7s %7s %7s\n' conns target "req/s" p50 p99 max failed \
  "r/s x" "p50 x" "p99 x" "max x"
for count in $counts; do
  n_rate="$(med "$count" nginx-alive 1)"; n_p50="$(med "$count" nginx-alive 2)"
  n_p99="$(med "$count" nginx-alive 3)"; n_max="$(med "$count" nginx-alive 4)"
  for target in "${targets[@]}"; do
    rate="$(med "$count" "$target" 1)"; p50="$(med "$count" "$target" 2)"
    p99="$(med "$count" "$target" 3)"; max="$(med "$count" "$target" 4)"; failed="$(med "$count" "$target" 5)"
    printf '%6s %-14s %9.0f %8.2f %8.2f %8.2f %6s %7s %7s %7s %7s\n' "$count" "$target" "$rate" \
      "$(ratio "$p50" 1000)" "$(ratio "$p99" 1000)" "$(ratio "$max" 1000)" "$failed" \
      "$(ratio "$rate" "$n_rate")" "$(ratio "$p50" "$n_p50")" "$(ratio "$p99" "$n_p99")" "$(ratio "$max" "$n_max")"
  done
done
