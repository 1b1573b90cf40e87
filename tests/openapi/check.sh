#!/usr/bin/env bash
# Keeps docs/openapi.yaml true without a network:
#   1. its operations equal the route table (ROUTE_TABLE, or the one registered in src/);
#   2. its examples and the replies in recorded_exchanges.json validate against its schemas;
#   3. the checks themselves catch drift (tooling_test.py).
# With --live BASE_URL it also records fresh exchanges from the service at BASE_URL and
# validates them. The lint is lint.sh (it needs npm).
#
#   bash tests/openapi/check.sh [--live http://127.0.0.1:30505] [ROUTE_TABLE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
doc="$root/docs/openapi.yaml"

live=""
if [ "${1:-}" = "--live" ]; then live="$2"; shift 2; fi
table="${1:-}"

# Debian's python3-yaml and python3-jsonschema live in /usr/bin/python3's path; another
# python3 first on PATH may lack them.
python="${PYTHON:-}"
if [ -z "$python" ]; then
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import jsonschema, yaml' 2>/dev/null; then python="$candidate"; break; fi
  done
fi
[ -n "$python" ] || { echo "no python3 with jsonschema and yaml (scripts/setup.sh installs them)" >&2; exit 1; }

if [ -n "$table" ]; then
  "$python" "$here/check_routes.py" "$doc" "$table"
else
  "$python" "$here/extract_routes.py" "$root/src" | "$python" "$here/check_routes.py" "$doc" -
fi
"$python" "$here/validate_replies.py" "$doc" "$here/recorded_exchanges.json"
"$python" "$here/tooling_test.py" -q
if [ -n "$live" ]; then
  recorded="$(mktemp /tmp/openapi-exchanges-XXXXXX.json)"
  trap 'rm -f "$recorded"' EXIT
  "$python" "$here/record_exchanges.py" --base "$live" --out "$recorded"
  "$python" "$here/validate_replies.py" "$doc" "$recorded"
fi
