#!/usr/bin/env bash
# Repeats the kill trials of the tag save: builds the benchmark alone in
# build-bench/ and runs it. Arguments go to the benchmark (--kills N,
# --mib SIZE, FOLDER).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if [ ! -f build-bench/build.ninja ]; then
  cmake -S . -B build-bench -G Ninja -DCADMIRA_BENCH=ON >/dev/null
fi
cmake --build build-bench --target id3v2_crash_bench >/dev/null
exec build-bench/bench/id3v2_crash/id3v2_crash_bench "$@"
