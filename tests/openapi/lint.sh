#!/usr/bin/env bash
# Lints docs/openapi.yaml with the pinned @redocly/cli (package-lock.json), installing it
# with `npm ci` when node_modules is missing or older than the lock file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
doc="${1:-$root/docs/openapi.yaml}"
# Outside CI a machine without npm or the registry skips the lint (exit 77); under CI
# (CI=true) the lint must run, so the same is a failure.
not_run() {
  echo "$1: the lint did not run (scripts/setup.sh installs what it needs)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

command -v npm >/dev/null || not_run "npm is not installed"

if [ ! -x "$here/node_modules/.bin/redocly" ] || [ "$here/package-lock.json" -nt "$here/node_modules" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) ||
    not_run "npm ci failed (is the npm registry reachable?)"
  touch "$here/node_modules"
fi
# No usage reports or update checks from the linter.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
"$here/node_modules/.bin/redocly" lint "$doc" --config "$here/redocly.yaml" --max-problems 200
