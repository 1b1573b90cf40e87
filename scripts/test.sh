#!/usr/bin/env bash
# The README's test command: sets up the machine, builds two trees and runs every check on
# them, each stage under a time budget:
#   - build/: Release with line tables and Debian's hardening flags, the binary the package
#     ships; the style check on its compile database, the whole suite, then the deployment
#     kit's tests on its binary and on the package made from it;
#   - build-clang/: clang 16 at -O1, AddressSanitizer and UndefinedBehaviorSanitizer, the
#     OpenSSL reference curve; the whole suite again, and every fuzz target for a few seconds.
# In both the tests' own code is built without optimisation (tests/CMakeLists.txt).
# A stage that fails, or that its budget stops, fails the run at once; under CI (CI=true)
# so does a check that cannot run, except the deployment tests on a machine without root
# (deploy/ci.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
timings=()

# stage NAME SECONDS COMMAND...: one stage, timed, stopped at the end of its budget.
stage() {
  local name="$1" seconds="$2" t0=$SECONDS rc=0; shift 2
  echo "=== $name (budget ${seconds} s)"
  timeout --kill-after=30 "$seconds" "$@" || rc=$?
  timings+=("$(printf '%-26s %5d s' "$name" $((SECONDS - t0)))")
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "=== $name: FAILED, stopped at the end of its ${seconds} s budget"; exit 1
  elif [ "$rc" != 0 ]; then
    echo "=== $name: FAILED (exit status $rc)"; exit "$rc"
  fi
}
# The suite binds the fixed port 30505 (the smoke test): with root it runs in a network
# namespace of its own, so that it never meets another process on the machine.
isolated=()
[ "$(id -u)" = 0 ] && isolated=(unshare -n bash -c 'ip link set lo up && exec "$@"' _)
report() { printf '%s\n' "${timings[@]}" "$(printf '%-26s %5d s' total $((SECONDS - started)))"; }
trap report EXIT

stage setup 900 bash "$root/scripts/setup.sh" --all

# Release, not RelWithDebInfo: the package ships this binary, and at -O2 its signing takes
# about a fifth more CPU time. -g1 keeps line tables for the suite's stack traces (the
# package strips them); full debug information would cost a fifth more build time.
stage build 1200 bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-g1 -DWALLETD_HARDEN=ON -DCMAKE_INSTALL_PREFIX=/usr
# Format every file, and tidy the service's code (scripts/style.sh; tidy reads the compile
# database of the tree just built). `style.sh check` tidies the tests too, by hand: they
# hold to the same checks, but their tidy takes about 1.5 times the CPU time of this one,
# which on two cores would take the command past its limit of 15 minutes.
stage format 120 bash "$root/scripts/style.sh" format
stage tidy 600 bash "$root/scripts/style.sh" tidy "$root/build" src
stage ctest 600 "${isolated[@]}" ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

# The sanitizer tree derives and signs through the OpenSSL reference backend, so every run
# checks the golden vectors and key texts with both backends (the differential tests call
# the dedicated backend directly in both trees). The fuzz targets are built in the same tree.
# The define tells libstdc++ 12 that clang 16's concepts support is complete (<expected>).
# The code under test at -O1 (assertions kept): instrumented code at -O0 runs the suite in
# twice the time that -O1 takes, and -O1 lets the curve's assembly be built and tested
# under the sanitizers too. Line tables suffice for the sanitizers' reports.
stage build-clang 1200 bash "$root/scripts/build.sh" "$root/build-clang" -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -O1" \
  -DWALLETD_SANITIZE=ON -DWALLETD_CURVE=openssl -DWALLETD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16 \
  "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-macro-redefined"
stage ctest-clang 900 "${isolated[@]}" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-clang" --output-on-failure --parallel "$(nproc)"
# Every fuzz target for a few seconds, side by side (scripts/fuzz.sh runs them longer when asked).
stage fuzz 300 bash "$root/scripts/fuzz.sh" 5 "$root/build-clang"

# The deployment kit: the fleet and package tests, then the unit, image and pod tests on the
# package made from build/ (each with a budget of its own, which together this one holds;
# deploy/ci.sh).
stage deploy 2800 env WALLETD_BIN="$root/build/src/walletd" WALLETD_PACKAGE_BUILD="$root/build" \
  bash "$root/deploy/ci.sh"
