#!/usr/bin/env bash
# Lints docs/openapi.yaml with the pinned @redocly/cli (package-lock.json), installing it
# with `npm ci` when node_modules is missing or older than the lock file. The rules switched
# off are in redocly.yaml, the single problems it reports wrongly in .redocly.lint-ignore.yaml.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
doc="${1:-$root/docs/openapi.yaml}"

# Without the linter the lint is skipped (exit 77), except under CI=true, where it fails.
cannot() {
  if [ "${CI:-}" = "true" ]; then
    echo "$1: the lint cannot run" >&2
    exit 1
  fi
  echo "$1: the lint is skipped"
  exit 77
}

command -v npm >/dev/null || cannot "npm is not installed (scripts/setup.sh installs it)"

if [ ! -x "$here/node_modules/.bin/redocly" ] || [ "$here/package-lock.json" -nt "$here/node_modules" ]; then
  if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error); then
    cannot "npm ci failed (is the npm registry reachable?)"
  fi
  touch "$here/node_modules"
fi
# No usage reports or update checks from the linter.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
"$here/node_modules/.bin/redocly" lint "$doc" --config "$here/redocly.yaml" --max-problems 200
