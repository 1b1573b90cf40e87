#!/usr/bin/env bash
# Items per second of the range and batch routes against their one-at-a-time routes, in one
# run: /deriveKeyPairs against /deriveKeyPair, /signBatch against /signByPriKey, /verifyBatch
# against /verifyByPubKey; and the watch-only range /deriveAddresses (from the account key)
# against /deriveKeyPairs, both of BATCH indexes. Each pair gets the same wrk load (-t2 -c64, DURATION seconds,
# default 10) in turn, for ROUNDS alternations (default 3); an item is a key pair, a
# signature or a verification, so a single route's items/s is its requests/s and a batch's
# is its requests/s times BATCH (default 100). Prints each round's ratio and their median,
# and the same for the service's own CPU time per item (from /proc), which leaves out wrk's
# share of the cores. ONLY=derive|sign|verify|addresses measures one pair; WALLETD_BIN=path
# skips the Release build. WALLETD_CORES=list holds the service to those cores and
# CONNECTIONS=n sets wrk's connections: with one connection a range's speed-up from one core
# to two is that of sharing its items among the cores, not of serving requests side by side.
source "$(dirname "$0")/common.sh"
install_tools wrk curl bc python3
start_walletd

batch="${BATCH:-100}"
python3 - "$work" "$batch" <<'PY'
import json, sys, urllib.request
work, batch = sys.argv[1], int(sys.argv[2])

def post(path, body):
    request = urllib.request.Request("http://127.0.0.1:30505" + path, json.dumps(body).encode(),
                                     {"Content-Type": "application/json"})
    reply = json.load(urllib.request.urlopen(request))
    assert reply["err"] == "", reply
    return reply

def write(name, body):
    json.dump(body, open(f"{work}/{name}.json", "w"))

mnemonic = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ability"
write("derive", {"mnemonic": mnemonic, "index": 7})
write("derive_range", {"mnemonic": mnemonic, "from": 7, "count": batch})
account_key = post("/deriveAccountKey", {"mnemonic": mnemonic})["accountKey"]
write("addresses_range", {"accountKey": account_key, "from": 7, "count": batch})
# The batch holds the same kind of items as the single route gets: a few keys, each with
# its own texts of about sixty-four bytes.
pairs = post("/deriveKeyPairs", {"mnemonic": mnemonic, "from": 0, "count": 4})["keyPairs"]
data = [f"a text of about sixty-four bytes that a caller wants to sign {i:04d}" for i in range(batch)]
signs = [{"priKey": pairs[i % 4]["priKey"], "data": data[i]} for i in range(batch)]
write("sign", signs[0])
write("sign_batch", {"items": signs})
results = post("/signBatch", {"items": signs})["results"]
verifies = [{"pubKey": pairs[i % 4]["pubKey"], "signedData": results[i]["signedData"], "data": data[i]}
            for i in range(batch)]
assert all(r["isValid"] for r in post("/verifyBatch", {"items": verifies})["results"])
write("verify", verifies[0])
write("verify_batch", {"items": verifies})
PY

# "items/s service-CPU-µs-per-item" of one route with its body.
per_item() {  # path body-file items
  local rate cpu
  read -r rate cpu < <(WRK_PATH="$1" WRK_BODY_FILE="$2" measure_service -s "$(dirname "$0")/post_body.lua")
  echo "$(echo "$rate * $3" | bc -l) $(echo "$cpu / $3" | bc -l)"
}

rounds="${ROUNDS:-3}"
# name : first route : its body : its items per request : second route : its body. The ratio
# is the second route's items/s over the first's.
pairs=("derive:/deriveKeyPair:derive:1:/deriveKeyPairs:derive_range"
       "sign:/signByPriKey:sign:1:/signBatch:sign_batch"
       "verify:/verifyByPubKey:verify:1:/verifyBatch:verify_batch"
       "addresses:/deriveKeyPairs:derive_range:$batch:/deriveAddresses:addresses_range")
printf '%-9s %6s %14s %14s %7s %12s %12s %7s\n' items round "first items/s" "second items/s" ratio \
  "first cpu/i" "second cpu/i" ratio
for pair in "${pairs[@]}"; do
  IFS=: read -r name single single_body single_items many many_body <<<"$pair"
  [ -n "${ONLY:-}" ] && [ "$ONLY" != "$name" ] && continue
  ratios=(); cpu_ratios=()
  for round in $(seq "$rounds"); do
    read -r one one_cpu < <(per_item "$single" "$work/$single_body.json" "$single_items")
    read -r all all_cpu < <(per_item "$many" "$work/$many_body.json" "$batch")
    ratio="$(echo "$all / $one" | bc -l)"
    cpu_ratio="$(echo "$one_cpu / $all_cpu" | bc -l)"
    ratios+=("$ratio"); cpu_ratios+=("$cpu_ratio")
    printf '%-9s %6s %14.0f %14.0f %7.2f %10.1fus %10.1fus %7.2f\n' "$name" "$round" "$one" "$all" "$ratio" \
      "$one_cpu" "$all_cpu" "$cpu_ratio"
  done
  printf '%-9s %6s %14s %14s %7.2f %12s %12s %7.2f\n' "$name" median "" "" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "" "" "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
done
