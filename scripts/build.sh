#!/usr/bin/env bash
# Configures (once) and builds one build tree incrementally: everything, or only the
# targets named (and what they need).
# Usage: scripts/build.sh BUILD_DIR [--target NAME]... [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done
if [ ! -f "$dir/build.ninja" ]; then
  # A developer machine with ccache rebuilds other checkouts' objects from its cache.
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@"
fi
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
