#!/usr/bin/env bash
# Lints docs/openapi.yaml with the pinned @redocly/cli (package-lock.json), installing it
# with `npm ci` when node_modules is missing or older than the lock file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
doc="${1:-$root/docs/openapi.yaml}"

if ! command -v npm >/dev/null; then
  echo "npm is not installed: the lint is skipped (scripts/setup.sh installs it)"
  exit 77
fi

if [ ! -x "$here/node_modules/.bin/redocly" ] || [ "$here/package-lock.json" -nt "$here/node_modules" ]; then
  if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error); then
    echo "npm ci failed (is the npm registry reachable?): the lint is skipped"
    exit 77
  fi
  touch "$here/node_modules"
fi
# No usage reports or update checks from the linter.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
"$here/node_modules/.bin/redocly" lint "$doc" --config "$here/redocly.yaml" --max-problems 200
