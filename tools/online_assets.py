"""The online battle's scenes and templates, written by tools/make_battle_assets.py (which imports
this module and hands itself over as `g`, so the roster, the figures, the castle parts and the
interface pieces are the campaign's own).

    assets/scenes/Start Menu.json         name entry, the battle button, playing a friend by a code,
                                          connecting, back
    assets/scenes/waiting room.json       the castle is made here; waiting for an opponent
    assets/scenes/online battle.json      both castles mirrored about x = 0, flags, the HUD
    assets/animation/online_banner.json   the opening banner's controller (waits unseen, fades in)
    assets/templates/online/*.json        the castle, one unit per roster entry (the campaign's
                                          looks and stats), the skeleton, the networked effects,
                                          the unit button and the kill label

Every networked template's resource name is its template name ("online/castle", ...).
"""

import copy

import battle_controls  # the campaign's camera speeds

START_MENU = "Start Menu"
WAITING_ROOM = "waiting room"
BATTLE = "online battle"
SCENES = (START_MENU, WAITING_ROOM, BATTLE)

# Tags of the two sides (distinct, non-empty).
CLIENT_CASTLE = "Client castle"
MASTER_CASTLE = "Master castle"
CLIENT_UNIT = "Client unit"
MASTER_UNIT = "Master unit"

# Gold: a tick every second; the cap keeps a player from saving up a whole army.
GOLD_DELAY = 1.0
GOLD_AMOUNT = 25.0
MAX_GOLD = 1500.0
# The camera rig in the castle's space (its front at x = 0 facing +x), and how far it may pan from
# there: back CAMERA_BACK, forward CAMERA_AHEAD (over the middle strip, to see the front), and to
# either side CAMERA_SIDE (the view is far wider than the field's 60, so a small side pan already
# shows its edge; further on, half the view would be sky).
CAMERA_RIG = (-34, 46, 0)
CAMERA_BACK, CAMERA_AHEAD, CAMERA_SIDE = 4.0, 32.0, 10.0
# A unit counts as at a castle part within its siege reach plus this (the parts are up to 8 wide).
PART_REACH = 5.0

RED = (0.82, 0.14, 0.12)
BLUE = (0.16, 0.36, 0.86)


def side_tags():
    return {"clientCastle": CLIENT_CASTLE, "masterClientCastle": MASTER_CASTLE,
            "clientUnit": CLIENT_UNIT, "masterClientUnit": MASTER_UNIT}


# The looks of the two sides, as in the campaign: the client's side wears the campaign player's
# blue, the master's side the campaign enemy's red. One template per kind serves both sides (the
# network resource name is one per kind), so the red look is a Recolour look of the blue one,
# found by comparing the blue template with the same template built in red.
MASTER_LOOK = "master side"
CLIENT_LOOK = "client side"


def red_look(g, look):
    swap = {g.BLUE: g.RED, g.BLUE_DARK: g.RED_DARK, g.BLUE_LIGHT: (1.0, 0.45, 0.38)}
    return {k: swap.get(v, v) if isinstance(v, tuple) else v for k, v in look.items()}


def mesh_materials(o):
    """(colour, emission, picture) of every mesh of `o` and its children, in a fixed order."""
    out = [(tuple(c["material"]["color"][:3]), c["material"].get("picture"))
           for c in o.get("components", []) if c.get("kind") == "MeshRenderer"]
    for ch in o.get("children", []):
        out += mesh_materials(ch)
    return out


def recolour(blue, red):
    """The Recolour component that turns `blue` into `red` (two builds of one object)."""
    a, b = mesh_materials(blue), mesh_materials(red)
    assert len(a) == len(b), "the two looks differ in shape"
    colors, pictures = {}, {}
    for (ca, pa), (cb, pb) in zip(a, b):
        if ca != cb:
            assert colors.setdefault(ca, cb) == cb, "one colour turns into two: " + str(ca)
        if pa != pb:
            assert pictures.setdefault(pa, pb) == pb, "one picture turns into two: " + str(pa)
    assert not set(colors) & set(colors.values()), "a swapped colour is also a swap's result"
    red_side = {"name": MASTER_LOOK,
                "colors": [{"from": list(f) + [1.0], "to": list(t) + [1.0]} for f, t in sorted(colors.items())],
                "pictures": [{"from": f, "to": t} for f, t in sorted(pictures.items())]}
    return {"kind": "Recolour", "looks": [red_side, {"name": CLIENT_LOOK, "colors": [], "pictures": []}]}


def networked_effect(g, effect, lifetime):
    """A campaign effect made networked: the master client removes it after `lifetime`."""
    e = copy.deepcopy(effect)
    comps = [c for c in e["components"] if c.get("kind") != "Delete_Timer_CS"]
    e["components"] = [{"kind": "NetworkView"}] + comps + [{"kind": "MultiplayerDelete", "lifetime": lifetime}]
    return e


def online_unit(g, key, root, kind, stats, label):
    """The campaign figure of `key` with the online unit in place of the campaign soldier."""
    t = g.figure_template(key, root, kind, "player", stats)
    blue = g.LOOKS[key]
    g.LOOKS[key] = red_look(g, blue)
    try:
        red = g.figure_template(key, root, kind, "player", stats)
    finally:
        g.LOOKS[key] = blue
    lives, damage, reach, engage, siege, speed, _gold = stats
    comps = []
    for c in t["components"]:
        k = c.get("kind")
        if k == "Character":
            u = {"kind": "Unit", "health": lives, "damage": damage, "minAttackDistance": engage,
                 "castleStoppingDistance": round(siege + PART_REACH, 2), "dieEffect": "online/death_burst",
                 "healthBar": root + "/Health/Bar/Healthbar/Fill",
                 "masterClientColor": g.col(RED, 1.0), "clientColor": g.col(BLUE, 1.0),
                 "unitType": label.lower(), "selectedObject": root + "/selected object"}
            u.update(side_tags())
            if c.get("wizard"):
                u.update({"wizard": True, "spawnEffect": c["spawnEffect"], "skeletonCount": c["skeletonAmount"],
                          "skeletonDelay": c["newSkeletonsWaitTime"]})
            comps.append(u)
        elif k == "archer":
            a = dict(c)
            a["kind"] = "Archer"
            comps.append(a)
        else:
            comps.append(c)
    t["components"] = [{"kind": "NetworkView"}] + comps + [recolour(t, red)]
    t["tag"] = "Untagged"
    # The health bar is always shown, its billboard three levels above the fill.
    for ch in t["children"]:
        if ch["name"] == "Health":
            ch.pop("active", None)
            bar = ch["children"][0]
            bar["components"] = [c for c in bar["components"] if c.get("kind") != "Slider"]
            ch["children"] = [g.obj("Bar", children=[bar])]
    return t


def castle(g):
    """One castle for both players: its front at local x = 0 facing local +x. The master's stands
    at the template's place turned half round (facing -x), the other's mirrored to -x."""
    parts, records, red_parts = [], [], []
    for name, lives, shape, lx, lz, sx, sz, h in g.CASTLE_PARTS:
        red_parts.append(g.castle_part(name, lives, shape, lx, lz, sx, sz, h, "enemy", g.STONE_ENEMY, False))
        p = g.castle_part(name, lives, shape, lx, lz, sx, sz, h, "player", g.STONE_PLAYER, False)
        p["components"] = [c for c in p["components"] if c.get("kind") != "Castle"]
        p.pop("tag", None)
        parts.append(p)
        records.append({"castlePart": "Castle/" + name, "fractured": "battle/castle_debris_player", "strength": lives})
    # The camera pans with the touch panel's buttons (CamController's pan step) and, on the
    # desktop, glides with the arrow keys and WASD along its own view; the battle scene's markers
    # of its side (CastleMultiplayer.*CameraBounds) keep it over its own half. No quarter turn:
    # the online HUD has no turn button.
    glide = {"kind": "CameraBehaviors", "maxSpeed": battle_controls.GLIDE_MAX_SPEED,
             "breakSpeed": battle_controls.GLIDE_BREAK_SPEED, "ViewRelative": True,
             "BoundTop": -g.FIELD_Z, "BoundBottom": g.FIELD_Z, "BoundLeft": -g.FIELD_X, "BoundRight": g.FIELD_X}
    rig = g.obj("Camera rig", position=CAMERA_RIG, rotation=(44, 90, 0), children=[
        g.obj("Castle camera", tag="MainCamera", components=[
            {"kind": "Camera", "projection": "Perspective", "fieldOfView": 50.0, "nearClip": 1.0, "farClip": 400.0,
             "backgroundColor": [0.56, 0.74, 0.9, 1.0]},
            {"kind": "CamController", "firstMoveSpeed": battle_controls.FIRST_MOVE_SPEED},
            {"kind": "CameraBorderRestrict"}, glide])])
    troops = [{"deployableTroops": "online/unit_" + key, "troopCosts": price, "buttonImage": "unit_" + key}
              for key, _label, _l, _d, _r, _e, _s, _v, price, _g in g.ROSTER]
    cm = {"kind": "CastleMultiplayer", "troops": troops, "castleParts": records, "skeleton": "online/skeleton",
          "masterSideButtonImages": [master_side_picture(key) for key, *_rest in g.ROSTER],
          "maxGold": MAX_GOLD, "goldDelay": GOLD_DELAY, "goldAmount": GOLD_AMOUNT,
          "spawnEffect": "online/spawn_effect", "ownHalfOnly": True, "highlightSelectedButton": True,
          "buttonHighlight": [1.0, 0.85, 0.1, 1.0], "bombLoadingSpeed": g.BOMB_LOADING_SPEED,
          "bombRange": g.BOMB_RANGE, "bombExplosion": "online/bomb_explosion",
          "clientColor": g.col(BLUE, 1.0), "masterClientColor": g.col(RED, 1.0),
          "loseColor": [0.45, 0.08, 0.06, 0.92], "victoryColor": [0.1, 0.36, 0.16, 0.92],
          "toggleSelectionMode": "space", "clearSelection": "x", "spawnCircle": "online/spawn_circle",
          "masterSideCameraBounds": "Camera bounds master side", "clientSideCameraBounds": "Camera bounds client side"}
    cm.update(side_tags())
    looks = recolour(g.obj("Castle", children=parts), g.obj("Castle", children=red_parts))
    return g.obj("Castle", position=(g.CASTLE_FRONT_X, 0, 0),
                 components=[{"kind": "NetworkView"}, {"kind": "BoxSelectUnits"}, cm, looks], children=parts + [rig])


def master_side_picture(key):
    return "online_unit_" + key + "_master"


def pictures(g):
    """The master side's unit button pictures: the campaign's portraits with the figures in red."""
    return {master_side_picture(key): g.portrait(red_look(g, g.LOOKS[key]), label, price, i > 10)
            for i, (key, label, _l, _d, _r, _e, _s, _v, price, _g) in enumerate(g.ROSTER)}


def spawn_circle(g):
    return g.obj("Spawn circle", position=(0, 0.06, 0), components=[
        g.mesh("Cylinder", (2.4, 0.03, 2.4), (0.4, 0.9, 1.0), unlit=True, shadows=False, receive=False),
        g.delete_after(1.0)])


def unit_button(g):
    b = g.unit_button()
    b["components"] = [c for c in b["components"] if c.get("kind") != "buttonStats"] + [{"kind": "Button"}]
    # The whole roster fits one row on a 16:9 screen.
    b["components"][0] = g.rect((0, 0), (0, 0), (0, 0), (0, 0), (84, 84))
    return b


KILL_LIST_WIDTH = 360


def kill_label(g):
    # The kill list lays its notices out by their sizes, so a notice has the list's width of its own.
    return g.obj("Kill label", components=[g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, 0), (KILL_LIST_WIDTH, 30)),
                                           g.delete_after(4.0)],
                 children=[g.obj("Kill text", components=[g.stretch(0), g.text("ENEMY KILLED", 18, (1.0, 0.85, 0.4), "MiddleRight"),
                                                          g.outline()])])


def templates(g):
    out = {}
    for key, label, lives, damage, reach, engage, siege, speed, _price, gold in g.ROSTER:
        root = key.replace("_", " ").capitalize()
        out["unit_" + key] = online_unit(g, key, root, key, (lives, damage, reach, engage, siege, speed, gold), label)
    key, label, lives, damage, reach, engage, siege, speed, _price, gold = g.SKELETON
    out["skeleton"] = online_unit(g, "skeleton", "Skeleton", "skeleton", (lives, damage, reach, engage, siege, speed, gold), label)
    out["castle"] = castle(g)
    out["spawn_effect"] = networked_effect(g, g.deploy_effect(), 1.5)
    out["bomb_explosion"] = networked_effect(g, g.bomb_explosion(), 3.0)
    out["death_burst"] = networked_effect(g, g.death_burst("Death burst", (1.0, 0.6, 0.3)), 2.0)
    out["spawn_circle"] = spawn_circle(g)
    out["unit_button"] = unit_button(g)
    out["kill_label"] = kill_label(g)
    return out


# ---------------------------------------------------------------------------------------------
# Scenes

def canvas(children):
    return {"name": "Canvas", "components": [{"kind": "Canvas", "scaleMode": "ScaleWithScreenSize",
                                              "referenceResolution": [1280, 720], "matchWidthOrHeight": 0.5}],
            "children": children}


def backdrop_camera(g):
    return g.obj("Main Camera", tag="MainCamera", position=(0, 40, -60), rotation=(30, 0, 0), components=[
        {"kind": "Camera", "projection": "Perspective", "fieldOfView": 50.0, "nearClip": 1.0, "farClip": 400.0,
         "backgroundColor": [0.12, 0.16, 0.26, 1.0]}])


def panel(g, name, r, colour, children, active=None, raycast=True):
    return g.obj(name, active=active, components=[r, g.image(colour, raycast=raycast)], children=children)


def label(g, name, r, s, size, colour, align="MiddleCenter"):
    return g.obj(name, components=[r, g.text(s, size, colour, align), g.outline()])


def input_box(g, parent, name, r, limit, placeholder, size, placeholder_colour, colour, align="MiddleCenter"):
    """A text input field with its placeholder, under the object at path `parent`."""
    at = parent + "/" + name
    return g.obj(name, components=[r, g.image((0.95, 0.95, 0.97)),
                                   {"kind": "InputField", "characterLimit": limit, "textComponent": at + "/Text",
                                    "placeholder": at + "/Placeholder"}], children=[
        g.obj("Placeholder", components=[g.stretch(10), g.text(placeholder, size, placeholder_colour, align)]),
        g.obj("Text", components=[g.stretch(10), g.text("", size, colour, align)])])


def start_menu(g):
    MM = "Menu"
    centre = lambda y, w, h: g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, y), (w, h))
    name_screen = panel(g, "Name screen", g.stretch(0), (0.03, 0.04, 0.08, 0.94), [
        label(g, "Name title", centre(120, 700, 60), "Choose your name", 40, (1.0, 0.88, 0.5)),
        input_box(g, "Canvas/Name screen", "Name input", centre(20, 420, 56), 24, "Your name", 24, (0.5, 0.5, 0.55),
                  (0.08, 0.08, 0.1), "MiddleLeft"),
        g.button("Submit name", centre(-70, 220, 54), "OK", [g.bind(MM, "MainMenu", "SubmitName")], size=24),
        dict(label(g, "Name refusal", centre(-130, 760, 40), "", 22, (1.0, 0.55, 0.4)), active=False)])
    # Playing a friend: the private room's code, big, with a way to copy it and to give up; and
    # the panel where a friend's code is typed.
    friend_panel = panel(g, "Friend panel", g.stretch(0), (0.03, 0.04, 0.08, 0.94), [
        label(g, "Friend title", centre(190, 900, 56), "Your friend joins with this code", 38, (1.0, 0.88, 0.5)),
        g.obj("Code back", components=[centre(70, 560, 150), g.image((0.95, 0.93, 0.86))]),
        g.obj("Friend code", components=[centre(70, 540, 140), g.text("", 112, (0.08, 0.08, 0.12))]),
        g.button("Copy code button", centre(-60, 260, 56), "Copy code", [g.bind(MM, "MainMenu", "CopyCode")], size=24),
        dict(label(g, "Copied notice", centre(-112, 760, 36), "", 22, (0.6, 1.0, 0.65)), active=False),
        label(g, "Friend waiting", centre(-165, 760, 40), "Waiting for your friend...", 28, (0.8, 0.9, 1.0)),
        g.button("Cancel friend button", centre(-240, 220, 54), "Cancel", [g.bind(MM, "MainMenu", "CancelFriend")],
                 color=(0.4, 0.16, 0.14), size=24)], active=False)
    join_panel = panel(g, "Join panel", g.stretch(0), (0.03, 0.04, 0.08, 0.94), [
        label(g, "Join title", centre(130, 900, 60), "Type your friend's code", 40, (1.0, 0.88, 0.5)),
        input_box(g, "Canvas/Join panel", "Code input", centre(20, 420, 84), 12, "CODE", 56, (0.6, 0.6, 0.65),
                  (0.08, 0.08, 0.12)),
        g.button("Join code button", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (-120, -80), (220, 56)), "Join",
                 [g.bind(MM, "MainMenu", "SubmitCode")], color=(0.62, 0.16, 0.12), size=26),
        g.button("Cancel join button", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (120, -80), (220, 56)), "Cancel",
                 [g.bind(MM, "MainMenu", "CancelJoin")], size=24),
        dict(label(g, "Code refusal", centre(-150, 860, 40), "", 26, (1.0, 0.55, 0.4)), active=False)], active=False)
    main_ui = g.obj("Main UI", components=[g.stretch(0)], children=[
        g.button("Battle button", centre(-10, 320, 80), "BATTLE", [g.bind(MM, "MainMenu", "Battle")],
                 color=(0.62, 0.16, 0.12), size=36),
        g.button("Play a friend button", centre(-105, 320, 56), "Play a friend", [g.bind(MM, "MainMenu", "PlayFriend")],
                 size=26),
        g.button("Join by code button", centre(-175, 320, 56), "Join by code", [g.bind(MM, "MainMenu", "JoinByCode")],
                 size=26),
        g.button("Change name button", g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -176), (220, 42)), "Change name",
                 [g.bind(MM, "MainMenu", "ChangeName")], size=20)])
    return {"description": "The online entry screen: the player's name, the battle button, playing a friend through a "
                           "private room's code, and the way back to the level select. Written by tools/online_assets.py.",
            "objects": [backdrop_camera(g), g.obj(MM, components=[{"kind": "MainMenu",
                        "nameLabel": "Canvas/Player/Name label", "nameScreen": "Canvas/Name screen",
                        "nameInput": "Canvas/Name screen/Name input", "mainUI": "Canvas/Main UI",
                        "inbetweenScene": WAITING_ROOM, "connectingLabel": "Canvas/Connecting",
                        "friendPanel": "Canvas/Friend panel", "friendCodeLabel": "Canvas/Friend panel/Friend code",
                        "joinPanel": "Canvas/Join panel", "codeInput": "Canvas/Join panel/Code input"}]),
                        canvas([
                            label(g, "Title", g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -40), (900, 80)), "ONLINE BATTLE", 56,
                                  (1.0, 0.85, 0.35)),
                            g.obj("Player", components=[g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -130), (600, 40))], children=[
                                label(g, "Name label", g.stretch(0), "", 28, (1, 1, 1))]),
                            label(g, "Connecting", centre(-10, 600, 60), "Connecting...", 34, (0.8, 0.9, 1.0)),
                            main_ui,
                            g.button("Back button", g.rect((0, 0), (0, 0), (0, 0), (24, 24), (220, 56)), "Back",
                                     [g.bind(MM, "MainMenu", "BacktoOnoff")], size=24),
                            friend_panel,
                            join_panel,
                            name_screen])]}


def waiting_room(g):
    centre = lambda y, w, h: g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, y), (w, h))
    return {"description": "The waiting room: this device's castle is made here, and the master client takes both "
                           "devices to the battle when the second player comes. Written by tools/online_assets.py.",
            "objects": [backdrop_camera(g), g.obj("Sun", rotation=(50, -35, 0), components=[
                {"kind": "Light", "type": "Directional", "color": [1.0, 0.96, 0.88], "intensity": 1.1}]), g.obj("Lobby", components=[{"kind": "Lobby", "menuScene": START_MENU,
                                                                        "gameScene": BATTLE, "castlePrefab": "online/castle"}]),
                        canvas([panel(g, "Waiting panel", centre(0, 720, 300), (0.03, 0.04, 0.08, 0.9), [
                            label(g, "Waiting text", g.rect((0, 0.5), (1, 1), (0.5, 0.5), (0, 0), (0, 0)),
                                  "Waiting for an opponent...", 38, (1.0, 0.88, 0.5)),
                            g.button("Leave button", g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 36), (240, 60)), "Leave",
                                     [g.bind("Lobby", "Lobby", "LeaveRoom")], size=26)])])]}


def battle_hud(g):
    top = lambda x, w: g.rect((0.5, 1), (0.5, 1), (0.5, 1), (x, -14), (w, 30))
    bar = lambda name, x, colour, origin: g.obj(name, components=[top(x, 420), g.image(colour, type="Filled",
                                                                                     fillMethod="Horizontal",
                                                                                     fillOrigin=origin)])
    warn = lambda name, s: g.obj(name, components=[g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 250), (700, 50)),
                                                   g.text(s, 32, (1.0, 0.35, 0.25)), g.outline((0, 0, 0, 0.9), (2, -2))])
    game_panel = g.obj("Game panel", components=[g.stretch(0)], children=[
        g.obj("Strength back", components=[top(0, 900), g.image((0.05, 0.06, 0.1, 0.8))]),
        bar("Left strength bar", -232, BLUE, 0),
        bar("Right strength bar", 232, RED, 1),
        label(g, "Left strength text", top(-232, 420), "0", 20, (1, 1, 1)),
        label(g, "Right strength text", top(232, 420), "0", 20, (1, 1, 1)),
        # each player's name on its castle's bar: this player's on the left, the opponent's on the right
        label(g, "Left strength name", top(-232, 400), "", 18, (1, 1, 1), "MiddleLeft"),
        label(g, "Right strength name", top(232, 400), "", 18, (1, 1, 1), "MiddleRight"),
        g.obj("Gold back", components=[g.rect((0, 1), (0, 1), (0, 1), (16, -56), (260, 26)), g.image((0.05, 0.06, 0.1, 0.8))]),
        g.obj("Gold bar", components=[g.rect((0, 1), (0, 1), (0, 1), (16, -56), (260, 26)),
                                      g.image(g.GOLD, type="Filled", fillMethod="Horizontal", fillAmount=0)]),
        label(g, "Gold text", g.rect((0, 1), (0, 1), (0, 1), (16, -56), (260, 26)), "0", 18, (1, 1, 1)),
        # What the two bars are: gold to the right of its bar, the bomb's charge to the left of its.
        label(g, "Gold caption", g.rect((0, 1), (0, 1), (0, 1), (284, -56), (80, 26)), "GOLD", 18, (1.0, 0.85, 0.4),
              "MiddleLeft"),
        g.obj("Bomb back", components=[g.rect((1, 1), (1, 1), (1, 1), (-16, -56), (200, 20)), g.image((0.05, 0.06, 0.1, 0.8))]),
        g.obj("Bomb bar", components=[g.rect((1, 1), (1, 1), (1, 1), (-16, -56), (200, 20)),
                                      g.image((1, 0, 0), type="Filled", fillMethod="Horizontal", fillAmount=0)]),
        label(g, "Bomb caption", g.rect((1, 1), (1, 1), (1, 1), (-224, -53), (150, 26)), "BOMB CHARGE", 16,
              (1.0, 0.75, 0.6), "MiddleRight"),
        g.button("Bomb button", g.rect((1, 1), (1, 1), (1, 1), (-16, -84), (200, 44)), "BOMB", [], color=(0.5, 0.14, 0.1)),
        g.button("Selection button", g.rect((1, 1), (1, 1), (1, 1), (-16, -136), (200, 44)), "SELECT", [], color=(0.3, 0.3, 0.34)),
        label(g, "Selection mode label", g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 300), (700, 40)),
              "Selection mode: drag to select, right click to move", 24, (0.6, 1.0, 0.6)),
        warn("Gold warning", "Not enough gold!"),
        warn("Wrong side warning right", "Deploy on your own half (the right side)!"),
        warn("Wrong side warning left", "Deploy on your own half (the left side)!"),
        dict(warn("Deploy mode warning", "Deploy mode is off: tap the deploy switch to deploy"), active=False),
        g.obj("Kill list", components=[g.rect((1, 1), (1, 1), (1, 1), (-16, -190), (KILL_LIST_WIDTH, 300)),
                                       {"kind": "LayoutGroup", "direction": "Vertical", "alignment": "Start",
                                        "spacing": 4.0, "padding": 0.0}]),
        g.obj("Unit bar", components=[g.rect((0, 0), (1, 0), (0.5, 0), (0, 0), (0, 112)), g.image((0.05, 0.06, 0.1, 0.9))],
              children=[g.obj("Character list", components=[g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 8), (1240, 96)),
                                                            {"kind": "LayoutGroup", "direction": "Horizontal",
                                                             "alignment": "Start", "spacing": 4.0, "padding": 0.0}])]),
        g.obj("Selection box", components=[g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (10, 10)),
                                           g.image((0.3, 1.0, 0.4, 0.18), raycast=False)])])
    result = panel(g, "Battle result panel", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (620, 420)),
                   (0.1, 0.36, 0.16, 0.92), [
        label(g, "Battle result title", g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -24), (560, 70)), "VICTORY", 56, (1, 1, 1)),
        label(g, "Duration label", g.rect((0, 1), (0, 1), (0, 1), (40, -120), (260, 40)), "Duration", 26, (1, 1, 1), "MiddleLeft"),
        label(g, "Battle result duration", g.rect((1, 1), (1, 1), (1, 1), (-40, -120), (220, 40)), "00:00", 26, (1, 1, 1), "MiddleRight"),
        label(g, "Killed enemies label", g.rect((0, 1), (0, 1), (0, 1), (40, -170), (300, 40)), "Enemies killed", 26, (1, 1, 1), "MiddleLeft"),
        label(g, "Battle result killed enemies", g.rect((1, 1), (1, 1), (1, 1), (-40, -170), (220, 40)), "0", 26, (1, 1, 1), "MiddleRight"),
        label(g, "Killed allies label", g.rect((0, 1), (0, 1), (0, 1), (40, -220), (300, 40)), "Units lost", 26, (1, 1, 1), "MiddleLeft"),
        label(g, "Battle result killed allies", g.rect((1, 1), (1, 1), (1, 1), (-40, -220), (220, 40)), "0", 26, (1, 1, 1), "MiddleRight"),
        # Why a battle ended without a castle's fall (the opponent left, the connection was lost).
        label(g, "Battle result reason", g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -278), (560, 44)), "", 26, (1.0, 0.85, 0.35)),
        g.button("Back to menu", g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 30), (280, 60)), "Back to menu",
                 [g.bind("Game initializer", "InitializeGame", "LoadMenu")], size=26)])
    # The banner sits below the top right corner's buttons (they end 180 points down).
    start_ui = panel(g, "Start UI", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 60), (1000, 170)), (0.03, 0.04, 0.08, 0.85), [
        label(g, "Own name", g.rect((0, 0.5), (0, 0.5), (0, 0.5), (30, 20), (420, 60)), "", 40, OWN_TEXT),
        label(g, "Versus", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 20), (100, 60)), "VS", 40, (1.0, 0.85, 0.35)),
        label(g, "Enemy name", g.rect((1, 0.5), (1, 0.5), (1, 0.5), (-30, 20), (420, 60)), "", 40, ENEMY_TEXT),
        label(g, "Own name small", g.rect((0, 0), (0, 0), (0, 0), (30, 10), (420, 30)), "", 20, OWN_TEXT),
        label(g, "Enemy name small", g.rect((1, 0), (1, 0), (1, 0), (-30, 10), (420, 30)), "", 20, ENEMY_TEXT),
        label(g, "Fight", g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 10), (300, 30)), "Destroy the enemy castle!", 20, (1, 1, 1))],
        raycast=False)  # deploying goes on through the banner
    # Unseen until the names are in: the "start" trigger fades it in (see banner_controller).
    start_ui["components"] += [{"kind": "Animator", "controller": BANNER_CONTROLLER},
                               {"kind": "CanvasGroup", "alpha": 0.0, "blocksRaycasts": False},
                               {"kind": "AnimatorGroupAlpha", "hiddenStates": [BANNER_WAITING],
                                "fadeInStates": [BANNER_OPENING]}]
    reconnect = label(g, "Reconnecting notice", g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, -40), (800, 60)),
                      "Connection lost - reconnecting...", 34, (1.0, 0.85, 0.35))
    return canvas([game_panel, result, start_ui, reconnect, online_menu(g), touch_panel(g)])


# The opening banner's controller: it waits unseen until "start", fades in, then stays.
BANNER_CONTROLLER = "online_banner"
BANNER_WAITING, BANNER_OPENING, BANNER_SHOWN = "Waiting", "Opening", "Shown"


def banner_controller():
    return {"description": "The online battle's opening banner: unseen until the trigger \"start\" (sent once both "
                           "names are in), then faded in over half a second (AnimatorGroupAlpha follows the states).",
            "parameters": [{"name": "start", "type": "trigger"}],
            "layers": [{"name": "Base", "defaultState": BANNER_WAITING,
                        "states": [{"name": BANNER_WAITING, "length": 1.0, "loop": True},
                                   {"name": BANNER_OPENING, "length": 0.5, "loop": False},
                                   {"name": BANNER_SHOWN, "length": 1.0, "loop": True}],
                        "transitions": [{"from": BANNER_WAITING, "to": BANNER_OPENING,
                                         "when": [{"parameter": "start"}]},
                                        {"from": BANNER_OPENING, "to": BANNER_SHOWN, "exitTime": 1}]}]}


ONLINE_MENU = "Online menu"


def online_menu(g):
    """The in-battle menu (Escape on the desktop, the menu button on the touch layout): the
    settings, surrender and back to the battle. The battle runs on behind it."""
    centre = lambda y, w, h: g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, y), (w, h))
    ctl = "Canvas/" + ONLINE_MENU
    box = panel(g, "Menu box", centre(0, 420, 330), (0.08, 0.1, 0.16, 0.96), [
        label(g, "Menu title", g.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -14), (380, 50)), "Menu", 32, (1.0, 0.88, 0.5)),
        g.button("Settings", centre(50, 300, 56), "Settings",
                 [g.bind("Settings", "SettingsMenuButtons", "open"), g.bind(ctl, "OnlineMenu", "Resume")], size=24),
        g.button("Surrender", centre(-20, 300, 56), "Surrender", [g.bind(ctl, "OnlineMenu", "Surrender")],
                 color=(0.45, 0.12, 0.1), size=24),
        g.button("Resume", centre(-90, 300, 56), "Resume", [g.bind(ctl, "OnlineMenu", "Resume")],
                 color=(0.2, 0.5, 0.25), size=24)])
    shade = panel(g, "Menu panel", g.stretch(0), (0.01, 0.02, 0.05, 0.55), [box], active=False)
    return g.obj(ONLINE_MENU, components=[g.stretch(0), {"kind": "OnlineMenu", "menu": ctl + "/Menu panel"}],
                 children=[shade])


# The banner's names: not in a side's colour, since either side may be this player's.
OWN_TEXT = (1.0, 0.9, 0.55)
ENEMY_TEXT = (0.92, 0.92, 0.95)


def flags(g):
    out = []
    for i, (x, z) in enumerate(((-20, 24), (-20, -24), (20, 24), (20, -24), (-6, 28), (6, 28))):
        out.append(g.obj("Flag pole " + str(i), position=(x, 0, z), components=[
            g.mesh("Cylinder", (0.15, 7.0, 0.15), g.DARK_WOOD, offset=(0, 3.5, 0))]))
        out.append(g.obj("Flag " + str(i), tag="Flag", position=(x + 0.9 * (1 if x > 0 else -1), 6.0, z), components=[
            g.mesh("Box", (1.6, 1.0, 0.05), (1, 1, 1), emission=0.05)]))
    return out


RENAMED_OPERATIONS = {"moveCameraButtonDown": "MoveCameraButtonDown", "moveCameraButtonUp": "MoveCameraButtonUp",
                      "toggleDeployMode": "ToggleDeployMode", "switchSelectionMode": "SwitchSelectionMode"}


def rename_bindings(v):
    if isinstance(v, dict):
        if v.get("target") == "Canvas/Mobile" and v.get("component") == "Mobile":
            v["target"] = "Canvas/Mobile multiplayer"
            v["component"] = "MobileMultiplayer"
            v["operation"] = RENAMED_OPERATIONS.get(v["operation"], v["operation"])
        for x in v.values():
            rename_bindings(x)
    elif isinstance(v, list):
        for x in v:
            rename_bindings(x)


def touch_panel(g):
    """The campaign's touch panel made the online one: "Mobile multiplayer" with its own switches,
    a deploy-mode text and a surrender button; only in the touch layout."""
    import battle_controls
    panel = copy.deepcopy(battle_controls.mobile_panel(g))
    rename_bindings(panel)
    panel["name"] = "Mobile multiplayer"
    group = panel["children"][0]
    group["children"].append(label(g, "Deploy text", g.rect((1, 0), (1, 0), (1, 0), (-14, 346), (260, 30)),
                                   "DEPLOY MODE ENABLED", 16, (1.0, 0.85, 0.4), "MiddleRight"))
    group["children"].append(g.button("Surrender button", g.rect((0, 1), (0, 1), (0, 1), (16, -96), (180, 44)), "Surrender",
                                      [g.bind("Canvas/Mobile multiplayer", "MobileMultiplayer", "surrender")], color=(0.4, 0.1, 0.1)))
    # No Escape on a phone: the menu (settings, surrender, back to the battle) has a button.
    group["children"].append(g.button("Menu button", g.rect((0, 1), (0, 1), (0, 1), (206, -96), (180, 44)), "Menu",
                                      [g.bind("Canvas/" + ONLINE_MENU, "OnlineMenu", "Open")]))
    for c in panel["components"]:
        if c.get("kind") == "Mobile":
            c["kind"] = "MobileMultiplayer"
            c["deployText"] = "Canvas/Mobile multiplayer/Buttons/Deploy text"
    return panel


def camera_bounds(g, name, sign):
    """The markers X1, X2, Z1, Z2 of one side's camera (sign -1: the client's castle at -x)."""
    x0 = sign * (g.CASTLE_FRONT_X - CAMERA_RIG[0])  # the rig's world x
    xs = sorted((x0 + sign * CAMERA_BACK, x0 - sign * CAMERA_AHEAD))  # the middle lies toward -sign
    y = CAMERA_RIG[1]
    return g.obj(name, children=[g.obj("X1", position=(xs[0], y, 0)), g.obj("X2", position=(xs[1], y, 0)),
                                 g.obj("Z1", position=(x0, y, -CAMERA_SIDE)), g.obj("Z2", position=(x0, y, CAMERA_SIDE))])


def battle_scene(g):
    w, d = g.FIELD_X, g.FIELD_Z
    # Both castles come from the waiting room and stand when this scene loads, so no prebuilt tile
    # can know the ground: the mesh is built at the load (a few milliseconds).
    nav = {"kind": "NavMeshSurface", "agentRadius": g.NAV_AGENT_RADIUS, "agentHeight": 2.0, "maxClimb": 0.4,
           "cellSize": 0.3, "cellHeight": 0.2, "prebuilt": False}
    ground = g.obj("Battle ground", tag="Battle ground", components=[
        {"kind": "GroundCollider", "size": [w, d]}, nav, g.mesh("Plane", (w, 1, d), (0.72, 0.95, 0.55), picture="grass")])
    middle = g.obj("Middle line", position=(0, 0.02, 0), components=[
        g.mesh("Box", (4.0, 0.02, d), (0.55, 0.5, 0.35), unlit=True, shadows=False)])
    hud = {"kind": "GameUI",
           "leftCastleStrengthText": "Canvas/Game panel/Left strength text",
           "rightCastleStrengthText": "Canvas/Game panel/Right strength text",
           "leftCastleStrengthBar": "Canvas/Game panel/Left strength bar",
           "rightCastleStrengthBar": "Canvas/Game panel/Right strength bar",
           "battleResultPanel": "Canvas/Battle result panel",
           "battleResultTitle": "Canvas/Battle result panel/Battle result title",
           "battleResultDuration": "Canvas/Battle result panel/Battle result duration",
           "battleResultKilledEnemies": "Canvas/Battle result panel/Battle result killed enemies",
           "battleResultKilledAllies": "Canvas/Battle result panel/Battle result killed allies",
           "gamePanel": "Canvas/Game panel",
           "selectionModeLabel": "Canvas/Game panel/Selection mode label",
           "goldWarning": "Canvas/Game panel/Gold warning",
           "wrongSideWarnings": ["Canvas/Game panel/Wrong side warning right", "Canvas/Game panel/Wrong side warning left"],
           "characterList": "Canvas/Game panel/Unit bar/Character list",
           "killList": "Canvas/Game panel/Kill list", "killLabel": "online/kill_label",
           "button": "online/unit_button",
           "goldBar": "Canvas/Game panel/Gold bar", "goldText": "Canvas/Game panel/Gold text",
           "selectionBox": "Canvas/Game panel/Selection box", "selectionCanvas": "Canvas",
           "selectionButton": "Canvas/Game panel/Selection button",
           "boxSelectTarget": "Move target",
           "bombLoadingBar": "Canvas/Game panel/Bomb bar", "bombButton": "Canvas/Game panel/Bomb button",
           "bombRange": "Bomb range", "reconnectingNotice": "Canvas/Reconnecting notice"}
    objects = [
        g.obj("Sun", rotation=(50, -35, 0), components=[
            {"kind": "Light", "type": "Directional", "color": [1.0, 0.96, 0.88], "intensity": 1.15, "shadows": "Soft",
             "shadowStrength": 0.7}]),
        ground, middle] + flags(g) + [
        g.obj("Move target", position=(0, 0.05, 0), components=[
            g.mesh("Cylinder", (1.6, 0.05, 1.6), (1.0, 0.9, 0.2), unlit=True, shadows=False, receive=False)]),
        g.obj("Bomb range", position=(0, 75, 0), rotation=(90, 0, 0), components=[
            {"kind": "Light", "type": "Spot", "color": [1.0, 0.3, 0.2], "intensity": 6.0, "range": 120.0,
             "spotAngle": g.BOMB_RANGE}]),
        g.obj("Game initializer", components=[
            {"kind": "NetworkView", "viewId": 1},
            {"kind": "InitializeGame", "menuScene": START_MENU, "startUI": "Canvas/Start UI",
             "localPlayerName": ["Canvas/Start UI/Own name", "Canvas/Start UI/Own name small",
                                 "Canvas/Game panel/Left strength name"],
             "enemyPlayerName": ["Canvas/Start UI/Enemy name", "Canvas/Start UI/Enemy name small",
                                 "Canvas/Game panel/Right strength name"]}]),
        camera_bounds(g, "Camera bounds master side", 1), camera_bounds(g, "Camera bounds client side", -1),
        g.obj("Game UI", components=[hud]),
        g.obj("Battle hold", components=[
            {"kind": "BattleHold", "reasonLabel": "Canvas/Battle result panel/Battle result reason"}]),
        battle_hud(g),
        # The battle's settings menu; online it pauses nothing and opens from the online menu.
        __import__("settings_menu").settings_canvas(None, multiplayer=True, open_button=False)]
    return {"description": "The online battle: both castles mirrored about x = 0 (the master's on the right), each "
                           "player's half of the battle ground, the flags and the HUD. Written by tools/online_assets.py.",
            "objects": objects}


def write_all(g):
    """Writes the online scenes and templates through `g.write`; returns the number changed."""
    changed = 0
    tpl = templates(g)
    import os
    online_dir = os.path.join(g.ASSETS, "templates", "online")
    if os.path.isdir(online_dir):
        for f in sorted(os.listdir(online_dir)):
            if f.endswith(".json") and f[:-5] not in tpl:
                if g.CHECK:
                    g.DRIFT.append("templates/online/" + f + " (no longer made)")
                else:
                    os.remove(os.path.join(online_dir, f))
                changed += 1
    for k, t in tpl.items():
        changed += g.write("templates/online/" + k + ".json", t)
    changed += g.write("animation/" + BANNER_CONTROLLER + ".json", banner_controller())
    changed += g.write("scenes/" + START_MENU + ".json", start_menu(g))
    changed += g.write("scenes/" + WAITING_ROOM + ".json", waiting_room(g))
    changed += g.write("scenes/" + BATTLE + ".json", battle_scene(g))
    return changed
