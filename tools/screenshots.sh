#!/usr/bin/env bash
# Takes the README's screenshots with the window build on SDL's offscreen
# driver (Mesa software GL, no X server): the start scene and the look book.
#   tools/screenshots.sh [client] [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
client=${1:-build/dev/app/skelvora}
out=${2:-docs/screenshots}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
shoot() { # scene, script text
  printf '%b' "$2" >"$tmp/shot.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --fast --scene "$1" --script "$tmp/shot.skv" \
    --set "paths.data_dir=\"$tmp/data\"" --set "paths.cache_dir=\"$tmp/cache\""
}
shoot Skelvora "wait 10\nscreenshot $out/start.png\nquit\n"
shoot Showcase "wait 10\ntype /Canvas/Dialog/Note \"Meet at the mill\"\ntap /Canvas/Dialog/Note\nwait 5\nscreenshot $out/lookbook.png\nquit\n"
echo "screenshots in $out"
