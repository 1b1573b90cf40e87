#!/usr/bin/env bash
# What running it as operators do costs: GET /alive and POST /signByPriKey on the service
# with the admin listener on (scraped every second) and json logs ("operated"), against the
# service with neither ("plain"), in one run. Both run side by side for the whole run, and
# ROUNDS rounds (default 9) put wrk -t2 -c64 for DURATION seconds (default 5) on each in
# turn, so that a burst of other load on the machine falls on both alike. Prints, per route,
# each round's throughput and the service's CPU time per request (from /proc), the ratios
# operated / plain and their medians; then the idle VmRSS of both.
# Ports: plain 127.0.0.1:18090, operated 18092 with its admin listener on 18091; never the
# service's own port, so the run neither collides with nor measures another instance.
# WALLETD_BIN skips the Release build.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
duration="${DURATION:-5}"
rounds="${ROUNDS:-9}"
declare -A port=([plain]=18090 [operated]=18092)
admin_port=18091
declare -A pid_of idle_rss
scraper_pid=""

if [ -z "${WALLETD_BIN:-}" ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF
  export WALLETD_BIN="$root/build-bench/src/walletd"
fi

stop_configs() {
  set +e
  [ -n "$scraper_pid" ] && kill "$scraper_pid" 2>/dev/null
  for p in "${pid_of[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  stop_all
}
trap stop_configs EXIT

start_config() {  # plain | operated; lines go to files, as in start_walletd
  local config="$1" flags=()
  [ "$config" = operated ] && flags=(--admin-listen "127.0.0.1:$admin_port" --log-format json)
  "$WALLETD_BIN" --listen "127.0.0.1:${port[$config]}" "${flags[@]}" \
    >"$work/$config.out" 2>"$work/$config.err" &
  pid_of[$config]=$!
  for _ in $(seq 100); do
    kill -0 "${pid_of[$config]}" 2>/dev/null || break
    curl -s -o /dev/null "http://127.0.0.1:${port[$config]}/alive" && return 0
    sleep 0.1
  done
  echo "walletd ($config) did not start: $(cat "$work/$config.out" "$work/$config.err")" >&2
  exit 1
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/${pid_of[$1]}/status"; }

make_sign_body() {
  local mnemonic="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
  curl -s -H 'Content-Type: application/json' -d "{\"mnemonic\":\"$mnemonic\",\"index\":7}" \
    "http://127.0.0.1:${port[plain]}/deriveKeyPair" >"$work/pair.json"
  python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
pair = json.load(open(f"{work}/pair.json"))
json.dump({"priKey": pair["priKey"], "data": "a text of about sixty-four bytes that a caller wants to sign...."},
          open(f"{work}/sign.json", "w"))
PY
}

# "requests/s service-CPU-µs-per-request" of one route on one configuration.
measure() {  # config route
  local config="$1" url="http://127.0.0.1:${port[$1]}" before after
  before="$(awk '{print $14 + $15}' "/proc/${pid_of[$config]}/stat")"
  if [ "$2" = sign ]; then
    WRK_PATH=/signByPriKey WRK_BODY_FILE="$work/sign.json" wrk -t2 -c64 -d"${duration}s" \
      -s "$(dirname "$0")/post_body.lua" "$url" >"$work/wrk.txt"
  else
    wrk -t2 -c64 -d"${duration}s" -s "$(dirname "$0")/alive.lua" "$url" >"$work/wrk.txt"
  fi
  after="$(awk '{print $14 + $15}' "/proc/${pid_of[$config]}/stat")"
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies on $2 ($config)" >&2; fi
  awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    /requests in/ {n = $1}
    /^Requests\/sec:/ {rate = $2}
    END {printf "%s %.2f\n", rate, ticks * 1e6 / hz / n}' "$work/wrk.txt"
}

start_config plain
start_config operated
# A scraper far keener than Prometheus' usual 15 s, bounded by the run's length.
(for _ in $(seq $((rounds * duration * 5))); do
   curl -s -o /dev/null "http://127.0.0.1:$admin_port/metrics" || true
   sleep 1
 done) &
scraper_pid=$!
sleep 1
for config in plain operated; do idle_rss[$config]="$(rss_kib "$config")"; done
make_sign_body

declare -A rate cpu
for round in $(seq "$rounds"); do
  for route in alive sign; do
    # Which configuration goes first alternates, so neither always follows the other.
    order=(plain operated)
    [ $((round % 2)) = 0 ] && order=(operated plain)
    for config in "${order[@]}"; do
      read -r rate[$round,$config,$route] cpu[$round,$config,$route] < <(measure "$config" "$route")
    done
  done
done

printf '%-6s %6s %10s %10s %7s %9s %9s %7s\n' route round "plain r/s" "oper. r/s" ratio \
  "plain µs" "oper. µs" ratio
for route in alive sign; do
  rate_ratios=(); cpu_ratios=()
  for round in $(seq "$rounds"); do
    rp="${rate[$round,plain,$route]}"; ro="${rate[$round,operated,$route]}"
    cp="${cpu[$round,plain,$route]}"; co="${cpu[$round,operated,$route]}"
    rate_ratios+=("$(echo "$ro / $rp" | bc -l)"); cpu_ratios+=("$(echo "$co / $cp" | bc -l)")
    printf '%-6s %6s %10.0f %10.0f %7.3f %9.1f %9.1f %7.3f\n' "$route" "$round" "$rp" "$ro" \
      "${rate_ratios[-1]}" "$cp" "$co" "${cpu_ratios[-1]}"
  done
  printf '%-6s %6s %10s %10s %7.3f %9s %9s %7.3f\n' "$route" median "" "" \
    "$(printf '%s\n' "${rate_ratios[@]}" | median)" "" "" "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
done
for config in plain operated; do
  printf 'idle VmRSS %-9s %s KiB\n' "$config" "${idle_rss[$config]}"
done
