#!/usr/bin/env bash
# Fast checks of the shipped configuration (CTest runs them): the systemd unit passes
# `systemd-analyze verify` with ExecStart on the built binary and keeps its exposure score at
# 2.0 or lower; the nginx example passes `nginx -t`.
#   deploy/check-config.sh path/to/walletd
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bin="$(readlink -f "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

sed "s|^ExecStart=/usr/bin/walletd|ExecStart=$bin|" "$deploy_root/systemd/walletd.service" \
  > "$scratch/walletd.service"
check "systemd unit: systemd-analyze verify, no warning" unit_verifies "$scratch/walletd.service"
check "systemd unit: exposure score at most 2.0" \
  exposure_within 20 systemd-analyze security --offline=yes "$scratch/walletd.service"

sed 's/^\( *\)listen 80;/\1listen 127.0.0.1:8080;/' "$deploy_root/nginx/walletd.conf" > "$scratch/walletd.conf"
cat > "$scratch/nginx.conf" <<CONF
pid $scratch/nginx.pid;
events {}
http { include $scratch/walletd.conf; }
CONF
check "nginx example: nginx -t" nginx -t -q -c "$scratch/nginx.conf" -e "$scratch/error.log"
summary
