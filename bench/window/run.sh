#!/usr/bin/env bash
# Runs the window benchmark under a virtual X display.
#   bench/window/run.sh BUILD_DIR [window_bench arguments...]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [arguments...]}
shift
exec xvfb-run -a -s "-screen 0 1280x800x24" env SDL_AUDIODRIVER=dummy \
  "$build/bench/window/window_bench" "$@"
