#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack, as a release would, and checks
# it: the files are the install tree's under /usr, owned by root; the version is the
# project's; lintian reports no error; and the programs run from an unpacked copy with
# their dependencies resolved by apt (scripts/try-package.sh).
# Usage: check_deb.sh BUILD_DIR EXPECTED_FILES SOURCE_DIR VERSION
set -uo pipefail
build=$1
expected=$2
source=$3
version=$4

. "$(dirname "$0")/check_common.sh"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
debs=("$scratch"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made ${#debs[@]} packages, not one: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The files: the install tree's, under /usr, owned by root.
listing=$(dpkg-deb -c "$deb")
if ! diff -u "$expected" <(awk '$6 !~ /\/$/ { print $6 }' <<<"$listing" |
    sed 's|^\./usr/||' | LC_ALL=C sort); then
    fail "the package's files differ from $expected (- expected, + packaged)"
fi
not_root=$(awk '$2 != "root/root"' <<<"$listing")
[ -z "$not_root" ] || fail "entries not owned by root: $not_root"

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = cadmira ] || fail "the package is not named cadmira"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libmpg123-0 libopenmpt0 libsdl2-2.0-0 qt6-qpa-plugins libqt6svg6; do
    grep -qE "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done

# lintian: errors fail the test, the rest is shown.
if ! lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1; then
    fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$scratch/lintian.log" || true

# The programs run from an unpacked copy.
"$source/scripts/try-package.sh" "$deb" "$scratch/root" || fail "scripts/try-package.sh failed"

[ "$failures" -eq 0 ]
