#!/usr/bin/env bash
# Throughput of walletd against nginx serving a static "ok" on the same machine, in one run:
# wrk -t2 -c64 for DURATION seconds (default 6) on nginx's GET /alive and on the service's
# GET /alive, POST /sm3Hash (64 bytes), /generateApiSign and /createMnemonic, in turn, for
# ROUNDS rounds (default 3). nginx runs before and after every target, and each target is
# compared with the mean of the two runs around it: the shared machine's speed drifts
# within seconds. Prints each round's requests/s and p99 and, per target, the median over
# the rounds of its ratio to nginx's requests/s.
source "$(dirname "$0")/common.sh"
install_tools wrk nginx curl python3
start_walletd
start_nginx

printf '{"data":"%s"}' "$(head -c 64 /dev/zero | tr '\0' 'A' | base64 -w0)" >"$work/sm3.json"
printf '{"secretId":"AKIDexample","secretKey":"a-secret-key-of-the-caller"}' >"$work/apisign.json"
: >"$work/empty"
services=(alive sm3Hash generateApiSign createMnemonic)
targets=(nginx-alive "${services[@]}")
rounds="${ROUNDS:-3}"

# Prints "requests/s p99-µs" of one load.
measure() {  # target
  local url="http://127.0.0.1:30505" path=/alive body=""
  case "$1" in
    nginx-alive) url="http://127.0.0.1:$nginx_port" ;;
    sm3Hash) path=/sm3Hash body="$work/sm3.json" ;;
    generateApiSign) path=/generateApiSign body="$work/apisign.json" ;;
    createMnemonic) path=/createMnemonic body="$work/empty" ;;
  esac
  WRK_PATH="$path" WRK_BODY_FILE="$body" wrk -t2 -c64 -d"${DURATION:-6}s" \
    -s "$(dirname "$0")/latency.lua" "$url" >"$work/wrk.txt"
  if grep -q "Non-2xx" "$work/wrk.txt"; then echo "warning: non-2xx replies from $1" >&2; fi
  awk '$1 == "LATENCY" {print $2, $4}' "$work/wrk.txt"
}

# result[ROUND,TARGET]; nginx's runs are result[ROUND,nginx,K], K = 0 before the first
# service target, K = i + 1 after the i-th.
declare -A result
for round in $(seq "$rounds"); do
  result[$round,nginx,0]="$(measure nginx-alive)"
  for i in "${!services[@]}"; do
    result[$round,${services[$i]}]="$(measure "${services[$i]}")"
    result[$round,nginx,$((i + 1))]="$(measure nginx-alive)"
  done
done

printf '%-16s %6s %11s %9s %8s\n' target round "requests/s" "p99 ms" ratio
for round in $(seq "$rounds"); do
  read -r rate p99 <<<"${result[$round,nginx,0]}"
  printf '%-16s %6s %11.0f %9.2f %8s\n' nginx-alive "$round" "$rate" "$(awk -v v="$p99" 'BEGIN {print v / 1000}')" 1.000
done
for i in "${!services[@]}"; do
  target="${services[$i]}"
  ratios=()
  for round in $(seq "$rounds"); do
    read -r rate p99 <<<"${result[$round,$target]}"
    read -r before _ <<<"${result[$round,nginx,$i]}"
    read -r after _ <<<"${result[$round,nginx,$((i + 1))]}"
    ratio="$(awk -v a="$rate" -v b="$before" -v c="$after" 'BEGIN {printf "%.3f", 2 * a / (b + c)}')"
    ratios+=("$ratio")
    printf '%-16s %6s %11.0f %9.2f %8s\n' "$target" "$round" "$rate" "$(awk -v v="$p99" 'BEGIN {print v / 1000}')" "$ratio"
  done
  printf '%-16s %6s %11s %9s %8.3f\n' "$target" median "" "" "$(printf '%s\n' "${ratios[@]}" | median)"
done
