#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite twice: once
# optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer; then the
# deployment kit's tests as far as the machine allows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
started="$(date +%s)"
bash "$root/scripts/setup.sh"

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"

# The sanitizer build derives and signs through the OpenSSL reference backend, so every run
# checks the golden vectors and key texts with both backends (the differential tests call
# the dedicated backend directly in both builds).
bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DWALLETD_SANITIZE=ON \
  -DWALLETD_CURVE=openssl
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$(nproc)"

# Every fuzz target for a few seconds each (scripts/fuzz.sh installs clang 16 and runs them
# longer when asked).
bash "$root/scripts/fuzz.sh" 5

# The deployment kit: the fleet and package tests where the run has root, the unit, image
# and pod tests also where a container runtime is installed and the time budget leaves room
# (deploy/ci.sh says which ran and why).
WALLETD_CI_STARTED="$started" WALLETD_BIN="$root/build/src/walletd" bash "$root/deploy/ci.sh"
