#!/usr/bin/env bash
# Configures and builds one build directory: build.sh DIR [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# ccache keeps its default cache (~/.cache/ccache); relative paths let clones in other
# folders (CI) hit the entries of earlier builds.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Precompiled headers (WALLETD_PCH): ccache caches the compiles that read one only when
# it may ignore the header's macros and times, and a header made by this very build.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
