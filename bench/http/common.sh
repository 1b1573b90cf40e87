# Shared by the HTTP benchmark scripts: installs their tools, builds the optimised service
# and starts it on 127.0.0.1:30505. Source it; it defines `root`, `work` and `walletd_pid`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
walletd_pid=""
nginx_pid=""

stop_all() {
  for pid in "$walletd_pid" "$nginx_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap stop_all EXIT

# Benchmark tools only; the service itself needs none of them.
install_tools() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# WALLETD_BIN=path skips the build and runs that binary instead; WALLETD_CORES=list holds
# the service to those cores (taskset -c); arguments go to walletd.
start_walletd() {
  local binary="${WALLETD_BIN:-}"
  if [ -z "$binary" ]; then
    bash "$root/scripts/setup.sh"
    bash "$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF
    binary="$root/build-bench/src/walletd"
  fi
  # The logger line of every request goes to a file: the cost of formatting and writing it
  # is measured, that of a terminal is not.
  ${WALLETD_CORES:+taskset -c "$WALLETD_CORES"} "$binary" "$@" >"$work/walletd.out" 2>"$work/walletd.err" &
  walletd_pid=$!
  for _ in $(seq 100); do
    kill -0 "$walletd_pid" 2>/dev/null || break  # e.g. port 30505 already taken
    curl -s -o /dev/null http://127.0.0.1:30505/alive && return 0
    sleep 0.1
  done
  echo "walletd did not start: $(cat "$work/walletd.out" "$work/walletd.err")" >&2
  exit 1
}

# Stops the service start_walletd started.
stop_walletd() {
  kill "$walletd_pid"
  wait "$walletd_pid" 2>/dev/null || true
  walletd_pid=""
}

# nginx on 127.0.0.1:$nginx_port serving a static "ok" at /alive, the reference of the
# HTTP benchmarks. As fair as one machine allows: as many worker processes as the service
# has I/O threads (one per core), the service's listen backlog, no access log.
# NGINX_ACCESS_LOG=1 gives it an access log in a file, a line per request as the service's
# console line: the same work, where the default leaves nginx the lighter of the two.
nginx_port=18080
start_nginx() {
  mkdir -p "$work/nginx/logs"
  local access_log=off
  [ "${NGINX_ACCESS_LOG:-0}" = 1 ] && access_log="$work/nginx/logs/access.log"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
worker_rlimit_nofile 20000;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 10240; }
http {
  access_log $access_log;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    location = /alive { default_type text/plain; return 200 "ok"; }
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' >"$work/nginx/out" 2>&1 &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/alive" && return 0
    sleep 0.1
  done
  echo "nginx did not start: $(cat "$work/nginx/out")" >&2
  exit 1
}

# Request bodies of the key routes in $work: derive.json (a mnemonic and an index),
# sign.json (the derived private key and a 64-byte text) and verify.json (the public key
# and the signature of that text). Needs the service running.
make_key_bodies() {
  local mnemonic="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
  printf '{"mnemonic":"%s","index":7}' "$mnemonic" >"$work/derive.json"
  curl -s -H 'Content-Type: application/json' --data-binary @"$work/derive.json" \
    http://127.0.0.1:30505/deriveKeyPair >"$work/pair.json"
  python3 - "$work" <<'PY'
import json, sys, urllib.request
work = sys.argv[1]
pair = json.load(open(f"{work}/pair.json"))
data = "a text of about sixty-four bytes that a caller wants to sign...."
sign = {"priKey": pair["priKey"], "data": data}
json.dump(sign, open(f"{work}/sign.json", "w"))
request = urllib.request.Request("http://127.0.0.1:30505/signByPriKey", json.dumps(sign).encode(),
                                 {"Content-Type": "application/json"})
signed = json.load(urllib.request.urlopen(request))["signedData"]
json.dump({"pubKey": pair["pubKey"], "signedData": signed, "data": data},
          open(f"{work}/verify.json", "w"))
PY
}

# Puts wrk -t2 -c64 (CONNECTIONS=n for another count, one wrk thread when it is 1) for
# DURATION seconds (default 10) on the running service, with the given wrk arguments (a -s
# script), and prints "requests/s server-CPU-µs-per-request".
# The service's own CPU time (from /proc) leaves out wrk's share of the two cores, which is
# the same for every build compared.
measure_service() {
  local before after connections="${CONNECTIONS:-64}"
  before="$(awk '{print $14 + $15}' "/proc/$walletd_pid/stat")"
  wrk -t"$((connections < 2 ? connections : 2))" -c"$connections" -d"${DURATION:-10}s" "$@" \
    http://127.0.0.1:30505 >"$work/wrk.txt"
  after="$(awk '{print $14 + $15}' "/proc/$walletd_pid/stat")"
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies with $*" >&2; fi
  awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    /requests in/ {n = $1}
    /^Requests\/sec:/ {rate = $2}
    END {printf "%s %.1f\n", rate, ticks * 1e6 / hz / n}' "$work/wrk.txt"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# print_ratio_table CANDIDATE REFERENCE ROUTE...: a row per round and the median of each
# route, from result[ROUND,BUILD,ROUTE] = "REQUESTS_PER_SECOND CPU_MICROSECONDS_PER_REQUEST"
# over $rounds rounds: the candidate's requests/s over the reference's, and the reference's
# CPU per request over the candidate's (above 1: the candidate is faster).
print_ratio_table() {
  local candidate="$1" reference="$2" route round c_rate c_cpu r_rate r_cpu rate_ratio cpu_ratio
  shift 2
  printf '%-8s %6s %12s %12s %7s %14s %14s %7s\n' route round "$candidate r/s" \
    "$reference r/s" ratio "$candidate cpu/r" "$reference cpu/r" ratio
  for route in "$@"; do
    local rate_ratios=() cpu_ratios=()
    for round in $(seq "$rounds"); do
      read -r c_rate c_cpu <<<"${result[$round,$candidate,$route]}"
      read -r r_rate r_cpu <<<"${result[$round,$reference,$route]}"
      rate_ratio="$(echo "$c_rate / $r_rate" | bc -l)"
      cpu_ratio="$(echo "$r_cpu / $c_cpu" | bc -l)"
      rate_ratios+=("$rate_ratio"); cpu_ratios+=("$cpu_ratio")
      printf '%-8s %6s %12.0f %12.0f %7.3f %12.1fus %12.1fus %7.3f\n' "$route" "$round" \
        "$c_rate" "$r_rate" "$rate_ratio" "$c_cpu" "$r_cpu" "$cpu_ratio"
    done
    printf '%-8s %6s %12s %12s %7.3f %14s %14s %7.3f\n' "$route" median "" "" \
      "$(printf '%s\n' "${rate_ratios[@]}" | median)" "" "" \
      "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
  done
}
