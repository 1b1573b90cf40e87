#!/usr/bin/env bash
# TLS against nginx terminating TLS with the same certificate and ciphers and serving a
# static "ok", in one run: wrk -t2 -c64 for DURATION seconds (default 6), ROUNDS rounds
# (default 3), nginx before and after each of the service's loads:
#   keepalive  GET /alive over TLS on kept connections;
#   handshake  GET /alive with "Connection: close": every request a new TLS connection and
#              a full handshake (wrk resumes no sessions);
#   plain      the service's GET /alive without TLS, for its CPU per request beside TLS's.
# Prints requests/s and the server's CPU µs per request (from /proc: the service's process,
# nginx's master and workers) and per load the median ratio to nginx's requests/s. Binds
# 30505: run it in a network namespace of its own,
#   unshare -n sh -c 'ip link set lo up && WALLETD_BIN=build/src/walletd bash bench/http/tls.sh'
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl openssl
rounds="${ROUNDS:-3}"
binary="${WALLETD_BIN:-$root/build/src/walletd}"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
ciphers="ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"

start_walletd_tls() {  # extra arguments go to walletd
  "$binary" "$@" >"$work/walletd.out" 2>"$work/walletd.err" &
  walletd_pid=$!
  for _ in $(seq 100); do
    curl -sk -o /dev/null https://127.0.0.1:30505/alive && return 0
    curl -s -o /dev/null http://127.0.0.1:30505/alive && return 0
    sleep 0.1
  done
  echo "walletd did not start: $(cat "$work/walletd.err")" >&2
  exit 1
}

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
worker_rlimit_nofile 20000;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 10240; }
http {
  access_log off;
  keepalive_requests 1000000;
  ssl_protocols TLSv1.2 TLSv1.3;
  ssl_ciphers $ciphers;
  ssl_session_cache off;
  ssl_session_tickets off;
  server {
    listen 127.0.0.1:$nginx_port ssl backlog=4096;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    location = /alive { default_type text/plain; return 200 "ok"; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' >"$work/nginx/out" 2>&1 &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sk -o /dev/null "https://127.0.0.1:$nginx_port/alive" && break
  sleep 0.1
done

# CPU ticks of nginx's processes, or of the service.
ticks_of() {
  if [ "$1" = nginx ]; then
    local total=0 pid
    for pid in $nginx_pid $(pgrep -P "$nginx_pid"); do
      total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
  else
    awk '{print $14 + $15}' "/proc/$walletd_pid/stat"
  fi
}

# Prints "requests/s cpu-µs-per-request" of one load: SERVER URL [wrk arguments].
measure() {
  local server="$1" url="$2" before after
  shift 2
  before="$(ticks_of "$server")"
  wrk -t2 -c64 -d"${DURATION:-6}s" "$@" "$url/alive" >"$work/wrk.txt"
  after="$(ticks_of "$server")"
  if grep -q "Non-2xx\|Socket errors" "$work/wrk.txt"; then echo "warning: $server $*: $(grep 'Non-2xx\|Socket errors' "$work/wrk.txt")" >&2; fi
  awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    /requests in/ {n = $1}
    /^Requests\/sec:/ {rate = $2}
    END {printf "%s %.1f\n", rate, ticks * 1e6 / hz / n}' "$work/wrk.txt"
}

start_walletd_tls --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"
loads=(keepalive handshake)
declare -A result
close=(-H 'Connection: close')
for round in $(seq "$rounds"); do
  result[$round,nginx-keepalive,0]="$(measure nginx "https://127.0.0.1:$nginx_port")"
  result[$round,keepalive]="$(measure walletd https://127.0.0.1:30505)"
  result[$round,nginx-keepalive,1]="$(measure nginx "https://127.0.0.1:$nginx_port")"
  result[$round,nginx-handshake,0]="$(measure nginx "https://127.0.0.1:$nginx_port" "${close[@]}")"
  result[$round,handshake]="$(measure walletd https://127.0.0.1:30505 "${close[@]}")"
  result[$round,nginx-handshake,1]="$(measure nginx "https://127.0.0.1:$nginx_port" "${close[@]}")"
done
stop_walletd
start_walletd_tls
for round in $(seq "$rounds"); do result[$round,plain]="$(measure walletd http://127.0.0.1:30505)"; done

printf '%-10s %6s %12s %12s %7s %12s %12s\n' load round "walletd r/s" "nginx r/s" ratio "walletd cpu/r" "nginx cpu/r"
for load in "${loads[@]}"; do
  ratios=()
  for round in $(seq "$rounds"); do
    read -r rate cpu <<<"${result[$round,$load]}"
    read -r before before_cpu <<<"${result[$round,nginx-$load,0]}"
    read -r after after_cpu <<<"${result[$round,nginx-$load,1]}"
    ratio="$(awk -v a="$rate" -v b="$before" -v c="$after" 'BEGIN {printf "%.3f", 2 * a / (b + c)}')"
    ratios+=("$ratio")
    printf '%-10s %6s %12.0f %12.0f %7s %11.1fus %11.1fus\n' "$load" "$round" "$rate" \
      "$(awk -v b="$before" -v c="$after" 'BEGIN {print (b + c) / 2}')" "$ratio" "$cpu" \
      "$(awk -v b="$before_cpu" -v c="$after_cpu" 'BEGIN {print (b + c) / 2}')"
  done
  printf '%-10s %6s %12s %12s %7.3f\n' "$load" median "" "" "$(printf '%s\n' "${ratios[@]}" | median)"
done
for round in $(seq "$rounds"); do
  read -r rate cpu <<<"${result[$round,plain]}"
  printf '%-10s %6s %12.0f %12s %7s %11.1fus\n' plain "$round" "$rate" "" "" "$cpu"
done
