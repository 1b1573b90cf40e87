#!/usr/bin/env bash
# Holds 700 idle keep-alive clients against walletd binaries started with the descriptor
# limit at 512, each in a network namespace of its own, and times a new client's GET /alive
# and the admin listener's /healthz: descriptors.sh BINARY [BINARY...] (bench/http/descriptors.py).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for binary in "$@"; do
  echo "== $binary"
  unshare -n sh -c "ip link set lo up && python3 '$here/descriptors.py' --binary '$binary'"
done
