#!/usr/bin/env bash
# Runs one black-box script against the headless client in a temp data dir.
set -euo pipefail
client=$1
script=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
assets=$(dirname "$0")/../data/assets
scene=$(sed -n 's/^# scene: *//p' "$script" | head -1)
args=(--headless --fast --script "$script" --set "paths.data_dir=\"$tmp/data\"" --set "paths.cache_dir=\"$tmp/cache\"")
if [[ -n "$scene" ]]; then args+=(--assets "$assets" --scene "$scene"); fi
XDG_CONFIG_HOME=$tmp/config exec "$client" "${args[@]}"
