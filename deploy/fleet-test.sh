#!/usr/bin/env bash
# The load-balanced fleet on one machine: nginx with deploy/nginx/walletd.conf in front of
# three instances, a bounded wrk load through nginx, and meanwhile a rolling restart: one
# instance gets SIGTERM, is started again once it has exited, then the next. Counts failed
# requests and non-2xx replies; ends with "N passed, M failed".
# Runs in a private network namespace of its own (root), so no port of the machine is used.
#   WALLETD_BIN=path/to/walletd   the binary (default: build/src/walletd, built if missing)
#   LOAD_SECONDS=30               length of the wrk run (the restarts happen inside it)
#   WALLETD_FLEET_TLS=1           the instances speak TLS (a certificate made for the run)
#                                 and nginx connects to them with it, checking it
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [ -z "${WALLETD_FLEET_INSIDE:-}" ]; then
  bash "$repo_root/scripts/setup.sh" nginx-light wrk socat iproute2
  bin="${WALLETD_BIN:-$repo_root/build/src/walletd}"
  if [ ! -x "$bin" ]; then
    bash "$repo_root/scripts/build.sh" "$repo_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  WALLETD_FLEET_INSIDE=1 WALLETD_BIN="$(readlink -f "$bin")" exec unshare -n bash "$0" "$@"
fi

ip link set lo up
bin="$WALLETD_BIN"
load_seconds="${LOAD_SECONDS:-30}"
dir="$(mktemp -d)"
chmod 755 "$dir"  # nginx's workers run unprivileged and open the instances' sockets
declare -A pid
namespaces=()
cleanup() {
  set +e
  local background
  background="$(jobs -p)"
  disown -a  # no job notices for what is ended here
  for k in "${!pid[@]}"; do kill -KILL "${pid[$k]}" 2>/dev/null || true; done
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  xargs -r kill <<<"$background" 2>/dev/null
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# The object store of the upload routes: every signed request waits 200 ms, so that an
# upload is in flight on each instance most of the time.
python3 "$repo_root/tools/fakestore/fakestore.py" --port 9000 "${fakestore_args[@]}" \
  --dir "$dir/store" > /dev/null &
wait_store() { curl -sf --max-time 1 -X POST http://127.0.0.1:9000/_fake/config -d '{"delay_ms":200}'; }
until wait_store >/dev/null; do sleep 0.1; done

# Instance k (1..3) is 127.0.0.(k+1):30505 in the shipped config. With an address setting
# each instance listens there itself. Until then every instance listens on :30505 in a
# network namespace of its own, and nginx reaches it through a Unix socket that socat
# relays into that namespace (one relayed connection per nginx connection); another relay
# takes the instance's connections to 127.0.0.1:9000 to the store.
conf="$dir/walletd.conf"
sed 's/^\( *\)listen 80;/\1listen 127.0.0.1:8080;/' "$deploy_root/nginx/walletd.conf" > "$conf"
# With TLS the shipped config's commented TLS lines are switched on, pointing at the CA of
# the run.
tls_args=()
instance_curl=(curl -sf --max-time 1)
scheme=http
if [ "${WALLETD_FLEET_TLS:-0}" = 1 ]; then
  mkdir -p "$dir/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=fleet-ca \
    -keyout "$dir/tls/ca.key" -out "$dir/tls/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=walletd \
    -keyout "$dir/tls/key.pem" -out "$dir/tls/csr.pem" 2>/dev/null
  printf 'subjectAltName=DNS:walletd,DNS:instance,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4\n' > "$dir/tls/ext"
  openssl x509 -req -in "$dir/tls/csr.pem" -CA "$dir/tls/ca.pem" -CAkey "$dir/tls/ca.key" -set_serial 1 \
    -days 2 -extfile "$dir/tls/ext" -out "$dir/tls/cert.pem" 2>/dev/null
  chmod 644 "$dir/tls/ca.pem"
  tls_args=(--tls-cert "$dir/tls/cert.pem" --tls-key "$dir/tls/key.pem")
  instance_curl+=(--cacert "$dir/tls/ca.pem")
  scheme=https
  sed -i -e "s|#proxy_ssl_trusted_certificate .*;|proxy_ssl_trusted_certificate $dir/tls/ca.pem;|" \
    -e 's|#\(proxy_ssl_[a-z_]* .*;\)|\1|' -e 's|proxy_pass http://|proxy_pass https://|' "$conf"
fi
if [ "$has_listen_setting" != 1 ]; then
  socat "UNIX-LISTEN:$dir/store.sock,fork,backlog=512" TCP:127.0.0.1:9000 &
  for k in 1 2 3; do
    ns="walletd-fleet-$$-$k"
    ip netns add "$ns"; namespaces+=("$ns")
    ip netns exec "$ns" ip link set lo up
    ip netns exec "$ns" socat "UNIX-LISTEN:$dir/w$k.sock,fork,mode=666,backlog=512" TCP:127.0.0.1:30505 &
    ip netns exec "$ns" socat TCP-LISTEN:9000,bind=127.0.0.1,fork,reuseaddr,backlog=512 "UNIX:$dir/store.sock" &
    sed -i "s|server 127.0.0.$((k + 1)):30505|server unix:$dir/w$k.sock|" "$conf"
  done
fi

# Each instance has a working directory of its own, where form uploads put their temporary
# files.
start_instance() {
  local k="$1"
  mkdir -p "$dir/work$k"
  if [ "$has_listen_setting" = 1 ]; then
    (cd "$dir/work$k" && exec "$bin" --listen "127.0.0.$((k + 1)):30505" "${tls_args[@]}") >>"$dir/w$k.log" 2>&1 &
  else
    (cd "$dir/work$k" && exec ip netns exec "walletd-fleet-$$-$k" "$bin" "${tls_args[@]}") >>"$dir/w$k.log" 2>&1 &
  fi
  pid[$k]=$!
}
instance_alive() {
  local k="$1" deadline=$((SECONDS + ${2:-10}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if [ "$has_listen_setting" = 1 ]; then
      "${instance_curl[@]}" "$scheme://127.0.0.$((k + 1)):30505/alive" >/dev/null && return 0
    else
      "${instance_curl[@]}" --unix-socket "$dir/w$k.sock" "$scheme://instance/alive" >/dev/null && return 0
    fi
    sleep 0.1
  done
  return 1
}
now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

for k in 1 2 3; do start_instance "$k"; done
for k in 1 2 3; do check "instance $k serves /alive" instance_alive "$k"; done

cat > "$dir/nginx.conf" <<EOF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $dir/client_body;
    proxy_temp_path $dir/proxy;
    include $conf;
}
EOF
check "nginx accepts the shipped config" nginx -t -q -c "$dir/nginx.conf" -e "$dir/nginx-error.log"
nginx -c "$dir/nginx.conf" -e "$dir/nginx-error.log"
check "nginx answers /alive" wait_alive http://127.0.0.1:8080 10

# The load: bounded in time (and so in count), 2 threads, 32 connections.
wrk -t2 -c32 -d"${load_seconds}s" --timeout 5s -s "$deploy_root/fleet-load.lua" \
  http://127.0.0.1:8080 > "$dir/wrk.txt" 2>&1 &
wrk_pid=$!
# Beside it, three callers upload one form file after another until the load ends. Uploads
# in flight are never retried by nginx: only the drain keeps them alive at SIGTERM.
upload_loop() {
  local caller="$1" end=$((SECONDS + load_seconds)) ok=0 bad=0
  while [ "$SECONDS" -lt "$end" ]; do
    if form_upload_works http://127.0.0.1:8080 http://127.0.0.1:9000 >/dev/null; then
      ok=$((ok + 1))
    else
      bad=$((bad + 1))
    fi
  done
  echo "$ok $bad" > "$dir/uploads-$caller.txt"
}
upload_pids=()
for caller in 1 2 3; do upload_loop "$caller" & upload_pids+=($!); done

# The rolling restart: SIGTERM, wait for the exit (the drain), start again, serve again.
restart() {
  local k="$1" t0 status=0
  t0="$(now_ms)"
  kill -TERM "${pid[$k]}"
  wait "${pid[$k]}" || status=$?
  drain_ms[$k]=$(( $(now_ms) - t0 ))
  exit_status[$k]=$status
  start_instance "$k"
  instance_alive "$k" 10
}
declare -A drain_ms exit_status
sleep $((load_seconds / 5))
check "instance 1 restarted and serving again" restart 1
sleep $((load_seconds / 5))
check "instance 2 restarted and serving again" restart 2
wait "$wrk_pid" || true
wait "${upload_pids[@]}"
read -r uploads_ok uploads_failed < <(cat "$dir"/uploads-*.txt | awk '{ok += $1; bad += $2} END {print ok, bad}')

cat "$dir/wrk.txt"
requests="$(awk '/requests in/ {print $1}' "$dir/wrk.txt")"
non_2xx="$(awk -F': ' '/Non-2xx/ {print $2}' "$dir/wrk.txt")"
socket_errors="$(sed -n 's/.*Socket errors: connect \([0-9]*\), read \([0-9]*\), write \([0-9]*\), timeout \([0-9]*\).*/\1 \2 \3 \4/p' "$dir/wrk.txt" |
  awk '{print $1 + $2 + $3 + $4}')"
bad="$(awk '/bad envelopes/ {print $3}' "$dir/wrk.txt")"
# Each failed attempt at an instance is one [error] line; nginx passed each on to another.
attempts_failed="$(grep -c '\[error\].*upstream' "$dir/nginx-error.log" || true)"
refused="$(grep -c '\[error\].*connect() failed' "$dir/nginx-error.log" || true)"
closed_idle="$(grep -c '\[error\].*upstream prematurely closed' "$dir/nginx-error.log" || true)"
echo "figures: ${requests:-0} requests, ${non_2xx:-0} non-2xx, ${socket_errors:-0} socket errors," \
  "${bad:-0} error envelopes; uploads: $uploads_ok stored, $uploads_failed failed;" \
  "nginx passed on $attempts_failed failed attempts ($refused refused connections, $closed_idle" \
  "kept-open connections closed by a draining instance as a request arrived);" \
  "instance 1 exited in ${drain_ms[1]} ms with status ${exit_status[1]}," \
  "instance 2 in ${drain_ms[2]} ms with status ${exit_status[2]}"

check "the load ran" test "${requests:-0}" -gt 0
check "no non-2xx reply through nginx" test "${non_2xx:-0}" -eq 0
check "no failed request (connect, read, write, timeout)" test "${socket_errors:-0}" -eq 0
check "no reply with an error envelope" test "${bad:-0}" -eq 0
check "uploads ran" test "$uploads_ok" -gt 0
check "no upload failed" test "$uploads_failed" -eq 0
# The running instances delete their temporary files after each reply (in the background).
sleep 1
leftover="$(find "$dir"/work? -type f | wc -l)"
check "no temporary file left in the working directories ($leftover found)" test "$leftover" -eq 0
# Exit status 0 on SIGTERM is the graceful drain's; a process ended by the signal gives 143.
for k in 1 2; do
  check "instance $k drained and exited 0 on SIGTERM" test "${exit_status[$k]}" -eq 0
done
summary
