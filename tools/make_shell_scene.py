#!/usr/bin/env python3
# Writes the shell's scene content: assets/scene/leaderboard.json (the
# leaderboard panel with its share buttons and the row template),
# shell_buttons.json (the main screen's Leaderboard and City map buttons) and
# city_map.json (the city overview's plane, its back button and marker
# templates).
#   tools/make_shell_scene.py   (from the repository root)
import json
INK = "#e8ecff"
DIM = "#9aa8d6"
GOLD = "#ffd43b"


# The overview's markers lie flat and keep their size on screen while the
# player pinches: scale x camera size / the size the overview opens at.
KEEP_SIZE = {"type": "FixQuadAspect", "ReferenceOrthoSize": 4.0}


def rect(a, o=(0, 0, 0, 0)): return {"anchor": list(a), "offset": list(o)}


def text(name, a, value, o=(0, 0, 0, 0), size=22, color=INK, bold=False, align="MiddleCenter"):
    return {"name": name, "rect": rect(a, o), "components": [
        {"type": "Text", "text": value, "size": size, "color": color, "bold": bold, "align": align}]}


def click(target, component, operation, argument=None):
    b = {"target": target, "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    return b


# back: Escape clicks it (the button that closes its panel).
def button(name, a, o, label, clicks, sprite="UI/button", color=None, size=22, active=True,
           back=False):
    image = {"type": "Image", "sprite": sprite} if sprite else {"type": "Image", "color": color}
    b = {"type": "Button", "interactable": True, "onClick": clicks}
    if back:
        b["back"] = True
    return {"name": name, "active": active, "rect": rect(a, o), "components": [image, b],
            "children": [text("Label", (0, 0, 1, 1), label, size=size, bold=True)]}


def write(path, doc):
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


controller = "/MePlayer"
leaderboard = {
    "parent": "/Canvas",
    "objects": [{
        "name": "LeaderboardPanel", "active": False, "rect": rect((0, 0, 1, 1)),
        "components": [{"type": "Image", "color": "#0b1630"}],
        "children": [
            {"name": "Header", "rect": rect((0, 0, 1, 0), (0, 0, 0, 80)),
             "components": [{"type": "Image", "sprite": "UI/topbar"}],
             "children": [text("Title", (0, 0, 1, 1), "Leaderboard", (20, 0, 0, 0), size=30,
                               color="#ffffff", bold=True, align="MiddleLeft")]},
            text("Caption", (0, 0, 1, 0), "The best hunters", (20, 88, -20, 120), size=18,
                 color=DIM, align="MiddleLeft"),
            {"name": "LeaderboardScroll", "rect": rect((0, 0, 1, 1), (12, 126, -12, -216)),
             "components": [{"type": "ScrollRect", "content": "LeaderboardContent"}],
             "children": [{"name": "LeaderboardContent", "rect": rect((0, 0, 1, 1))}]},
            {"name": "Footer", "rect": rect((0, 1, 1, 1), (0, -206, 0, 0)),
             "components": [{"type": "Image", "color": "#13224a"}],
             "children": [
                 button("btnShareScreen", (0, 0, 0.5, 0), (20, 14, -10, 80), "Share screen",
                        [click(controller, "Connection", "TestShare")]),
                 button("btnShareLink", (0.5, 0, 1, 0), (10, 14, -20, 80), "Share link",
                        [click(controller, "Connection", "TestShare1")]),
                 button("btnClose", (0, 0, 1, 0), (20, 98, -20, 164), "Back",
                        [click(controller, "Connection", "CloseLeaderboardPanel")],
                        sprite="UI/button_secondary", back=True)]}]}],
    "templates": [{
        "name": "leaderboardTemplate", "rect": rect((0, 0, 1, 0), (0, 0, 0, 56)),
        "components": [{"type": "Image", "color": "#1a2a58", "raycast": False}],
        "children": [
            text("lblOrderNo", (0, 0, 0, 1), "", (6, 0, 62, 0), size=24, color=GOLD, bold=True,
                 align="MiddleRight"),
            {"name": "imgLevel", "rect": rect((0, 0, 0, 1), (76, 4, 124, -4)),
             "components": [{"type": "Image", "raycast": False, "sprite": "Ranks/Level1"}]},
            text("lblMemberName", (0, 0, 1, 1), "", (140, 0, -12, 0), size=22, align="MiddleLeft")]}],
    "include": ["shell_buttons.json"],
}

# Beside the Squad button, on the left under the status line.
buttons = {
    "parent": "/Canvas/MainScreen",
    "objects": [
        button("btnLeaderboard", (0, 0, 0, 0), (12, 146, 170, 192), "Leaderboard",
               [click(controller, "Connection", "GetLeaderboardViaLeaderboardPanel")],
               sprite=None, color="#2c4aa0", size=20),
        button("btnCityMap", (0, 0, 0, 0), (12, 200, 170, 246), "City map",
               [click("/CityMap", "CityMap", "ActivateCityMap", "UnTrackButton")],
               sprite=None, color="#2c4aa0", size=20),
    ],
}

# The overview lies where the live map lies (the live map's objects hide while
# it is open), above the camera's far plane.
main = "/Canvas/MainScreen/"
hidden_buttons = [main + n for n in ("btnStore", "btnBaits", "btnBoosters", "ButtonProfile",
                                     "btnLeaderboard", "btnCityMap", "SquadChatArea",
                                     "txtBoosterCountDown")] + \
    ["/Canvas/GPSBar", "/Canvas/GPSLabel", "/Canvas/GPSAccuracy", "/Canvas/MapStatus"] + \
    [main + n for n in ("PlayTimeBar", "FreeCoinsHolder", "btnBriefing", "btnBottles")]
live_map = ["/map", "/MePlayer/Marker", "/MePlayer/BoosterHolder", "/MePlayer/MapShadow",
            "/Compass"]
refs = {"MePlayer": controller, "bait": "BaitCityMapPref", "Player": "PlayerCityMapPref",
        "goodGhost": "GoodGhostCityMapPref", "mycam": "/MainCamera", "cam": "/MainCamera",
        "BacktoMainButton": "/Canvas/BacktoMainButton", "map": "/CityMap",
        "UnTrackButton": "/Canvas/UntrackButton", "txtReadout": "/Canvas/CityMapReadout"}
for i, path in enumerate(hidden_buttons):
    refs["ButtonsMain%d" % i] = path
for i, path in enumerate(live_map):
    refs["LiveMap%d" % i] = path
MAP_SCALE = 600  # Web Mercator metres a scene unit; tools/city_map draws the picture for it
city_map = {
    "objects": [{
        # The engine lays an XZ picture with its top towards local -z and its
        # left towards local +x (as the live map's plane): turned half round
        # about y its top (north) faces +z and its left (west) -x.
        "name": "CityMap", "active": False, "position": [0.04, -0.5, 0.28],
        "rotation": [0, 180, 0], "scale": [2, 1, 2],
        "components": [
            {"type": "RawImage", "plane": "XZ", "size": [10, 10],
             "source": "sprites/CityMap/overview.jpg"},
            {"type": "CityMap", "zoomSpeed": 0.02, "mapScale": MAP_SCALE, "refs": refs,
             "RankImages": ["Ranks/Level%d" % n for n in range(1, 9)]}]}],
    "templates": [
        {"name": "BaitCityMapPref", "tag": "BaitCityMap", "scale": [0.1, 0.1, 0.1],
         "components": [{"type": "Image", "sprite": "Markers/bait", "raycast": False},
                        {"type": "SetLocForBaitOnMap", "height": -0.35, "mapScale": MAP_SCALE},
                        KEEP_SIZE]},
        {"name": "PlayerCityMapPref", "tag": "PlayerOnCityMap", "scale": [0.12, 0.12, 0.12],
         "components": [{"type": "Image", "sprite": "", "raycast": False},
                        {"type": "SetLocForPlayerOnMap", "height": -0.3, "mapScale": MAP_SCALE},
                        KEEP_SIZE]},
        {"name": "GoodGhostCityMapPref", "tag": "GoodGhostCityMap", "scale": [0.1, 0.1, 0.1],
         "components": [{"type": "Image", "sprite": "Markers/ghost", "raycast": False},
                        {"type": "SetLocGoodGhostOnMap", "height": -0.35, "mapScale": MAP_SCALE,
                         "refs": {"MePlayer": controller, "citymap": "/CityMap"}},
                        KEEP_SIZE],
         "children": [
             {"name": "txtMesh_LatLong", "position": [0, 0.9, 0],
              "components": [{"type": "Text", "text": "", "size": 14, "color": DIM}]},
             {"name": "txtMesh_Distance", "position": [0, -0.9, 0],
              "components": [{"type": "Text", "text": "", "size": 16, "color": INK}]}]}],
    "include": ["city_map_ui.json"],
}
city_map_ui = {
    "parent": "/Canvas",
    "objects": [
        {"name": "CityMapReadout", "active": False, "rect": rect((0, 0, 1, 0), (12, 90, -12, 124)),
         "components": [{"type": "Image", "color": [0.04, 0.07, 0.16, 0.85], "raycast": False},
                        {"type": "Text", "text": "", "size": 18, "color": INK,
                         "align": "MiddleCenter"}]},
        button("BacktoMainButton", (0.5, 1, 0.5, 1), (-130, -92, 130, -24), "Back to the map",
               [click("/CityMap", "CityMap", "DeActivateCityMap")], active=False, back=True)],
}

write("assets/scene/leaderboard.json", leaderboard)
write("assets/scene/shell_buttons.json", buttons)
write("assets/scene/city_map.json", city_map)
write("assets/scene/city_map_ui.json", city_map_ui)
