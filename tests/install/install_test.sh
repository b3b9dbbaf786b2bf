#!/usr/bin/env bash
# cmake --install into a temp prefix, then the installed programs on their own:
# versions, the desktop entry and icon, the example settings read without a
# warning, and the client started headless from another folder with the
# assets beside it, even after the whole prefix is moved.
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }
for f in bin/skelvora bin/skelvora-world share/skelvora/assets/scene/Skelvora.json \
         share/skelvora/assets/sprites/Icon/skelvora.png share/applications/skelvora.desktop \
         share/icons/hicolor/256x256/apps/skelvora.png share/doc/skelvora/skelvora.example.toml; do
  [[ -e "$tmp/prefix/$f" ]] || fail "not installed: $f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$tmp/prefix/share/applications/skelvora.desktop" || fail "the desktop entry is not valid"
fi
grep -qx 'Exec=skelvora' "$tmp/prefix/share/applications/skelvora.desktop" || fail "the desktop entry does not start skelvora"
grep -qx 'Icon=skelvora' "$tmp/prefix/share/applications/skelvora.desktop" || fail "the desktop entry names another icon"
"$tmp/prefix/bin/skelvora" --version | grep -q '^skelvora [0-9]' || fail "skelvora --version"
"$tmp/prefix/bin/skelvora-world" --version | grep -q '^skelvora-world [0-9]' || fail "skelvora-world --version"

# The installed program must use the installed assets, wherever the prefix is.
mv "$tmp/prefix" "$tmp/moved"
prefix=$tmp/moved
cat >"$tmp/start.skv" <<SKV
wait-until visible /Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel 20s
expect log "assets in $prefix/share/skelvora/assets"
quit
SKV
mkdir -p "$tmp/elsewhere"
cd "$tmp/elsewhere"
if ! env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" "$prefix/bin/skelvora" --headless --fast \
    --config "$prefix/share/doc/skelvora/skelvora.example.toml" --script "$tmp/start.skv" \
    --set "paths.data_dir=\"$tmp/data\"" --set "paths.cache_dir=\"$tmp/cache\"" >"$tmp/run.log" 2>&1; then
  cat "$tmp/run.log"
  fail "the installed client did not start with its assets"
fi
if grep -q "unknown setting" "$tmp/run.log"; then
  cat "$tmp/run.log"
  fail "the example settings file has keys the client does not know"
fi
echo "install test: installed, moved and started from $prefix"
