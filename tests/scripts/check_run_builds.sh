#!/usr/bin/env bash
# ./run builds the programs it starts and the demo folder's generator, and nothing of the
# tests, benchmarks or fuzz targets: on a fresh machine the tests alone take an hour.
# Reads the build step of ./run and asks Ninja what that step would run.
# Usage: check_run_builds.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$build_dir/build.ninja" ] || { echo "SKIP: $build_dir is not a Ninja build"; exit 77; }

step=$(grep -E '^[[:space:]]*scripts/build\.sh[[:space:]]+build([[:space:]]|$)' "$source_dir/run")
[ "$(wc -l <<<"$step")" -eq 1 ] || fail "./run has not exactly one build step: '$step'"
targets=$(grep -oE -- '--target[[:space:]]+[^[:space:]]+' <<<"$step" | awk '{ print $2 }')
[ -n "$targets" ] || fail "./run builds every target, the tests included: '$step'"

# shellcheck disable=SC2086 # one word per target
commands=$(ninja -C "$build_dir" -t commands $targets) || fail "ninja does not know: $targets"
# Everything a test, benchmark or fuzz target needs is built under these folders.
if built=$(grep -oE -- '-o (tests|bench|fuzz)/[^[:space:]]+' <<<"$commands"); then
    fail "./run would build for the tests: $(head -n 5 <<<"$built")"
fi
if grep -qiE 'gtest|gmock|benchmark' <<<"$commands"; then
    fail "./run would link a test framework"
fi
# It builds every program it starts.
for program in src/app/cadmira src/cli/cadmira-cli tools/make-samples/make-samples; do
    grep -q "build/$program" "$source_dir/run" || fail "./run no longer starts $program"
    grep -qE -- "-o $program( |$)" <<<"$commands" || fail "./run does not build $program"
done
echo "./run builds $(wc -l <<<"$commands") commands' worth: $(tr '\n' ' ' <<<"$targets")"
