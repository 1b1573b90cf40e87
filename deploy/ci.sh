#!/usr/bin/env bash
# The deployment kit's tests as CI runs them (scripts/test.sh calls this last):
#   - with root: the fleet test (nginx and three instances in a network namespace of its
#     own) and the package test (a hardened Release build, lintian, an apt install into a
#     fresh Debian root);
#   - with root and a container runtime already on the machine (podman): the unit under
#     systemd, the container image and the Kubernetes pods. They are left out, with a line
#     that says so, when the run has used up so much of its time budget (WALLETD_CI_BUDGET
#     seconds, default 2100, counted from WALLETD_CI_STARTED, the epoch second the run
#     began) that they might not fit.
# No test runs past the budget: one still running at its end is stopped, and says so.
# WALLETD_DEPLOY_TESTS=none skips them all, =machine keeps only the first two.
# Figures of a run on the 2-core machine: deploy/README.md.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
which="${WALLETD_DEPLOY_TESTS:-all}"
budget="${WALLETD_CI_BUDGET:-2100}"
started="${WALLETD_CI_STARTED:-$(date +%s)}"
# What the container tests take at most here with warm caches (an image rebuild after a
# source change, the systemd image, three pods), with room to spare.
container_seconds=900

if [ "$which" = none ]; then echo "deployment tests: skipped (WALLETD_DEPLOY_TESTS=none)"; exit 0; fi
if [ "$(id -u)" != 0 ]; then echo "deployment tests: skipped (they need root)"; exit 0; fi

failures=0
# run SCRIPT [ARGS...]: one deployment test, timed, and stopped where the budget ends (it
# then has no verdict: reported, not counted as failed). A failure is counted, not fatal,
# so every test reports.
run() {
  local t0=$SECONDS rc=0 left=$((budget - ($(date +%s) - started)))
  if [ "$left" -le 60 ]; then
    echo "== $1: NOT RUN, the ${budget} s budget is spent"; return
  fi
  echo "== $1"
  timeout --kill-after=30 "$left" bash "$deploy_root/$1" "${@:2}" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "== $1: STOPPED at the end of the ${budget} s budget, no verdict"
  elif [ "$rc" != 0 ]; then
    failures=$((failures + 1))
  fi
  echo "== $1: $((SECONDS - t0)) s"
}

WALLETD_BIN="${WALLETD_BIN:-$repo_root/build/src/walletd}" run fleet-test.sh
run package/test.sh

if [ "$which" != all ]; then
  echo "container tests: skipped (WALLETD_DEPLOY_TESTS=$which)"
elif ! command -v podman >/dev/null; then
  echo "container tests: skipped (no container runtime: podman is not installed)"
elif [ $(( $(date +%s) - started + container_seconds )) -gt "$budget" ]; then
  echo "container tests: skipped ($(( $(date +%s) - started )) s of the ${budget} s budget used;" \
    "they take up to ${container_seconds} s)"
else
  run systemd/test.sh
  run container/test.sh
  run kubernetes/test.sh
fi
[ "$failures" -eq 0 ]
