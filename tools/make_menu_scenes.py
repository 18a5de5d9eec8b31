#!/usr/bin/env python3
"""Writes the front end's scenes and what they are made of:

    assets/scenes/splash.json, menu.json, modeselect.json, levelselect.json, quit.json
    assets/templates/frontend/links.json          the outside links (configuration)
    assets/templates/frontend/music_player.json   the music object kept across scene loads
    assets/pictures/menu_*.png, level_*.png       button faces, lock cover, title, spinner, overlay

and the build list (assets/scenes/build.json): splash first, then the menus, the battle, the quit
screen. Run from anywhere; `--check` writes nothing and fails when a committed file differs,
`--no-pictures` writes the data files only. The city titles on the level buttons come from
assets/frontend/level_titles.json.

Every menu is seen from above by an orthographic camera (screen up is world +z); its buttons are
thin plates (scale y 0.001) with box colliders, named as the menus expect, lying at y = 0. The
loading overlay waits below them and rises between them and the camera.
"""

import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_battle_assets as mba  # noqa: E402  (the painter, the JSON writer, the helpers)

ASSETS = mba.ASSETS
CHECK = mba.CHECK

BUILD_LIST = ["splash", "menu", "modeselect", "levelselect", "scene1", "quit", "Start Menu", "waiting room", "online battle", "demo"]

# The outside links. They identify the publisher: change them here (or in the written template).
LINKS = {"storePage": "https://castlebattle.example.org/store",
         "developerPage": "https://castlebattle.example.org/games",
         "developerPageQuit": "https://castlebattle.example.org/games",
         "privacyPolicy": "https://castlebattle.example.org/privacy"}

with open(os.path.join(ASSETS, "frontend", "level_titles.json")) as f:
    TITLES = json.load(f)["titles"]
assert len(TITLES) == 34, "level_titles.json holds one title for each of the 34 levels"

MENU_SCALE = (6.2, 0.001, 2.0)   # resting size of a main menu plate (pressed: 6.8 x 2.2)
LEVEL_SCALE = (4.4, 0.001, 2.0)  # resting size of a level plate (pressed: 4.8 x 2.2)

GREEN = (0.24, 0.6, 0.28)
BLUE = (0.24, 0.38, 0.66)
STEEL = (0.36, 0.4, 0.5)
RED = (0.72, 0.22, 0.18)
GOLD = (0.85, 0.66, 0.22)


# ---------------------------------------------------------------------------------------------
# Pictures

def plate_picture(w, h, colour, lines, scale=4, sub=None):
    """A bevelled plate with centred blocky text lines; `sub` a smaller second line."""
    cv = mba.Canvas2D(w, h, ss=2)
    top = mba.rgba(mba.shade(colour, 1.25))
    bottom = mba.rgba(mba.shade(colour, 0.7))
    cv.rect(0, 0, w, h, (0.05, 0.05, 0.07, 1))
    cv.gradient(4, 4, w - 8, h - 8, top, bottom)
    cv.rect(4, 4, w - 8, 3, (1, 1, 1, 0.25))
    cv.rect(4, h - 7, w - 8, 3, (0, 0, 0, 0.3))
    total = len(lines) * 8 * scale + (len(lines) - 1) * 3 * scale
    sub_h = 0
    if sub:
        sub_scale = max(2, scale // 2)
        sub_h = 7 * sub_scale + 3 * sub_scale
        total += sub_h
    y = (h - total) / 2
    for line in lines:
        mba.draw_text(cv, line, (w - mba.text_width(line, scale)) / 2, y, scale, (1, 1, 1, 1))
        y += 8 * scale + 3 * scale
    if sub:
        sub_scale = max(2, scale // 2)
        mba.draw_text(cv, sub, (w - mba.text_width(sub, sub_scale)) / 2, y + sub_scale, sub_scale, (1, 0.9, 0.6, 1))
    return cv.png()


def level_picture(n):
    title = TITLES[n - 1].upper()
    cv = mba.Canvas2D(220, 100, ss=2)
    tint = (0.3, 0.42, 0.62) if n % 2 else (0.34, 0.46, 0.66)
    cv.rect(0, 0, 220, 100, (0.05, 0.05, 0.07, 1))
    cv.gradient(4, 4, 212, 92, mba.rgba(mba.shade(tint, 1.3)), mba.rgba(mba.shade(tint, 0.7)))
    cv.circle(110, 38, 26, (0.08, 0.1, 0.16, 0.85))
    cv.circle(110, 38, 23, mba.rgba(GOLD))
    s = str(n)
    mba.draw_text(cv, s, 110 - mba.text_width(s, 5) / 2, 21, 5, (1, 1, 1, 1))
    scale = 2 if mba.text_width(title, 2) <= 204 else 1
    mba.draw_text(cv, title, (220 - mba.text_width(title, scale)) / 2, 74, scale, (1, 0.95, 0.8, 1))
    return cv.png()


def lock_picture():
    cv = mba.Canvas2D(220, 100, ss=2)
    cv.rect(0, 0, 220, 100, (0.04, 0.04, 0.05, 1))
    cv.gradient(3, 3, 214, 94, (0.3, 0.3, 0.33, 1), (0.16, 0.16, 0.18, 1))
    for i in range(0, 220, 22):
        cv.line(i, 100, i + 40, 0, 2, (0, 0, 0, 0.15))
    cv.ellipse(110, 30, 16, 18, (0.65, 0.6, 0.45, 1))
    cv.ellipse(110, 30, 10, 12, (0.22, 0.22, 0.24, 1))
    cv.rect(88, 32, 44, 34, (0.85, 0.7, 0.3, 1))
    cv.circle(110, 46, 5, (0.2, 0.15, 0.05, 1))
    cv.rect(108, 48, 4, 10, (0.2, 0.15, 0.05, 1))
    mba.draw_text(cv, "LOCKED", (220 - mba.text_width("LOCKED", 2)) / 2, 76, 2, (0.9, 0.9, 0.92, 1))
    return cv.png()


def won_picture():
    """The mark on a won level's button: a gold disc with a green tick."""
    cv = mba.Canvas2D(64, 64, ss=2)
    cv.circle(32, 32, 30, (0.08, 0.06, 0.02, 1))
    cv.circle(32, 32, 26, mba.rgba(GOLD))
    cv.line(17, 33, 28, 44, 7, (0.1, 0.5, 0.15, 1))
    cv.line(27, 44, 47, 21, 7, (0.1, 0.5, 0.15, 1))
    return cv.png()


def title_picture(text_, w=640, h=150):
    cv = mba.Canvas2D(w, h, ss=2)
    cv.rect(0, 0, w, h, (0, 0, 0, 0))
    scale = 10 if mba.text_width(text_, 10) < w - 40 else 7
    x = (w - mba.text_width(text_, scale)) / 2
    mba.draw_text(cv, text_, x + 4, (h - 7 * scale) / 2 + 4, scale, (0, 0, 0, 0.5), outline=None)
    mba.draw_text(cv, text_, x, (h - 7 * scale) / 2, scale, (1, 0.84, 0.35, 1), outline=(0.25, 0.12, 0.02, 1))
    return cv.png()


def spinner_picture():
    cv = mba.Canvas2D(128, 128, ss=3)
    for i in range(12):
        a = math.radians(i * 30)
        k = 0.25 + 0.75 * i / 11
        cv.line(64 + 30 * math.cos(a), 64 + 30 * math.sin(a), 64 + 54 * math.cos(a), 64 + 54 * math.sin(a), 10,
                (1, 0.85 * k + 0.15, 0.4 * k, k))
    return cv.png()


def overlay_picture():
    cv = mba.Canvas2D(320, 180, ss=1)
    cv.gradient(0, 0, 320, 180, (0.04, 0.05, 0.1, 1), (0.02, 0.02, 0.04, 1))
    mba.draw_text(cv, "LOADING", (320 - mba.text_width("LOADING", 4)) / 2, 76, 4, (1, 0.85, 0.4, 1))
    return cv.png()


def backdrop_picture(seed, base):
    """A map-like ground: mottled parchment with faint roads."""
    w, h = 320, 180
    g1, g2 = mba.noise_grid(8, seed), mba.noise_grid(32, seed + 1)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            v = 0.6 * mba.smooth_noise(g1, x * 8 / w, y * 8 / h) + 0.4 * mba.smooth_noise(g2, x * 32 / w, y * 32 / h)
            k = 0.8 + 0.35 * v
            edge = min(x, y, w - 1 - x, h - 1 - y)
            if edge < 14:
                k *= 0.55 + 0.45 * edge / 14
            out += bytes((mba.to8(base[0] * k), mba.to8(base[1] * k), mba.to8(base[2] * k), 255))
    return mba.png_bytes(w, h, bytes(out))


def more_games_picture():
    cv = mba.Canvas2D(300, 200, ss=2)
    cv.rect(0, 0, 300, 200, (0.05, 0.05, 0.07, 1))
    cv.gradient(5, 5, 290, 190, (0.35, 0.5, 0.8, 1), (0.12, 0.2, 0.4, 1))
    cv.rect(5, 130, 290, 65, (0.25, 0.45, 0.2, 1))
    for x0 in (70, 180):
        cv.rect(x0, 60, 50, 72, (0.7, 0.7, 0.75, 1))
        for i in range(4):
            cv.rect(x0 + i * 14, 52, 8, 10, (0.7, 0.7, 0.75, 1))
    cv.rect(120, 86, 60, 46, (0.6, 0.6, 0.66, 1))
    cv.rect(140, 104, 20, 28, (0.25, 0.16, 0.1, 1))
    mba.draw_text(cv, "MORE GAMES", (300 - mba.text_width("MORE GAMES", 3)) / 2, 18, 3, (1, 1, 1, 1))
    mba.draw_text(cv, "FROM OUR WORKSHOP", (300 - mba.text_width("FROM OUR WORKSHOP", 2)) / 2, 160, 2, (1, 0.9, 0.6, 1))
    return cv.png()


MENU_PLATES = {
    "menu_play": ("PLAY", GREEN, None), "menu_rate": ("RATE", GOLD, "STORE PAGE"),
    "menu_more": ("MORE GAMES", BLUE, None), "menu_privacy": ("PRIVACY", STEEL, "POLICY"),
    "menu_share": ("SHARE", BLUE, "COPY LINK"), "menu_quit": ("QUIT", RED, None), "menu_back": ("BACK", STEEL, None),
    "menu_campaign": ("CAMPAIGN", GREEN, "34 LEVELS"), "menu_online": ("ONLINE", BLUE, "TWO PLAYERS"),
    "menu_multiplayer": ("MULTIPLAYER", BLUE, None),
}


def pictures():
    out = {}
    for name, (label, colour, sub) in MENU_PLATES.items():
        out[name] = plate_picture(320, 104, colour, [label], scale=5 if len(label) < 9 else 4, sub=sub)
    for n in range(1, 35):
        out["level_%02d" % n] = level_picture(n)
    out["level_lock"] = lock_picture()
    out["level_won"] = won_picture()
    out["menu_title"] = title_picture("CASTLE BATTLE")
    out["menu_spinner"] = spinner_picture()
    out["menu_overlay"] = overlay_picture()
    out["menu_backdrop"] = backdrop_picture(71, (0.62, 0.55, 0.4))
    out["menu_more_games"] = more_games_picture()
    return out


# ---------------------------------------------------------------------------------------------
# Scene pieces

# The menus are laid out for 16:9; a narrower screen (down to 5:4) sees the same width and more
# height, a wider one (up to 21:9) the same height and more width, so the backdrop and the loading
# overlay reach past both.
MENU_FIT_ASPECT = 16.0 / 9.0
BACKDROP_WIDTH, BACKDROP_HEIGHT = 5.0, 3.0  # in orthographic sizes


def camera(size):
    return mba.obj("Main Camera", tag="MainCamera", position=(0, 20, 0), rotation=(90, 0, 0), components=[
        {"kind": "Camera", "projection": "Orthographic", "orthographicSize": size, "nearClip": 1.0, "farClip": 60.0,
         "backgroundColor": [0.07, 0.08, 0.12, 1.0], "fitAspect": round(MENU_FIT_ASPECT, 6)}])


def sun():
    return mba.obj("Sun", rotation=(70, -25, 0), components=[
        {"kind": "Light", "type": "Directional", "color": [1.0, 0.97, 0.9], "intensity": 1.0, "shadows": "Soft",
         "shadowStrength": 0.6}])


def backdrop(size):
    return mba.obj("Backdrop", position=(0, -0.6, 0), components=[
        mba.mesh("Plane", (size * BACKDROP_WIDTH, 1, size * BACKDROP_HEIGHT), (1, 1, 1), picture="menu_backdrop",
                 shadows=False)])


def plate(name, picture, position, scale, colour=(1, 1, 1)):
    """A 3-D button: a picture on a thin plate, its collider, and the desktop's highlight look."""
    return mba.obj(name, position=position, scale=list(scale), components=[
        mba.mesh("Plane", (1, 1, 1), colour, picture=picture, shadows=False),
        {"kind": "BoxCollider", "size": [1.0, 1.0, 1.0]},
        {"kind": "MenuButtonLook"}])


def overlay(size):
    return mba.obj("Loading overlay", position=(0, -3, 0), components=[
        mba.mesh("Plane", (size * BACKDROP_WIDTH, 1, size * BACKDROP_HEIGHT), (1, 1, 1, 0.0), picture="menu_overlay", unlit=True, shadows=False,
                 receive=False),
        {"kind": "nowLoading", "fadeOut": "Canvas"}])


def music_spawner():
    return mba.obj("Music spawner", components=[{"kind": "musicPlayerAlwaysAlive", "musicPlayerObject": "frontend/music_player"}])


def ui_canvas(children):
    return mba.obj("Canvas", components=[
        {"kind": "Canvas", "scaleMode": "ScaleWithScreenSize", "referenceResolution": [1280, 720], "matchWidthOrHeight": 1.0}],
        children=children)


def ui_text(name, s, y, size, colour=(0.95, 0.95, 1.0), anchor_y=1.0, height=48):
    return mba.obj(name, components=[mba.rect((0, anchor_y), (1, anchor_y), (0.5, anchor_y), (0, y), (0, height)),
                                     mba.text(s, size, colour), mba.outline((0, 0, 0, 0.9), (2, -2))])


def link_notice():
    """The notice that shows a page's address when no program opened its link; the holder stays
    active to run the component, the notice itself shows only while it has something to say."""
    box = mba.obj("Link notice box", active=False, components=[
        mba.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -110), (900, 76)), mba.image((0.05, 0.08, 0.12, 0.94), raycast=False),
        mba.outline((1.0, 0.8, 0.35, 0.9), (2, -2))], children=[
        mba.obj("Link notice text", components=[mba.stretch(6), mba.text("", 20, (1.0, 0.92, 0.7))])])
    return mba.obj("Link notice", components=[mba.stretch(0), {"kind": "LinkNotice", "notice": "Canvas/Link notice/Link notice box"}],
                   children=[box])


def menu_object(name, component):
    return mba.obj(name, components=[component, mba.audio(None, volume=0.8)])


def tap():
    return mba.clip("tap")


def scene(description, objects):
    return {"description": description + " Written by tools/make_menu_scenes.py.", "objects": objects}


# ---------------------------------------------------------------------------------------------
# The scenes

def splash():
    title = mba.obj("Title", position=(0, 0, 3.2), components=[
        mba.mesh("Plane", (28, 1, 6.6), (1, 1, 1, 0.99), picture="menu_title", unlit=True, shadows=False)])
    spinner = mba.obj("Spinner", position=(0, 0.5, -3.2), rotation=(90, 0, 0), components=[
        mba.mesh("Quad", (3.2, 3.2, 1), (1, 1, 1, 0.99), picture="menu_spinner", unlit=True, shadows=False)])
    return scene("The splash screen, first of the build: the title and a turning spinner; after 3 s the main menu.", [
        camera(10), sun(), backdrop(10), title, spinner,
        mba.obj("Splash", components=[{"kind": "SplashScreen"}, {"kind": "SplashScreen1", "loadingspinner": "Spinner"}]),
        music_spawner(),
        ui_canvas([ui_text("Subtitle", "Hold the walls. Take the keep.", 70, 28, (1.0, 0.92, 0.7), anchor_y=0.0)])])


def main_menu():
    buttons = [plate("MenuButton_01", "menu_play", (0, 0, 2.6), MENU_SCALE),
               plate("MenuButton_02", "menu_rate", (-7.4, 0, -1.2), MENU_SCALE),
               plate("MenuButton_03", "menu_more", (0, 0, -1.2), MENU_SCALE),
               plate("MenuButton_05", "menu_privacy", (7.4, 0, -1.2), MENU_SCALE),
               plate("MenuButton_06", "menu_share", (0, 0, -4.6), MENU_SCALE)]
    notice = mba.obj("Share notice", active=False, components=[
        mba.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 24), (620, 44)), mba.image((0.05, 0.08, 0.12, 0.92), raycast=False),
        mba.outline((0.6, 0.8, 1.0, 0.9), (2, -2))], children=[
        mba.obj("Share notice text", components=[mba.stretch(0), mba.text("Link copied to the clipboard: share it anywhere",
                                                                         20, (0.9, 0.96, 1.0))])])
    title = mba.obj("Title", position=(0, 0, 7.0), components=[
        mba.mesh("Plane", (20, 1, 4.7), (1, 1, 1, 0.99), picture="menu_title", unlit=True, shadows=False)])
    return scene("The main menu: play (to the level select), rate, more games, privacy and share; the back key "
                 "leads to the quit screen.", [
        camera(10), sun(), backdrop(10), title] + buttons + [
        menu_object("Menu", {"kind": "menuManager", "menuTapSfx": tap(), "links": "frontend/links",
                             "shareNotice": "Canvas/Share notice"}),
        overlay(10), mba.obj("Navigator", components=[{"kind": "MenuNavigator"}]), music_spawner(),
        ui_canvas([ui_text("Hint", "Arrows and Enter pick a button.  Esc: leave", 80, 18, (0.85, 0.88, 0.95), anchor_y=0.0,
                           height=30), notice, link_notice()])])


def mode_select():
    buttons = [plate("MenuButton_02", "menu_campaign", (-4.2, 0, 0), MENU_SCALE),
               plate("MenuButton_01", "menu_online", (4.2, 0, 0), MENU_SCALE)]
    return scene("The mode select screen: the campaign (to the level select) or the online battle; the back key "
                 "returns to the main menu.", [
        camera(10), sun(), backdrop(10)] + buttons + [
        menu_object("Mode select", {"kind": "ONOFFSELECT", "menuTapSfx": tap()}),
        overlay(10), mba.obj("Navigator", components=[{"kind": "MenuNavigator"}]), music_spawner(),
        ui_canvas([ui_text("Heading", "Choose your battle", -60, 46, (1.0, 0.86, 0.4)),
                   ui_text("Hint", "Esc: back to the main menu", 80, 18, (0.85, 0.88, 0.95), anchor_y=0.0, height=30)])])


LEVEL_COLUMNS = 7
LEVEL_X0, LEVEL_DX = -15.6, 5.2
LEVEL_Z0, LEVEL_DZ = 5.6, -2.7


def level_position(n):
    i = n - 1
    return (round(LEVEL_X0 + (i % LEVEL_COLUMNS) * LEVEL_DX, 3), 0, round(LEVEL_Z0 + (i // LEVEL_COLUMNS) * LEVEL_DZ, 3))


def level_select():
    levels = []
    covers = []
    for n in range(1, 35):
        button = plate("MenuButton_%02d" % n, "level_%02d" % n, level_position(n), LEVEL_SCALE)
        # Shown by the level locks once the level has been won: in the plate's top right corner, just
        # above it (the plate is 0.001 thick, so its local heights are thousandths).
        button["children"] = [mba.obj("Won mark", active=False, position=(0.36, 150, 0.28), scale=[0.2, 1, 0.44],
                                      components=[mba.mesh("Plane", (1, 1, 1), (1, 1, 1, 0.99), picture="level_won",
                                                           unlit=True, shadows=False)])]
        levels.append(button)
        if n >= 2:
            x, _, z = level_position(n)
            # In front of the button for the camera above it: a tap on a locked level hits the cover.
            covers.append(mba.obj("Lock %02d" % n, position=(x, 0.4, z), scale=[4.6, 0.2, 2.1], components=[
                mba.mesh("Plane", (1, 1, 1), (1, 1, 1), picture="level_lock", shadows=True),
                {"kind": "BoxCollider", "size": [1.0, 1.0, 1.0]}]))
    lock = {"kind": "MenuLevelLock"}
    for n in range(2, 35):
        lock["level%dUnlocked" % n] = "Lock covers/Lock %02d" % n
    back = mba.button("Back", mba.rect((0, 0), (0, 0), (0, 0), (24, 22), (170, 46)), "Back (Esc)",
                      [mba.bind("Level select", "levelselectmanager", "backToMenu")], size=20)
    return scene("The level select: 34 levels, each opening once the level before it is won (a lock cover lies in "
                 "front of every locked level), and the online battle; the back key returns to the main menu.", [
        camera(11), sun(), backdrop(11),
        mba.obj("Levels", children=levels),
        mba.obj("Lock covers", children=covers),
        plate("multiplayer", "menu_multiplayer", (13.0, 0, -8.6), (6.2, 0.001, 1.8)),
        mba.obj("Level select", components=[{"kind": "levelselectmanager", "menuTapSfx": tap()}, lock,
                                            mba.audio(None, volume=0.8)]),
        overlay(11), mba.obj("Navigator", components=[{"kind": "MenuNavigator"}]), music_spawner(),
        ui_canvas([ui_text("Heading", "Campaign: choose a city to defend", -14, 40, (1.0, 0.86, 0.4)), back,
                   dict(ui_text("Lock notice", "", 30, 28, (1.0, 0.8, 0.35), anchor_y=0.0), active=False)])])


def quit_screen():
    buttons = [plate("MenuButton_04", "menu_more_games", (-6.0, 0, -0.6), (12.0, 0.001, 8.0)),
               plate("MenuButton_01", "menu_quit", (8.4, 0, 2.6), MENU_SCALE),
               plate("MenuButton_02", "menu_back", (8.4, 0, -0.6), MENU_SCALE),
               plate("MenuButton_03", "menu_rate", (8.4, 0, -3.8), (6.0, 0.001, 1.8))]
    return scene("The quit screen: quit, back to the main menu, rate the game or see more games.", [
        camera(10), sun(), backdrop(10)] + buttons + [
        menu_object("Quit menu", {"kind": "quitmenu", "menuTapSfx": tap(), "links": "frontend/links"}),
        overlay(10), mba.obj("Navigator", components=[{"kind": "MenuNavigator"}]), music_spawner(),
        ui_canvas([ui_text("Heading", "Leaving the battlefield?", -40, 44, (1.0, 0.86, 0.4)), link_notice()])])


def templates():
    links = mba.obj("Links", components=[dict({"kind": "LinkSettings"}, **LINKS)])
    music = mba.obj("musicPlayer", components=[
        {"kind": "AudioSource", "clip": mba.clip("music"), "volume": 0.55, "loop": True, "playOnAwake": True},
        {"kind": "musicPlayer"}])
    return {"links": links, "music_player": music}


def main():
    only_data = "--no-pictures" in sys.argv
    changed = 0
    for name, data in (("splash", splash()), ("menu", main_menu()), ("modeselect", mode_select()),
                       ("levelselect", level_select()), ("quit", quit_screen())):
        changed += mba.write("scenes/%s.json" % name, data)
    for name, data in templates().items():
        changed += mba.write("templates/frontend/%s.json" % name, data)
    if not only_data:
        for name, png in pictures().items():
            changed += mba.write("pictures/%s.png" % name, png)
    build = '{\n  "scenes": [' + ", ".join(json.dumps(s) for s in BUILD_LIST) + ']\n}\n'
    changed += mba.write("scenes/build.json", build.encode())
    if CHECK:
        if mba.DRIFT:
            sys.exit("make_menu_scenes: %d committed files differ from what this script makes "
                     "(run it without --check to rewrite them):\n  " % len(mba.DRIFT) + "\n  ".join(mba.DRIFT))
        print("make_menu_scenes: the committed menu scenes, templates and pictures are this script's output")
        return
    print("make_menu_scenes: %d files written" % changed)


if __name__ == "__main__":
    main()
