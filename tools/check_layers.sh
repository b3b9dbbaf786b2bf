#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. The layers:
# engine <- model <- net <- core <- subsystems <- game (assembly) <- app;
# the window sees only the engine; the world uses engine, model and net.
set -uo pipefail
cd "$(dirname "$0")/.."

subsystems="map hunt squad store ui"

# The folders a file in `$1` (a top folder of src/, or world/app) may include.
allowed_for() {
  case $1 in
    engine) echo "engine" ;;
    model) echo "engine model" ;;
    net) echo "engine model net" ;;
    core) echo "engine model net core" ;;
    map | hunt | squad | store | ui) echo "engine model net core $subsystems" ;;
    game) echo "engine model net core $subsystems game" ;;
    window) echo "engine window" ;;
    world) echo "engine model net world" ;;
    app) echo "engine model net core $subsystems game window app" ;;
  esac
}

failures=0
check_file() {
  local file=$1 layer=$2 allowed
  allowed=" $(allowed_for "$layer") "
  local line inc top
  while IFS= read -r line; do
    inc=${line#*\"}
    inc=${inc%%\"*}
    [[ $inc == */* ]] || continue
    top=${inc%%/*}
    # A world file's own folders (world/game, world/map) come first.
    if [[ $layer == world && -e world/$inc ]]; then continue; fi
    # Includes relative to the file's own folder.
    if [[ -e $(dirname "$file")/$inc ]]; then continue; fi
    [[ -e src/$inc || -e $top ]] || continue
    if [[ $allowed != *" $top "* ]]; then
      echo "layer check: $file ($layer) includes \"$inc\" ($top)"
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file")
}

while IFS= read -r -d '' file; do
  rel=${file#src/}
  check_file "$file" "${rel%%/*}"
done < <(find src \( -name '*.h' -o -name '*.cpp' \) -print0)
while IFS= read -r -d '' file; do check_file "$file" world; done < <(find world \( -name '*.h' -o -name '*.cpp' \) -print0)
while IFS= read -r -d '' file; do check_file "$file" app; done < <(find app \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((failures > 0)); then
  echo "layer check: $failures include(s) run against the layers (see docs/architecture.md)"
  exit 1
fi
echo "layer check: every include runs down the layers"
