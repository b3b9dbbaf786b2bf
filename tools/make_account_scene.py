#!/usr/bin/env python3
"""Writes the welcome screen, dialog and sound content of the scene
(assets/scene/welcome.json, dialogs.json, audio.json). The three message boxes
are copies of one template whose references are relative to the box."""
import json
import pathlib

SCENE = pathlib.Path(__file__).resolve().parent.parent / "assets" / "scene"
PANEL = "#13224a"
FIELD = "#1d3163"
BUTTON = "#3b5bdb"
TEXT = "#e8ecff"
DIM = "#9aa8d6"


def rect(x0, y0, x1, y1, o=(0, 0, 0, 0)):
    return {"anchor": [x0, y0, x1, y1], "offset": list(o)}


def text(name, value, r, size=22, color=TEXT, bold=False, active=True, align="MiddleCenter"):
    return {"name": name, "active": active, "rect": r,
            "components": [{"type": "Text", "text": value, "size": size, "color": color,
                            "bold": bold, "align": align}]}


def button(name, caption, r, on_click, active=True, interactable=True, extra=None, label="Label",
           role=None):
    """role: "back" (Escape clicks it) or "submit" (Enter in its form clicks it)."""
    press = {"type": "Button", "interactable": interactable, "onClick": on_click}
    if role:
        press[role] = True
    comps = [{"type": "Image", "color": BUTTON}, press]
    comps += extra or []
    return {"name": name, "active": active, "rect": r, "components": comps,
            "children": [text(label, caption, rect(0, 0, 1, 1), 22, bold=True)]}


def field(name, placeholder, r, on_change, content="Standard", limit=32):
    return {"name": name, "rect": r,
            "components": [{"type": "Image", "color": FIELD},
                           {"type": "InputField", "placeholder": placeholder, "content": content,
                            "limit": limit, "onValueChanged": on_change}]}


def call(target, component, operation, argument=None):
    b = {"target": target, "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    return b


def show(target, on):
    return call(target, "GameObject", "SetActive", "true" if on else "false")


W = "/Canvas/WelcomeScreen"
ANCHOR = W + "/LoginRegAnchor"
REG = ANCHOR + "/RegisterPanel"
LOGIN = ANCHOR + "/LoginPanel"
SPLASH = W + "/SplashVideo"


def register_panel():
    reg_btn = REG + "/btnRegister"
    on = lambda op: [call(reg_btn, "RegisterGamer", op)]
    y = 0.16
    children = [text("Title", "Join the hunt", rect(0, 0.02, 1, 0.12), 34, bold=True)]
    rows = [
        ("input_username", "call sign", "Standard", "inputUserName", 24),
        ("input_password", "password", "Password", "inputPassword", 32),
        ("input_confirm_password", "confirm password", "Password", "inputConfirmPassword", 32),
        ("input_email", "e-mail", "Email", "inputEmail", 254),
    ]
    markers = {
        "input_username": text("txtUserNameInvalid", "", None, 18, "#ff6b6b", active=False),
        "input_password": text("password_dont_match_1", "passwords do not match", None, 18, "#ff6b6b", active=False),
        "input_confirm_password": text("password_dont_match_2", "passwords do not match", None, 18, "#ff6b6b", active=False),
        "input_email": text("email_is_invalid", "this e-mail looks wrong", None, 18, "#ff6b6b", active=False),
    }
    for name, hint, content, op, limit in rows:
        children.append(field(name, hint, rect(0.08, y, 0.92, y + 0.09), on(op), content, limit))
        marker = markers[name]
        marker["rect"] = rect(0.08, y + 0.09, 0.92, y + 0.13)
        children.append(marker)
        y += 0.15
    refs = {k: REG + "/" + k for k in ["input_username", "input_password", "input_confirm_password",
                                       "input_email", "txtUserNameInvalid", "password_dont_match_1",
                                       "password_dont_match_2", "email_is_invalid"]}
    refs.update({"RegisterPanel": REG, "MainScreen": "/Canvas/MainScreen",
                 "WelcomeFromHQ": "/Canvas/WelcomeFromHQ", "DailogBox": "DailogBox",
                 "MePlayer": "/MePlayer"})
    children.append(button("btnRegister", "Register", rect(0.2, 0.78, 0.8, 0.86),
                           [call("", "RegisterGamer", "Register")], interactable=False,
                           extra=[{"type": "RegisterGamer", "refs": refs}], role="submit"))
    children.append(button("btnToLogin", "I already hunt here", rect(0.2, 0.88, 0.8, 0.95),
                           [show(REG, False), show(LOGIN, True)]))
    return {"name": "RegisterPanel", "rect": rect(0.05, 0.08, 0.95, 0.92),
            "components": [{"type": "Image", "color": PANEL},
                           {"type": "RegistrationPanelVisible",
                            "refs": {"registerName": REG + "/input_username"}}],
            "children": children}


def login_panel():
    refs = {"inputUserName": LOGIN + "/inputUserName", "inputPassword": LOGIN + "/inputPassword",
            "MsgFromAPI": LOGIN + "/MsgFromAPI", "LoginPanel": LOGIN,
            "MainScreen": "/Canvas/MainScreen", "DailogBox": "DailogBox",
            "welcome_screen": W, "MePlayer": "/MePlayer"}
    return {"name": "LoginPanel", "active": False, "rect": rect(0.05, 0.15, 0.95, 0.85),
            "components": [{"type": "Image", "color": PANEL},
                           {"type": "LoginPanelVisible", "refs": {"loginName": LOGIN + "/inputUserName"}}],
            "children": [
                text("Title", "Welcome back, hunter", rect(0, 0.03, 1, 0.15), 32, bold=True),
                field("inputUserName", "call sign", rect(0.08, 0.2, 0.92, 0.32), [], "Standard", 24),
                field("inputPassword", "password", rect(0.08, 0.36, 0.92, 0.48), [], "Password", 32),
                {"name": "MsgFromAPI", "rect": rect(0.08, 0.5, 0.92, 0.58),
                 "children": [text("Text", "", rect(0, 0, 1, 1), 18, "#ff6b6b")]},
                button("btnLogin", "Log in", rect(0.2, 0.62, 0.8, 0.74),
                       [call("", "LoginGamer", "LoginUser")],
                       extra=[{"type": "LoginGamer", "refs": refs}], role="submit"),
                button("btnToRegister", "New here? Register", rect(0.2, 0.8, 0.8, 0.9),
                       [show(LOGIN, False), show(REG, True)], role="back"),
            ]}


def welcome():
    ws_refs = {"MainScreen": "/Canvas/MainScreen", "LoginRegAnchor": ANCHOR,
               "loginGamer": LOGIN + "/btnLogin", "map": "/map", "videoPlayer": SPLASH,
               "MePlayer": "/MePlayer"}
    brav = {"name": "BravLogo", "rect": rect(0, 0, 1, 1),
            "components": [
                {"type": "Image", "color": "#000000"},
                {"type": "Animator", "default": "Logo",
                 "states": [{"name": "Logo", "length": 1.5, "next": "Gone"}, {"name": "Gone", "length": 1}]},
                {"type": "BravLogo", "events": [
                    {"state": "Logo", "call": show(W + "/BravLogo", False)},
                    {"state": "Logo", "call": call(W, "WelcomeScreen", "ShowSplashVideo")}]}],
            "children": [text("Maker", "a Brav Lab game", rect(0, 0.45, 1, 0.55), 26, DIM)]}
    splash = {"name": "SplashVideo", "active": False, "rect": rect(0, 0, 1, 1),
              "components": [
                  {"type": "Image", "color": "#0b1630"},
                  {"type": "VideoPlayer", "length": 3.0, "prepareTime": 0.2},
                  {"type": "PlayVideo", "refs": {"rawImage": SPLASH + "/rawImage",
                                                 "VideoPlayer": SPLASH, "BlackWall": SPLASH + "/BlackWall"}}],
              "children": [
                  {"name": "BlackWall", "rect": rect(0, 0, 1, 1),
                   "components": [{"type": "Image", "color": "#000000", "raycast": False}]},
                  {"name": "rawImage", "active": False, "rect": rect(0, 0, 1, 1),
                   "components": [{"type": "Image", "color": "#0b1630", "raycast": False}]},
                  {"name": "LogoComplex", "rect": rect(0, 0.3, 1, 0.5),
                   "components": [
                       {"type": "Animator", "default": "Idle",
                        "states": [{"name": "Idle", "loop": True}, {"name": "CanvasLogo", "length": 1.0}],
                        "transitions": [{"trigger": "PlayCanvasLogo", "to": "CanvasLogo"}]},
                       {"type": "LogoComplex"}],
                   "children": [text("Title", "Skelvora", rect(0, 0, 1, 1), 56, bold=True)]},
                  {"name": "TTT", "rect": rect(0, 0.5, 1, 0.56),
                   "components": [
                       {"type": "Animator", "default": "Rise",
                        "states": [{"name": "Rise", "length": 0.8, "next": "Hold"},
                                   {"name": "Hold", "loop": True},
                                   {"name": "Complex", "length": 1.0}],
                        "transitions": [{"trigger": "SetComplex", "from": "Hold", "to": "Complex"}]},
                       {"type": "SkelvroaLogo", "events": [
                           {"state": "Rise", "call": call(SPLASH + "/LogoComplex", "Animator", "SetTrigger", "PlayCanvasLogo")},
                           {"state": "Rise", "call": call(SPLASH + "/TTT", "Animator", "SetTrigger", "SetComplex")}]}],
                   "children": [text("Subtitle", "Ghosts walk your town.", rect(0, 0, 1, 1), 22, DIM)]},
                  {"name": "LogoText", "rect": rect(0, 0.9, 1, 0.95),
                   "components": [
                       {"type": "Animator", "default": "Wait",
                        "states": [{"name": "Wait", "length": 2.5, "next": "Done"}, {"name": "Done", "length": 1}]},
                       {"type": "SkelvroaLogoText", "events": [
                           {"state": "Wait", "call": call(W, "WelcomeScreen", "ExitWelcomeScreen1")}]}],
                   "children": [text("Hint", "tuning the ghost radar...", rect(0, 0, 1, 1), 18, DIM)]},
              ]}
    anchor = {"name": "LoginRegAnchor", "active": False, "rect": rect(0, 0, 1, 1),
              "children": [register_panel(), login_panel()]}
    welcome_screen = {"name": "WelcomeScreen", "rect": rect(0, 0, 1, 1),
                      "components": [{"type": "WelcomeScreen", "refs": ws_refs}],
                      "children": [brav, splash, anchor]}
    hq = {"name": "WelcomeFromHQ", "active": False, "rect": rect(0.08, 0.3, 0.92, 0.7),
          "components": [{"type": "Image", "color": PANEL}],
          "children": [
              text("Title", "Welcome from HQ", rect(0, 0.05, 1, 0.25), 32, "#00ff00", bold=True),
              text("Msg", "Your ghost radar is on. Walk, look, and trap what haunts your town.",
                   rect(0.05, 0.25, 0.95, 0.6), 22),
              button("btnBriefing", "Watch the briefing", rect(0.1, 0.64, 0.9, 0.78),
                     [show("/Canvas/WelcomeFromHQ", False),
                      call("/Canvas/TutorialPanel", "TutorialVideoCheck", "OpenFromReg")]),
              button("btnClose", "Start hunting", rect(0.1, 0.82, 0.9, 0.95),
                     [show("/Canvas/WelcomeFromHQ", False)], role="back"),
          ]}
    tut = "/Canvas/TutorialPanel"
    tutorial = {"name": "TutorialPanel", "active": False, "rect": rect(0, 0, 1, 1),
                "components": [
                    {"type": "Image", "color": "#000000"},
                    {"type": "TutorialVideoCheck", "refs": {
                        "Video": tut + "/Video", "TutorialPanel": tut,
                        "CloseButtonReg": tut + "/CloseButtonReg", "MePlayer": "/MePlayer",
                        "MusicSystem": "/MusicSystem"}}],
                "children": [
                    text("Caption", "Briefing: tracking, baits and battles", rect(0, 0.12, 1, 0.19),
                         20, DIM),
                    # The briefing: a 12 s loop of frames the art tool draws
                    # (tools/art/make_art.cpp, "Briefing/frameNNN"); it loops so
                    # the registration's 45 s of playing time can pass.
                    {"name": "Video", "rect": rect(0, 0.2, 1, 0.8),
                     "components": [{"type": "Image", "color": "#101828"},
                                    {"type": "VideoPlayer", "framePrefix": "Briefing/frame",
                                     "frameCount": 60, "frameRate": 5.0, "loop": True,
                                     "prepareTime": 0.5},
                                    {"type": "PlayVideo", "refs": {
                                        "rawImage": tut + "/Video/Picture", "VideoPlayer": tut + "/Video",
                                        "BlackWall": tut + "/Video/BlackWall"}}],
                     "children": [
                         {"name": "BlackWall", "rect": rect(0, 0, 1, 1),
                          "components": [{"type": "Image", "color": "#000000", "raycast": False}]},
                         {"name": "Picture", "active": False, "rect": rect(0, 0, 1, 1),
                          "components": [{"type": "Image", "raycast": False}]}]},
                    button("CloseButtonReg", "Close", rect(0.3, 0.85, 0.7, 0.93),
                           [call(tut, "TutorialVideoCheck", "SaveTutorialView"),
                            call(tut + "/Video", "VideoPlayer", "Stop"), show(tut, False)],
                           active=False, role="back"),
                    button("TutorialClosebuttonNonReg", "Close", rect(0.75, 0.02, 0.98, 0.08),
                           [call(tut, "TutorialVideoCheck", "GamerClosedTutoralNonReg")], role="back"),
                ]}
    header = {"name": "Header", "rect": rect(0, 0, 1, 0, (0, 0, 0, 80)),
              "components": [{"type": "MainScreenOpening", "refs": {
                  "MePlayer": "/MePlayer", "txtGamerName": "/Canvas/MainScreen/Header/txtGamerName",
                  "txtCoins": "/Canvas/MainScreen/Header/txtCoins",
                  "ProgressBar": "/Canvas/MainScreen/PlayTimeBar",
                  "FreeCoinFromAds": "/Canvas/MainScreen/FreeCoinsHolder"}}],
              "children": [
                  {"name": "RankImage", "rect": rect(0, 0, 0, 0, (8, 8, 72, 72)),
                   "components": [{"type": "Image", "sprite": "Ranks/Level1", "raycast": False}]},
                  text("txtGamerName", "", rect(0, 0, 0.6, 0.6, (80, 4, 0, 0)), 24, bold=True, align="MiddleLeft"),
                  # Its x scale is the collected weight's share of the threshold.
                  {"name": "AchievementBar", "rect": rect(0, 0.7, 0.6, 0.85, (80, 0, 0, 0)),
                   "components": [{"type": "Image", "color": "#00c853", "raycast": False},
                                  {"type": "ScaledBar"}]},
                  text("txtCoins", "0", rect(0.6, 0, 0.85, 1), 24, "#ffd43b", bold=True),
                  {"name": "MuteUnMute", "rect": rect(0.87, 0.15, 0.98, 0.85),
                   "components": [{"type": "Image", "sprite": "Mute/unmute", "color": "#2b3f73"},
                                  {"type": "Button", "onClick": [call("/MusicSystem", "AudioSystem", "CheckMute")]}]},
              ]}
    return {"parent": "/Canvas", "objects": [welcome_screen, hq, tutorial],
            "include": ["main_screen_header.json"]}, {"parent": "/Canvas/MainScreen", "objects": [header]}


def message_box():
    """The one message box, a template whose references and button targets are
    relative to the box, so each copy works on its own parts."""
    box = "./ContainerPanel"
    refs = {"txtOk": box + "/Ok/Label", "txtOk1": box + "/Ok1/Label", "MePlayer": "/MePlayer",
            "Buy": box + "/Buy", "Ok": box + "/Ok", "Ok1": box + "/Ok1",
            "ShowBuyBait": box + "/ShowBuyBait", "OKSelective": box + "/OKSelective",
            "CoinImage": box + "/CoinImage", "Ads": box + "/Ads", "btnAdsTxt": box + "/Ads/Label",
            "Title": box + "/Title", "Msg": box + "/Msg", "ContainerPanel": box,
            "TalkToAd": "/Canvas/RewardServices"}
    # Seen from a button: ".." is the panel, "../.." the box.
    close = [show("..", False), call("../..", "SystemMessageSkel", "ExitButton")]
    row = (0.62, 0.74)
    row2 = (0.78, 0.9)
    return {"name": "MessageBox", "rect": rect(0, 0, 1, 1),
            "components": [{"type": "SystemMessageSkel", "refs": refs}],
            "children": [{
                "name": "ContainerPanel", "active": False, "rect": rect(0.06, 0.28, 0.94, 0.72),
                "components": [{"type": "Image", "color": PANEL}],
                "children": [
                    text("Title", "", rect(0, 0.03, 1, 0.2), 32, bold=True),
                    text("Msg", "", rect(0.05, 0.2, 0.95, 0.55), 22),
                    {"name": "CoinImage", "active": False, "rect": rect(0.4, 0.45, 0.6, 0.6),
                     "components": [{"type": "Image", "sprite": "UI/coin", "raycast": False}]},
                    button("Ok1", "OK", rect(0.3, row2[0], 0.7, row2[1]), close, role="back"),
                    button("Ok", "OK", rect(0.05, row2[0], 0.45, row2[1]), close, active=False,
                           role="back"),
                    button("Ads", "Free Coins", rect(0.55, row2[0], 0.95, row2[1]),
                           [show("..", False), call("../..", "SystemMessageSkel", "ShowPlayAdd")], active=False),
                    button("Buy", "Store", rect(0.05, row[0], 0.45, row[1]),
                           close + [show("/Canvas/MainScreen", True)], active=False),
                    button("ShowBuyBait", "Selective baits", rect(0.05, row[0], 0.45, row[1]),
                           close, active=False),
                    button("OKSelective", "OK", rect(0.05, row2[0], 0.45, row2[1]), close, active=False,
                           role="back"),
                ]}]}


def answer(name, caption, color, r, role=None):
    """A yes/no answer of the DailogBox: hidden until a question shows it, its
    listener set by the code that asks."""
    press = {"type": "Button"}
    if role:
        press[role] = True
    return {"name": name, "active": False, "rect": r,
            "components": [{"type": "Image", "color": color}, press],
            "children": [text("Label", caption, rect(0, 0, 1, 1), 22, bold=True)]}


def dialogs():
    boxes = [{"name": n, "template": "MessageBox"} for n in ["SkelvoraBustedDBox", "MsgDB", "GroupsMsgSystem"]]
    alert = {"name": "SystemAlert", "active": False, "rect": rect(0.1, 0.05, 0.9, 0.12),
             "components": [{"type": "Image", "color": PANEL},
                            {"type": "SystemAlerts", "Msg": "No connection to HQ. Check your network.",
                             "refs": {"SystemMsg": "/Canvas/SystemAlert/SystemMsg"}}],
             "children": [text("SystemMsg", "", rect(0, 0, 1, 1), 20)]}
    dailog = {"name": "DailogBox", "rect": rect(0, 0, 1, 1),
              "components": [{"type": "Image", "color": [0, 0, 0, 0.6]},
                             {"type": "Button", "back": True,
                              "onClick": [call("", "GameObject", "Destroy")]}],
              "children": [{"name": "Box", "rect": rect(0.08, 0.38, 0.92, 0.62),
                            "components": [{"type": "Image", "color": PANEL, "raycast": False}],
                            "children": [text("Title", "HQ says", rect(0, 0.05, 1, 0.3), 28, "#ffeb04", bold=True),
                                         text("Hint", "tap to close", rect(0, 0.82, 1, 0.97), 16, DIM)]},
                           text("txtDialogMsg", "", rect(0.12, 0.45, 0.88, 0.57), 22),
                           answer("ButtonYes", "Yes", "#2c8a4a", rect(0.14, 0.575, 0.48, 0.615)),
                           answer("ButtonNo", "No", "#a02c3c", rect(0.52, 0.575, 0.86, 0.615),
                                  role="back")]}
    return {"parent": "/Canvas", "objects": boxes + [alert], "templates": [dailog, message_box()]}


def audio():
    sources = [("IntroAudio", "sounds/intro.wav", True, 0.5), ("SystemAudio", "sounds/system.wav", False, 1.0),
               ("BattleSceneAudio", "sounds/battle.wav", True, 1.0), ("BaitAudio", "sounds/bait.wav", False, 1.0),
               ("LaserAudio", "sounds/laser.wav", False, 1.0), ("WinBattle", "sounds/win.wav", False, 1.0),
               ("CoinsAudio", "sounds/coins.wav", False, 1.0)]
    refs = {n: "/MusicSystem/" + n for n, *_ in sources}
    refs["MuteUnMute"] = "/Canvas/MainScreen/Header/MuteUnMute"
    return {"objects": [{"name": "MusicSystem", "components": [{"type": "AudioSystem", "refs": refs}],
                         "children": [{"name": n, "components": [{"type": "AudioSource", "clip": c,
                                                                  "loop": loop, "volume": v}]}
                                      for n, c, loop, v in sources]}]}


def write(name, doc):
    (SCENE / name).write_text(json.dumps(doc, indent=1) + "\n")


if __name__ == "__main__":
    w, header = welcome()
    write("welcome.json", w)
    write("main_screen_header.json", header)
    write("dialogs.json", dialogs())
    write("audio.json", audio())
