#!/usr/bin/env bash
# Throughput of walletd against nginx serving a static "ok" on the same machine, in one run:
# wrk -t2 -c64 -d10s per target; prints requests/s, p99 latency and the ratio to nginx.
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl bc
start_walletd

nginx_port=18080
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /alive { default_type text/plain; return 200 "ok"; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' >"$work/nginx/out" 2>&1 &
nginx_pid=$!
sleep 1

# Prints "requests/s p99" of one wrk run.
measure() {
  local script="$1" url="$2"
  wrk -t2 -c64 -d10s --latency -s "$(dirname "$0")/$script" "$url" >"$work/wrk.txt"
  local rps p99
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt")"
  p99="$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")"
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies from $url" >&2; fi
  echo "$rps $p99"
}

read -r nginx_rps nginx_p99 < <(measure alive.lua "http://127.0.0.1:$nginx_port/alive")
read -r alive_rps alive_p99 < <(measure alive.lua "http://127.0.0.1:30505/alive")
printf '%-22s %12s %10s %8s\n' target "requests/s" p99 ratio
printf '%-22s %12.0f %10s %8s\n' "nginx static ok" "$nginx_rps" "$nginx_p99" "1.00"
printf '%-22s %12.0f %10s %8.2f\n' "walletd GET /alive" "$alive_rps" "$alive_p99" \
  "$(echo "$alive_rps / $nginx_rps" | bc -l)"

status="$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
  -d '{"data":"AA=="}' http://127.0.0.1:30505/sm3Hash)"
if [ "$status" = "200" ]; then
  read -r sm3_rps sm3_p99 < <(measure sm3_hash.lua "http://127.0.0.1:30505/sm3Hash")
  printf '%-22s %12.0f %10s %8.2f\n' "walletd POST /sm3Hash" "$sm3_rps" "$sm3_p99" \
    "$(echo "$sm3_rps / $nginx_rps" | bc -l)"
else
  echo "POST /sm3Hash answered $status: not measured"
fi
