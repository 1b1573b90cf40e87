#!/usr/bin/env bash
# Runs the soak (bench/http/soak.py) against a walletd binary in a network namespace of its
# own, so port 30505 stays free for others: soak.sh BINARY [SECONDS (default 600)]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
unshare -n sh -c "ip link set lo up && python3 '$here/soak.py' --binary '$1' --seconds '${2:-600}'"
