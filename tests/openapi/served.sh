#!/usr/bin/env bash
# The built binary's admin listener serves the API description byte for byte as committed:
#   served.sh WALLETD_BINARY
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
doc="$here/../../docs/openapi.yaml"
work="$(mktemp -d /tmp/openapi-served-XXXXXX)"

# Two ports free on loopback now; the service binds them a moment later.
read -r port admin_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')

"$1" --listen "127.0.0.1:$port" --admin-listen "127.0.0.1:$admin_port" >"$work/console" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; rm -rf "$work"' EXIT

url="http://127.0.0.1:$admin_port/openapi.yaml"
# Up to 60 s while the service runs: a loaded machine can take seconds to start it.
for _ in $(seq 600); do
  curl -sf -o "$work/served" -D "$work/head" "$url" && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/served" ] || { echo "no reply from $url:" >&2; cat "$work/console" >&2; exit 1; }
grep -qi '^content-type: application/yaml' "$work/head" || { echo "content type:" >&2; cat "$work/head" >&2; exit 1; }
cmp "$doc" "$work/served"
echo "GET /openapi.yaml on the admin listener serves docs/openapi.yaml ($(wc -c <"$doc") bytes)"
