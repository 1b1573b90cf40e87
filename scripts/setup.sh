#!/usr/bin/env bash
# Installs every Debian package the service and its tests need: setup.sh [EXTRA_PACKAGE...]
# (the fuzz script adds its compiler). Idempotent: a second run on a set-up machine only checks.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev
  libssl-dev openssl libcurl4-openssl-dev libpugixml-dev zlib1g-dev libfmt-dev
  prometheus-cpp-dev  # the metrics registry and text format (core library only)
  libgtest-dev libgmock-dev libbenchmark-dev
  prometheus  # promtool, which checks the metrics text in the tests
  valgrind
  curl tinyproxy python3
  jq  # the README's recipes (tests/readme)
  python3-yaml python3-jsonschema  # the API description's checks (tests/openapi)
  python3-botan  # Botan 2, an independent SM2 for the interoperability tests (tests/interop)
  file  # cpack: the Debian package's library dependencies
  help2man  # the Debian package's manual page, made from --help
  systemd nginx-light  # the deployment config check (systemd-analyze, nginx -t)
  chromium  # the API reference page's browser test (tests/openapi/docs_page)
  "$@"
)
# The API description's lint runs on Node (tests/openapi/lint.sh). A machine that already
# has node and npm, from any source, keeps them; otherwise Debian's packages serve.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages of the build and the tests, each pinned by its lock file: the renderer
# of the API reference page (docs/render), the API description's linter (tests/openapi),
# the browser driver of the page's test (tests/openapi/docs_page) and the independent SM2
# implementations of the interoperability tests (tests/interop: sm-crypto and sm-crypto-v2).
# Installed again only when a lock file is newer than what is there. Where the npm registry
# cannot be reached, the build serves a notice in place of the page and the tests that need
# them say so and are skipped; under CI=true the build and those tests fail instead.
root="$(cd "$(dirname "$0")/.." && pwd)"
for dir in docs/render tests/openapi tests/openapi/docs_page tests/interop; do
  if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules" ]; then
    if (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error); then
      touch "$root/$dir/node_modules"
    else
      echo "setup.sh: npm ci failed in $dir (is the npm registry reachable?); its tests will be skipped" >&2
    fi
  fi
done
