#!/usr/bin/env bash
# What running it as operators do costs: GET /alive and POST /signByPriKey with the admin
# listener on (scraped every second) and json logs, against the service with neither, in
# one run. ROUNDS alternations (default 3) of wrk -t2 -c64 for DURATION seconds (default
# 10) per route and configuration; prints each round's ratio (operated / plain) and their
# median, then the idle VmRSS of both configurations. WALLETD_BIN skips the Release build.
# Both configurations listen on 127.0.0.1:18090 (admin 18091), not the service's own port,
# so that the run neither collides with nor measures another instance on this machine.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
duration="${DURATION:-10}"
rounds="${ROUNDS:-3}"
port=18090
admin_port=18091
scraper_pid=""

if [ -z "${WALLETD_BIN:-}" ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF
  export WALLETD_BIN="$root/build-bench/src/walletd"
fi

# Starts the service on $port with the given flags; lines go to files, as in start_walletd.
start_on_port() {
  "$WALLETD_BIN" --listen "127.0.0.1:$port" "$@" >"$work/walletd.out" 2>"$work/walletd.err" &
  walletd_pid=$!
  for _ in $(seq 100); do
    kill -0 "$walletd_pid" 2>/dev/null || break
    curl -s -o /dev/null "http://127.0.0.1:$port/alive" && return 0
    sleep 0.1
  done
  echo "walletd did not start: $(cat "$work/walletd.out" "$work/walletd.err")" >&2
  exit 1
}

start_config() {  # plain | operated
  if [ "$1" = operated ]; then
    start_on_port --admin-listen "127.0.0.1:$admin_port" --log-format json
    # A scraper far keener than Prometheus' usual 15 s, bounded by the run's length.
    (for _ in $(seq $((duration * 3))); do
       curl -s -o /dev/null "http://127.0.0.1:$admin_port/metrics" || true
       sleep 1
     done) &
    scraper_pid=$!
  else
    start_on_port
  fi
}

stop_config() {
  if [ -n "$scraper_pid" ]; then kill "$scraper_pid" 2>/dev/null || true; wait "$scraper_pid" 2>/dev/null || true; fi
  scraper_pid=""
  kill "$walletd_pid"; wait "$walletd_pid" 2>/dev/null || true; walletd_pid=""
}

make_sign_body() {
  local mnemonic="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
  curl -s -H 'Content-Type: application/json' -d "{\"mnemonic\":\"$mnemonic\",\"index\":7}" \
    "http://127.0.0.1:$port/deriveKeyPair" >"$work/pair.json"
  python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
pair = json.load(open(f"{work}/pair.json"))
json.dump({"priKey": pair["priKey"], "data": "a text of about sixty-four bytes that a caller wants to sign...."},
          open(f"{work}/sign.json", "w"))
PY
}

# Requests per second of one route.
measure() {  # path [body-file]
  if [ -n "${2:-}" ]; then
    WRK_PATH="$1" WRK_BODY_FILE="$2" wrk -t2 -c64 -d"${duration}s" \
      -s "$(dirname "$0")/post_body.lua" "http://127.0.0.1:$port" >"$work/wrk.txt"
  else
    wrk -t2 -c64 -d"${duration}s" -s "$(dirname "$0")/alive.lua" "http://127.0.0.1:$port" >"$work/wrk.txt"
  fi
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies on $1" >&2; fi
  awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt"
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$walletd_pid/status"; }

declare -A result
for round in $(seq "$rounds"); do
  for config in plain operated; do
    start_config "$config"
    sleep 1
    result[$round,$config,rss]="$(rss_kib)"
    make_sign_body
    result[$round,$config,alive]="$(measure /alive)"
    result[$round,$config,sign]="$(measure /signByPriKey "$work/sign.json")"
    stop_config
  done
done

printf '%-14s %6s %12s %12s %7s\n' route round "plain r/s" "operated r/s" ratio
for route in alive sign; do
  ratios=()
  for round in $(seq "$rounds"); do
    plain="${result[$round,plain,$route]}"; operated="${result[$round,operated,$route]}"
    ratio="$(echo "$operated / $plain" | bc -l)"
    ratios+=("$ratio")
    printf '%-14s %6s %12.0f %12.0f %7.3f\n' "$route" "$round" "$plain" "$operated" "$ratio"
  done
  printf '%-14s %6s %12s %12s %7.3f\n' "$route" median "" "" "$(printf '%s\n' "${ratios[@]}" | median)"
done
for config in plain operated; do
  printf 'idle VmRSS %-9s %s KiB (median of rounds)\n' "$config" \
    "$(for round in $(seq "$rounds"); do echo "${result[$round,$config,rss]}"; done | median)"
done
