#!/usr/bin/env bash
# Sets up the machine, builds the service and runs it on port 30505.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF
exec "$root/build/src/walletd"
