#!/usr/bin/env bash
# Runs bench/http/pools.py against one or more walletd binaries in turn, each in a network
# namespace of its own (port 30505 stays free for others):
#   bash bench/http/pools.sh uploads|singles|cores BINARY... [-- pools.py options]
# uploads: /deriveKeyPairs and /signBatch while 100 uploads wait 20 s on the store's HEAD;
# singles: single requests while another client keeps a 1,000-item batch running (service
#   on CORES, default 0,1); cores: 1,000-item /signBatch throughput on the first core of
#   CORES against both (ROUNDS, default 3, of SECONDS, default 5, each).
# Every load is bounded in count and time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
what="$1"; shift
binaries=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do binaries+=("$(realpath "$1")"); shift; done
[ "${1:-}" = "--" ] && shift
command -v wrk >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk
cores="${CORES:-0,1}"
[ "$what" = uploads ] && cores="${CORES:-}"
for binary in "${binaries[@]}"; do
  echo "== $binary"
  work="$(mktemp -d)"
  unshare -n sh -c "ip link set lo up && python3 '$here/pools.py' '$what' --binary '$binary' \
    --cores '$cores' --work '$work' --rounds '${ROUNDS:-3}' --seconds '${SECONDS_EACH:-5}' $*"
  rm -rf "$work"
done
