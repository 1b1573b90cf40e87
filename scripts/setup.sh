#!/usr/bin/env bash
# Installs every Debian package the service and its tests need:
#   setup.sh [--all] [EXTRA_PACKAGE...]
# --all adds what the rest of the README's test command needs (scripts/test.sh passes it):
# clang for the sanitizer and fuzz build, its format and tidy tools for the style check, and the deployment kit's tools, podman and its
# network backend among them. Idempotent: a second run on a set-up machine only checks.
set -euo pipefail

all=0
if [ "${1:-}" = --all ]; then all=1; shift; fi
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
if [ "$all" = 1 ]; then
  packages+=(
    clang-16 libclang-rt-16-dev  # the sanitizer and fuzz build (scripts/test.sh, scripts/fuzz.sh)
    clang-format-16 clang-tidy-16  # the style check (scripts/style.sh)
    lintian debootstrap iproute2 nginx-light wrk socat  # the package and fleet tests
    # The unit, image and pod tests. podman's network backend netavark sets up its bridge
    # with iptables, which nothing else pulls in: without it every RUN of `podman build` fails.
    podman buildah runc catatonit netavark aardvark-dns iptables
  )
fi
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
# them say so and are skipped, except under CI (CI=true), where that fails the set-up.
root="$(cd "$(dirname "$0")/.." && pwd)"
for dir in docs/render tests/openapi tests/openapi/docs_page tests/interop; do
  [ -f "$root/$dir/package-lock.json" ] || continue  # a copy without the tests (image build)
  if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules" ]; then
    if (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error); then
      touch "$root/$dir/node_modules"
    elif [ "${CI:-}" = true ]; then
      echo "setup.sh: npm ci failed in $dir (is the npm registry reachable?)" >&2
      exit 1
    else
      echo "setup.sh: npm ci failed in $dir (is the npm registry reachable?); its tests will be skipped" >&2
    fi
  fi
done
