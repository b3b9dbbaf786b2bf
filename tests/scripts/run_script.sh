#!/usr/bin/env bash
# Runs one black-box script against the client in a temp data dir: headless,
# or with "window" as third argument in the window build on SDL's offscreen
# driver (software GL, no X server needed).
set -euo pipefail
client=$1
script=$2
mode=${3:-headless}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
assets=$(dirname "$0")/../data/assets
scene=$(sed -n 's/^# scene: *//p' "$script" | head -1)
args=(--fast --script "$script" --set "paths.data_dir=\"$tmp/data\"" --set "paths.cache_dir=\"$tmp/cache\"")
if [[ -n "$scene" ]]; then args+=(--assets "$assets" --scene "$scene"); fi
if [[ "$mode" == window ]]; then
  export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
else
  args+=(--headless)
fi
# No exec: the trap removes the temp dir after the run.
XDG_CONFIG_HOME=$tmp/config "$client" "${args[@]}"
