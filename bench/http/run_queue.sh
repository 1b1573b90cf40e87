#!/usr/bin/env bash
# How long the server's and wrk's threads wait for a core while wrk -t2 -c64 puts GET
# /alive on nginx and on the service (DURATION seconds, default 5, ROUNDS rounds, default
# 3), from one second of perf's scheduler events in the middle of each load. Prints per
# load wrk's p50 and p99, and per process its context switches in that second and the
# mean and longest wait of a runnable thread.
# On two cores shared with wrk, a load either ping-pongs (threads sleep until the other
# side answers, and a waking thread runs at once) or keeps all four threads runnable, so
# that they take turns at the scheduler's tick: then a request can wait two ticks (8 ms at
# HZ=250) whatever the server does with it. This tells the two apart.
# Needs perf with access to scheduler tracepoints (root).
#   bash bench/http/run_queue.sh       # WALLETD_BIN=path/to/walletd skips the build
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl linux-perf
ulimit -n 20000
duration="${DURATION:-5}"

# Prints "p50 p99 | process: switches, mean wait, longest wait; ..." for one load.
measure() {  # name url process-pattern
  wrk -t2 -c64 -d"${duration}s" -s "$(dirname "$0")/latency.lua" "$2" >"$work/wrk.txt" &
  local wrk_pid=$!
  sleep "$(((duration - 1) / 2))"
  perf sched record -o "$work/sched.data" -- sleep 1 >/dev/null 2>&1
  wait "$wrk_pid"
  printf '%-8s ' "$1"
  awk '$1 == "LATENCY" {printf "p50 %5.2f ms  p99 %5.2f ms |", $3 / 1000, $4 / 1000}' "$work/wrk.txt"
  perf sched latency -i "$work/sched.data" 2>/dev/null | awk -F'|' -v p="$3" '$1 ~ p || $1 ~ /wrk/ {
    split($1, name, ":"); gsub(/ /, "", name[1]); gsub(/[^0-9.]/, "", $4); gsub(/[^0-9.]/, "", $5)
    gsub(/ /, "", $3); printf "  %s: %s switches, wait %s ms mean, %s ms longest;", name[1], $3, $4, $5}'
  echo
}

start_nginx
start_walletd
for round in $(seq "${ROUNDS:-3}"); do
  echo "round $round"
  measure nginx "http://127.0.0.1:$nginx_port" nginx
  measure walletd http://127.0.0.1:30505 walletd
done
