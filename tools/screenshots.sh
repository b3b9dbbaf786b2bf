#!/usr/bin/env bash
# Takes the README's screenshots with the window build on SDL's offscreen
# driver (Mesa software GL, no X server): the welcome splash, the registration
# form and the main screen after registering against a skelvora-world of its
# own (started here on a temp dir), the look book, the squad screens of two
# players (tests/scripts/squad_*.skv, and peer_*.skv on a second world, where each
# "# shot NAME" line is a picture),
# the store and a running booster (tests/scripts/store_booster.skv, the same
# way), the first player's map before and after a walk north and once that
# world has stopped; the leaderboard with hunters of several ranks and the city
# map (only these with a third argument "shell").
#   tools/screenshots.sh [client] [out-dir] [shell]
set -euo pipefail
cd "$(dirname "$0")/.."
client=${1:-build/dev/app/skelvora}
out=${2:-docs/screenshots}
world=$(dirname "$client")/../world/skelvora-world
tmp=$(mktemp -d)
world_pid=""
peer_world_pid=""
cleanup() {
  for pid in $world_pid $peer_world_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$out"
shoot() { # script text, client options...
  printf '%b' "$1" >"$tmp/shot.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --script "$tmp/shot.skv" --set "paths.data_dir=\"$tmp/data\"" \
    --set "paths.cache_dir=\"$tmp/cache\"" "${@:2}"
}

[[ -x "$world" ]] || { echo "no skelvora-world at $world (build it first)" >&2; exit 1; }
# Free ports, kept for the restart below: the client learns them from the
# settings file the world writes.
start_world() { # data dir; the pid goes to started_pid
  "$world" --data-dir "$1" --https-port 0 --session-port 0 --feed-port 0 --udp-port 0 \
    --keep-ports >"$1.log" 2>&1 &
  started_pid=$!
  for _ in $(seq 100); do
    grep -q "skelvora-world is running" "$1.log" && break
    kill -0 "$started_pid" 2>/dev/null || { cat "$1.log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "skelvora-world is running" "$1.log" || { echo "skelvora-world did not start" >&2; exit 1; }
}
start_world "$tmp/world"
world_pid=$started_pid

# Hunters of several ranks, registered through the world's backend; then a
# player opens the leaderboard and the city map.
hunters() {
  python3 - "$tmp/world/client.toml" <<'PY'
import json, re, ssl, sys, urllib.request
conf = open(sys.argv[1]).read()
base = re.search(r"base_url = '([^']+)'", conf).group(1)
ctx = ssl.create_default_context(cafile=re.search(r"ca_file = '([^']+)'", conf).group(1))
def post(endpoint, body, token=""):
    req = urllib.request.Request(base + "/api/Skelvora/" + endpoint, json.dumps(body).encode(),
                                 {"Content-Type": "application/json"})
    if token:
        req.add_header("Authorization", "Bearer " + token)
    return json.loads(urllib.request.urlopen(req, context=ctx).read() or "null")
for name, level, weight in [("nightowl", "Level7", 900), ("ace", "Level5", 50),
                            ("bravo", "Level3", 300), ("delta", "Level2", 10)]:
    p = post("RegisterSkelvoraGamer", {"UserName": name, "Password": "secret-" + name,
                                       "email": name + "@example.org"})
    post("UpdateWeights", {"GamerProfileId": p["GamerProfileId"], "GamerName": p["GamerName"],
                           "Password": "secret-" + name, "NPassword": p["NSPassword"],
                           "NewWeight": weight, "NewLevel": level}, p["NSPassword"])
PY
}
shell_shots() {
  hunters
  local form=/Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel
  printf '%b' "wait-until visible $form 20s
type $form/input_username \"Wraith9\"\ntype $form/input_password \"hunter-secret-1\"
type $form/input_confirm_password \"hunter-secret-1\"\ntype $form/input_email \"wraith9@example.org\"
tap $form/btnRegister\nwait-until visible /Canvas/MainScreen 6000s
tap /Canvas/BonusPanel/Bonus/btnLater\ntap /Canvas/WelcomeFromHQ/btnClose
wait-until hidden /Canvas/WelcomeScreen/BravLogo 6000s\nwait-until tagged Momo 60s\nwait 1s
tap /Canvas/MainScreen/btnLeaderboard\nwait-until visible /Canvas/LeaderboardPanel 6000s\nwait 10
screenshot $out/leaderboard.png\ntap /Canvas/LeaderboardPanel/Footer/btnShareScreen
wait-until log \"TestShare: \" 600s\ntap /Canvas/LeaderboardPanel/Footer/btnClose\nwait 5
tap /Canvas/MainScreen/btnCityMap\nwait 10\nscreenshot $out/city_map.png
pinch 260\nwait 2\ndrag -160 -90 10\nwait 5\nscreenshot $out/city_map_zoomed.png
tap /Canvas/BacktoMainButton\nwait 5\nquit\n" >"$tmp/shell.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --fast --script "$tmp/shell.skv" --set "paths.data_dir=\"$tmp/wraith\"" \
    --set "paths.cache_dir=\"$tmp/wraith-cache\"" --config "$tmp/world/client.toml"
  # The picture the screenshot share wrote, as a player would find it.
  cp "$tmp/wraith-cache/shared img.png" "$out/shared_screenshot.png"
}
if [[ ${3:-} == shell ]]; then
  shell_shots
  echo "screenshots in $out"
  exit 0
fi

# In real time, as a player sees it.
form=/Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel
# The splash plays only while the first map image is on its way: without the
# world's map service it runs to its end.
shoot "wait-until visible /Canvas/WelcomeScreen/SplashVideo 10s\nwait 1s\nscreenshot $out/welcome.png\nquit\n"
rm -rf "$tmp/data"
shoot "wait-until visible $form 20s
type $form/input_username \"Spectre7\"\ntype $form/input_password \"hunter-secret-1\"
type $form/input_confirm_password \"hunter-secret-1\"\ntype $form/input_email \"spectre7@example.org\"
wait 0.5s\nscreenshot $out/register.png
tap $form/btnRegister\nwait-until visible /Canvas/MainScreen 30s
tap /Canvas/BonusPanel/Bonus/btnLater\nwait 1s\nscreenshot $out/main.png\nquit\n" \
  --config "$tmp/world/client.toml"
shoot "wait 10\ntype /Canvas/Dialog/Note \"Meet at the mill\"\ntap /Canvas/Dialog/Note\nwait 5\nscreenshot $out/lookbook.png\nquit\n" \
  --fast --scene Showcase
# The squad story: two players on data dirs of their own, in turn.
squad() { # script, player[, world dir, "quiet": without its pictures]
  sed -e "s|^# shot \(.*\)$|screenshot $out/\1.png|" -e "${4:+/^screenshot /d}" \
    "tests/scripts/$1" >"$tmp/squad.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --fast --script "$tmp/squad.skv" --set "paths.data_dir=\"$tmp/$2\"" \
    --set "paths.cache_dir=\"$tmp/$2-cache\"" --config "${3:-$tmp/world}/client.toml"
}
squad squad_0_register_ann.skv ann
squad squad_0_register_bob.skv bob
squad squad_1_chief_creates.skv ann
squad squad_2_member_asks.skv bob
squad squad_3_chief_accepts.skv ann
# The peer link: both players at once, on a world and a squad of their own as
# the peer link's test plays it. (On the first world the member's login would
# take the welcome that world holds for squad_4, which then waits for it in
# vain.) The stranger's datagram the test sends is not waited for here.
start_world "$tmp/peer-world"
peer_world_pid=$started_pid
for step in "squad_0_register_ann.skv ann" "squad_0_register_bob.skv bob" \
  "squad_1_chief_creates.skv ann" "squad_2_member_asks.skv bob" "squad_3_chief_accepts.skv ann"; do
  read -r script player <<<"$step"
  squad "$script" "peer-$player" "$tmp/peer-world" quiet
done
peer() { # script, player; in the background (the client takes its process)
  sed -e "s|^# shot \(.*\)$|screenshot $out/\1.png|" -e '/(not a known peer)/d' \
    "tests/scripts/$1" >"$tmp/$2-peer.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    exec "$client" --fast --script "$tmp/$2-peer.skv" --set "paths.data_dir=\"$tmp/peer-$2\"" \
    --set "paths.cache_dir=\"$tmp/peer-$2-cache\"" --config "$tmp/peer-world/client.toml"
}
# Each waits for the other: when one fails, the other is stopped rather than
# left to run out its waits.
peer peer_ann.skv ann &
ann_pid=$!
peer peer_bob.skv bob &
bob_pid=$!
peers_ok=true
wait -n "$ann_pid" "$bob_pid" || peers_ok=false
if ! $peers_ok; then kill "$ann_pid" "$bob_pid" 2>/dev/null || true; fi
wait "$ann_pid" || peers_ok=false
wait "$bob_pid" || peers_ok=false
$peers_ok || { echo "the peer link scripts failed" >&2; exit 1; }
kill "$peer_world_pid"; wait "$peer_world_pid" 2>/dev/null || true; peer_world_pid=""
squad squad_4_member_leaves.skv bob
squad squad_5_chief_dismisses.skv ann
# The registered player's purchases and booster, on a copy of its data so the
# map below is the one it had.
cp -r "$tmp/data" "$tmp/store"
squad store_booster.skv store
shell_shots
# The rewards (tests/scripts/rewards_*.skv) on a player of their own, the
# clock set to the day each script is about.
rewards() { # script, start date, client options...
  sed "s|^# shot \(.*\)$|screenshot $out/\1.png|" "tests/scripts/$1" >"$tmp/rewards.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --fast --script "$tmp/rewards.skv" --start-date "$2" \
    --set "paths.data_dir=\"$tmp/rewards\"" --set "paths.cache_dir=\"$tmp/rewards-cache\"" \
    --config "$tmp/world/client.toml" "${@:3}"
}
sed 's/Spectre7/Phantom4/; s/spectre7/phantom4/g' tests/scripts/account_register.skv >"$tmp/phantom.skv"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
  "$client" --fast --script "$tmp/phantom.skv" --set "paths.data_dir=\"$tmp/rewards\"" \
  --set "paths.cache_dir=\"$tmp/rewards-cache\"" --config "$tmp/world/client.toml"
rewards rewards_1_bonus_first_day.skv 2026-12-24T09:00:00Z
rewards rewards_3_bonus_next_day.skv 2026-12-25T08:00:00Z
rewards rewards_4_play_time.skv 2026-12-25T18:00:00Z --frame-time 0.05
rewards rewards_5_coin_pack.skv 2026-12-25T19:00:00Z
rewards rewards_6_video.skv 2026-12-25T20:00:00Z
# Days 3 to 6 collected on their days, then day 7's layout.
for day in 3 4 5 6 7; do
  printf 'wait-until visible /Canvas/BonusPanel 6000s\n%s\ntap /Canvas/BonusPanel/Bonus/Day%s/btnCollect\nwait 2\nwait-until log "success saving" 6000s\nquit\n' \
    "$([[ $day == 7 ]] && echo "# shot daily_bonus_day7")" "$day" >"$tmp/day.skv"
  sed "s|^# shot \(.*\)$|screenshot $out/\1.png|" "$tmp/day.skv" >"$tmp/rewards.skv"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config \
    "$client" --fast --script "$tmp/rewards.skv" --start-date "2026-12-$((23 + day))T09:00:00Z" \
    --set "paths.data_dir=\"$tmp/rewards\"" --set "paths.cache_dir=\"$tmp/rewards-cache\"" \
    --config "$tmp/world/client.toml"
done
# The registered player comes back to the map, then walks north for a while:
# the streets and the ghosts on them slide down under the marker.
shoot "wait-until tagged Momo 30s\nwait 2s\npress escape\nwait 2s\nscreenshot $out/map.png
key w 4s\nwait 2s\nscreenshot $out/map-walk.png\nquit\n" --config "$tmp/world/client.toml"
# The registered player comes back, and the world stops under the hunt: the
# status line, then the panel that keeps trying (the world is killed when the
# script logs STOP).
shoot "wait-until tagged Momo 30s\nwait 1s\nlog \"STOP\"\nwait 9s\nscreenshot $out/connection-lost.png\nquit\n" \
  --config "$tmp/world/client.toml" &
client_pid=$!
for _ in $(seq 600); do grep -q STOP "$tmp/data/skelvora.log" 2>/dev/null && break; sleep 0.1; done
kill "$world_pid"; wait "$world_pid" 2>/dev/null || true; world_pid=""
wait "$client_pid"
echo "screenshots in $out"
