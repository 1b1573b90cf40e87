#!/usr/bin/env bash
# System calls per request of the service and of nginx serving a static "ok", under the
# same load (wrk -t2 -c64 for DURATION seconds, default 4, GET /alive), counted with perf's
# system-call tracepoints. Unlike strace, which stops the process at every call, they
# leave its timing alone: under strace the client's next request was already there when
# the service looked for it, which hid a read per request that found nothing.
# Needs perf with access to tracepoints (root, or kernel.perf_event_paranoid <= -1).
#   bash bench/http/syscalls.sh        # WALLETD_BIN=path/to/walletd skips the build
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl linux-perf
calls="epoll_wait epoll_ctl recvfrom read sendmsg writev write"
events="$(for c in $calls; do printf 'syscalls:sys_enter_%s,' "$c"; done)context-switches"

# Prints "name requests/s" and one line per kind of call: calls per request.
count() {  # name url pids (comma-separated)
  local seconds="${DURATION:-4}"
  perf stat -x, -e "$events" -p "$3" -o "$work/perf.txt" -- sleep "$((seconds - 1))" &
  local perf_pid=$!
  wrk -t2 -c64 -d"${seconds}s" "$2/alive" >"$work/wrk.txt"
  wait "$perf_pid"
  local rate
  rate="$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt")"
  printf '%-8s %9.0f requests/s\n' "$1" "$rate"
  awk -F, -v rate="$rate" -v s="$((seconds - 1))" '/^[0-9]/ && $1 > 0 {
    sub("syscalls:sys_enter_", "", $3); printf "  %-18s %6.3f per request\n", $3, $1 / (rate * s)}' "$work/perf.txt"
}

start_nginx
count nginx "http://127.0.0.1:$nginx_port" "$(pgrep -d, -P "$nginx_pid")"
start_walletd
count walletd http://127.0.0.1:30505 "$walletd_pid"
