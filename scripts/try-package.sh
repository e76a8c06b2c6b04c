#!/usr/bin/env bash
# Tries a built Debian package without installing it on this system:
#   1. asks apt whether it could install the package on a Debian system that has nothing
#      installed yet (a simulation against this system's package lists), so every
#      dependency must resolve to a package of the archive;
#   2. unpacks it into a scratch root and checks that every library its programs need
#      is found;
#   3. runs both programs' --version from the scratch root (no display needed) and
#      compares them with the package's version.
# Usage: scripts/try-package.sh PACKAGE.deb [ROOT]
# ROOT is kept when given; otherwise a temporary one is used and removed.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 PACKAGE.deb [ROOT]" >&2
    exit 2
fi
deb=$(realpath "$1")
if [ $# -eq 2 ]; then
    root=$2
    mkdir -p "$root"
else
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
fi
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(dpkg-deb -f "$deb" Package) $version"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# 1. Dependencies, as apt resolves them for a system with an empty package database.
if compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    empty_status=$(mktemp)
    if ! plan=$(apt-get install --simulate -q -o Dir::State::status="$empty_status" \
        -o Debug::NoLocking=1 "$deb" 2>&1); then
        rm -f "$empty_status"
        echo "$plan" >&2
        echo "FAIL: apt cannot resolve the package's dependencies" >&2
        exit 1
    fi
    rm -f "$empty_status"
    grep -q '^Inst cadmira ' <<<"$plan" || {
        echo "$plan" >&2
        echo "FAIL: apt's plan does not install the package" >&2
        exit 1
    }
    echo "apt: resolves on an empty system with $(grep -c '^Inst ' <<<"$plan") packages in all"
else
    echo "apt: no package lists on this system (apt-get update), dependency check skipped"
fi

# 2. Unpack, and find every library the programs need.
dpkg-deb -x "$deb" "$root"
libs=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
export LD_LIBRARY_PATH=$libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
for program in cadmira cadmira-cli; do
    missing=$(ldd "$root/usr/bin/$program" | grep 'not found' || true)
    if [ -n "$missing" ]; then
        echo "FAIL: $program needs libraries that are not found:" >&2
        echo "$missing" >&2
        exit 1
    fi
done

# 3. Run them from the scratch root.
for program in cadmira cadmira-cli; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        timeout 20 "$root/usr/bin/$program" --version)
    echo "$root/usr/bin/$program --version: $out"
    if [ "$out" != "$program $version" ]; then
        echo "FAIL: expected '$program $version'" >&2
        exit 1
    fi
done
