#!/usr/bin/env bash
# How fast a burst of new connections is taken from the listener: wrk opens COUNT
# connections at once (default 1000) and puts GET /alive on them for DURATION seconds
# (default 3), once on nginx and once on the service; meanwhile the listener's accept
# queue (Recv-Q of the listening socket) is sampled every 5 ms. Prints for each the largest
# queue seen, how long connections waited in it (first to last non-empty sample), and
# wrk's p99 and slowest request. The service is started afresh right before its burst, as
# when clients come back to a restarted instance all at once. ROUTE=sign puts POST
# /signByPriKey on the service's connections instead (nginx stays on GET /alive): a request
# that costs more makes every turn of an I/O thread longer, and with it any wait between
# two passes of the acceptor.
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl iproute2
ulimit -n 20000
start_walletd
start_nginx
count="${COUNT:-1000}"
route="${ROUTE:-alive}"
if [ "$route" = sign ]; then make_key_bodies; fi
duration="${DURATION:-3}"

# Prints "largest-queue ms-with-a-queue" while wrk runs against port $1.
sample_queue() {  # port stop-file
  local start=$EPOCHREALTIME first="" last="" largest=0 queue now
  while [ ! -e "$2" ]; do
    queue="$(ss -ltnH "sport = :$1" | awk '{print $2; exit}')"
    now=$EPOCHREALTIME
    if [ "${queue:-0}" -gt 0 ]; then
      [ -z "$first" ] && first=$now
      last=$now
      [ "$queue" -gt "$largest" ] && largest=$queue
    fi
    sleep 0.005
  done
  awk -v l="$largest" -v f="${first:-0}" -v t="${last:-0}" 'BEGIN {printf "%d %.0f\n", l, (t - f) * 1000}'
}

printf '%-8s %7s %12s %14s %9s %9s\n' target conns "max queue" "queued for ms" "p99 ms" "max ms"
for target in nginx walletd; do
  port=30505
  [ "$target" = nginx ] && port=$nginx_port
  rm -f "$work/stop"
  sample_queue "$port" "$work/stop" >"$work/queue.txt" &
  sampler=$!
  path=/alive body=""
  if [ "$target" = walletd ]; then
    stop_walletd
    start_walletd
    if [ "$route" = sign ]; then path=/signByPriKey body="$work/sign.json"; fi
  fi
  WRK_PATH=$path WRK_BODY_FILE=$body wrk -t2 -c"$count" -d"${duration}s" --timeout 30s -s "$(dirname "$0")/latency.lua" \
    "http://127.0.0.1:$port" >"$work/wrk.txt"
  touch "$work/stop"
  wait "$sampler"
  read -r largest queued <"$work/queue.txt"
  read -r _ _ p99 max _ < <(awk '$1 == "LATENCY" {print $2, $3, $4, $5, $6}' "$work/wrk.txt")
  printf '%-8s %7s %12s %14s %9.1f %9.1f\n' "$target" "$count" "$largest" "$queued" \
    "$(awk -v v="$p99" 'BEGIN {print v / 1000}')" "$(awk -v v="$max" 'BEGIN {print v / 1000}')"
  sleep 1
done
