"""The battle's settings menu: a canvas of its own over the battle's interface, carrying the
`Settings` component (general, music, lighting and camera panels with their drop-downs and
sliders), the interface aids and the open and close buttons. make_battle_assets.py adds it to
"scene1" through `with_settings_menu`.

Slider ranges and starting positions are the defaults of a fresh store: the settings component
writes them when nothing is saved yet. The move speed slider starts above 0, since a stored move
speed of 0 means that nothing has been saved.
"""

import make_battle_assets as mba

S = "Settings"
CONTENT = "Settings/Settings menu content"
BOX = CONTENT + "/Settings box"
ROW_H = 44

# The colour-blind palette: the sides' colours and health bars told apart by blue and orange
# rather than by red and green (from, to).
COLOUR_BLIND_SWAPS = [
    (mba.RED, (0.93, 0.55, 0.08)),
    (mba.RED_DARK, (0.5, 0.27, 0.03)),
    (mba.HEALTH_PLAYER, (0.2, 0.62, 1.0)),
    (mba.HEALTH_ENEMY, (1.0, 0.72, 0.1)),
    (mba.BLUE, (0.1, 0.3, 0.95)),
    ((0.95, 0.28, 0.22), (0.95, 0.6, 0.1)),  # the enemy castle's strength bar
]


def label(name, s, y):
    return mba.obj(name, components=[mba.rect((0, 1), (0, 1), (0, 1), (24, y), (250, ROW_H - 6)),
                                     mba.text(s, 19, (0.88, 0.92, 1.0), "MiddleLeft")])


def dropdown(name, caption, options, value, panel_path, y, component, operation):
    path = panel_path + "/" + name
    return [label(name + " label", caption, y), mba.obj(name, components=[
        mba.rect((0, 1), (0, 1), (0, 1), (290, y), (300, ROW_H - 8)), mba.image((0.9, 0.92, 0.96)),
        {"kind": "Dropdown", "options": options, "value": value, "captionText": path + "/Caption",
         "onValueChanged": [dict(mba.bind(S, component, operation), useValue=True)]},
        mba.outline((0, 0, 0, 0.6), (1, -1))], children=[
        mba.obj("Caption", components=[mba.rect((0, 0), (1, 1), (0.5, 0.5), (6, 0), (-36, 0)),
                                       mba.text(options[value], 18, (0.08, 0.09, 0.12), "MiddleLeft")]),
        mba.obj("Arrow", components=[mba.rect((1, 0.5), (1, 0.5), (1, 0.5), (-10, 0), (14, 10)),
                                     mba.image((0.3, 0.32, 0.4), raycast=False)])])]


def slider(name, caption, lo, hi, value, panel_path, y, component, operation):
    path = panel_path + "/" + name
    return [label(name + " label", caption, y), mba.obj(name, components=[
        mba.rect((0, 1), (0, 1), (0, 1), (290, y - 12), (300, 14)), mba.image((0.16, 0.18, 0.26)),
        {"kind": "Slider", "minValue": float(lo), "maxValue": float(hi), "value": float(value),
         "fillRect": path + "/Fill", "handleRect": path + "/Handle",
         "onValueChanged": [mba.bind(S, component, operation)]}], children=[
        mba.obj("Fill", components=[mba.rect((0, 0), (0.5, 1), (0.5, 0.5), (0, 0), (0, 0)), mba.image((0.4, 0.6, 1.0), raycast=False)]),
        mba.obj("Handle", components=[mba.rect((0.5, 0), (0.5, 1), (0.5, 0.5), (0, 0), (18, 16)),
                                      mba.image((0.95, 0.96, 1.0), raycast=False)])])]


def panel(name, rows):
    kids = []
    path = BOX + "/" + name
    for i, row in enumerate(rows):
        kind, args = row[0], row[1:]
        y = -10 - i * ROW_H
        if kind == "dropdown":
            kids += dropdown(args[0], args[1], args[2], args[3], path, y, args[4], args[5])
        elif kind == "slider":
            kids += slider(args[0], args[1], args[2], args[3], args[4], path, y, args[5], args[6])
        else:
            kids.append(mba.button(args[0], mba.rect((0, 1), (0, 1), (0, 1), (290, y), (160, ROW_H - 8)), args[1],
                                   [mba.bind(S, args[2], args[3])], size=18))
    return mba.obj(name, components=[mba.rect((0, 0), (1, 1), (0.5, 1), (0, -112), (0, -190))], children=kids)


def content():
    quality = [q[0] for q in (("Fastest",), ("Fast",), ("Simple",), ("Good",), ("Beautiful",), ("Fantastic",))]
    general = panel("General panel", [
        ("dropdown", "Quality", "Quality", quality, 3, "Settings", "SetQuality"),
        ("dropdown", "Anti-aliasing", "Anti-aliasing", ["Off", "2 samples", "4 samples", "8 samples"], 0, "Settings", "AntiAliasing"),
        ("dropdown", "Vertical sync", "Vertical sync", ["Off", "Every refresh", "Every second refresh"], 1, "Settings", "VSync"),
        ("dropdown", "Textures", "Textures", ["Full size", "Half size", "Quarter size", "Eighth size"], 0, "Settings",
         "TextureQuality"),
        ("dropdown", "Skin weights", "Skin weights", ["1 bone", "2 bones", "4 bones"], 1, "Settings", "SetBlendWeights"),
        ("dropdown", "Anisotropic filtering", "Anisotropic filtering", ["Off", "On", "Forced on"], 1, "Settings",
         "SetAnisotropicFiltering"),
        ("slider", "Interface scale", "Interface scale", 0.75, 2.0, 1.0, "InterfaceAids", "SetInterfaceScale"),
        ("dropdown", "Colours", "Colours", ["Usual colours", "Colour-blind palette"], 0, "InterfaceAids", "SetColourBlindPalette"),
    ])
    music = panel("Music panel", [
        ("slider", "Volume", "Master volume", 0.0, 1.0, 1.0, "Settings", "SetVolume"),
        ("button", "Mute", "Mute", "Settings", "Mute"),
    ])
    lighting = panel("Lighting panel", [
        ("slider", "Brightness", "Brightness", 0.0, 1.0, 0.24, "Settings", "SetAmbientLight"),
        ("slider", "Shadow distance", "Shadow distance", 10.0, 150.0, 60.0, "Settings", "SetShadowDistance"),
        ("dropdown", "Shadow cascades", "Shadow cascades", ["None", "Two", "Four"], 1, "Settings", "SetShadowCascades"),
        ("dropdown", "Shadow projection", "Shadow projection", ["Close fit", "Stable fit"], 1, "Settings", "SetShadowProjection"),
    ])
    camera = panel("Camera panel", [
        ("slider", "Move speed", "Move speed", 5.0, 80.0, 24.0, "Settings", "SetCamMoveSpeed"),
        ("slider", "Zoom speed", "Zoom speed", 1.0, 50.0, 10.0, "Settings", "SetCamZoomSpeed"),
        ("slider", "Mouse sensitivity", "Mouse sensitivity", 0.5, 10.0, 3.0, "Settings", "SetCamMouseSensitivity"),
        ("slider", "Pitch limit", "Pitch limit (degrees)", 10.0, 89.0, 80.0, "Settings", "SetCamClampAngle"),
    ])
    tabs = []
    for i, (nm, op) in enumerate((("General", "GeneralPanelActive"), ("Music", "MusicPanelActive"),
                                  ("Lighting", "LightningPanelActive"), ("Camera", "CameraPanelActive"))):
        tabs.append(mba.button(nm + " tab", mba.rect((0, 1), (0, 1), (0, 1), (24 + i * 150, -62), (140, 40)), nm,
                               [mba.bind(S, "Settings", op)], size=18))
    close = mba.button("Close settings", mba.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 18), (200, 46)), "Close",
                       [mba.bind(S, "SettingsMenuButtons", "close")], color=(0.2, 0.5, 0.25), size=20)
    box = mba.obj("Settings box", components=[mba.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (660, 600)),
                                              mba.image((0.08, 0.1, 0.16, 0.97)), mba.outline((0.6, 0.7, 0.95, 0.9), (3, -3))],
                  children=[mba.obj("Title", components=[mba.rect((0, 1), (1, 1), (0.5, 1), (0, -8), (0, 40)),
                                                         mba.text("Settings", 30, (0.95, 0.96, 1.0)), mba.outline()])] +
                  tabs + [general, music, lighting, camera, close])
    return mba.obj("Settings menu content", components=[mba.stretch(0), mba.image((0.01, 0.02, 0.05, 0.6))], children=[box])


def settings_canvas(unit_shop, multiplayer=False, open_button=True):
    """The settings canvas; online (`multiplayer`) the menu leaves the game speed alone, and the
    online battle opens it from its own menu instead of a button of the canvas."""
    p = BOX
    settings = {"kind": "Settings", "multiplayer": multiplayer, "deletePreferences": False,
                "qualityDropdown": p + "/General panel/Quality",
                "antiAliasingDropdown": p + "/General panel/Anti-aliasing",
                "VsyncDropdown": p + "/General panel/Vertical sync",
                "textureQualityDropdown": p + "/General panel/Textures",
                "blendWeightsDropdown": p + "/General panel/Skin weights",
                "anisotropicFilteringDropdown": p + "/General panel/Anisotropic filtering",
                "shadowCascadesDropdown": p + "/Lighting panel/Shadow cascades",
                "shadowProjectionDropdown": p + "/Lighting panel/Shadow projection",
                "brightnessSlider": p + "/Lighting panel/Brightness",
                "volumeSlider": p + "/Music panel/Volume",
                "shadowDistanceSlider": p + "/Lighting panel/Shadow distance",
                "camMoveSpeedSlider": p + "/Camera panel/Move speed",
                "camZoomSpeedSlider": p + "/Camera panel/Zoom speed",
                "camMouseSensitivitySlider": p + "/Camera panel/Mouse sensitivity",
                "camClampAngleSlider": p + "/Camera panel/Pitch limit"}
    if unit_shop:
        settings["UnitShop"] = unit_shop
    aids = {"kind": "InterfaceAids", "scaleSlider": p + "/General panel/Interface scale",
            "paletteDropdown": p + "/General panel/Colours",
            "colourBlindSwaps": [{"from": mba.col(a, 1.0), "to": mba.col(b, 1.0)} for a, b in COLOUR_BLIND_SWAPS]}
    open_control = mba.button("Settings button", mba.rect((1, 1), (1, 1), (1, 1), (-14, -80), (130, 38)), "Settings",
                             [mba.bind(S, "SettingsMenuButtons", "open")], size=18)
    return mba.obj("Settings", components=[
        {"kind": "Canvas", "scaleMode": "ScaleWithScreenSize", "referenceResolution": [1280, 720], "matchWidthOrHeight": 0.5,
         "sortingOrder": 10},
        settings, aids, {"kind": "SettingsMenuButtons"}], children=([open_control] if open_button else []) + [content()])


def find_path(objects, name, prefix=""):
    for o in objects:
        path = prefix + o["name"]
        if o["name"] == name:
            return path
        found = find_path(o.get("children", []), name, path + "/")
        if found:
            return found
    return None


def with_settings_menu(scene):
    """Adds the settings canvas (and a music spawner) to a battle scene's data; returns it."""
    objects = scene["objects"]
    objects.append(settings_canvas(find_path(objects, "Unit shop")))
    objects.append(mba.obj("Music spawner", components=[{"kind": "musicPlayerAlwaysAlive",
                                                         "musicPlayerObject": "frontend/music_player"}]))
    return scene
