#!/usr/bin/env bash
# Runs the crash trials of the tag save: builds them alone in build-bench/ and
# runs one. The first argument picks the trials (default: kills); the rest go to
# them.
#   run.sh [kills] [--kills N] [--mib SIZE] [--also-in-place] [--keep-length] [FOLDER]
#   run.sh power-cuts [--mib SIZE] [FOLDER]      (needs root: loop device, mount)
#   run.sh torn-journals [--mib SIZE] [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
trials=id3v2_crash_bench
case "${1:-}" in
  kills) shift ;;
  power-cuts) trials=id3v2_power_cut_bench; shift ;;
  torn-journals) trials=id3v2_torn_journal_bench; shift ;;
esac
if [ ! -f build-bench/build.ninja ]; then
  cmake -S . -B build-bench -G Ninja -DCADMIRA_BENCH=ON >/dev/null
fi
cmake --build build-bench --target "$trials" >/dev/null
exec "build-bench/bench/id3v2_crash/$trials" "$@"
