#!/usr/bin/env bash
# Holds 5,000 idle keep-alive connections to walletd on loopback, then checks that
# GET /alive still answers new clients at once and reports the service's memory (VmRSS).
source "$(dirname "$0")/common.sh"
install_tools curl python3
start_walletd
python3 "$(dirname "$0")/idle_connections.py" --connections 5000 --pid "$walletd_pid"
