#!/usr/bin/env python3
"""Writes the rewards' content of the scene: the daily-bonus panel, the
play-time bar and its reward message, the free-coins and briefing buttons of
the main screen, the coin-pack cards, the purchase and video dialogs and the
object carrying the store and video components (assets/scene/rewards.json and
rewards_main_screen.json)."""
import json
import pathlib

SCENE = pathlib.Path(__file__).resolve().parent.parent / "assets" / "scene"
PANEL = "#13224a"
CARD = "#1d3163"
BUTTON = "#3b5bdb"
GOLD = "#ffd43b"
TEXT = "#e8ecff"
DIM = "#9aa8d6"
SERVICES = "/Canvas/RewardServices"


def rect(x0, y0, x1, y1, o=(0, 0, 0, 0)):
    return {"anchor": [x0, y0, x1, y1], "offset": list(o)}


def text(name, value, r, size=22, color=TEXT, bold=False, align="MiddleCenter", active=True):
    return {"name": name, "active": active, "rect": r,
            "components": [{"type": "Text", "text": value, "size": size, "color": color,
                            "bold": bold, "align": align}]}


def call(target, component, operation, argument=None):
    b = {"target": target, "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    return b


def show(target, on):
    return call(target, "GameObject", "SetActive", "true" if on else "false")


# Closing a panel that stopped ghost taps gives them back.
TAPS_BACK = call("/MePlayer", "Connection", "EnableClickingMomoAndGoodMomo")


def button(name, caption, r, on_click, color=BUTTON, active=True, back=False, extra=None,
           size=22, interactable=True):
    press = {"type": "Button", "interactable": interactable, "onClick": on_click}
    if back:
        press["back"] = True
    return {"name": name, "active": active, "rect": r,
            "components": [{"type": "Image", "color": color}, press] + (extra or []),
            "children": [text("Label", caption, rect(0, 0, 1, 1), size, bold=True)]}


def notice(name, title, message, title_color, r=(0.08, 0.34, 0.92, 0.62), on_ok=()):
    """A small dialog with one OK button that hides it (Escape too)."""
    path = "/Canvas/" + name
    return {"name": name, "active": False, "rect": rect(*r),
            "components": [{"type": "Image", "color": PANEL}],
            "children": [text("Title", title, rect(0, 0.04, 1, 0.3), 30, title_color, bold=True),
                         text("Msg", message, rect(0.05, 0.3, 0.95, 0.64), 22),
                         button("Ok", "OK", rect(0.3, 0.7, 0.7, 0.92),
                                [show(path, False)] + list(on_ok), back=True)]}


def bonus_panel():
    root = "/Canvas/BonusPanel"
    holder = root + "/Bonus"
    refs = {}
    cards = []
    for k in range(1, 8):
        card = holder + "/Day%d" % k
        refs["Days%d" % k] = card
        refs["txtCoins%d" % k] = card + "/txtCoins"
        refs["btnCollect%d" % k] = card + "/btnCollect"
        refs["txtCollect%d" % k] = card + "/btnCollect/txtCollect"
        if k <= 4:
            col, row, width = k - 1, 0, 4
        else:
            col, row, width = k - 5, 1, 3
        x0 = 0.03 + col * (0.94 / width)
        x1 = x0 + 0.94 / width - 0.02
        y0 = 0.16 + row * 0.34
        y1 = y0 + 0.31
        cards.append({
            "name": "Day%d" % k, "rect": rect(x0, y0, x1, y1),
            "components": [{"type": "Image", "color": "#2a3f7a" if k == 7 else CARD}],
            "children": [
                text("txtDay", "Day %d" % k, rect(0, 0.02, 1, 0.22), 20, DIM, bold=True),
                {"name": "Coin", "rect": rect(0.3, 0.24, 0.7, 0.5),
                 "components": [{"type": "Image", "sprite": "UI/coin", "raycast": False}]},
                text("txtCoins", "", rect(0, 0.5, 1, 0.68), 24, GOLD, bold=True),
                {"name": "btnCollect", "active": False, "rect": rect(0.06, 0.72, 0.94, 0.95),
                 "components": [{"type": "Image", "color": BUTTON},
                                {"type": "Button", "onClick": [call("", "CollectBonus", "Collect")]},
                                {"type": "CollectBonus", "Day": k, "refs": {"MePlayer": "/MePlayer"}}],
                 "children": [text("txtCollect", "", rect(0, 0, 1, 1), 15, bold=True)]},
            ]})
    return {"name": "BonusPanel", "active": False, "rect": rect(0, 0, 1, 1),
            "components": [{"type": "Image", "color": [0, 0, 0, 0.6]}],
            "children": [{
                "name": "Bonus", "rect": rect(0.04, 0.2, 0.96, 0.8),
                "components": [{"type": "Image", "color": PANEL},
                               {"type": "Bonus", "refs": refs}],
                "children": [text("Title", "Daily bonus", rect(0, 0.02, 1, 0.09), 32, "#00ff00", bold=True),
                             text("Hint", "Come back every day: a missed day starts over",
                                  rect(0, 0.09, 1, 0.15), 18, DIM)]
                + cards
                + [button("btnLater", "Later", rect(0.3, 0.88, 0.7, 0.97),
                          [call(holder, "Bonus", "Hide")], color="#2b3f73", back=True)]}]}


def reward_message():
    path = "/Canvas/CollectYourRewardMsg"
    return {"name": "CollectYourRewardMsg", "active": False, "rect": rect(0.08, 0.32, 0.92, 0.64),
            "components": [{"type": "Image", "color": PANEL}],
            "children": [
                text("Title", "Play-time reward!", rect(0, 0.04, 1, 0.26), 30, "#00ff00", bold=True),
                text("Msg", "15 minutes of hunting: 500 coins from HQ", rect(0.05, 0.28, 0.95, 0.52), 22),
                {"name": "Coin", "rect": rect(0.44, 0.5, 0.56, 0.66),
                 "components": [{"type": "Image", "sprite": "UI/coin", "raycast": False}]},
                button("btnCollect", "Collect", rect(0.25, 0.72, 0.75, 0.93),
                       [call("/Canvas/MainScreen/PlayTimeBar", "ProgressBar", "CollectYourCoins"),
                        show(path, False),
                        call("/MePlayer", "Connection", "PlayAnimationForPromotion"),
                        TAPS_BACK]),
            ]}


def main_screen():
    bar = "/Canvas/MainScreen/PlayTimeBar"
    segments = []
    for i in range(6):
        segments.append({"name": "Activies%d" % i, "active": False,
                         "rect": rect(i / 6.0, 0, (i + 1) / 6.0, 1, (2, 4, -2, -4)),
                         "components": [{"type": "Image", "color": GOLD, "raycast": False}]})
    refs = {"Activies%d" % i: bar + "/Activies%d" % i for i in range(6)}
    refs.update({"MePlayer": "/MePlayer", "Notification": bar + "/Notification",
                 "Collectbutton": bar, "MusicSystem": "/MusicSystem"})
    play_time = {"name": "PlayTimeBar", "rect": rect(0, 0, 0, 0, (12, 256, 212, 282)),
                 "components": [{"type": "Image", "color": "#2b3f73"},
                                {"type": "Button", "interactable": False,
                                 "onClick": [call("", "ProgressBar", "ClickMe")]},
                                {"type": "ProgressBar", "refs": refs}],
                 "children": [text("Caption", "play time: 500 coins", rect(0, 0, 1, 1), 14, DIM)]
                 + segments + [
                     {"name": "Notification", "active": False, "rect": rect(0, 1, 1, 1, (0, 2, 0, 26)),
                      "components": [{"type": "Image", "color": "#2c8a4a", "raycast": False}],
                      "children": [text("Label", "Reward ready: tap the bar", rect(0, 0, 1, 1), 16,
                                        bold=True)]}]}
    free = {"name": "FreeCoinsHolder", "rect": rect(0, 0, 0, 0, (12, 314, 124, 348)),
            "components": [{"type": "FreeCoinFromAds",
                            "refs": {"btnWatchAdd": "/Canvas/MainScreen/FreeCoinsHolder/btnWatchAdd"}}],
            "children": [button("btnWatchAdd", "Free coins", rect(0, 0, 1, 1),
                                [call("", "TalkToAd", "PlayFreeCoin")], color="#2c8a4a", active=False,
                                extra=[{"type": "TalkToAd", "refs": {"Ads": SERVICES}}], size=18)]}
    briefing = button("btnBriefing", "Briefing", rect(0, 0, 0, 0, (130, 314, 224, 348)),
                      [call("/MePlayer", "Connection", "OpenTutorialVideoPanel")], color=BUTTON,
                      size=18)
    return {"parent": "/Canvas/MainScreen", "objects": [play_time, free, briefing]}


def coin_cards():
    """The coin tab's cards: the free-coins video, then the three packs."""
    def card(name, title, info, children):
        return {"name": name, "rect": rect(0, 0, 1, 0, (12, 8, -12, 104)),
                "components": [{"type": "Image", "sprite": "UI/panel"}],
                "children": [{"name": "Swatch", "rect": rect(0, 0, 0, 1, (0, 0, 10, 0)),
                              "components": [{"type": "Image", "color": GOLD, "raycast": False}]},
                             text("txtName", title, rect(0, 0, 0.6, 0.5, (24, 6, 0, 0)), 24, "#ffffff",
                                  bold=True, align="MiddleLeft"),
                             text("txtInfo", info, rect(0, 0.5, 0.6, 1, (24, 0, 0, -6)), 18, DIM,
                                  align="MiddleLeft")] + children}
    free = card("FreeCoins", "Free coins", "Watch a video: 150 coins",
                [button("Button", "Watch", rect(0.64, 0.2, 0.96, 0.8),
                        [call("", "TalkToAd", "PlayFreeCoin")], color="#2c8a4a",
                        extra=[{"type": "TalkToAd"}])])
    packs = []
    for name, kind, coins, price in [("K1UnitSale", "3K", "3,000", "0.99"),
                                     ("K2UnitSale", "16K", "16,000", "4.99"),
                                     ("K3UnitSale", "33K", "33,000", "8.99")]:
        packs.append(card(name, coins + " coins", "Coin pack · " + price,
                          [button("Button", "Buy", rect(0.64, 0.2, 0.96, 0.8),
                                  [call("", "CoinUnitSale", "BuyCoins")],
                                  extra=[{"type": "CoinUnitSale", "CoinsType": kind}])]))
    return [free] + packs


def services():
    return {"name": "RewardServices",
            "components": [
                {"type": "IAPManager", "refs": {
                    "MePlayer": "/MePlayer", "PurchaseDialog": "/Canvas/PurchaseDialog",
                    "PurcahseErrorDialog": "/Canvas/PurcahseErrorDialog",
                    "TempWallWhenPurcahse": "/Canvas/TempWallWhenPurcahse"}},
                {"type": "Ads", "refs": {"MePlayer": "/MePlayer",
                                         "AdsNotReadyDialog": "/Canvas/AdsNotReadyDialog"}},
                {"type": "TalkToAd", "refs": {"Ads": SERVICES}}]}


def rewards():
    wall = {"name": "TempWallWhenPurcahse", "active": False, "rect": rect(0, 0, 1, 1),
            "components": [{"type": "Image", "color": [0, 0, 0, 0.55]}],
            "children": [text("Msg", "Waiting for the store...", rect(0, 0.45, 1, 0.55), 24)]}
    return {"parent": "/Canvas",
            "include": ["rewards_main_screen.json"],
            "objects": [services(), bonus_panel(), reward_message(),
                        notice("PurchaseDialog", "Thank you!", "Your coins are in your account",
                               "#00ff00"),
                        notice("PurcahseErrorDialog", "Purchase failed",
                               "No coins were taken. Please try again later", "#ff0000"),
                        notice("AdsNotReadyDialog", "No video right now",
                               "Come back a little later for free coins", "#ffeb04",
                               on_ok=[TAPS_BACK]),
                        wall],
            "templates": coin_cards()}


def write(name, doc):
    (SCENE / name).write_text(json.dumps(doc, indent=1) + "\n")


if __name__ == "__main__":
    write("rewards.json", rewards())
    write("rewards_main_screen.json", main_screen())
