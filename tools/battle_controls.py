"""The battle camera, the touch layout and the interface's fit to every screen, for scene1.

Used by make_battle_assets.py (install() wraps its scene and pictures); run that script, not this
module. What it adds to the battle scene:

  - the main camera: level, with its view tilted down, framed so that a soldier stands over 30
    pixels tall on a 1280 x 720 screen; it pans over the rest of the field inside the border
    markers X1, X2, Z1, Z2 (and two height markers for the touch panel's up and down buttons).
    On the desktop the arrow keys, WASD and a controller's stick glide it (CameraBehaviors); in
    the touch layout the on-screen joystick moves it (FourWayController, SensitiveJoystick). One
    camera object carries both movers, each marked for its layout;
  - the quarter-turn button (camrotate) in the top bar;
  - the touch layout's objects, marked "layout": "touch": the panel "Mobile" with its deploy
    switch, move-mode switch and pan buttons, the joystick, and the drag-deployment hint tagged
    "Mobile units button" (the commander's mobileDragInput is on; without the panel it switches
    itself off);
  - a canvas that keeps its whole reference size on every screen (Expand), so nothing is cut
    from 4:3 to 21:9, and a camera that keeps the field's width on narrow screens;
  - the bomb and selection panels pressed from anywhere on them, and a ring on the ground under the aiming light
    the size of the bomb's kill radius;
  - the notice that says why a tap on the field did nothing ("ground warning").
"""

import json

# The camera: level, its view tilted down by CAMERA_TILT. At 1280 x 720 a figure (3.1 units
# tall) in the middle of the view stands about 36 pixels tall.
CAMERA_TILT = 52.0
CAMERA_FOV = 42.0
CAMERA_START = (-22.0, 43.0, -33.6)
CAMERA_FIT_ASPECT = 16.0 / 9.0
# Where the camera may go: x and z of its own position (the view reaches further, toward +z).
# Toward the enemy it goes as far as the middle of the enemy's camp, which then lies in the middle
# of the view, left of the bomb and selection panels and the touch joystick on the right.
CAMERA_X = (-26.0, 48.0)
CAMERA_Z = (-60.0, -18.0)
CAMERA_Y = (26.0, 90.0)   # height: room for stepping back to frame the larger castles
# The interface's panels that stay over the field through a battle (either layout's): at the start
# the camera steps back until the enemy's camp, seen from the enemy's side, lies clear of them.
FRAMED_CLEAR_OF = ["Top bar", "Units label", "Level badge", "Unit bar", "Bomb panel", "Selection panel",
                   "Settings button", "Touch switches", "Pan buttons", "Joystick", "Drag units hint"]
# Pan speed in world units per second until a speed is set or saved.
FIRST_MOVE_SPEED = 24.0
# The desktop's glide: its top speed as a share of the camera's move speed (world units a second),
# and the share of the gap closed each frame.
GLIDE_MAX_SPEED = 1.0
GLIDE_BREAK_SPEED = 0.1
# The touch panel's path, for the bindings of its buttons.
MOBILE = "Canvas/Mobile"


def _find(objects, name):
    for o in objects:
        if o.get("name") == name:
            return o
        found = _find(o.get("children", []), name)
        if found is not None:
            return found
    return None


def _component(o, kind):
    for c in o.get("components", []):
        if c.get("kind") == kind:
            return c
    return None


def camera_objects(g):
    """The main camera: one object for both layouts, so that a change of layout while the battle
    runs keeps the view; each layout's mover is a component marked for it."""
    # The keys and the stick pan along the view as it is after a turn (ViewRelative).
    glide = {"kind": "CameraBehaviors", "layout": "desktop", "maxSpeed": GLIDE_MAX_SPEED, "breakSpeed": GLIDE_BREAK_SPEED,
             "ViewRelative": True, "followView": True,
             "BoundTop": CAMERA_Z[0], "BoundBottom": CAMERA_Z[1], "BoundLeft": CAMERA_X[0], "BoundRight": CAMERA_X[1]}
    camera = g.obj("Main Camera", tag="MainCamera", position=CAMERA_START, components=[
        {"kind": "Camera", "projection": "Perspective", "fieldOfView": CAMERA_FOV, "nearClip": 1.0, "farClip": 400.0,
         "backgroundColor": [0.56, 0.74, 0.9, 1.0], "tilt": CAMERA_TILT, "fitAspect": round(CAMERA_FIT_ASPECT, 6)},
        {"kind": "CamController", "firstMoveSpeed": FIRST_MOVE_SPEED},
        {"kind": "CameraBorderRestrict", "X1": "Camera bounds/X1", "X2": "Camera bounds/X2",
         "Z1": "Camera bounds/Z1", "Z2": "Camera bounds/Z2", "Y1": "Camera bounds/Y1", "Y2": "Camera bounds/Y2",
         "followView": True},
        {"kind": "camrotate"},
        # The larger castle sets stand partly outside the view from CAMERA_START, or, seen
        # from the enemy's side, partly under the panels: it steps back until both camps fit.
        {"kind": "CampFraming", "panels": FRAMED_CLEAR_OF},
        glide,
        # The wheel zooms and a right or middle drag looks about (the Camera panel's settings).
        {"kind": "CameraMouseControl", "layout": "desktop"},
        # The on-screen joystick's mover.
        {"kind": "FourWayController", "layout": "touch"}])
    return [camera]


def bound_markers(g):
    y = CAMERA_START[1]
    return g.obj("Camera bounds", children=[
        g.obj("X1", position=(CAMERA_X[0], y, CAMERA_START[2])),
        g.obj("X2", position=(CAMERA_X[1], y, CAMERA_START[2])),
        g.obj("Z1", position=(CAMERA_START[0], y, CAMERA_Z[0])),
        g.obj("Z2", position=(CAMERA_START[0], y, CAMERA_Z[1])),
        g.obj("Y1", position=(CAMERA_START[0], CAMERA_Y[0], CAMERA_START[2])),
        g.obj("Y2", position=(CAMERA_START[0], CAMERA_Y[1], CAMERA_START[2]))])


def turn_button(g):
    return g.button("Turn camera button", g.rect((1, 1), (1, 1), (1, 1), (-146, -13), (92, 48)), "Turn",
                    [g.bind("Main Camera", "camrotate", "camrotation")], size=20)


def ground_warning(g):
    return g.obj("ground warning", components=[
        g.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 356), (820, 44)),
        g.text(g.ground_named("Troops deploy only on your side: the {ground}"), 24, (1.0, 0.78, 0.3)),
        g.outline((0, 0, 0, 0.9), (2, -2))])


def pan_button(g, name, direction, pos, picture):
    bindings = {"kind": "PointerEvents",
                "down": [g.bind(MOBILE, "Mobile", "moveCameraButtonDown", direction)],
                "up": [g.bind(MOBILE, "Mobile", "moveCameraButtonUp", direction)]}
    return g.obj(name, components=[
        g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), pos, (60, 60)),
        g.image((0.16, 0.2, 0.32, 0.86)), g.outline((0, 0, 0, 0.6), (2, -2)), bindings], children=[
        g.obj("Arrow", components=[g.stretch(8), g.image((1, 1, 1), picture, raycast=False)])])


def mobile_panel(g):
    """The touch panel: the object "Mobile" under the canvas, its buttons in "Buttons": the deploy
    switch and the move-mode switch on the right, the pan buttons on the left."""
    # The deploy switch starts red: deploy mode is on when the program starts.
    deploy = g.obj("Deploy units button", components=[
        g.rect((0, 0.5), (0, 0.5), (0, 0.5), (8, 0), (76, 76)), g.image((1, 0, 0, 1), "deploy_icon"),
        {"kind": "Button", "onClick": [g.bind(MOBILE, "Mobile", "toggleDeployMode")]}])
    move = g.obj("Switch selection mode button", components=[
        g.rect((0, 0.5), (0, 0.5), (0, 0.5), (92, 0), (76, 76)), g.image((1, 1, 1), "select_units"),
        {"kind": "Button", "onClick": [g.bind(MOBILE, "Mobile", "switchSelectionMode")]}])
    switches = g.obj("Touch switches", components=[
        g.rect((1, 0), (1, 0), (1, 0), (-14, 236), (260, 104)), g.image(g.PANEL)], children=[
        deploy, move,
        g.obj("Touch switches label", components=[g.rect((1, 0.5), (1, 0.5), (1, 0.5), (-6, 0), (80, 88)),
                                                  g.text("Deploy\n\nMove /\nselect", 15, (0.85, 0.9, 1.0), "MiddleLeft")])])
    fix = {"kind": "fixButtonPositionOnAllResolutions"}
    pans = g.obj("Pan buttons", components=[
        g.rect((0, 0.5), (0, 0.5), (0, 0.5), (14, 80), (200, 200)), fix], children=[
        g.obj("Pan handle", components=[g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (56, 56)),
                                        g.image((0.1, 0.12, 0.2, 0.7)), {"kind": "dragUI", "dragObject": "parentObject"}],
              children=[g.obj("Grip", components=[g.stretch(0), g.text("+", 30, (0.8, 0.85, 1.0))])]),
        pan_button(g, "Pan up", "up", (0, 66), "arrow_up"),
        pan_button(g, "Pan down", "down", (0, -66), "arrow_down"),
        pan_button(g, "Pan left", "left", (-66, 0), "arrow_left"),
        pan_button(g, "Pan right", "right", (66, 0), "arrow_right")])
    # "Buttons" holds every button of the panel: the panel shows it only while the battle runs.
    group = g.obj("Buttons", components=[g.stretch(0)], children=[switches, pans])
    panel = g.obj("Mobile", components=[
        g.stretch(0),
        {"kind": "Mobile", "moveUnits": "move_units", "selectUnits": "select_units"}], children=[group])
    panel["layout"] = "touch"
    return panel


def joystick(g):
    curve = {"keys": [{"time": 0, "value": 0, "inTangent": 0.4, "outTangent": 0.4},
                      {"time": 1, "value": 1, "inTangent": 1.6, "outTangent": 1.6}]}
    stick = g.obj("Joystick", components=[
        g.rect((1, 0.5), (1, 0.5), (1, 0.5), (-24, 80), (156, 156)), g.image((1, 1, 1, 0.8), "joystick_base"),
        {"kind": "fixButtonPositionOnAllResolutions"}], children=[
        g.obj("Joystick knob", components=[
            g.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (66, 66)), g.image((0.75, 0.82, 1.0, 0.9), "knob"),
            {"kind": "SensitiveJoystick", "movementRange": 45.0, "SensitivityCurve": curve}])])
    stick["layout"] = "touch"
    return stick


# The drag hint stays on the screen through a touch battle: in the top right corner, under the
# Settings button and the frame rate display and above the joystick, where the field matters
# least whichever side the camera looks at (the far towers of both castles rise into the top
# middle of the view).
DRAG_HINT_RECT = ((-14, -150), (330, 48))


def drag_hint(g):
    pos, size = DRAG_HINT_RECT
    hint = g.obj("Drag units hint", tag="Mobile units button", active=False, components=[
        g.rect((1, 1), (1, 1), (1, 1), pos, size), g.image((0, 0, 0, 0.5), raycast=False)], children=[
        g.obj("Drag units text", components=[g.stretch(0), g.text(g.ground_named(DRAG_HINT), 18, (0.9, 1.0, 0.8)),
                                             g.outline(), {"kind": "GroundWording", "wording": DRAG_HINT}])])
    hint["layout"] = "touch"
    return hint


def whole_bomb_panel(g, objects):
    """The bomb button covers its whole panel, so a press anywhere on it arms the bomb."""
    panel = _find(objects, "Bomb panel")
    if panel is None:
        return
    old = None
    for c in panel.get("children", []):
        if c.get("name") == "Bomb button":
            old = c
    if old is None:
        return
    button = _component(old, "Button")
    icon = g.obj("Bomb icon", components=[g.rect((0, 0.5), (0, 0.5), (0, 0.5), (8, 0), (76, 76)),
                                          g.image((1, 1, 1), "bomb_icon", raycast=False, preserveAspect=True)])
    rest = [c for c in panel["children"] if c is not old]
    for c in rest:
        for comp in c.get("components", []):
            if comp.get("kind") in ("Image", "Text"):
                comp["raycastTarget"] = False
    whole = g.obj("Bomb button", components=[g.stretch(0), g.image(g.PANEL), button], children=[icon] + rest)
    panel_image = _component(panel, "Image")
    if panel_image is not None:
        panel["components"].remove(panel_image)
    panel["children"] = [whole]


def whole_selection_panel(g, objects):
    """The selection panel takes a press anywhere on it, as the bomb panel does; its icon stays the
    button the commander tints while selection mode is on. The label names the key only on the
    desktop: a touch screen has no Space bar."""
    panel = _find(objects, "Selection panel")
    if panel is None:
        return
    icon = _find(panel.get("children", []), "Character selection button")
    if icon is None:
        return
    panel["components"].append({"kind": "Button", "onClick": list(_component(icon, "Button")["onClick"])})
    label = _find(panel["children"], "Selection label")
    if label is None:
        return
    _component(label, "Text")["raycastTarget"] = False
    touch = json.loads(json.dumps(label))
    _component(touch, "Text")["text"] = "Select"
    touch["layout"] = "touch"
    label["layout"] = "desktop"
    panel["children"].insert(panel["children"].index(label) + 1, touch)


def kill_radius_ring(g, objects, bomb_range):
    """A ring under the aiming light, on the ground, as wide as the bomb kills (the commander keeps
    its size to BombRange)."""
    marker = _find(objects, "Bomb range")
    if marker is None:
        return
    # The marker looks straight down from its height: its forward axis is the world's down.
    marker.setdefault("children", []).append(g.obj("Kill radius", position=(0, 0, 74.9), rotation=(-90, 0, 0),
                                                   scale=[bomb_range, 1, bomb_range], components=[
        g.mesh("Cylinder", (1.0, 0.04, 1.0), (1.0, 0.25, 0.12, 0.35), unlit=True, shadows=False, receive=False)]))


# "{ground}": the level's own deployment ground (GroundWording names it when the battle starts).
DRAG_HINT = "Drag a unit onto the {ground} to deploy it"
TOUCH_HELP = ("Choose a unit below and drag it onto the {ground}\n"
              "on your side of the blue line, or tap there while the deploy switch is red.\n"
              "Select: tap the select button, then draw a box round your troops;\n"
              "switch to move mode and tap where they should go.\n"
              "Pan with the arrows or the stick. When the bomb bar is full,\n"
              "tap the bomb panel, then the enemy.")


def touch_help(g, objects):
    """The start panel's help for the touch layout beside the desktop's (each marked for its own)."""
    help_text = _find(objects, "Help text")
    box = _find(objects, "Start box")
    if help_text is None or box is None:
        return
    touch = json.loads(json.dumps(help_text))
    touch["layout"] = "touch"
    _component(touch, "Text")["text"] = g.ground_named(TOUCH_HELP)
    _component(touch, "GroundWording")["wording"] = TOUCH_HELP
    help_text["layout"] = "desktop"
    box["children"].insert(box["children"].index(help_text) + 1, touch)


def extend_scene(g, scn):
    objects = scn["objects"]
    cams = [i for i, o in enumerate(objects) if o.get("name") == "Main Camera"]
    at = cams[0] if cams else 0
    for i in reversed(cams):
        objects.pop(i)
    objects[at:at] = camera_objects(g) + [bound_markers(g)]

    canvas = _find(objects, "Canvas")
    canvas_comp = _component(canvas, "Canvas")
    canvas_comp["screenMatchMode"] = "Expand"
    game_panel = _find(objects, "Game panel")
    top_bar = _find(objects, "Top bar")
    top_bar["children"].append(turn_button(g))
    game_panel["children"] += [ground_warning(g), drag_hint(g), joystick(g)]
    # The touch panel sits beside the battle's own panel, not in it: the panel and its buttons
    # must be there when the scene starts, while the battle's panel waits behind the start panel.
    canvas["children"].insert(canvas["children"].index(game_panel) + 1, mobile_panel(g))
    whole_bomb_panel(g, objects)
    whole_selection_panel(g, objects)
    touch_help(g, objects)
    kill_radius_ring(g, objects, g.BOMB_RANGE)

    manager = _find(objects, "Manager")
    _component(manager, "CharacterManager")["mobileDragInput"] = True
    return scn


# ---------------------------------------------------------------------------------------------
# Pictures

def picture_arrow(g, direction):
    cv = g.Canvas2D(48, 48, ss=3)
    pts = {"up": [(24, 8), (42, 34), (6, 34)], "down": [(24, 40), (42, 14), (6, 14)],
           "left": [(8, 24), (34, 6), (34, 42)], "right": [(40, 24), (14, 6), (14, 42)]}[direction]
    shadow = [(x + 1.5, y + 1.5) for x, y in pts]
    cv.poly(shadow, (0, 0, 0, 0.5))
    cv.poly(pts, (0.92, 0.95, 1.0, 1))
    return cv.png()


def picture_move_units(g):
    cv = g.Canvas2D(64, 64, ss=3)
    for cx in (16, 30):
        cv.circle(cx, 22, 5, (0.93, 0.8, 0.65, 1))
        cv.rect(cx - 6, 28, 12, 16, g.BLUE + (1,))
        cv.rect(cx - 5, 44, 4, 8, (0.3, 0.25, 0.2, 1))
        cv.rect(cx + 1, 44, 4, 8, (0.3, 0.25, 0.2, 1))
    # an arrow toward a flag
    cv.line(38, 40, 52, 26, 4, (0.35, 1, 0.45, 1))
    cv.poly([(56, 22), (46, 24), (54, 32)], (0.35, 1, 0.45, 1))
    cv.rect(54, 6, 2, 18, (0.36, 0.24, 0.13, 1))
    cv.poly([(56, 6), (63, 9), (56, 12)], (0.3, 1.0, 0.4, 1))
    return cv.png()


def picture_deploy(g):
    cv = g.Canvas2D(64, 64, ss=3)
    cv.circle(32, 18, 7, (0.93, 0.8, 0.65, 1))
    cv.rect(24, 26, 16, 20, g.BLUE + (1,))
    cv.rect(25, 46, 5, 10, (0.3, 0.25, 0.2, 1))
    cv.rect(34, 46, 5, 10, (0.3, 0.25, 0.2, 1))
    cv.rect(46, 34, 14, 4, (1, 1, 1, 1))
    cv.rect(51, 29, 4, 14, (1, 1, 1, 1))
    return cv.png()


def picture_knob(g):
    cv = g.Canvas2D(64, 64, ss=3)
    cv.circle(32, 32, 30, (0.2, 0.24, 0.36, 1))
    cv.circle(32, 32, 26, (0.5, 0.58, 0.78, 1))
    cv.circle(27, 27, 9, (0.72, 0.8, 0.96, 1))
    return cv.png()


def picture_joystick_base(g):
    cv = g.Canvas2D(96, 96, ss=3)
    cv.circle(48, 48, 46, (0.55, 0.65, 0.95, 0.7))
    cv.circle(48, 48, 43, (0.08, 0.1, 0.18, 0.6))
    for pts in ([(48, 8), (54, 16), (42, 16)], [(48, 88), (54, 80), (42, 80)], [(8, 48), (16, 42), (16, 54)],
                [(88, 48), (80, 42), (80, 54)]):
        cv.poly(pts, (0.8, 0.86, 1.0, 0.8))
    return cv.png()


def extra_pictures(g):
    out = {"arrow_" + d: picture_arrow(g, d) for d in ("up", "down", "left", "right")}
    out["move_units"] = picture_move_units(g)
    out["select_units"] = g.picture_select()
    out["deploy_icon"] = picture_deploy(g)
    out["knob"] = picture_knob(g)
    out["joystick_base"] = picture_joystick_base(g)
    return out


def install(g):
    """Wraps the generator's scene and pictures with this module's additions."""
    if getattr(g, "_battle_controls_installed", False):
        return
    g._battle_controls_installed = True
    make_scene, make_pictures = g.scene, g.pictures
    g.scene = lambda: extend_scene(g, make_scene())

    def pictures():
        out = make_pictures()
        out.update(extra_pictures(g))
        return out
    g.pictures = pictures
