#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Only packages that are missing are installed; a second run does nothing.
set -euo pipefail


build_pkgs=(
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev
  libmpg123-dev libopenmpt-dev libsdl2-dev libkissfft-dev zlib1g-dev
  libcli11-dev nlohmann-json3-dev libmp3lame-dev
  libgtest-dev libgmock-dev
  qt6-qpa-plugins
)
test_pkgs=(
  clang libclang-rt-14-dev llvm
  libtag1-dev python3-mutagen eyed3 id3v2 ffmpeg lame mpg123
  libbenchmark-dev hyperfine xvfb xauth
  dpkg-dev desktop-file-utils appstream lintian man-db file
  locales # the command line is tested in a comma locale, made by the test itself
)

pkgs=("${build_pkgs[@]}" "${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "error: missing packages (${missing[*]}) and not root; run as root or install sudo" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
