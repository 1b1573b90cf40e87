#!/usr/bin/env bash
# Keeps docs/openapi.yaml true. Each mode is one CTest test (tests/openapi/CMakeLists.txt):
#   check.sh routes SERVICE|TABLE  the document's operations equal the route table that the
#                                  service's router holds (`SERVICE routes`, SERVICE being the
#                                  built api_service), or that a file lists ("METHOD PATH")
#   check.sh recorded              the document's examples and recorded_exchanges.json validate
#                                  against its schemas, and the checks catch drift
#   check.sh serve SERVICE         starts `SERVICE serve` on a free loopback port, records an
#                                  exchange of success and failure with every route
#                                  (record_exchanges.py) and validates every reply
#   check.sh live BASE_URL         the same against a service already running at BASE_URL
# The lint is lint.sh (it needs npm).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
doc="$root/docs/openapi.yaml"

# Debian's python3-yaml and python3-jsonschema live in /usr/bin/python3's path; another
# python3 first on PATH may lack them.
python="${PYTHON:-}"
if [ -z "$python" ]; then
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import jsonschema, yaml' 2>/dev/null; then python="$candidate"; break; fi
  done
fi
[ -n "$python" ] || { echo "no python3 with jsonschema and yaml (scripts/setup.sh installs them)" >&2; exit 1; }

live() {
  local recorded
  recorded="$(mktemp /tmp/openapi-exchanges-XXXXXX.json)"
  "$python" "$here/record_exchanges.py" --base "$1" --out "$recorded"
  local status=0
  "$python" "$here/validate_replies.py" "$doc" "$recorded" || status=$?
  rm -f "$recorded"
  return "$status"
}

mode="${1:-}"
case "$mode" in
  routes)
    if [ -x "$2" ] && [ ! -d "$2" ]; then
      "$2" routes | "$python" "$here/check_routes.py" "$doc" -
    else
      "$python" "$here/check_routes.py" "$doc" "$2"
    fi
    ;;
  recorded)
    "$python" "$here/validate_replies.py" "$doc" "$here/recorded_exchanges.json"
    "$python" "$here/tooling_test.py" -q
    ;;
  serve)
    work="$(mktemp -d /tmp/openapi-serve-XXXXXX)"
    "$2" serve "$work/port" >"$work/console" 2>&1 &
    service=$!
    trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; rm -rf "$work"' EXIT
    # Up to 60 s while the service runs: a loaded machine can take seconds to start it.
    for _ in $(seq 600); do
      [ -s "$work/port" ] && break
      kill -0 "$service" 2>/dev/null || break
      sleep 0.1
    done
    [ -s "$work/port" ] || { echo "the service did not start:" >&2; cat "$work/console" >&2; exit 1; }
    live "http://127.0.0.1:$(cat "$work/port")"
    ;;
  live)
    live "$2"
    ;;
  *)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
esac
