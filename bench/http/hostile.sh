#!/usr/bin/env bash
# Runs bench/http/hostile.py against two walletd binaries, each in a network namespace of
# its own (port 30505 stays free for others): hostile.sh BEFORE_BINARY AFTER_BINARY
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for binary in "$@"; do
  echo "== $binary"
  unshare -n sh -c "ip link set lo up && python3 '$here/hostile.py' --binary '$binary'"
done
