#!/usr/bin/env bash
# The built binary's admin listener serves the API description byte for byte as committed:
#   served.sh WALLETD_BINARY
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
doc="$here/../../docs/openapi.yaml"
work="$(mktemp -d /tmp/openapi-served-XXXXXX)"

# Two ports free on loopback now, below the ephemeral range so that no other test's bind to
# port 0 or outgoing connection takes one before the service binds it.
read -r port admin_port < <(python3 -c '
import random, socket
ports = []
while len(ports) < 2:
    p = random.randrange(10000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", p))
        except OSError:
            continue
    if p not in ports:
        ports.append(p)
print(*ports)')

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
