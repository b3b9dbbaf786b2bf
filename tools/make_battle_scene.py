#!/usr/bin/env python3
# Writes the battle's and the bottles' scene content:
#   assets/scene/battle.json  the battle overlay (life bar, watching notice, fire
#                             buttons, the aiming mark), the parent of flying
#                             bullets, the AR camera rig's template ARHolder, the
#                             light, the bullet and the hit effect, the waiting
#                             notice's text and the promotion notice;
#   (the overlay in battle_overlay.json, under /Canvas);
#   assets/scene/bottles.json the bottle panel with its grid, item templates and
#                             the bottle-ghost panel, and the main screen's button.
#   tools/make_battle_scene.py   (from the repository root)
import json
INK="#e8ecff"
def rect(a,o=(0,0,0,0)): return {"anchor":list(a),"offset":list(o)}
def text(name,a,value,size=22,color=INK,bold=False,align="MiddleCenter",active=True,o=(0,0,0,0)):
    return {"name":name,"active":active,"rect":rect(a,o),"components":[{"type":"Text","text":value,"size":size,"color":color,"bold":bold,"align":align}]}
def click(target,component,operation,argument=None):
    b={"target":target,"component":component,"operation":operation}
    if argument is not None: b["argument"]=argument
    return b
def button(name,a,label,color,clicks,extra=None,size=22,active=True,back=False,o=(0,0,0,0),sprite=None):
    comps=[{"type":"Image","sprite":sprite} if sprite else {"type":"Image","color":color}]
    if extra: comps+=extra
    b={"type":"Button","interactable":True,"onClick":clicks}
    if back: b["back"]=True
    comps.append(b)
    return {"name":name,"active":active,"rect":rect(a,o),"components":comps,"children":[text("Label",(0,0,1,1),label,size=size,bold=True)]}

# --- battle.json ---
def fire(name,a,o):
    return button(name,a,"FIRE","#b3261e",[click("","Attack","FireBullet")],size=26,active=False,o=o,
                  extra=[{"type":"Attack","refs":{"Bullet":"LaserBulletTemplate","LaserBase":"/LaserBeam"}}])
battle_scene={"name":"BattleScene","active":False,"rect":rect((0,0,1,1)),
  "children":[
    # Where the phone's camera picture goes (the window draws a backdrop here).
    {"name":"Backdrop","rect":rect((0,0,1,1)),"components":[{"type":"RawImage","raycast":False},{"type":"CameraBackdrop","source":"auto"}]},
    # The aiming mark where the gun's target points (a little below the middle).
    {"name":"Crosshair","rect":rect((0.5,0.5,0.5,0.5),(-22,14,22,58)),
     "children":[{"name":"Across","rect":rect((0,0.5,1,0.5),(0,-1.5,0,1.5)),
                  "components":[{"type":"Image","color":[1,0.92,0.02,0.85],"raycast":False}]},
                 {"name":"Down","rect":rect((0.5,0,0.5,1),(-1.5,0,1.5,0)),
                  "components":[{"type":"Image","color":[1,0.92,0.02,0.85],"raycast":False}]}]},
    # The battle's top strip, over the map's status lines.
    {"name":"TopStrip","rect":rect((0,0,1,0),(0,0,0,150)),
     "components":[{"type":"Image","color":[0.043,0.086,0.19,0.92],"raycast":False}]},
    {"name":"LifeBar","active":False,"rect":rect((0.1,0,0.9,0),(0,96,0,128)),
     "components":[{"type":"Image","color":[0.05,0.05,0.1,0.7],"raycast":False}],
     "children":[{"name":"RedBar","rect":rect((0,0,1,1)),
                  "components":[{"type":"Image","color":"#e53935","raycast":False},{"type":"ScaledBar"}]},
                 text("Label",(0,0,1,1),"Skelvora energy",size=16,bold=True)]},
    text("txtViewMode",(0.1,0,0.9,0),"You are watching this battle",size=22,color="#ffeb04",bold=True,active=False,o=(0,44,0,86)),
    fire("AttackLeft",(0,1,0,1),(16,-132,156,-24)),
    fire("AttackRight",(1,1,1,1),(-156,-132,-16,-24))]}
promotion={"name":"PromotionMessage","active":False,"rect":rect((0.08,0.3,0.92,0.66)),
  "components":[{"type":"Image","sprite":"UI/dialog"}],
  "children":[text("Title",(0,0.04,1,0.26),"Promoted!",size=34,color="#ffeb04",bold=True),
    {"name":"RankPicture","rect":rect((0.38,0.28,0.62,0.58)),"components":[{"type":"Image","sprite":"Ranks/Level2","raycast":False}]},
    text("Msg",(0.05,0.58,0.95,0.74),"You reached a new rank. Collect your reward!",size=20),
    button("PromotionButton",(0.25,0.77,0.75,0.94),"Collect","#2f7d4f",[click("","NextLevelUpgrade","UpdateScore")],
           extra=[{"type":"NextLevelUpgrade","refs":{"MePlayer":"/MePlayer","PromotionMessage":"/Canvas/PromotionMessage"}}])]}
# The rig: the camera stands 6 units before the first hunter's ghost, at (500,
# -8, 54), its gun target low enough that a shot straight ahead meets the
# ghost's collider; a second hunter turns round to the ghost at (500, -4.3, 65).
ar_holder={"name":"ARHolder","position":[500,-7.6,60],
  "children":[{"name":"ARCamera","active":False,
    "components":[{"type":"Camera","orthographic":False,"fov":60,"near":0.1,"far":300},{"type":"Gyro"}],
    "children":[{"name":"Target","tag":"GunTarget","position":[0,-0.35,-1.2]}]}]}
ar_light={"name":"ARLight","position":[0,3,0],"rotation":[50,-30,0]}
bullet={"name":"LaserBulletTemplate","tag":"LaserBullet",
  "components":[{"type":"PrimitiveRenderer","shape":"Sphere","color":"#7df9ff","size":0.12},
                {"type":"LaserBullet","speed":40,"Lifetime":2,"refs":{"MePlayer":"/MePlayer","HitEffect":"Blood"}}]}
blood={"name":"Blood","tag":"Blood",
  "components":[{"type":"ParticleEffect","duration":0.6,"color":"#ff3b30","count":28,"speed":2.5,"size":0.09}]}
battle={"objects":[{"name":"LaserBeam","position":[0,0,0]}],
  "templates":[ar_holder,ar_light,bullet,blood],
  "include":["battle_overlay.json"]}
open("assets/scene/battle.json","w").write(json.dumps(battle,indent=1)+"\n")
open("assets/scene/battle_overlay.json","w").write(json.dumps(
  {"parent":"/Canvas","objects":[battle_scene,promotion]},indent=1)+"\n")

# --- bottles.json ---
def bottle_item(name,color,has_ghost):
    return {"name":name,"rect":rect((0,0,1,0),(8,4,-8,84)),
      "components":[{"type":"Image","color":color},
        {"type":"BottleSelectedFromGrid","refs":{"SelectionBottle":"./SelectionBottle",
          "BottleGhostPanel":"/Canvas/BottlePanel/BottleGhostPanel","BottleGrid":"/Canvas/BottlePanel/BottlesGrid"}},
        {"type":"Button","interactable":True,"onClick":[click("","BottleSelectedFromGrid","HighlightBoosterSelection")]}],
      "children":[
        {"name":"SelectionBottle","tag":"SelectionBottle","active":False,"rect":rect((0,0,1,1)),
         "components":[{"type":"Image","color":[0.23,0.43,0.94,0.55],"raycast":False}]},
        {"name":"Icon","rect":rect((0.02,0.1,0.14,0.9)),"components":[{"type":"Image","color":"#9ad1ff" if not has_ghost else "#7cff9a","raycast":False}]},
        text("Label",(0.18,0.1,0.96,0.9),"",size=22,bold=True,align="MiddleLeft")]}
ghost_panel={"name":"BottleGhostPanel","active":False,"rect":rect((0.04,0.5,0.96,0.86)),
  "components":[{"type":"Image","color":"#13224a"},
    {"type":"BottleHasGhosts","refs":{"txtCharName":"./txtCharName","txtCharDesc":"./txtCharDesc",
      "CharacterImage":"./CharacterImage","TrackPanel":"/Canvas/MomoTrackPanel"}}],
  "children":[{"name":"CharacterImage","rect":rect((0.03,0.08,0.33,0.92)),"components":[{"type":"Image","raycast":False}]},
    text("txtCharName",(0.37,0.06,0.96,0.3),"",size=26,bold=True,align="MiddleLeft"),
    text("txtCharDesc",(0.37,0.32,0.96,0.94),"",size=18,align="UpperLeft"),
    button("btnClose",(0.88,0.02,0.98,0.2),"X","#5c2a3a",[click("/Canvas/BottlePanel/BottleGhostPanel","GameObject","SetActive","false")],size=18)]}
bottle_panel={"name":"BottlePanel","active":False,"rect":rect((0.04,0.1,0.96,0.86)),
  "components":[{"type":"Image","sprite":"UI/dialog"}],
  "children":[text("Title",(0,0,1,0.1),"Bottles",size=30,bold=True),
    button("btnClose",(0.86,0.018,0.96,0.082),"X","#5c2a3a",[click("/Canvas/BottlePanel","GameObject","SetActive","false")],back=True),
    {"name":"BottlesGrid","rect":rect((0.04,0.12,0.96,0.5)),
     "components":[{"type":"Image","color":"#0b1630"},{"type":"ScrollRect","content":"BottleGridContent"},
       {"type":"BottleGrid","ItemHeight":88,"refs":{"BottleGridContent":"./BottleGridContent","BottleOnGrid":"BottleOnGrid",
         "BottleHasGhostOnGrid":"BottleHasGhostOnGrid","VerticalView":".","BottleGhostPanel":"/Canvas/BottlePanel/BottleGhostPanel",
         "MusicSystem":"/MusicSystem"}}],
     "children":[{"name":"BottleGridContent","rect":rect((0,0,1,1))}]},
    ghost_panel]}
bottles={"parent":"/Canvas","objects":[bottle_panel],
  "templates":[bottle_item("BottleOnGrid","#1b2d5e",False),bottle_item("BottleHasGhostOnGrid","#1d4a3a",True)],
  "include":["bottles_button.json"]}
open("assets/scene/bottles.json","w").write(json.dumps(bottles,indent=1)+"\n")
# In the right column, under the squad's chat, share and mates buttons and the
# sharing notice (squad_chat.json), which take 200-370 when the player has mates.
bb=button("btnBottles",(1,0,1,0),"Bottles",None,[click("/Canvas/BottlePanel","GameObject","SetActive","true")],sprite="UI/button",o=(-170,378,-12,424))
open("assets/scene/bottles_button.json","w").write(json.dumps({"parent":"/Canvas/MainScreen","objects":[bb]},indent=1)+"\n")
