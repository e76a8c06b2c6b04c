#!/usr/bin/env bash
# The body of ./test: builds the three trees, runs CTest in each, sums up.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
jobs=$(nproc)
status=0
passed=0
failed=0

run_ctest() {  # run_ctest DIR
  local log
  log=$(mktemp)
  (cd "$1" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
}

echo "== sanitizer build (libraries without Qt) =="
if scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCADMIRA_SANITIZE=ON -DCADMIRA_WITH_QT=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan
else
  echo "sanitizer build failed" >&2
  status=1
fi

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz build (clang, libFuzzer + sanitizers) =="
  if CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug \
      -DCADMIRA_WITH_QT=OFF -DCADMIRA_TESTS=OFF -DCADMIRA_FUZZ=ON; then
    run_ctest build-fuzz
  else
    echo "fuzz build failed" >&2
    status=1
  fi
fi

echo "== main build =="
if scripts/build.sh build; then
  run_ctest build
else
  echo "build failed" >&2
  status=1
fi

echo "cadmira: $passed passed, $failed failed"
exit $status
