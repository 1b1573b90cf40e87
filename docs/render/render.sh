#!/usr/bin/env bash
# Renders the API description as one self-contained HTML page, the page of GET /docs on the
# admin listener: render.sh DOCUMENT OUTPUT
# The renderer is the @redocly/cli pinned in package-lock.json beside this script, which
# scripts/setup.sh installs with `npm ci`. The page carries its scripts, styles and fonts
# inline: a reader's browser fetches nothing from any other host.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
doc="$1"
out="$2"
redocly="$here/node_modules/.bin/redocly"

if [ ! -x "$redocly" ] || [ "$here/package-lock.json" -nt "$here/node_modules" ]; then
  problem="the API reference page's renderer is not installed as package-lock.json pins it in $here (scripts/setup.sh installs it)"
  if [ "${CI:-}" = "true" ]; then
    echo "render.sh: $problem" >&2
    exit 1
  fi
  # A developer's build goes on without the page; the browser test says it is missing.
  echo "render.sh: warning: $problem; GET /docs serves a notice until it is, and cmake runs again" >&2
  cat >"$out.partial" <<'EOF'
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>walletd API reference: not built</title></head>
<body><p data-walletd-page="not-built">This build was made without the API reference page's
renderer (scripts/setup.sh installs it). The API description is at <a href="/openapi.yaml">/openapi.yaml</a>.</p></body></html>
EOF
  mv "$out.partial" "$out"
  exit 0
fi

# No usage reports or update checks from the renderer; its output shows only on failure.
export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true
log="$(mktemp /tmp/api-reference-render-XXXXXX.log)"
trap 'rm -f "$log" "$out.partial"' EXIT
if ! "$redocly" build-docs "$doc" --inlineBundle --title "walletd API reference" -o "$out.partial" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

# The renderer's sidebar shows its maker's logo as an image from the maker's host, which no
# option turns off: the image's address becomes an empty data URL, whose load fails and
# hides the image, leaving the text beside it.
logo='https://cdn\.redoc\.ly/redoc/logo-mini(-full)?\.svg'
if ! grep -Eq "$logo" "$out.partial"; then
  echo "render.sh: the renderer's logo address was not found; check the page for images of other hosts" >&2
  exit 1
fi
sed -E -i "s#$logo#data:,#g" "$out.partial"

# The page must name no script, stylesheet, image or font of another host (the browser test
# also watches every request the page makes).
outside='<(script|link)[^>]*(src|href)=[^>]*>|<img[^>]*src="https?:[^>]*>|src *[:=] *["'"'"'`]https?:[^"'"'"'`]*|@import[^;]*url\([^)]*\)|(import|from) *\(? *["'"'"'`]https?:[^"'"'"'`]*'
if grep -Eo "$outside" "$out.partial" >"$log"; then
  echo "render.sh: the rendered page loads from elsewhere:" >&2
  cat "$log" >&2
  exit 1
fi
mv "$out.partial" "$out"
