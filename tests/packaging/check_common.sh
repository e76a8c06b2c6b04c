# Sourced by the packaging checks: a scratch folder removed on exit, and fail, which
# reports a failed check and lets the script go on to the next one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
