#!/usr/bin/env bash
# Runs bench/http/hostile.py against two walletd binaries, each in a network namespace of
# its own (port 30505 stays free for others): hostile.sh [--tls] BEFORE_BINARY AFTER_BINARY
# (--tls: the service and the clients speak TLS)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tls=""
if [ "${1:-}" = --tls ]; then
  tls=--tls
  shift
fi
for binary in "$@"; do
  echo "== $binary $tls"
  unshare -n sh -c "ip link set lo up && python3 '$here/hostile.py' --binary '$binary' $tls"
done
