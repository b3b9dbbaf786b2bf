#!/usr/bin/env python3
# Writes the baits' scene content: assets/scene/baits.json (the marker templates,
# the grid with its item templates, the drop button, the bait panel with its
# chargers) and baits_button.json (the main screen's Baits button).
#   tools/make_bait_scene.py   (from the repository root)
import json
INK="#e8ecff"
def rect(a,o=(0,0,0,0)): return {"anchor":list(a),"offset":list(o)}
def text(name,a,value,size=22,color=INK,bold=False,align="MiddleCenter",active=True):
    return {"name":name,"active":active,"rect":rect(a),"components":[{"type":"Text","text":value,"size":size,"color":color,"bold":bold,"align":align}]}
# back: Escape clicks it (the button that closes its panel).
def button(name,a,label,color,clicks,extra=None,size=22,active=True,back=False):
    comps=[{"type":"Image","color":color}]
    if extra: comps+=extra
    b={"type":"Button","interactable":True,"onClick":clicks}
    if back: b["back"]=True
    comps.append(b)
    return {"name":name,"active":active,"rect":rect(a),"components":comps,"children":[text("Label",(0,0,1,1),label,size=size,bold=True)]}
def click(target,component,operation,argument=None):
    b={"target":target,"component":component,"operation":operation}
    if argument is not None: b["argument"]=argument
    return b

animator={"type":"Animator","default":"Idle",
  "states":[{"name":"Idle","length":1.0,"loop":True},{"name":"Red","length":1.0,"loop":True},
            {"name":"PickedUp","length":0.5},{"name":"Inactive","length":1.0,"loop":True},
            {"name":"Approaching","length":1.0,"loop":True}],
  "transitions":[{"trigger":"RedBait","to":"Red"},{"trigger":"SetPickup","to":"PickedUp"},
                 {"trigger":"SetInActive","to":"Inactive"},{"trigger":"SetTrapApproaching","to":"Approaching"}]}
def marker(name,sprite):
    return {"name":name,"tag":"Bait","scale":[0.5,0.5,0.5],
      "components":[{"type":"Image","sprite":sprite,"raycast":False},{"type":"SetGeolocation"},
                    {"type":"BoxCollider","size":[1,1,0.2]},animator],
      "children":[
        {"name":"Range","position":[0,-0.8,0],"components":[{"type":"Text","text":"100%","size":17,"color":"#9ef0c8","bold":True}]},
        {"name":"BaitBatteryCharge","position":[-0.8,0.1,0],"scale":[0.55,0.55,0.55],
         "components":[{"type":"Image","sprite":"Markers/battery_250","raycast":False},
                       {"type":"BaitBatteryCheck","Colors":["Markers/battery_250","Markers/battery_500","Markers/battery_750"],
                        "refs":{"txtRange":"../Range","Bat":".","MePlayer":"/MePlayer"}}]}]}
def grid_item(name,icon,selective):
    return {"name":name,"rect":rect((0,0,1,0),(8,6,-8,90)),
      "components":[{"type":"Image","color":"#1b2d5e"},
        {"type":"BaitSelectedFromGrid","Selective":selective,
         "refs":{"buttonDropBait":"/Canvas/BaitPanel/btnDropBait","parentTransform":"..",
                 "SelectionBait":"./SelectionBait","BaitGrid":"/Canvas/BaitPanel/BaitsGrid"}},
        {"type":"Button","interactable":True,"onClick":[click("","BaitSelectedFromGrid","HighlightBoosterSelection")]}],
      "children":[
        {"name":"SelectionBait","active":False,"rect":rect((0,0,1,1)),"components":[{"type":"Image","color":[0.23,0.43,0.94,0.55],"raycast":False}]},
        {"name":"Icon","rect":rect((0.02,0.08,0.17,0.92)),"components":[{"type":"Image","sprite":icon,"raycast":False}]},
        text("Range",(0.2,0.06,0.96,0.54),"",size=24,bold=True,align="MiddleLeft"),
        text("Duration",(0.2,0.54,0.96,0.94),"",size=18,align="MiddleLeft")]}

charger_item={"name":"ChargerItem","tag":"Charger","rect":rect((0,0,1,0),(8,4,-8,68)),
  "components":[{"type":"Image","color":"#1b2d5e"}],
  "children":[text("txtCharger",(0.04,0,0.5,1),"",size=22,bold=True,align="MiddleLeft"),
    button("ButtonCharger",(0.55,0.15,0.96,0.85),"Charge","#2f7d4f",[click("","ChargerB","ChargeBait")],
           extra=[{"type":"ChargerB","refs":{"WhichBaitWasSelected":"/Canvas/WhichBaitWasSelected","MePlayer":"/MePlayer"}}])]}

grid_refs={"BaitGridContent":"./BaitGridContent","BaitOnGrid":"BaitOnGrid","BaitSelective":"BaitSelectiveOnGrid",
           "VerticalView":".","btnDropBait":"/Canvas/BaitPanel/btnDropBait","MusicSystem":"/MusicSystem"}
bait_panel={"name":"BaitPanel","active":False,"rect":rect((0.04,0.1,0.96,0.86)),
  "components":[{"type":"Image","color":"#13224a"}],
  "children":[text("Title",(0.05,0.015,0.82,0.09),"Your baits",size=32,bold=True),
    button("btnClose",(0.86,0.018,0.96,0.082),"X","#5c2a3a",[click("/Canvas/BaitPanel","GameObject","SetActive","false")],back=True),
    text("Hint",(0.05,0.095,0.95,0.14),"Pick a bait, then drop it where you stand",size=18,color="#9fb0e0"),
    {"name":"BaitsGrid","rect":rect((0.04,0.15,0.96,0.85)),
     "components":[{"type":"Image","color":"#0b1630"},{"type":"ScrollRect","content":"BaitGridContent"},
                   {"type":"BaitGrid","ItemHeight":96,"refs":grid_refs}],
     "children":[{"name":"BaitGridContent","rect":rect((0,0,1,1))}]},
    button("btnDropBait",(0.12,0.875,0.88,0.965),"Drop bait","#2f7d4f",
           [click("/Canvas/BaitPanel/btnDropBait","DropBait","DropTheBait")],
           extra=[{"type":"DropBait","refs":{"BaitOnMap":"BaitOnMap","BaitPanel":"/Canvas/BaitPanel","Map":"/map",
                   "SkelvoraBustedDBox":"/Canvas/SkelvoraBustedDBox","MePlayer":"/MePlayer"}}])]}

pct_refs={"WhichBaitWasSelected":"/Canvas/WhichBaitWasSelected","MePlayer":"/MePlayer","SetChargerPanel":"/Canvas/SetChargerPanel",
          "ChargerContainerList":"/Canvas/SetChargerPanel/ChargerContainerList","ChargerItem":"ChargerItem"}
bait_pct={"name":"BaitPCT","active":False,"rect":rect((0.1,0.3,0.9,0.64)),
  "components":[{"type":"Image","color":"#13224a"},{"type":"BaitPCT","refs":pct_refs}],
  "children":[text("Title",(0.05,0.03,0.82,0.2),"Your bait",size=28,bold=True),
    button("btnClose",(0.85,0.04,0.96,0.19),"X","#5c2a3a",[click("/Canvas/BaitPCT","GameObject","SetActive","false")],back=True),
    button("btnPickup",(0.08,0.26,0.92,0.44),"Pick up","#3b5bdb",[click("/Canvas/BaitPCT","BaitPCT","Pickup")]),
    button("btnOnOff",(0.08,0.5,0.92,0.68),"On / off","#3b5bdb",[click("/Canvas/BaitPCT","BaitPCT","TurnOnOff")]),
    button("btnCharge",(0.08,0.74,0.92,0.92),"Charge","#2f7d4f",[click("/Canvas/BaitPCT","BaitPCT","Charge")])]}
charger_panel={"name":"SetChargerPanel","tag":"SetChargerPanel","active":False,"rect":rect((0.08,0.22,0.92,0.74)),
  "components":[{"type":"Image","color":"#13224a"}],
  "children":[text("Title",(0.05,0.02,0.95,0.12),"Chargers",size=28,bold=True),
    {"name":"ChargerContainerList","rect":rect((0.04,0.14,0.96,0.8)),"components":[{"type":"Image","color":"#0b1630"}]},
    button("btnCancel",(0.2,0.84,0.8,0.96),"Close","#5c2a3a",[click("/Canvas/SetChargerPanel/btnCancel","CancelSetBait","RemoveChargerChildren")],
           extra=[{"type":"CancelSetBait"}],back=True)]}
which={"name":"WhichBaitWasSelected","components":[{"type":"WhichBaitWasSelected",
   "refs":{"camera":"/MainCamera","BaitPCT":"/Canvas/BaitPCT","SkelvoraClickGO":"/Canvas/SkelvoraClickGO"}}]}

doc={"parent":"/Canvas",
     "templates":[marker("BaitOnMap","Markers/bait"),marker("BaitPref","Markers/bait"),
                  marker("SelectiveBaitPref","Markers/bait_selective"),
                  grid_item("BaitOnGrid","Markers/bait",False),grid_item("BaitSelectiveOnGrid","Markers/bait_selective",True),
                  charger_item],
     "objects":[which,bait_panel,bait_pct,charger_panel],
     "include":["baits_button.json"]}
open("assets/scene/baits.json","w").write(json.dumps(doc,indent=1)+"\n")
# Between the Store and Boosters buttons (boosters.json), in their look.
baits_button=button("btnBaits",(0.5,1,0.5,1),"Baits",None,[click("/Canvas/BaitPanel","GameObject","SetActive","true")])
baits_button["rect"]["offset"]=[-70,-92,70,-24]
baits_button["components"][0]={"type":"Image","sprite":"UI/button"}
btn={"parent":"/Canvas/MainScreen","objects":[baits_button]}
open("assets/scene/baits_button.json","w").write(json.dumps(btn,indent=1)+"\n")
