#!/usr/bin/env bash
# Everything the tempo benchmark needs besides the program's own build: the
# Debian packages of the corpus scripts, the held-out builders and the peer BPM
# tools, and Essentia (essentia.js from npm, installed into a cache folder outside
# the repository, pinned by essentia/package-lock.json). Run as root or through
# sudo. Never part of ./test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo

packages=(
  # the development corpus scripts (MIDI, groove library, rendering, encoding)
  python3 python3-mido python3-numpy simutrans-data planetblupi-music-midi timgm6mb-soundfont
  mma fluidsynth fluid-soundfont-gm lame mpg123 sox libsox-fmt-base libsox-fmt-all
  # held-out material: MIDI pieces, tracker modules, songs with charts,
  # sequencer demo projects
  openttd-openmsx
  tecnoballz-data pingus-data pachi-data open-invaders-data libopenmpt0
  fretsonfire-songs-muldjord fretsonfire-songs-sectoid
  lmms lmms-common
  # training the tempo network: every free General MIDI soundfont, and torch
  opl3-soundfont csound-soundfont musescore-general-soundfont-small
  fluidr3mono-gm-soundfont python3-torch
  # peers
  aubio-tools python3-aubio bpm-tools soundstretch vamp-examples vamp-plugin-sdk
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# node and npm from Debian unless some node (which brings its own npm) is there
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

essentia=${ESSENTIA_JS_DIR:-$HOME/.cache/cadmira/essentia}
mkdir -p "$essentia"
if ! cmp -s "$here/essentia/package-lock.json" "$essentia/package-lock.json" ||
   [ ! -d "$essentia/node_modules/essentia.js" ]; then
  cp "$here/essentia/package.json" "$here/essentia/package-lock.json" "$essentia/"
  (cd "$essentia" && npm ci --no-audit --no-fund)
fi
