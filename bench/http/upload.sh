#!/usr/bin/env bash
# Upload throughput and memory: a 512 MiB file through POST /uploadToOst into the local fake
# store (tools/fakestore) on loopback, beside `curl -T` sending the same bytes to the same
# store's unsigned PUT endpoint in the same run. Prints both throughputs, their ratio and
# the service's resident memory growth (VmRSS) during the upload.
#   bash bench/http/upload.sh            # builds build-bench (Release) first
#   WALLETD_BIN=build/src/walletd bash bench/http/upload.sh
#   UPLOAD_MIB=64 bash bench/http/upload.sh   # a smaller file
# IN_FLIGHT="1 8" uploads once per value, the service started with
# --upload-parts-in-flight set to it, and adds each one's throughput ratio to the first;
# STORE_DELAY_MS=20 makes the store answer every signed request after that many
# milliseconds, as a store across a network would (curl's unsigned PUT is not delayed).
source "$(dirname "$0")/common.sh"
install_tools curl python3 bc

size_mib="${UPLOAD_MIB:-512}"
store_pid=""
cleanup() {
  [ -n "$store_pid" ] && kill "$store_pid" 2>/dev/null && wait "$store_pid" 2>/dev/null
  [ -n "${store_dir:-}" ] && rm -rf "$store_dir"
  stop_all
}
trap cleanup EXIT

secret_id=AKIDbench
secret_key=bench-secret
token=bench-token
# The store keeps objects in memory-backed /dev/shm when it can, so that disk writeback
# of one run does not slow the next: the client and curl are measured, not the disk.
store_dir="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d -p "$work")"
python3 "$root/tools/fakestore/fakestore.py" --port 0 --dir "$store_dir" \
  --secret-id "$secret_id" --secret-key "$secret_key" --session-token "$token" \
  >"$work/store.port" 2>"$work/store.err" &
store_pid=$!
for _ in $(seq 100); do [ -s "$work/store.port" ] && break; sleep 0.1; done
store_port="$(head -n1 "$work/store.port")"
[ -n "$store_port" ] || { echo "fake store did not start: $(cat "$work/store.err")" >&2; exit 1; }

file="$work/upload.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache for both runs

# Sets `rss` to the VmRSS of process $1 in KiB without forking, so that sampling steals
# as little CPU as possible from the upload on a small machine.
read_rss() {
  local key value unit
  rss=0
  while read -r key value unit; do
    if [ "$key" = "VmRSS:" ]; then rss="$value"; return; fi
  done <"/proc/$1/status"
}

# Baseline: curl -T, one unsigned PUT of the same bytes to the same store.
curl_seconds="$(curl -s -o /dev/null -w '%{time_total}' -T "$file" \
  "http://127.0.0.1:$store_port/_fake/plain/baseline.bin")"

if [ -n "${STORE_DELAY_MS:-}" ]; then
  curl -s -o /dev/null -d "{\"delay_ms\": $STORE_DELAY_MS}" "http://127.0.0.1:$store_port/_fake/config"
fi
mib_per_s() { echo "scale=1; $size_mib / $1" | bc; }
printf 'file                      %d MiB, store delay %s ms\n' "$size_mib" "${STORE_DELAY_MS:-0}"
printf 'curl -T (unsigned PUT)    %6.2f s  %7s MiB/s\n' "$curl_seconds" "$(mib_per_s "$curl_seconds")"

first_seconds=""
for in_flight in ${IN_FLIGHT:-1}; do
  start_walletd --upload-parts-in-flight "$in_flight"
  # The service: POST /uploadToOst, sampling its VmRSS every 100 ms meanwhile.
  read_rss "$walletd_pid"
  rss_before="$rss"
  rss_peak="$rss_before"
  key="bench/upload-$in_flight.bin"
  body="{\"ostPath\":\"http://127.0.0.1:$store_port/$key\",\"tempSecretId\":\"$secret_id\",\
\"tempSecretKey\":\"$secret_key\",\"sessionToken\":\"$token\",\"filePath\":\"$file\"}"
  curl -s -o "$work/reply.json" -w '%{time_total}' -H 'Content-Type: application/json' \
    -d "$body" http://127.0.0.1:30505/uploadToOst >"$work/service.seconds" &
  client_pid=$!
  while kill -0 "$client_pid" 2>/dev/null; do
    read_rss "$walletd_pid"
    ((rss > rss_peak)) && rss_peak="$rss"
    sleep 0.1
  done
  wait "$client_pid"
  stop_walletd
  service_seconds="$(cat "$work/service.seconds")"
  reply="$(cat "$work/reply.json")"
  [ "$reply" = '{"err":""}' ] || { echo "upload failed: $reply" >&2; exit 1; }
  stored="$(curl -s "http://127.0.0.1:$store_port/_fake/object?key=${key//\//%2F}" | cmp - "$file" && echo same || echo DIFFERENT)"
  curl -s -o /dev/null -X POST "http://127.0.0.1:$store_port/_fake/reset"  # frees the stored copy
  [ -n "${STORE_DELAY_MS:-}" ] && curl -s -o /dev/null -d "{\"delay_ms\": $STORE_DELAY_MS}" \
    "http://127.0.0.1:$store_port/_fake/config"
  first_seconds="${first_seconds:-$service_seconds}"
  printf 'POST /uploadToOst, %2d in flight  %6.2f s  %7s MiB/s  ratio to curl %s, to the first %s; stored copy %s; VmRSS growth %d KiB\n' \
    "$in_flight" "$service_seconds" "$(mib_per_s "$service_seconds")" \
    "$(echo "scale=2; $curl_seconds / $service_seconds" | bc)" \
    "$(echo "scale=2; $first_seconds / $service_seconds" | bc)" "$stored" "$((rss_peak - rss_before))"
done
