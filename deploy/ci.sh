#!/usr/bin/env bash
# The deployment kit's tests as CI runs them (scripts/test.sh calls this last), each under a
# time budget of its own: the fleet test (nginx and three instances in a network namespace
# of its own), the package test (lintian, an apt install into a fresh Debian root), the unit
# under systemd, the container image and the Kubernetes pods (podman, which
# scripts/setup.sh installs).
#   WALLETD_BIN        the binary of the fleet test (default build/src/walletd)
#   WALLETD_PACKAGE_BUILD  the tree the package is made from (package/test.sh)
#   WALLETD_DEPLOY_TESTS=machine keeps only the first two, =none runs none (outside CI only)
# Every test must run and pass: one that its budget cuts short fails the run, and under CI
# (CI=true) so does one that cannot run (no podman) or is left out. The one exception is a
# machine without root, where none can run: that is reported and the run passes (the README
# says so).
# Figures of a run on the 2-core machine: deploy/README.md.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
which="${WALLETD_DEPLOY_TESTS:-all}"
under_ci=0
[ "${CI:-}" = true ] && under_ci=1

failures=0
# not_run WHAT WHY: a test that did not run; a failure under CI.
not_run() {
  echo "== $1: NOT RUN ($2)"
  if [ "$under_ci" = 1 ]; then failures=$((failures + 1)); fi
}

if [ "$which" != all ] && [ "$under_ci" = 1 ]; then
  echo "deployment tests: WALLETD_DEPLOY_TESTS=$which, but under CI every one must run"; exit 1
fi
if [ "$which" = none ]; then echo "deployment tests: none run (WALLETD_DEPLOY_TESTS=none)"; exit 0; fi
if [ "$(id -u)" != 0 ]; then echo "deployment tests: NOT RUN (they need root)"; exit 0; fi

# run SECONDS SCRIPT [ARGS...]: one deployment test, timed and stopped at SECONDS. A failure,
# or a stop by the budget (timeout's 124, or 137 after its SIGKILL), is counted, not fatal,
# so every test reports.
run() {
  local seconds="$1" t0=$SECONDS rc=0; shift
  echo "== $1 (budget ${seconds} s)"
  timeout --kill-after=30 "$seconds" bash "$deploy_root/$1" "${@:2}" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "== $1: FAILED, stopped at the end of its ${seconds} s budget"
    failures=$((failures + 1))
  elif [ "$rc" != 0 ]; then
    echo "== $1: FAILED (exit status $rc)"
    failures=$((failures + 1))
  fi
  echo "== $1: $((SECONDS - t0)) s"
}

# Budgets: about three times what each takes on the 2-core machine (deploy/README.md).
WALLETD_BIN="${WALLETD_BIN:-$repo_root/build/src/walletd}" run 300 fleet-test.sh
run 600 package/test.sh
# The unit and image tests install the package just made, not one of their own.
deb="$(ls "${WALLETD_PACKAGE_BUILD:-$repo_root/build-package}"/walletd_*.deb 2>/dev/null | tail -n 1 || true)"
[ -n "$deb" ] && export WALLETD_DEB="$deb"

if [ "$which" != all ]; then
  echo "container tests: not run (WALLETD_DEPLOY_TESTS=$which)"
elif ! command -v podman >/dev/null; then
  not_run "container tests" "podman is not installed: scripts/setup.sh installs it"
else
  run 600 systemd/test.sh
  run 900 container/test.sh
  run 300 kubernetes/test.sh
fi
[ "$failures" -eq 0 ]
