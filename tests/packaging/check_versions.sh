#!/usr/bin/env bash
# Both programs answer --version with their name and the project's version, on standard
# output, with status 0; the window program does so without a display and opens nothing.
# Usage: check_versions.sh CADMIRA CADMIRA_CLI VERSION
set -uo pipefail
failures=0
check() {  # check PROGRAM NAME
    local out status
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$1" --version 2>&1)
    status=$?
    if [ "$status" -ne 0 ] || [ "$out" != "$2 $3" ]; then
        echo "FAIL: $2 --version gave status $status and '$out', not '$2 $3'" >&2
        failures=$((failures + 1))
    fi
}
check "$1" cadmira "$3"
check "$2" cadmira-cli "$3"
[ "$failures" -eq 0 ]
