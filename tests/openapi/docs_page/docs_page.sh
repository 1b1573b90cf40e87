#!/usr/bin/env bash
# The API reference page (GET /docs on the admin listener) in a real headless browser:
#   docs_page.sh WALLETD API_SERVICE OUTPUT_DIR
# The browser is Chromium from PATH (Debian's chromium, which scripts/setup.sh installs) or
# the one CHROMIUM names; it is driven by the playwright-core pinned in package-lock.json
# here, which downloads no browser. Without node, npm or the browser the test is skipped
# (exit 77), except under CI=true, where it fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "$1: the API reference page cannot be checked" >&2
    exit 1
  fi
  echo "$1: the API reference page's test is skipped"
  exit 77
}

command -v node >/dev/null && command -v npm >/dev/null || missing "node or npm is not installed (scripts/setup.sh installs them)"
browser="${CHROMIUM:-}"
if [ -z "$browser" ]; then
  for candidate in chromium chromium-browser; do
    browser="$(command -v "$candidate" || true)"
    [ -n "$browser" ] && break
  done
fi
[ -n "$browser" ] && [ -x "$browser" ] || missing "no Chromium on PATH and none named by CHROMIUM (scripts/setup.sh installs Debian's chromium)"

if [ ! -d "$here/node_modules/playwright-core" ] || [ "$here/package-lock.json" -nt "$here/node_modules" ]; then
  if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error); then
    missing "npm ci failed in $here (is the npm registry reachable?)"
  fi
  touch "$here/node_modules"
fi
exec node "$here/docs_page_test.mjs" "$1" "$2" "$browser" "$3"
