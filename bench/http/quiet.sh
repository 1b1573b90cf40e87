#!/usr/bin/env bash
# Runs a benchmark command as the machine's first claim on the CPU, in a network namespace
# of its own (loopback only, so port 30505 is free even where another service holds it):
#   bash bench/http/quiet.sh bash bench/http/latency.sh
# On a machine shared with compiles, the kernel's autogroup scheduling gives every session
# an equal share whatever its nice value, and a waking server thread waits for a compiler's
# time slice: tails of tens to hundreds of milliseconds that belong to neither server. A
# session of its own with a raised autogroup priority (and nice) removes most of that; it
# applies to the service, nginx and wrk alike. Needs root; the command must be bounded.
set -euo pipefail
if [ -z "${QUIET_SESSION:-}" ]; then
  QUIET_SESSION=1 exec setsid --wait bash "$0" "$@"
fi
echo -15 >"/proc/$$/autogroup" 2>/dev/null || echo "quiet.sh: autogroup priority not raised" >&2
quoted="$(printf '%q ' "$@")"
exec nice -n -15 unshare -n bash -c "ip link set lo up && $quoted"
