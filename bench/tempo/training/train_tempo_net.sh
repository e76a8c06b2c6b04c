#!/usr/bin/env bash
# The tempo network from nothing, in one command: renders the training material,
# builds the driver, dumps what the program sees of every clip and of the
# development corpus, checks that the trainer computes the same picture, measures
# the network by grouped cross-validation on the corpus against the rules, and
# writes src/tempo/tempo_net_weights.h (weights, checksum and this command).
#
#   bench/tempo/training/train_tempo_net.sh [BUILD_DIR]     (default build-bench)
#
# Needs bench/tempo/install-peers.sh's packages (soundfonts, mma, fluidsynth,
# python3-torch) and the development corpus (../shared/tempo-dev/build_corpus.sh,
# or TEMPO_DATA). Never reads the held-out set. On two busy cores: the material
# about two hours (make_material.py; a run again keeps what it made), the dumps a
# few minutes, cross-validation and training about half an hour.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build-bench}
nice -n 10 /usr/bin/python3 "$here/make_material.py"
nice -n 10 /usr/bin/python3 "$here/make_material.py" --patterns
"$root/scripts/build.sh" "$build" -DCADMIRA_BENCH=ON >/dev/null
cmake --build "$build" --target tempo_bench >/dev/null
cd "$here"
/usr/bin/python3 tempo_net.py all --driver "$build/bench/tempo/tempo_bench"
clang-format -i "$root/src/tempo/tempo_net_weights.h" 2>/dev/null || true
