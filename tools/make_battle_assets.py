#!/usr/bin/env python3
"""Writes the campaign battle scene "scene1" and everything it is made of.

Run by hand from the repository root (or anywhere: paths are taken from this file's place):

    python3 tools/make_battle_assets.py                 (everything)
    python3 tools/make_battle_assets.py --no-pictures   (the data files only; quicker)
    python3 tools/make_battle_assets.py --check         (writes nothing; lists every committed
                                                         file that differs from what it would write,
                                                         and fails when one does)

It writes, deterministically (same input, same bytes):

    assets/scenes/scene1.json           the battle scene
    assets/templates/battle/*.json      troops, enemy kinds, skeleton, missiles, effects, debris,
                                        the unit button
    assets/animation/*.json             one animation controller per figure kind
    assets/pictures/*.png               unit button pictures, pointers, icons, ground, banners, stone

and adds "scene1" to assets/scenes/build.json; files under assets/templates/battle that it no
longer makes are removed. Only the standard library is used. The troop
roster, the enemy kinds and the castle are tables near the top of this file: tune them here and
run the script again; the unit button pictures carry the prices, so they are drawn from the same
table. Sound clips are used when assets/sounds/NAME.wav exists when this script runs, and left
empty otherwise (run the script again once the clips are there).
"""

import json
import math
import os
import random
import struct
import sys
import zlib

import battle_levels  # the levels' looks, the castle sets and the unit shop

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "assets")

# ---------------------------------------------------------------------------------------------
# Balance tables
#
# Damage is a rate (lives per second in reach). The player earns 100 gold every 5 seconds plus
# the kill bonus (`addGold`) of every soldier that dies, of either side. An enemy group is one
# of each enemy kind, sent every `spawnWait` seconds of the level's row (13 s on level 1, 1.2 s
# on level 34), so the levels differ only in how dense the enemy stream is.
#
# Player kinds: prices follow fighting value. For melee, sqrt(lives x damage) / price is about
# 0.42 (the swordsman is the yardstick: 100 lives, 20 damage, 100 gold), since a crowd's
# strength grows with the square of its numbers; reach, speed and special powers cost extra, and
# ranged kinds pay for fighting out of reach. The engage distance (`minAttackDistance`) is wide
# (22) so that the two streams meet in the middle instead of passing each other on the lanes.
#
# Enemy kinds: a group is worth about 2.2 swordsmen and pays 184 gold when killed, so the denser
# streams of the later levels also pay more. Measured headless with the demo player (deploys as
# gold comes, at one spot, buys troops in the unit shop in roster order, no orders, the bomb when
# charged) from a fresh store: it wins levels 1 to 22 at the first try, buying a troop every
# one or two levels and the first engine before level 23; from level 23 on the waves beat it, and
# take orders, the bomb and a chosen mix (castle-battle --headless --demo --levels 1-34).
#
# reach: the navigation agent's stopping distance, the attack reach; engage: minAttackDistance;
# siege: castleStoppingDistance (reach at a castle part, on top of the part's size; wider figures
# stand farther off, so horsemen and engines get as much more as they are wider); gold: the
# kill bonus paid into the player's gold when the soldier falls.
#
#  key            shown name    lives dmg  reach engage siege speed price gold
ROSTER = [
    ("swordsman",   "SWORDSMAN",   100, 20,  2.1, 22,  2.1,  3.5, 100,  10),
    ("spearman",    "SPEARMAN",     90, 24,  3.0, 22,  3.0,  3.5, 110,  10),
    ("archer",      "ARCHER",       60, 14, 14.0, 24, 16.0,  3.2, 125,  12),
    ("axeman",      "AXEMAN",      140, 30,  2.2, 22,  2.2,  3.3, 150,  15),
    ("knight",      "KNIGHT",      320, 36,  2.3, 22,  2.3,  3.0, 250,  25),
    ("crossbowman", "CROSSBOW",     75, 24, 16.0, 26, 18.0,  3.0, 200,  20),
    ("wizard",      "WIZARD",       85, 14, 10.0, 22, 12.0,  3.0, 240,  20),
    ("horseman",    "HORSEMAN",    200, 30,  2.6, 26,  3.6,  6.0, 260,  25),
    ("halberdier",  "HALBERDIER",  150, 38,  3.2, 22,  3.2,  3.2, 200,  20),
    ("champion",    "CHAMPION",    520, 55,  2.5, 22,  2.5,  3.2, 450,  45),
    ("archmage",    "ARCHMAGE",    130, 22, 11.0, 22, 13.0,  2.8, 450,  45),
    # the tank page: roster index 11 and up
    ("battering_ram", "SIEGE RAM", 800, 90,  3.2,  4,  4.8,  2.2, 500,  50),
    ("catapult",    "CATAPULT",    260, 45, 22.0, 26, 24.0,  1.8, 550,  55),
    ("war_machine", "WAR MACHINE", 1200, 40, 3.4, 18,  5.0,  2.6, 700,  70),
]

# Wizards: skeletons per summoning and seconds between summonings.
SUMMONERS = {"wizard": (2, 12.0), "archmage": (4, 14.0)}

# The skeleton a wizard raises: fights for the player, pays no kill bonus (a wizard must not be
# a gold mine).
SKELETON = ("skeleton", "SKELETON", 45, 10, 2.0, 22, 2.0, 3.6, 0, 0)

# The five enemy kinds of one wave group (no price: the enemy does not buy).
ENEMIES = [
    ("enemy_swordsman", "swordsman", 35,  8.0, 2.1, 22, 2.1, 3.4, 32),
    ("enemy_spearman",  "spearman",  30,  9.5, 3.0, 22, 3.0, 3.4, 32),
    ("enemy_archer",    "archer",    21,  6.5, 13.0, 24, 15.0, 3.2, 32),
    ("enemy_axeman",    "axeman",    46, 11.5, 2.2, 22, 2.2, 3.2, 40),
    ("enemy_knight",    "knight",    85, 13.5, 2.3, 22, 2.3, 3.0, 48),
]

# Castle parts (local to a castle facing +x, its front line at x = 0): name, lives, shape, centre,
# footprint, height. Footprints are kept nearly square: an attacker counts as at a part within a
# circle round its centre (its siege reach plus the part's `size`), and stops walking there.
CASTLE_PARTS = [
    # name            lives  shape      x     z      sx   sz    height
    ("North tower",   2600, "tower",   0.0,  13.0,  6.0, 6.0,  12.5),
    ("North wall 2",  2000, "wall",    0.0,   8.12, 3.0, 3.75,  7.5),
    ("North wall 1",  2000, "wall",    0.0,   4.38, 3.0, 3.75,  7.5),
    ("Castle gate",   3400, "gate",    0.0,   0.0,  5.0, 5.0,  10.0),
    ("South wall 1",  2000, "wall",    0.0,  -4.38, 3.0, 3.75,  7.5),
    ("South wall 2",  2000, "wall",    0.0,  -8.12, 3.0, 3.75,  7.5),
    ("South tower",   2600, "tower",   0.0, -13.0,  6.0, 6.0,  12.5),
    ("Keep",          3400, "keep",   -9.0,   0.0,  8.0, 8.0,  15.0),
]
CASTLE_FRONT_X = 38.0        # the front line of each castle, distance from the field's centre line
NAV_AGENT_RADIUS = 0.5       # the navigation mesh keeps this far from obstacles
FIGURE_SCALE = 1.4           # every figure's size; readable from the battle camera

# The field
FIELD_X = 120.0
FIELD_Z = 60.0
# The player deploys (and gives move orders) on x <= DEPLOY_LIMIT_X: the ground tagged "Battle
# ground" ends there, and the rest of the field, round the enemy's castle and its camp, is
# walkable ground without the tag. Troops dropped beside the enemy's spawn points would win every
# level without a fight. Set it to FIELD_X / 2 for one tagged ground over the whole field.
DEPLOY_LIMIT_X = 8.0

# The bomb: charge per second, and its size (spot angle in degrees, twice the kill radius)
BOMB_LOADING_SPEED = 0.025   # a full charge in 40 s of battle
BOMB_RANGE = 14.0            # kills enemies within 7 units of the impact

# ---------------------------------------------------------------------------------------------
# Colours

BLUE = (0.16, 0.36, 0.86)
BLUE_DARK = (0.09, 0.18, 0.48)
BLUE_LIGHT = (0.45, 0.65, 1.0)
RED = (0.82, 0.14, 0.12)
RED_DARK = (0.42, 0.06, 0.05)
GOLD = (0.95, 0.78, 0.25)
STEEL = (0.74, 0.76, 0.8)
IRON = (0.34, 0.34, 0.37)
DARK_IRON = (0.2, 0.2, 0.22)
SKIN = (0.93, 0.74, 0.58)
LEATHER = (0.42, 0.28, 0.16)
WOOD = (0.55, 0.38, 0.2)
DARK_WOOD = (0.36, 0.24, 0.13)
BONE = (0.9, 0.87, 0.78)
CLOTH = (0.5, 0.42, 0.3)
PURPLE = (0.42, 0.22, 0.7)
HORSE_BROWN = (0.45, 0.29, 0.16)
HORSE_DARK = (0.2, 0.14, 0.1)
GRASS = (0.36, 0.62, 0.24)
STONE_PLAYER = (0.78, 0.8, 0.86)
STONE_ENEMY = (0.58, 0.5, 0.46)
HEALTH_PLAYER = (0.25, 0.9, 0.3)
HEALTH_ENEMY = (1.0, 0.32, 0.2)
MAGIC = (0.45, 0.85, 1.0)


def sounds_present():
    d = os.path.join(ASSETS, "sounds")
    if not os.path.isdir(d):
        return set()
    return {f[:-4] for f in os.listdir(d) if f.endswith(".wav")}


SOUNDS = sounds_present()


def clip(name):
    """A clip name when its file exists, else null (the field stays empty)."""
    return name if name in SOUNDS else None


# ---------------------------------------------------------------------------------------------
# Numbers and JSON

def num(x):
    """Rounds floats to keep the files short and stable; whole floats stay floats."""
    if isinstance(x, bool) or isinstance(x, int):
        return x
    if isinstance(x, float):
        r = round(x, 4)
        if r == 0:
            r = 0.0
        return r
    return x


def clean(v):
    if isinstance(v, dict):
        return {k: clean(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [clean(x) for x in v]
    return num(v)


def dumps(v, indent=0):
    """JSON with one space of indent per level; short lists of plain values stay on one line."""
    pad = " " * indent
    if isinstance(v, dict):
        if not v:
            return "{}"
        items = [pad + " " + json.dumps(k) + ": " + dumps(x, indent + 1) for k, x in v.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(v, list):
        if not v:
            return "[]"
        if all(not isinstance(x, (dict, list)) for x in v) and len(v) <= 8:
            return "[" + ", ".join(json.dumps(x) for x in v) + "]"
        items = [pad + " " + dumps(x, indent + 1) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(v)


# ---------------------------------------------------------------------------------------------
# PNG files and a small raster painter

def png_bytes(width, height, rgba):
    """rgba: bytes of width * height * 4."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


class Canvas2D:
    """A picture painted at `ss` times its size and averaged down, so edges come out smooth.
    Coordinates are in final pixels, y down."""

    def __init__(self, w, h, ss=3, fill=(0, 0, 0, 0)):
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        self.px = [list(fill) for _ in range(self.W * self.H)]

    def _blend(self, i, c):
        a = c[3] if len(c) > 3 else 1.0
        if a <= 0:
            return
        p = self.px[i]
        if a >= 1:
            p[0], p[1], p[2], p[3] = c[0], c[1], c[2], 1.0
            return
        out_a = a + p[3] * (1 - a)
        for k in range(3):
            p[k] = (c[k] * a + p[k] * p[3] * (1 - a)) / out_a if out_a > 0 else 0
        p[3] = out_a

    def _span(self, y0, y1, x_of_row):
        """Fills rows y0..y1 (supersampled) between the x pairs returned for each row."""
        for yy in range(max(0, y0), min(self.H, y1 + 1)):
            for xa, xb, c in x_of_row((yy + 0.5) / self.ss):
                a = max(0, int(math.ceil(xa * self.ss - 0.5)))
                b = min(self.W - 1, int(math.floor(xb * self.ss - 0.5)))
                base = yy * self.W
                for xx in range(a, b + 1):
                    self._blend(base + xx, c)

    def rect(self, x, y, w, h, c):
        self._span(int(y * self.ss), int((y + h) * self.ss) - 1, lambda yy: [(x, x + w, c)])

    def gradient(self, x, y, w, h, top, bottom):
        for yy in range(int(y * self.ss), int((y + h) * self.ss)):
            t = (yy / self.ss - y) / max(h, 1e-6)
            c = tuple(top[k] + (bottom[k] - top[k]) * t for k in range(4))
            self._span(yy, yy, lambda _y, c=c: [(x, x + w, c)])

    def ellipse(self, cx, cy, rx, ry, c):
        def row(yy):
            d = (yy - cy) / ry
            if abs(d) >= 1:
                return []
            half = rx * math.sqrt(1 - d * d)
            return [(cx - half, cx + half, c)]
        self._span(int((cy - ry) * self.ss), int((cy + ry) * self.ss) + 1, row)

    def circle(self, cx, cy, r, c):
        self.ellipse(cx, cy, r, r, c)

    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        n = len(pts)

        def row(yy):
            xs = []
            for i in range(n):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
                if (y0 <= yy < y1) or (y1 <= yy < y0):
                    xs.append(x0 + (yy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            return [(xs[i], xs[i + 1], c) for i in range(0, len(xs) - 1, 2)]
        self._span(int(min(ys) * self.ss), int(max(ys) * self.ss) + 1, row)

    def line(self, x0, y0, x1, y1, width, c):
        dx, dy = x1 - x0, y1 - y0
        L = math.hypot(dx, dy) or 1
        nx, ny = -dy / L * width / 2, dx / L * width / 2
        self.poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], c)

    def rot_rect(self, cx, cy, w, h, angle_deg, c):
        a = math.radians(angle_deg)
        ca, sa = math.cos(a), math.sin(a)
        pts = []
        for px, py in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
            pts.append((cx + px * ca - py * sa, cy + px * sa + py * ca))
        self.poly(pts, c)

    def png(self):
        out = bytearray()
        s2 = self.ss * self.ss
        for y in range(self.h):
            for x in range(self.w):
                r = g = b = a = 0.0
                for sy in range(self.ss):
                    base = (y * self.ss + sy) * self.W + x * self.ss
                    for sx in range(self.ss):
                        p = self.px[base + sx]
                        r += p[0] * p[3]
                        g += p[1] * p[3]
                        b += p[2] * p[3]
                        a += p[3]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                a /= s2
                out += bytes((to8(r), to8(g), to8(b), to8(a)))
        return png_bytes(self.w, self.h, bytes(out))


def to8(v):
    return max(0, min(255, int(round(v * 255))))


def rgba(c, a=1.0):
    return (c[0], c[1], c[2], a if len(c) < 4 else c[3])


def shade(c, k):
    return tuple(min(1.0, max(0.0, c[i] * k)) for i in range(3))


# A 5 x 7 letter set for the labels painted into pictures.
FONT = {
    ".": "00000 00000 00000 00000 00000 01100 01100",
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001", "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001", "N": "10001 10001 11001 10101 10011 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101", "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110", "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110", "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010", "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100", "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110", "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111", "3": "11111 00010 00100 00010 00001 10001 01110",
    "4": "00010 00110 01010 10010 11111 00010 00010", "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110", "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110", "9": "01110 10001 10001 01111 00001 00010 01100",
    " ": "00000 00000 00000 00000 00000 00000 00000",
}


def text_width(s, scale):
    return len(s) * 6 * scale - scale


def draw_text(cv, s, x, y, scale, color, outline=(0.04, 0.04, 0.06, 1.0)):
    """Blocky text with a one-block dark outline; (x, y) is the top-left corner."""
    def blocks(dx, dy, c):
        cx = x
        for ch in s:
            rows = FONT[ch].split()
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        cv.rect(cx + rx * scale + dx, y + ry * scale + dy, scale, scale, c)
            cx += 6 * scale
    if outline:
        o = max(1, scale // 2)
        for dx, dy in ((-o, 0), (o, 0), (0, -o), (0, o), (-o, -o), (o, o), (-o, o), (o, -o)):
            blocks(dx, dy, outline)
    blocks(0, 0, color)


# ---------------------------------------------------------------------------------------------
# Pictures

def paint_humanoid(cv, look, x0=0.0, y0=0.0, k=1.0):
    """A side view of a soldier facing right, feet on y = 112 (before the offset and scale)."""
    def X(v):
        return x0 + v * k

    def Y(v):
        return y0 + v * k
    tab = look["tabard"]
    arm = look.get("armour", STEEL)
    dark = shade(tab, 0.55)
    skin = look.get("skin", SKIN)
    legs = look.get("legs", shade(CLOTH, 0.8))
    # legs and boots
    if not look.get("robe") and not look.get("seated"):
        cv.rect(X(60), Y(86), 8 * k, 24 * k, rgba(shade(legs, 0.75)))
        cv.rect(X(71), Y(86), 8 * k, 24 * k, rgba(legs))
        cv.rect(X(58), Y(106), 12 * k, 6 * k, rgba(LEATHER))
        cv.rect(X(70), Y(106), 13 * k, 6 * k, rgba(shade(LEATHER, 1.2)))
    if look.get("cape"):
        cv.poly([(X(58), Y(56)), (X(62), Y(56)), (X(54), Y(100)), (X(44), Y(98))], rgba(look["cape"]))
    # body
    if look.get("robe"):
        cv.poly([(X(57), Y(56)), (X(83), Y(56)), (X(90), Y(112)), (X(50), Y(112))], rgba(tab))
        cv.poly([(X(66), Y(56)), (X(74), Y(56)), (X(76), Y(112)), (X(64), Y(112))], rgba(shade(tab, 0.75)))
        cv.rect(X(54), Y(80), 32 * k, 4 * k, rgba(GOLD))
    else:
        cv.rect(X(57), Y(55), 26 * k, 34 * k, rgba(arm))
        cv.rect(X(59), Y(62), 22 * k, 28 * k, rgba(tab))
        cv.rect(X(57), Y(84), 26 * k, 4 * k, rgba(LEATHER))
        if look.get("emblem"):
            cv.rect(X(68), Y(65), 4 * k, 14 * k, rgba(look["emblem"]))
            cv.rect(X(63), Y(69), 14 * k, 4 * k, rgba(look["emblem"]))
    # head and helmet
    helmet = look.get("helmet")
    if helmet == "skull":
        cv.circle(X(70), Y(44), 11 * k, rgba(BONE))
        cv.circle(X(74), Y(42), 3 * k, rgba((0.1, 0.1, 0.1)))
        cv.rect(X(70), Y(50), 8 * k, 3 * k, rgba((0.25, 0.25, 0.25)))
    else:
        cv.circle(X(70), Y(44), 10 * k, rgba(skin))
        cv.circle(X(75), Y(43), 1.6 * k, rgba((0.1, 0.1, 0.1)))
    if helmet == "kettle":
        cv.rect(X(59), Y(30), 22 * k, 10 * k, rgba(arm))
        cv.rect(X(55), Y(38), 30 * k, 3 * k, rgba(shade(arm, 0.8)))
    elif helmet == "great":
        cv.rect(X(59), Y(30), 23 * k, 26 * k, rgba(arm))
        cv.rect(X(70), Y(40), 12 * k, 3 * k, rgba(DARK_IRON))
        cv.poly([(X(64), Y(30)), (X(72), Y(30)), (X(60), Y(16)), (X(56), Y(20))], rgba(look.get("plume", tab)))
    elif helmet == "hood":
        cv.poly([(X(58), Y(48)), (X(62), Y(32)), (X(72), Y(30)), (X(80), Y(36)), (X(78), Y(42)), (X(66), Y(40)), (X(64), Y(56))],
                rgba(look.get("hood", shade(tab, 0.8))))
    elif helmet == "horned":
        cv.ellipse(X(70), Y(37), 12 * k, 8 * k, rgba(arm))
        cv.poly([(X(60), Y(34)), (X(54), Y(18)), (X(63), Y(31))], rgba(BONE))
        cv.poly([(X(80), Y(34)), (X(86), Y(18)), (X(77), Y(31))], rgba(BONE))
    elif helmet == "wizard":
        cv.poly([(X(56), Y(36)), (X(86), Y(36)), (X(74), Y(8)), (X(68), Y(12))], rgba(look.get("hat", tab)))
        cv.rect(X(52), Y(35), 38 * k, 4 * k, rgba(shade(look.get("hat", tab), 0.7)))
        cv.circle(X(73), Y(52), 5 * k, rgba((0.92, 0.92, 0.95)))
    elif helmet == "crown":
        cv.rect(X(61), Y(32), 18 * k, 5 * k, rgba(GOLD))
        for px in (61, 68, 75):
            cv.poly([(X(px), Y(32)), (X(px + 4), Y(32)), (X(px + 2), Y(26))], rgba(GOLD))
    if look.get("plume") and helmet == "kettle":
        cv.ellipse(X(68), Y(27), 5 * k, 4 * k, rgba(look["plume"]))
    # shield (in front, on the far arm)
    shield = look.get("shield")
    if shield == "round":
        cv.circle(X(58), Y(72), 13 * k, rgba(shade(tab, 0.8)))
        cv.circle(X(58), Y(72), 10 * k, rgba(tab))
        cv.circle(X(58), Y(72), 3.5 * k, rgba(arm))
    elif shield == "kite":
        cv.poly([(X(46), Y(58)), (X(66), Y(58)), (X(66), Y(80)), (X(56), Y(98)), (X(46), Y(80))], rgba(shade(tab, 0.8)))
        cv.poly([(X(48), Y(60)), (X(64), Y(60)), (X(64), Y(79)), (X(56), Y(94)), (X(48), Y(79))], rgba(tab))
        cv.rect(X(55), Y(62), 3 * k, 26 * k, rgba(GOLD))
    # weapon arm and weapon
    weapon = look.get("weapon")
    hand = (X(91), Y(76))
    if weapon in ("bow", "crossbow", "lance"):
        hand = (X(94), Y(66))
    cv.line(X(79), Y(58), hand[0], hand[1], 7 * k, rgba(shade(arm, 0.9) if helmet != "skull" else BONE))
    draw_weapon(cv, weapon, hand, k, look)
    cv.circle(hand[0], hand[1], 3.6 * k, rgba(skin if helmet != "skull" else BONE))


def draw_weapon(cv, weapon, hand, k, look):
    hx, hy = hand
    steel = rgba(look.get("blade", STEEL))
    if weapon == "sword":
        cv.line(hx, hy, hx + 22 * k, hy - 30 * k, 5 * k, steel)
        cv.line(hx - 5 * k, hy - 4 * k, hx + 5 * k, hy + 4 * k, 3 * k, rgba(GOLD))
    elif weapon == "greatsword":
        cv.line(hx, hy, hx + 28 * k, hy - 44 * k, 7 * k, steel)
        cv.line(hx - 7 * k, hy - 5 * k, hx + 7 * k, hy + 5 * k, 4 * k, rgba(GOLD))
    elif weapon == "spear":
        cv.line(hx - 24 * k, hy + 26 * k, hx + 34 * k, hy - 40 * k, 3 * k, rgba(WOOD))
        tx, ty = hx + 34 * k, hy - 40 * k
        cv.poly([(tx - 4 * k, ty + 3 * k), (tx + 3 * k, ty + 4 * k), (tx + 8 * k, ty - 10 * k)], steel)
    elif weapon == "halberd":
        cv.line(hx - 20 * k, hy + 30 * k, hx + 24 * k, hy - 46 * k, 3 * k, rgba(WOOD))
        tx, ty = hx + 24 * k, hy - 46 * k
        cv.poly([(tx - 3 * k, ty + 6 * k), (tx + 12 * k, ty + 2 * k), (tx + 14 * k, ty + 16 * k), (tx, ty + 16 * k)], steel)
        cv.poly([(tx - 2 * k, ty), (tx + 2 * k, ty), (tx + 4 * k, ty - 10 * k)], steel)
    elif weapon == "axe":
        cv.line(hx - 6 * k, hy + 12 * k, hx + 16 * k, hy - 34 * k, 4 * k, rgba(WOOD))
        tx, ty = hx + 14 * k, hy - 30 * k
        cv.poly([(tx - 2 * k, ty - 6 * k), (tx + 14 * k, ty - 10 * k), (tx + 16 * k, ty + 8 * k), (tx + 2 * k, ty + 6 * k)], steel)
    elif weapon == "bow":
        pts = [(hx + 4 * k + 7 * k * math.sin(math.pi * t / 8), hy - 30 * k + 60 * k * t / 8) for t in range(9)]
        for a, b in zip(pts, pts[1:]):
            cv.line(a[0], a[1], b[0], b[1], 3 * k, rgba(WOOD))
        cv.line(pts[0][0], pts[0][1], pts[-1][0], pts[-1][1], 1 * k, rgba((0.9, 0.9, 0.85)))
        cv.line(hx - 16 * k, hy, hx + 20 * k, hy, 2 * k, rgba(shade(WOOD, 1.3)))
        cv.poly([(hx + 20 * k, hy - 3 * k), (hx + 26 * k, hy), (hx + 20 * k, hy + 3 * k)], steel)
    elif weapon == "crossbow":
        cv.rect(hx - 16 * k, hy - 2 * k, 34 * k, 5 * k, rgba(WOOD))
        cv.line(hx + 16 * k, hy - 14 * k, hx + 16 * k, hy + 16 * k, 4 * k, rgba(IRON))
        cv.line(hx - 6 * k, hy - 4 * k, hx + 22 * k, hy - 4 * k, 2 * k, rgba(shade(WOOD, 1.4)))
    elif weapon == "staff":
        cv.line(hx + 2 * k, hy + 34 * k, hx + 2 * k, hy - 44 * k, 4 * k, rgba(WOOD))
        glow = look.get("glow", MAGIC)
        cv.circle(hx + 2 * k, hy - 48 * k, 9 * k, rgba(glow, 0.35))
        cv.circle(hx + 2 * k, hy - 48 * k, 6 * k, rgba(glow))
        cv.circle(hx, hy - 50 * k, 2 * k, rgba((1, 1, 1)))
    elif weapon == "lance":
        cv.line(hx - 20 * k, hy + 4 * k, hx + 44 * k, hy - 14 * k, 4 * k, rgba(look.get("lance", WOOD)))
        cv.poly([(hx + 40 * k, hy - 16 * k), (hx + 52 * k, hy - 18 * k), (hx + 42 * k, hy - 10 * k)], steel)


def paint_horseman(cv, look):
    body, dark = HORSE_BROWN, HORSE_DARK
    tab = look["tabard"]
    cv.ellipse(72, 114, 40, 5, (0, 0, 0, 0.35))
    for lx, sh in ((46, 0.7), (54, 1.0), (88, 0.7), (96, 1.0)):
        cv.rect(lx, 92, 6, 21, rgba(shade(body, sh)))
        cv.rect(lx - 1, 110, 8, 3, rgba(dark))
    cv.poly([(40, 84), (30, 92), (32, 100), (42, 90)], rgba(dark))
    cv.ellipse(72, 86, 34, 13, rgba(body))
    cv.poly([(92, 80), (104, 56), (114, 58), (104, 86)], rgba(body))
    cv.poly([(104, 52), (126, 62), (124, 70), (106, 66)], rgba(body))
    cv.poly([(100, 54), (108, 50), (96, 70)], rgba(dark))
    cv.poly([(46, 76), (98, 76), (102, 98), (42, 98)], rgba(tab))
    cv.rect(42, 92, 60, 3, rgba(GOLD))
    rider = dict(look)
    rider["robe"] = False
    rider["seated"] = True
    # the rider: a smaller soldier sitting on the saddle, a leg down the horse's flank
    paint_humanoid(cv, rider, x0=16, y0=10, k=0.76)
    cv.poly([(70, 74), (80, 74), (84, 96), (76, 98)], rgba(shade(CLOTH, 0.8)))
    cv.rect(74, 94, 12, 6, rgba(LEATHER))


def paint_machine(cv, kind, look):
    tab = look["tabard"]
    cv.ellipse(72, 116, 50, 5, (0, 0, 0, 0.35))
    wheel = lambda x, y, r: (cv.circle(x, y, r, rgba(DARK_WOOD)), cv.circle(x, y, r * 0.6, rgba(WOOD)),
                             cv.circle(x, y, r * 0.22, rgba(IRON)))
    if kind == "battering_ram":
        cv.rect(30, 88, 84, 10, rgba(DARK_WOOD))
        for px in (34, 104):
            cv.rect(px, 56, 6, 34, rgba(WOOD))
        cv.poly([(24, 60), (72, 30), (120, 60), (112, 64), (72, 40), (32, 64)], rgba(tab))
        cv.poly([(32, 64), (72, 40), (112, 64)], rgba(shade(tab, 0.7)))
        cv.rect(30, 70, 92, 10, rgba(WOOD))
        cv.poly([(120, 66), (134, 70), (134, 80), (120, 84)], rgba(IRON))
        cv.line(52, 62, 52, 72, 2, rgba(DARK_IRON))
        cv.line(96, 62, 96, 72, 2, rgba(DARK_IRON))
        wheel(44, 102, 12)
        wheel(100, 102, 12)
    elif kind == "catapult":
        cv.rect(28, 90, 88, 10, rgba(DARK_WOOD))
        cv.poly([(56, 90), (70, 58), (78, 58), (86, 90)], rgba(WOOD))
        cv.line(40, 96, 112, 40, 6, rgba(WOOD))
        cv.ellipse(114, 36, 11, 6, rgba(DARK_WOOD))
        cv.circle(114, 30, 8, rgba((0.55, 0.55, 0.55)))
        cv.rect(28, 84, 88, 5, rgba(tab))
        wheel(40, 104, 11)
        wheel(104, 104, 11)
    else:  # war machine
        cv.rect(24, 60, 96, 38, rgba(shade(tab, 0.85)))
        for px in range(28, 118, 18):
            cv.rect(px, 64, 12, 30, rgba(IRON))
            cv.circle(px + 6, 70, 1.8, rgba(STEEL))
        for py in (66, 78, 90):
            cv.poly([(120, py - 4), (136, py), (120, py + 4)], rgba(STEEL))
        cv.rect(52, 44, 40, 16, rgba(WOOD))
        cv.line(60, 46, 120, 34, 4, rgba(DARK_WOOD))
        cv.line(86, 34, 86, 56, 3, rgba(IRON))
        cv.rect(24, 56, 96, 5, rgba(GOLD))
        wheel(40, 102, 12)
        wheel(72, 102, 12)
        wheel(104, 102, 12)


def portrait(look, label, price, tank):
    S = 144
    cv = Canvas2D(S, S, ss=3)
    if tank:
        cv.gradient(0, 0, S, S, (0.36, 0.27, 0.16, 1), (0.12, 0.09, 0.06, 1))
        frame = (0.95, 0.75, 0.3, 1)
    else:
        cv.gradient(0, 0, S, S, (0.22, 0.3, 0.46, 1), (0.07, 0.09, 0.15, 1))
        frame = (0.62, 0.72, 0.9, 1)
    cv.ellipse(72, 118, 70, 14, (0.18, 0.34, 0.14, 0.8))
    kind = look["kind"]
    if kind in ("battering_ram", "catapult", "war_machine"):
        paint_machine(cv, kind, look)
    elif kind == "horseman":
        paint_horseman(cv, look)
    else:
        cv.ellipse(70, 113, 28, 5, (0, 0, 0, 0.35))
        paint_humanoid(cv, look, x0=4, y0=4, k=1.0)
    # name strip and price strip
    cv.rect(0, 0, S, 24, (0.02, 0.03, 0.05, 0.72))
    draw_text(cv, label, (S - text_width(label, 2)) / 2, 5, 2, (1, 1, 1, 1))
    cv.rect(0, S - 26, S, 26, (0.02, 0.03, 0.05, 0.72))
    p = str(price)
    w = text_width(p, 2) + 22
    cx = (S - w) / 2
    cv.circle(cx + 8, S - 13, 8, (0.55, 0.4, 0.05, 1))
    cv.circle(cx + 8, S - 13, 6, (1, 0.82, 0.2, 1))
    draw_text(cv, p, cx + 22, S - 20, 2, (1, 0.88, 0.35, 1))
    for (x, y, w_, h_) in ((0, 0, S, 3), (0, S - 3, S, 3), (0, 0, 3, S), (S - 3, 0, 3, S)):
        cv.rect(x, y, w_, h_, frame)
    return cv.png()


def picture_cursor(select):
    cv = Canvas2D(32, 32, ss=4)
    if not select:
        pts = [(2, 2), (2, 25), (8, 19), (13, 29), (17, 27), (12, 18), (20, 18)]
        cv.poly([(x + 1, y + 1) for x, y in pts], (0, 0, 0, 0.45))
        cv.poly(pts, (0.05, 0.05, 0.08, 1))
        inner = [(4, 6), (4, 20), (8.5, 15.5), (13.5, 25.5), (14.8, 24.8), (10, 15.5), (15.5, 15.5)]
        cv.poly(inner, (1, 0.96, 0.85, 1))
    else:
        g = (0.35, 1, 0.45, 1)
        for (x, y, w, h) in ((2, 2, 10, 3), (2, 2, 3, 10), (20, 2, 10, 3), (27, 2, 3, 10),
                             (2, 27, 10, 3), (2, 20, 3, 10), (20, 27, 10, 3), (27, 20, 3, 10)):
            cv.rect(x - 0.8, y - 0.8, w + 1.6, h + 1.6, (0, 0, 0, 0.8))
            cv.rect(x, y, w, h, g)
        cv.circle(16, 16, 3.2, (0, 0, 0, 0.8))
        cv.circle(16, 16, 2, g)
    return cv.png()


def picture_bomb():
    cv = Canvas2D(64, 64, ss=3)
    cv.circle(30, 38, 20, (0.05, 0.05, 0.07, 1))
    cv.circle(30, 38, 18, (0.16, 0.16, 0.2, 1))
    cv.circle(23, 31, 5, (0.45, 0.45, 0.52, 1))
    cv.rect(36, 13, 10, 9, (0.3, 0.3, 0.34, 1))
    cv.line(42, 14, 50, 6, 3, (0.75, 0.6, 0.4, 1))
    for a in range(0, 360, 45):
        r = math.radians(a)
        cv.line(52, 5, 52 + 8 * math.cos(r), 5 + 8 * math.sin(r), 2, (1, 0.8, 0.2, 1))
    cv.circle(52, 5, 4, (1, 0.95, 0.6, 1))
    return cv.png()


def picture_select():
    cv = Canvas2D(64, 64, ss=3)
    g = (0.35, 1, 0.45, 1)
    for i in range(0, 52, 10):
        cv.rect(6 + i, 6, 6, 3, g)
        cv.rect(6 + i, 55, 6, 3, g)
        cv.rect(6, 6 + i, 3, 6, g)
        cv.rect(55, 6 + i, 3, 6, g)
    for cx in (22, 40):
        cv.circle(cx, 24, 5, (0.93, 0.8, 0.65, 1))
        cv.rect(cx - 6, 30, 12, 16, BLUE + (1,))
        cv.rect(cx - 5, 46, 4, 8, (0.3, 0.25, 0.2, 1))
        cv.rect(cx + 1, 46, 4, 8, (0.3, 0.25, 0.2, 1))
    return cv.png()


def noise_grid(n, seed):
    rnd = random.Random(seed)
    return [[rnd.random() for _ in range(n)] for _ in range(n)]


def smooth_noise(grid, x, y):
    n = len(grid)
    x0, y0 = int(math.floor(x)) % n, int(math.floor(y)) % n
    fx, fy = x - math.floor(x), y - math.floor(y)
    x1, y1 = (x0 + 1) % n, (y0 + 1) % n
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a = grid[y0][x0] + (grid[y0][x1] - grid[y0][x0]) * sx
    b = grid[y1][x0] + (grid[y1][x1] - grid[y1][x0]) * sx
    return a + (b - a) * sy


def picture_grass():
    """Mottled grass, light enough that the material colour decides the shade. Tiles seamlessly."""
    S = 256
    g1, g2, g3 = noise_grid(8, 11), noise_grid(16, 12), noise_grid(64, 13)
    rnd = random.Random(14)
    out = bytearray()
    for y in range(S):
        for x in range(S):
            v = (0.55 * smooth_noise(g1, x * 8 / S, y * 8 / S) + 0.3 * smooth_noise(g2, x * 16 / S, y * 16 / S) +
                 0.15 * smooth_noise(g3, x * 64 / S, y * 64 / S))
            v += (rnd.random() - 0.5) * 0.06
            k = 0.78 + 0.3 * v
            yellow = max(0.0, smooth_noise(g2, x * 16 / S + 3.3, y * 16 / S + 7.1) - 0.62) * 0.6
            r, g, b = k * (0.92 + yellow * 0.5), k * (1.0 + yellow * 0.1), k * (0.86 - yellow * 0.4)
            out += bytes((to8(r * 0.82), to8(g * 0.82), to8(b * 0.82), 255))
    return png_bytes(S, S, bytes(out))


def picture_stone():
    """Ashlar blocks in light greys; the material colour tints them per castle."""
    S = 128
    rnd = random.Random(21)
    rows = 8
    bh = S // rows
    shades = [[0.8 + rnd.random() * 0.2 for _ in range(6)] for _ in range(rows)]
    out = bytearray()
    for y in range(S):
        r_i = y // bh
        off = (bh * 1.5) if r_i % 2 else 0
        for x in range(S):
            xx = (x + off) % S
            c_i = int(xx // (S / 4))
            in_mortar = (y % bh) < 2 or (xx % (S / 4)) < 2
            v = 0.55 if in_mortar else shades[r_i][c_i % 6] * (0.94 + 0.06 * rnd.random())
            out += bytes((to8(v), to8(v), to8(v * 0.97), 255))
    return png_bytes(S, S, bytes(out))


def picture_banner(side):
    W, H = 64, 128
    cv = Canvas2D(W, H, ss=3)
    base = BLUE if side == "player" else RED
    cv.poly([(0, 0), (W, 0), (W, H - 20), (W / 2, H), (0, H - 20)], rgba(shade(base, 0.6)))
    cv.poly([(4, 0), (W - 4, 0), (W - 4, H - 23), (W / 2, H - 6), (4, H - 23)], rgba(base))
    if side == "player":
        # a golden star over a chevron
        pts = []
        for i in range(10):
            r = 17 if i % 2 == 0 else 7
            a = math.radians(-90 + i * 36)
            pts.append((W / 2 + r * math.cos(a), 40 + r * math.sin(a)))
        cv.poly(pts, rgba(GOLD))
        cv.poly([(8, 86), (W / 2, 66), (W - 8, 86), (W - 8, 96), (W / 2, 76), (8, 96)], rgba(GOLD))
    else:
        # a black tower with golden windows
        cv.rect(20, 30, 24, 52, (0.08, 0.06, 0.06, 1))
        for bx in (18, 28, 38):
            cv.rect(bx, 22, 8, 10, (0.08, 0.06, 0.06, 1))
        cv.rect(29, 44, 6, 10, rgba(GOLD))
        cv.rect(26, 66, 12, 16, rgba(GOLD))
    cv.rect(0, 0, W, 5, (0.3, 0.22, 0.1, 1))
    return cv.png()


def picture_coin():
    cv = Canvas2D(32, 32, ss=3)
    cv.circle(16, 16, 14, (0.55, 0.4, 0.05, 1))
    cv.circle(16, 16, 11.5, (1, 0.82, 0.2, 1))
    cv.circle(13, 12, 3.5, (1, 0.95, 0.7, 1))
    return cv.png()


# ---------------------------------------------------------------------------------------------
# Objects and components

def obj(name, components=None, children=None, position=None, rotation=None, scale=None, tag=None, active=None):
    o = {"name": name}
    if tag is not None:
        o["tag"] = tag
    if active is not None:
        o["active"] = active
    if position is not None and any(v != 0 for v in position):
        o["position"] = list(position)
    if rotation is not None and any(v != 0 for v in rotation):
        o["rotation"] = list(rotation)
    if scale is not None and scale != 1 and scale != [1, 1, 1]:
        o["scale"] = scale if isinstance(scale, (int, float)) else list(scale)
    if components:
        o["components"] = components
    if children:
        o["children"] = children
    return o


def col(c, a=None):
    c = list(c)
    if a is not None:
        c = c[:3] + [a]
    return c


def mesh(shape, size, color, offset=None, rot=None, emission=0.0, unlit=False, shadows=True, receive=True,
         picture=None, glow=None):
    c = {"kind": "MeshRenderer", "mesh": shape, "size": list(size)}
    if offset is not None and any(v != 0 for v in offset):
        c["offset"] = list(offset)
    if rot is not None and any(v != 0 for v in rot):
        c["rotation"] = list(rot)
    mat = {"color": col(color)}
    if picture:
        mat["picture"] = picture
    if glow is not None:
        mat["emission"] = col(glow) + ([1.0] if len(glow) == 3 else [])
    elif emission:
        mat["emission"] = [color[0] * emission, color[1] * emission, color[2] * emission, 1.0]
    if unlit:
        mat["unlit"] = True
    c["material"] = mat
    if not shadows:
        c["castShadows"] = False
    if not receive:
        c["receiveShadows"] = False
    return c


def particles(**f):
    c = {"kind": "ParticleSystem"}
    for k, v in f.items():
        c[k] = list(v) if isinstance(v, tuple) else v
    return c


def delete_after(seconds):
    return {"kind": "Delete_Timer_CS", "lifeTime": seconds}


def audio(clip_name, volume=0.5, play_on_awake=False, pitch=None):
    c = {"kind": "AudioSource", "clip": clip_name, "volume": volume}
    if pitch is not None:
        c["pitch"] = pitch
    if play_on_awake:
        c["playOnAwake"] = True
    return c


# ---------------------------------------------------------------------------------------------
# Looks of the figure kinds, shared by the 3-D figures and the unit button pictures

LOOKS = {
    "swordsman": dict(tabard=BLUE, armour=STEEL, helmet="kettle", weapon="sword", shield="round", emblem=GOLD, scale=1.15),
    "spearman": dict(tabard=BLUE, armour=(0.62, 0.56, 0.44), helmet="kettle", plume=BLUE_LIGHT, weapon="spear", scale=1.15),
    "archer": dict(tabard=BLUE, armour=LEATHER, helmet="hood", hood=BLUE_DARK, weapon="bow", scale=1.1),
    "axeman": dict(tabard=BLUE_DARK, armour=LEATHER, helmet="kettle", weapon="axe", legs=(0.3, 0.25, 0.2), scale=1.22),
    "knight": dict(tabard=BLUE, armour=STEEL, helmet="great", plume=BLUE_LIGHT, weapon="sword", shield="kite", emblem=GOLD,
                   cape=BLUE_DARK, scale=1.25),
    "crossbowman": dict(tabard=BLUE, armour=IRON, helmet="kettle", weapon="crossbow", scale=1.15),
    "wizard": dict(tabard=BLUE, robe=True, helmet="wizard", hat=BLUE_DARK, weapon="staff", glow=MAGIC, scale=1.15),
    "horseman": dict(tabard=BLUE, armour=STEEL, helmet="great", plume=GOLD, weapon="lance", shield="kite", emblem=GOLD, scale=1.0),
    "halberdier": dict(tabard=BLUE, armour=STEEL, helmet="kettle", plume=GOLD, weapon="halberd", scale=1.2),
    "champion": dict(tabard=BLUE, armour=(0.88, 0.88, 0.93), helmet="great", plume=GOLD, weapon="greatsword", emblem=GOLD,
                     cape=GOLD, blade=(0.85, 0.9, 1.0), scale=1.42),
    "archmage": dict(tabard=BLUE_DARK, robe=True, helmet="wizard", hat=PURPLE, weapon="staff", glow=(0.85, 0.55, 1.0),
                     cape=GOLD, scale=1.25),
    "battering_ram": dict(tabard=BLUE, machine=True, scale=1.0),
    "catapult": dict(tabard=BLUE, machine=True, scale=1.0),
    "war_machine": dict(tabard=BLUE, machine=True, scale=1.0),
    "skeleton": dict(tabard=BLUE, armour=BONE, helmet="skull", weapon="sword", blade=(0.55, 0.45, 0.35), bones=True,
                     legs=BONE, skin=BONE, scale=1.1),
    "enemy_swordsman": dict(tabard=RED, armour=IRON, helmet="kettle", weapon="sword", shield="round", emblem=(0.1, 0.08, 0.08),
                            scale=1.15),
    "enemy_spearman": dict(tabard=RED, armour=LEATHER, helmet="hood", hood=RED_DARK, weapon="spear", scale=1.15),
    "enemy_archer": dict(tabard=RED, armour=LEATHER, helmet="hood", hood=(0.3, 0.12, 0.1), weapon="bow", scale=1.1),
    "enemy_axeman": dict(tabard=RED_DARK, armour=IRON, helmet="horned", weapon="axe", legs=(0.28, 0.2, 0.16), scale=1.22),
    "enemy_knight": dict(tabard=RED, armour=DARK_IRON, helmet="great", plume=RED, weapon="sword", shield="kite",
                         emblem=(0.1, 0.08, 0.08), cape=RED_DARK, scale=1.25),
}
for _k, _v in LOOKS.items():
    _v["kind"] = _k[6:] if _k.startswith("enemy_") else _k


# ---------------------------------------------------------------------------------------------
# Figures

def weapon_parts(look):
    """Renderers of the weapon in the hand's space: the hand at the origin, +z forward, +y up."""
    w = look.get("weapon")
    blade = look.get("blade", STEEL)
    if w == "sword":
        return [mesh("Cylinder", (0.06, 0.22, 0.06), LEATHER, offset=(0, 0, -0.02), rot=(90, 0, 0)),
                mesh("Box", (0.3, 0.05, 0.06), GOLD, offset=(0, 0, 0.1)),
                mesh("Box", (0.08, 0.025, 0.9), blade, offset=(0, 0, 0.58), emission=0.15)]
    if w == "greatsword":
        return [mesh("Cylinder", (0.07, 0.36, 0.07), LEATHER, offset=(0, 0, 0.0), rot=(90, 0, 0)),
                mesh("Box", (0.44, 0.06, 0.08), GOLD, offset=(0, 0, 0.18)),
                mesh("Box", (0.12, 0.03, 1.4), blade, offset=(0, 0, 0.9), emission=0.2)]
    if w == "spear":
        return [mesh("Cylinder", (0.06, 2.6, 0.06), WOOD, offset=(0, 0, 0.55), rot=(90, 0, 0)),
                mesh("Cone", (0.14, 0.32, 0.14), blade, offset=(0, 0, 2.0), rot=(90, 0, 0), emission=0.15)]
    if w == "halberd":
        return [mesh("Cylinder", (0.07, 2.5, 0.07), WOOD, offset=(0, 0, 0.5), rot=(90, 0, 0)),
                mesh("Box", (0.04, 0.44, 0.34), blade, offset=(0, 0.2, 1.5), emission=0.15),
                mesh("Cone", (0.1, 0.3, 0.1), blade, offset=(0, 0, 1.9), rot=(90, 0, 0))]
    if w == "axe":
        return [mesh("Cylinder", (0.07, 1.1, 0.07), WOOD, offset=(0, 0, 0.4), rot=(90, 0, 0)),
                mesh("Box", (0.05, 0.5, 0.34), blade, offset=(0, 0.17, 0.86), emission=0.15)]
    if w == "lance":
        return [mesh("Cylinder", (0.1, 3.2, 0.1), look["tabard"], offset=(0, 0, 1.0), rot=(90, 0, 0)),
                mesh("Cone", (0.22, 0.3, 0.22), GOLD, offset=(0, 0, -0.1), rot=(-90, 0, 0)),
                mesh("Cone", (0.14, 0.4, 0.14), blade, offset=(0, 0, 2.78), rot=(90, 0, 0), emission=0.15)]
    if w == "staff":
        glow = look.get("glow", MAGIC)
        return [mesh("Cylinder", (0.07, 2.1, 0.07), WOOD, offset=(0, 0.55, 0.12)),
                mesh("Sphere", (0.24, 0.24, 0.24), glow, offset=(0, 1.64, 0.12), glow=shade(glow, 0.9), shadows=False)]
    return []


def health_children(height, side, width=1.7):
    """The bar above a figure: shown by the soldier once it is hurt; turned to face the camera.
    The fill's object sits at the bar's left end with its shape beside it, so that scaling the
    object along x by the slider's normalised value shortens the bar towards the left."""
    fill = HEALTH_PLAYER if side == "player" else HEALTH_ENEMY
    inner = width - 0.12 * FIGURE_SCALE
    return obj("Health", active=False, position=(0, height, 0), components=[
        mesh("Quad", (width, 0.3 * FIGURE_SCALE, 1), (0.06, 0.06, 0.07), unlit=True, shadows=False, receive=False)],
        children=[obj("Healthbar", position=(0, 0, -0.02), components=[
            {"kind": "Slider", "interactable": False, "minValue": 0, "maxValue": 100, "value": 100,
             "fillRect": None}],
            children=[obj("Fill", position=(-inner / 2, 0, 0), components=[
                mesh("Quad", (inner, 0.18 * FIGURE_SCALE, 1), fill, offset=(inner / 2, 0, 0), unlit=True, shadows=False,
                     receive=False)])])])


def selection_marker(radius):
    return obj("selected object", active=False, position=(0, 0.05, 0), components=[
        mesh("Cylinder", (radius * 2, 0.04, radius * 2), (0.3, 1.0, 0.4), unlit=True, shadows=False, receive=False),
        mesh("Cylinder", (radius * 1.6, 0.05, radius * 1.6), (0.08, 0.3, 0.1), unlit=True, shadows=False, receive=False)])


def team_marker(radius, side):
    """A disc in the side's colour with a dark rim under every figure, so troops stand out on every
    ground, snow and sand as well as grass and ash."""
    colour = (0.2, 0.45, 1.0) if side == "player" else (1.0, 0.25, 0.2)
    return obj("Team marker", position=(0, 0.03, 0), components=[
        mesh("Cylinder", (radius * 1.7, 0.02, radius * 1.7), (0.03, 0.03, 0.06), unlit=True, shadows=False, receive=False),
        mesh("Cylinder", (radius * 1.35, 0.03, radius * 1.35), colour, unlit=True, shadows=False, receive=False)])


def dust(position, color=(0.62, 0.55, 0.42)):
    return obj("dust", position=position, rotation=(-90, 0, 0), components=[particles(
        playOnAwake=False, looping=True, duration=1.0, startLifetime=0.9, startSpeed=0.9, startSize=0.55,
        startColor=col(color, 0.55), endColor=col(color, 0.0), rate=14, maxParticles=40, gravityModifier=-0.05,
        coneAngle=45, shapeRadius=0.5)])


def humanoid_model(look, side):
    """Children of "Model" for a soldier on foot (or the rider of a horse, raised by `lift`)."""
    tab, arm = look["tabard"], look.get("armour", STEEL)
    skin = look.get("skin", SKIN)
    legs_c = look.get("legs", shade(CLOTH, 0.8))
    bones = look.get("bones", False)
    weapon = look.get("weapon")
    cloth_glow = 0.14
    parts = []
    limb = 0.12 if bones else 0.22
    for name, x in (("Leg L", -0.15), ("Leg R", 0.15)):
        leg = [mesh("Box", (limb, 0.9, limb + 0.04), legs_c, offset=(0, -0.45, 0))]
        if not bones:
            leg.append(mesh("Box", (0.25, 0.18, 0.36), LEATHER, offset=(0, -0.86, 0.05)))
        parts.append(obj(name, position=(x, 0.95, 0), components=leg))
    torso = []
    if bones:
        torso += [mesh("Box", (0.08, 0.7, 0.08), BONE, offset=(0, 1.3, -0.1))]
        for i, y in enumerate((1.5, 1.36, 1.22)):
            torso.append(mesh("Box", (0.46 - i * 0.06, 0.06, 0.3), BONE, offset=(0, y, 0)))
        torso.append(mesh("Box", (0.4, 0.1, 0.22), BONE, offset=(0, 0.96, 0)))
        torso.append(mesh("Box", (0.36, 0.32, 0.32), tab, offset=(0, 1.08, 0.02), emission=cloth_glow))
    elif look.get("robe"):
        torso += [mesh("Cone", (0.86, 1.5, 0.7), tab, offset=(0, 0.72, 0), emission=cloth_glow),
                  mesh("Box", (0.56, 0.62, 0.36), tab, offset=(0, 1.36, 0), emission=cloth_glow),
                  mesh("Box", (0.6, 0.07, 0.4), GOLD, offset=(0, 1.08, 0)),
                  mesh("Sphere", (0.3, 0.2, 0.3), shade(tab, 0.8), offset=(0.34, 1.6, 0)),
                  mesh("Sphere", (0.3, 0.2, 0.3), shade(tab, 0.8), offset=(-0.34, 1.6, 0))]
    else:
        torso += [mesh("Box", (0.6, 0.72, 0.36), arm, offset=(0, 1.3, 0)),
                  mesh("Box", (0.62, 0.62, 0.38), tab, offset=(0, 1.22, 0), emission=cloth_glow),
                  mesh("Box", (0.64, 0.08, 0.4), LEATHER, offset=(0, 0.98, 0)),
                  mesh("Box", (0.58, 0.22, 0.34), shade(tab, 0.6), offset=(0, 0.86, 0)),
                  mesh("Sphere", (0.32, 0.24, 0.32), arm, offset=(0.36, 1.6, 0)),
                  mesh("Sphere", (0.32, 0.24, 0.32), arm, offset=(-0.36, 1.6, 0))]
        if look.get("emblem"):
            torso += [mesh("Box", (0.08, 0.36, 0.02), look["emblem"], offset=(0, 1.28, 0.2)),
                      mesh("Box", (0.26, 0.08, 0.02), look["emblem"], offset=(0, 1.34, 0.2))]
    if look.get("cape"):
        torso.append(mesh("Box", (0.56, 1.1, 0.06), look["cape"], offset=(0, 1.1, -0.24), rot=(-8, 0, 0), emission=0.1))
    parts.append(obj("Torso", components=torso))
    head = []
    helmet = look.get("helmet")
    if helmet == "skull":
        head += [mesh("Sphere", (0.36, 0.38, 0.36), BONE),
                 mesh("Sphere", (0.09, 0.09, 0.06), (0.05, 0.05, 0.05), offset=(0.08, 0.02, 0.16)),
                 mesh("Sphere", (0.09, 0.09, 0.06), (0.05, 0.05, 0.05), offset=(-0.08, 0.02, 0.16)),
                 mesh("Box", (0.22, 0.1, 0.16), BONE, offset=(0, -0.17, 0.06))]
    else:
        head.append(mesh("Sphere", (0.36, 0.4, 0.36), skin))
    if helmet == "kettle":
        head += [mesh("Cylinder", (0.42, 0.2, 0.42), arm, offset=(0, 0.12, 0)),
                 mesh("Cylinder", (0.62, 0.04, 0.62), shade(arm, 0.85), offset=(0, 0.04, 0))]
    elif helmet == "great":
        head += [mesh("Box", (0.42, 0.46, 0.42), arm, offset=(0, 0.03, 0)),
                 mesh("Box", (0.3, 0.04, 0.02), DARK_IRON, offset=(0, 0.06, 0.215))]
    elif helmet == "hood":
        head += [mesh("Sphere", (0.44, 0.46, 0.44), look.get("hood", shade(tab, 0.8)), offset=(0, 0.05, -0.07)),
                 mesh("Cone", (0.3, 0.3, 0.3), look.get("hood", shade(tab, 0.8)), offset=(0, 0.1, -0.24), rot=(-60, 0, 0))]
    elif helmet == "horned":
        head += [mesh("Sphere", (0.44, 0.3, 0.44), arm, offset=(0, 0.12, 0)),
                 mesh("Cone", (0.1, 0.34, 0.1), BONE, offset=(0.26, 0.24, 0), rot=(0, 0, -50)),
                 mesh("Cone", (0.1, 0.34, 0.1), BONE, offset=(-0.26, 0.24, 0), rot=(0, 0, 50))]
    elif helmet == "wizard":
        hat = look.get("hat", tab)
        head += [mesh("Cone", (0.46, 0.62, 0.46), hat, offset=(0, 0.42, 0), emission=0.12),
                 mesh("Cylinder", (0.7, 0.04, 0.7), shade(hat, 0.75), offset=(0, 0.14, 0)),
                 mesh("Sphere", (0.26, 0.26, 0.2), (0.92, 0.92, 0.95), offset=(0, -0.18, 0.1))]
    if look.get("plume"):
        head.append(mesh("Sphere", (0.12, 0.3, 0.36), look["plume"], offset=(0, 0.34, -0.02), emission=0.15))
    parts.append(obj("Head", position=(0, 1.92, 0), components=head))
    # arms: the right one holds the weapon, the left one the shield (or the bow)
    arm_c = BONE if bones else (shade(tab, 0.8) if look.get("robe") else arm)
    hand_c = BONE if bones else (LEATHER if helmet in ("great",) else skin)

    def arm_parts():
        return [mesh("Capsule", (limb - 0.04 if bones else 0.18, 0.66, limb - 0.04 if bones else 0.18), arm_c, offset=(0, -0.3, 0)),
                mesh("Sphere", (0.16, 0.16, 0.16), hand_c, offset=(0, -0.64, 0))]
    right_rest, left_rest = (0, 0, 0), (0, 0, 0)
    right_children, left_children = [], []
    if weapon == "bow":
        right_rest, left_rest = (-80, 0, 0), (-80, 0, 0)
        held = obj("Held arrow", active=False, position=(0, 0, -0.3), components=[
            mesh("Cylinder", (0.03, 0.8, 0.03), shade(WOOD, 1.3), rot=(90, 0, 0)),
            mesh("Cone", (0.07, 0.14, 0.07), STEEL, offset=(0, 0, 0.46), rot=(90, 0, 0))])
        left_children.append(obj("Bow", position=(0, -0.64, 0), rotation=(80, 0, 0), components=[
            mesh("Box", (0.06, 0.3, 0.06), LEATHER),
            mesh("Box", (0.05, 0.64, 0.05), WOOD, offset=(0, 0.44, -0.08), rot=(-20, 0, 0)),
            mesh("Box", (0.05, 0.64, 0.05), WOOD, offset=(0, -0.44, -0.08), rot=(20, 0, 0)),
            mesh("Box", (0.012, 1.3, 0.012), (0.9, 0.9, 0.85), offset=(0, 0, -0.2), shadows=False)], children=[held]))
    elif weapon == "crossbow":
        right_rest, left_rest = (-80, 0, 0), (-70, 0, 0)
        held = obj("Held arrow", active=False, position=(0, 0.07, 0.28), components=[
            mesh("Cylinder", (0.035, 0.5, 0.035), DARK_WOOD, rot=(90, 0, 0)),
            mesh("Cone", (0.07, 0.12, 0.07), STEEL, offset=(0, 0, 0.3), rot=(90, 0, 0))])
        right_children.append(obj("Crossbow", position=(0, -0.64, 0), rotation=(80, 0, 0), components=[
            mesh("Box", (0.09, 0.1, 0.85), WOOD, offset=(0, 0, 0.15)),
            mesh("Box", (0.9, 0.06, 0.07), IRON, offset=(0, 0.02, 0.52)),
            mesh("Box", (0.86, 0.012, 0.012), (0.9, 0.9, 0.85), offset=(0, 0.06, 0.3), shadows=False)], children=[held]))
    elif weapon == "spear":
        right_rest = (-45, 0, 0)
        right_children.append(obj("Weapon", position=(0, -0.64, 0), components=weapon_parts(look)))
    elif weapon == "lance":
        right_rest = (-70, 0, 0)
        right_children.append(obj("Weapon", position=(0, -0.64, 0), rotation=(70, 0, 0), components=weapon_parts(look)))
    elif weapon == "staff":
        glow = look.get("glow", MAGIC)
        charge = obj("Charge", active=False, position=(0, 1.64, 0.12), components=[
            mesh("Sphere", (0.5, 0.5, 0.5), col(glow, 0.45), unlit=True, shadows=False, receive=False)])
        right_children.append(obj("Weapon", position=(0, -0.64, 0), components=weapon_parts(look), children=[charge]))
    elif weapon:
        right_children.append(obj("Weapon", position=(0, -0.64, 0), components=weapon_parts(look)))
    shield = look.get("shield")
    if shield == "round":
        left_children.append(obj("Shield", position=(-0.1, -0.42, 0.1), components=[
            mesh("Cylinder", (0.62, 0.06, 0.62), tab, rot=(0, 0, 90), emission=0.12),
            mesh("Sphere", (0.16, 0.16, 0.16), arm, offset=(-0.04, 0, 0))]))
    elif shield == "kite":
        left_children.append(obj("Shield", position=(-0.1, -0.36, 0.1), components=[
            mesh("Box", (0.06, 0.66, 0.46), tab, emission=0.12),
            mesh("Cone", (0.06, 0.3, 0.46), tab, offset=(0, -0.48, 0), rot=(180, 0, 0), emission=0.12),
            mesh("Box", (0.07, 0.6, 0.07), look.get("emblem", GOLD), offset=(-0.005, -0.05, 0)),
            mesh("Box", (0.07, 0.07, 0.36), look.get("emblem", GOLD), offset=(-0.005, 0.12, 0))]))
    parts.append(obj("Arm R", position=(0.42, 1.62, 0), rotation=right_rest, components=arm_parts(), children=right_children))
    parts.append(obj("Arm L", position=(-0.42, 1.62, 0), rotation=left_rest, components=arm_parts(), children=left_children))
    return parts


def horse_model(look):
    tab = look["tabard"]
    body = [mesh("Box", (0.62, 0.64, 1.6), HORSE_BROWN, offset=(0, 1.18, 0)),
            mesh("Sphere", (0.64, 0.66, 0.6), HORSE_BROWN, offset=(0, 1.2, 0.7)),
            mesh("Sphere", (0.64, 0.66, 0.6), HORSE_BROWN, offset=(0, 1.2, -0.7)),
            mesh("Box", (0.3, 0.72, 0.34), HORSE_BROWN, offset=(0, 1.66, 0.86), rot=(35, 0, 0)),
            mesh("Box", (0.28, 0.3, 0.62), HORSE_BROWN, offset=(0, 1.96, 1.14), rot=(25, 0, 0)),
            mesh("Box", (0.08, 0.62, 0.2), HORSE_DARK, offset=(0, 1.78, 0.74), rot=(35, 0, 0)),
            mesh("Box", (0.12, 0.66, 0.14), HORSE_DARK, offset=(0, 1.02, -0.98), rot=(25, 0, 0)),
            mesh("Box", (0.7, 0.44, 1.36), tab, offset=(0, 1.04, 0), emission=0.14),
            mesh("Box", (0.72, 0.06, 1.38), GOLD, offset=(0, 0.8, 0)),
            mesh("Box", (0.5, 0.12, 0.56), LEATHER, offset=(0, 1.54, -0.05))]
    parts = [obj("Horse", components=body)]
    for name, x, z in (("Horse leg FL", -0.2, 0.62), ("Horse leg FR", 0.2, 0.62), ("Horse leg BL", -0.2, -0.62),
                       ("Horse leg BR", 0.2, -0.62)):
        parts.append(obj(name, position=(x, 0.95, z), components=[
            mesh("Box", (0.15, 0.95, 0.17), HORSE_BROWN, offset=(0, -0.47, 0)),
            mesh("Box", (0.17, 0.1, 0.21), HORSE_DARK, offset=(0, -0.92, 0.02))]))
    rider = humanoid_model(look, "player")
    lifted = []
    for p in rider:
        if p["name"] in ("Leg L", "Leg R"):
            continue
        pos = p.get("position", [0, 0, 0])
        p["position"] = [pos[0], pos[1] + 0.62, pos[2]]
        lifted.append(p)
    lifted.append(obj("Rider legs", components=[
        mesh("Box", (0.2, 0.72, 0.26), shade(CLOTH, 0.8), offset=(0.36, 1.28, 0.05), rot=(0, 0, -12)),
        mesh("Box", (0.2, 0.72, 0.26), shade(CLOTH, 0.8), offset=(-0.36, 1.28, 0.05), rot=(0, 0, 12)),
        mesh("Box", (0.24, 0.16, 0.36), LEATHER, offset=(0.42, 0.92, 0.1)),
        mesh("Box", (0.24, 0.16, 0.36), LEATHER, offset=(-0.42, 0.92, 0.1))]))
    return parts + lifted


def wheel(name, x, y, z, radius, width=0.16):
    return obj(name, position=(x, y, z), components=[
        mesh("Cylinder", (radius * 2, width, radius * 2), DARK_WOOD, rot=(0, 0, 90)),
        mesh("Cylinder", (radius * 1.3, width + 0.02, radius * 1.3), WOOD, rot=(0, 0, 90)),
        mesh("Box", (width + 0.04, radius * 1.9, 0.1), DARK_WOOD),
        mesh("Cylinder", (radius * 0.4, width + 0.06, radius * 0.4), IRON, rot=(0, 0, 90))])


def machine_model(kind, tab):
    if kind == "battering_ram":
        frame = [mesh("Box", (1.6, 0.25, 3.2), DARK_WOOD, offset=(0, 0.7, 0))]
        for x in (-0.7, 0.7):
            for z in (-1.3, 1.3):
                frame.append(mesh("Box", (0.16, 1.6, 0.16), WOOD, offset=(x, 1.5, z)))
        frame += [mesh("Box", (1.25, 0.1, 3.5), tab, offset=(0.5, 2.32, 0), rot=(0, 0, -32), emission=0.12),
                  mesh("Box", (1.25, 0.1, 3.5), tab, offset=(-0.5, 2.32, 0), rot=(0, 0, 32), emission=0.12),
                  mesh("Box", (0.14, 0.14, 3.6), DARK_WOOD, offset=(0, 2.66, 0)),
                  mesh("Box", (1.5, 0.12, 0.12), DARK_WOOD, offset=(0, 2.1, 1.3)),
                  mesh("Box", (1.5, 0.12, 0.12), DARK_WOOD, offset=(0, 2.1, -1.3))]
        log = obj("Ram log", position=(0, 2.1, 0), components=[
            mesh("Cylinder", (0.38, 3.4, 0.38), WOOD, offset=(0, -0.95, 0.25), rot=(90, 0, 0)),
            mesh("Box", (0.52, 0.52, 0.42), IRON, offset=(0, -0.95, 2.05)),
            mesh("Cone", (0.4, 0.3, 0.4), DARK_IRON, offset=(0, -0.95, 2.38), rot=(90, 0, 0)),
            mesh("Box", (0.03, 0.95, 0.03), (0.8, 0.72, 0.5), offset=(0, -0.47, 1.0), shadows=False),
            mesh("Box", (0.03, 0.95, 0.03), (0.8, 0.72, 0.5), offset=(0, -0.47, -0.6), shadows=False)])
        parts = [obj("Frame", components=frame), log]
        for name, x, z in (("Wheel FL", -0.88, 1.05), ("Wheel FR", 0.88, 1.05), ("Wheel BL", -0.88, -1.05),
                           ("Wheel BR", 0.88, -1.05)):
            parts.append(wheel(name, x, 0.45, z, 0.45))
        return parts
    if kind == "catapult":
        frame = [mesh("Box", (1.5, 0.25, 2.8), DARK_WOOD, offset=(0, 0.62, 0)),
                 mesh("Box", (1.6, 0.1, 2.9), tab, offset=(0, 0.8, 0), emission=0.12),
                 mesh("Box", (0.16, 1.5, 0.16), WOOD, offset=(0.6, 1.35, 0.45), rot=(-12, 0, 0)),
                 mesh("Box", (0.16, 1.5, 0.16), WOOD, offset=(-0.6, 1.35, 0.45), rot=(-12, 0, 0)),
                 mesh("Box", (1.36, 0.16, 0.16), WOOD, offset=(0, 2.05, 0.6)),
                 mesh("Box", (1.2, 0.16, 0.16), IRON, offset=(0, 0.95, 0.3))]
        loaded = obj("Loaded boulder", active=False, position=(0, 0.3, -2.3), components=[
            mesh("Sphere", (0.5, 0.5, 0.5), (0.5, 0.5, 0.52))])
        arm = obj("Throwing arm", position=(0, 0.95, 0.3), components=[
            mesh("Box", (0.18, 0.18, 2.6), WOOD, offset=(0, 0, -1.1)),
            mesh("Box", (0.56, 0.22, 0.56), DARK_WOOD, offset=(0, 0.12, -2.3))], children=[loaded])
        parts = [obj("Frame", components=frame), arm]
        for name, x, z in (("Wheel FL", -0.85, 0.95), ("Wheel FR", 0.85, 0.95), ("Wheel BL", -0.85, -0.95),
                           ("Wheel BR", 0.85, -0.95)):
            parts.append(wheel(name, x, 0.45, z, 0.45))
        return parts
    # war machine: an armoured wagon with spikes and a bolt thrower on its roof
    hull = [mesh("Box", (2.0, 1.3, 3.4), shade(tab, 0.8), offset=(0, 1.3, 0), emission=0.1),
            mesh("Box", (2.1, 0.14, 3.5), GOLD, offset=(0, 1.98, 0)),
            mesh("Box", (1.6, 0.4, 2.6), IRON, offset=(0, 2.2, -0.2))]
    for z in (-1.2, -0.4, 0.4, 1.2):
        for x in (-1.03, 1.03):
            hull.append(mesh("Box", (0.06, 0.9, 0.62), IRON, offset=(x, 1.3, z)))
    for x in (-0.6, 0.0, 0.6):
        for y in (0.95, 1.55):
            hull.append(mesh("Cone", (0.2, 0.7, 0.2), STEEL, offset=(x, y, 2.0), rot=(90, 0, 0)))
    turret = obj("Turret", position=(0, 2.45, 0.1), components=[
        mesh("Box", (0.5, 0.3, 1.4), WOOD, offset=(0, 0.1, 0.3)),
        mesh("Box", (1.8, 0.1, 0.14), DARK_WOOD, offset=(0, 0.28, 0.9)),
        mesh("Cylinder", (0.07, 1.3, 0.07), DARK_WOOD, offset=(0, 0.32, 0.6), rot=(90, 0, 0)),
        mesh("Cone", (0.14, 0.24, 0.14), STEEL, offset=(0, 0.32, 1.32), rot=(90, 0, 0))])
    parts = [obj("Hull", components=hull), turret]
    for name, x, z in (("Wheel FL", -1.12, 1.2), ("Wheel FR", 1.12, 1.2), ("Wheel ML", -1.12, 0.0), ("Wheel MR", 1.12, 0.0),
                       ("Wheel BL", -1.12, -1.2), ("Wheel BR", 1.12, -1.2)):
        parts.append(wheel(name, x, 0.5, z, 0.5, width=0.2))
    return parts


MACHINES = ("battering_ram", "catapult", "war_machine")


def figure_metrics(kind, scale):
    """Collider radius and height, agent radius, health bar height and width, marker radius, all
    in world units (the figure's own scale and FIGURE_SCALE applied)."""
    if kind in MACHINES:
        m = dict(radius=1.2, height=2.8, agent=1.1, bar=3.6 if kind != "catapult" else 3.0, bar_w=2.4, marker=1.8)
    elif kind == "horseman":
        m = dict(radius=0.75, height=3.0, agent=0.75, bar=3.5, bar_w=1.9, marker=1.2)
    else:
        m = dict(radius=0.32 * scale + 0.08, height=2.2 * scale, agent=0.42, bar=2.2 * scale + 0.45, bar_w=1.7,
                 marker=0.55 * scale + 0.15)
    return {k: round(v * FIGURE_SCALE, 3) for k, v in m.items()}


# ---------------------------------------------------------------------------------------------
# Animation controllers: Idle on arrival, Run while walking, Attack while "Attacking"; wizards
# also Summon while "Spawning". Poses turn the children named below the figure's root.

def swing(child, frm, to, axis=(1, 0, 0), curve="swing"):
    return {"child": child, "axis": list(axis), "from": frm, "to": to, "curve": curve}


def controller_for(kind):
    """(description, run length, run pose, attack length, attack pose, summon pose or None)."""
    legs = [swing("Model/Leg L", -28, 28), swing("Model/Leg R", 28, -28)]
    arm_l = [swing("Model/Arm L", 14, -14)]
    chop = lambda a, b: [swing("Model/Arm R", a, b)]
    wheels4 = [swing("Model/Wheel " + w, 0, 360, curve="ramp") for w in ("FL", "FR", "BL", "BR")]
    if kind in ("swordsman", "knight", "champion", "skeleton"):
        length = {"swordsman": 0.8, "knight": 0.9, "champion": 1.1, "skeleton": 0.9}[kind]
        return ("a sword cut from above", 0.7, legs + arm_l + chop(6, -6), length, chop(-10, -140), None)
    if kind == "axeman":
        return ("a heavy axe blow", 0.75, legs + arm_l + chop(6, -6), 1.0, chop(-10, -150), None)
    if kind == "spearman":
        return ("a spear thrust", 0.7, legs + arm_l, 0.7, chop(0, 38), None)
    if kind == "halberdier":
        return ("a halberd chop", 0.75, legs + arm_l, 1.2, chop(0, -110), None)
    if kind == "archer":
        # the bow arm draws out and back over the loop and lets go when the loop wraps (the arrow
        # is shot at 95 % of the loop)
        return ("drawing the bow; the arrow flies as the loop ends", 0.7, legs, 1.2,
                [swing("Model/Arm R", 0, 55, axis=(0, 0, 1), curve="ramp")], None)
    if kind == "crossbowman":
        return ("aiming the crossbow; a kick as the bolt flies", 0.7, legs, 1.6,
                [swing("Model/Arm R", 0, 12, curve="swing")], None)
    if kind in ("wizard", "archmage"):
        summon = [swing("Model/Arm R", 0, -150, curve="ramp"), swing("Model/Arm L", 0, -150, curve="ramp")]
        return ("a staff thrust with each magic bolt; both arms up to summon", 0.75, legs + arm_l, 1.4 if kind == "wizard" else 1.2,
                chop(0, -70), summon)
    if kind == "horseman":
        gallop = [swing("Model/Horse leg FL", -35, 35), swing("Model/Horse leg BR", -35, 35),
                  swing("Model/Horse leg FR", 35, -35), swing("Model/Horse leg BL", 35, -35)]
        return ("a gallop; a lance jab", 0.55, gallop, 0.9, chop(0, -22), None)
    if kind == "battering_ram":
        return ("wheels turning; the ram log swinging into the wall", 1.25, wheels4, 1.3,
                [swing("Model/Ram log", 18, -24)], None)
    if kind == "catapult":
        # the arm winds back slowly and snaps forward when the loop wraps, as the boulder flies
        return ("wheels turning; the arm winds back and throws", 1.5, wheels4, 3.0,
                [swing("Model/Throwing arm", 100, -15, curve="ramp")], None)
    if kind == "war_machine":
        wheels6 = [swing("Model/Wheel " + w, 0, 360, curve="ramp") for w in ("FL", "FR", "ML", "MR", "BL", "BR")]
        return ("wheels turning; the bolt thrower rocking", 1.2, wheels6, 1.0, [swing("Model/Turret", 0, -12)], None)
    raise KeyError(kind)


def controller_json(kind):
    desc, run_len, run_pose, atk_len, atk_pose, summon = controller_for(kind)
    params = [{"name": "Attacking", "type": "bool", "default": False}]
    if summon:
        params.append({"name": "Spawning", "type": "bool", "default": False})
    states = [{"name": "Idle", "length": 0.4, "loop": False},
              {"name": "Run", "length": run_len, "loop": True, "pose": run_pose},
              {"name": "Attack", "length": atk_len, "loop": True, "pose": atk_pose}]
    transitions = []
    if summon:
        states.append({"name": "Summon", "length": 0.5, "loop": False, "pose": summon})
        transitions += [{"from": "*", "to": "Summon", "when": [{"parameter": "Spawning", "is": True}]},
                        {"from": "Summon", "to": "Run", "when": [{"parameter": "Spawning", "is": False}]}]
    transitions += [{"from": "Idle", "to": "Attack", "when": [{"parameter": "Attacking", "is": True}]},
                    {"from": "Idle", "to": "Run", "exitTime": 1},
                    {"from": "Run", "to": "Attack", "when": [{"parameter": "Attacking", "is": True}]},
                    {"from": "Attack", "to": "Run", "when": [{"parameter": "Attacking", "is": False}]}]
    return {"description": "The " + kind.replace("_", " ") + ": " + desc + ".",
            "parameters": params,
            "layers": [{"name": "Base", "defaultState": "Idle", "states": states, "transitions": transitions}]}


# ---------------------------------------------------------------------------------------------
# Soldier templates

MISSILES = {"archer": "battle/arrow", "crossbowman": "battle/bolt", "wizard": "battle/magic_bolt",
            "archmage": "battle/magic_bolt", "catapult": "battle/boulder"}


def figure_template(key, root_name, kind, side, stats):
    """A soldier: Character, navigation agent, collider, animator, audio, and its shapes."""
    lives, damage, reach, engage, siege, speed, add_gold = stats
    look = LOOKS[key]
    own = look.get("scale", 1.0) if kind not in MACHINES and kind != "horseman" else 1.0
    scale = own * FIGURE_SCALE
    m = figure_metrics(kind, own)
    if kind in MACHINES:
        model = machine_model(kind, look["tabard"])
    elif kind == "horseman":
        model = horse_model(look)
    else:
        model = humanoid_model(look, side)
    children = [obj("Model", scale=round(scale, 3), children=model)]
    health = health_children(m["bar"], side, m["bar_w"])
    health["children"][0]["components"][0]["maxValue"] = lives
    health["children"][0]["components"][0]["value"] = lives
    health["children"][0]["components"][0]["fillRect"] = root_name + "/Health/Healthbar/Fill"
    children += [health, selection_marker(m["marker"]), team_marker(m["marker"], side)]
    if kind in ("horseman",) + MACHINES:
        children.append(dust((0, 0.15, (-1.6 if kind in MACHINES else -0.9) * FIGURE_SCALE)))
    ranged = kind in MISSILES
    if ranged:
        spawn_y = {"catapult": 2.9, "wizard": 2.1, "archmage": 2.1}.get(kind, 1.5) * scale
        children.append(obj("Arrow spawner", position=(0, spawn_y, (1.0 if kind != "catapult" else 1.6) * FIGURE_SCALE)))
    wizard = kind in SUMMONERS
    if wizard:
        glow = look.get("glow", MAGIC)
        children.append(obj("Spawn effect", position=(0, 0.1, 0), rotation=(-90, 0, 0), components=[particles(
            playOnAwake=False, looping=True, duration=1.0, startLifetime=1.0, startSpeed=2.2, startSize=0.3,
            startColor=col(glow, 0.9), endColor=col((1, 1, 1), 0.0), rate=40, maxParticles=80, gravityModifier=-0.1,
            coneAngle=20, shapeRadius=1.4)]))
    player = side == "player"
    char = {"kind": "Character", "lives": lives, "damage": damage, "minAttackDistance": engage,
            "castleStoppingDistance": siege, "addGold": add_gold,
            "attackTag": "Enemy" if player else "Knight",
            "attackCastleTag": "Enemy Castle" if player else "Player Castle"}
    if kind in MACHINES:
        char["ragdoll"] = "battle/wreck"
    else:
        char["dieParticles"] = ("battle/death_burst_bone" if kind == "skeleton" else
                                "battle/death_burst_blue" if player else "battle/death_burst_red")
    attack_clip = clip("bow_shot") if kind in ("archer", "crossbowman") else clip("hit")
    char["attackAudio"] = attack_clip
    char["runAudio"] = clip("march")
    if wizard:
        amount, wait = SUMMONERS[kind]
        char.update({"wizard": True, "spawnEffect": root_name + "/Spawn effect", "skeleton": "battle/skeleton",
                     "skeletonAmount": amount, "newSkeletonsWaitTime": wait})
    comps = [char]
    if ranged:
        held = {"archer": "Model/Arm L/Bow/Held arrow", "crossbowman": "Model/Arm R/Crossbow/Held arrow",
                "wizard": "Model/Arm R/Weapon/Charge", "archmage": "Model/Arm R/Weapon/Charge",
                "catapult": "Model/Throwing arm/Loaded boulder"}[kind]
        comps.append({"kind": "archer", "arrow": MISSILES[kind], "arrowSpawner": root_name + "/Arrow spawner",
                      "animationArrow": root_name + "/" + held})
    comps += [
        {"kind": "NavMeshAgent", "speed": speed, "acceleration": 14 if kind not in MACHINES else 6,
         "angularSpeed": 360 if kind not in MACHINES else 120, "radius": m["agent"], "height": m["height"],
         "stoppingDistance": reach, "avoidance": "Medium"},
        {"kind": "CapsuleCollider", "center": [0, m["height"] / 2, 0], "radius": m["radius"], "height": m["height"]},
        {"kind": "Animator", "controller": kind},
        audio(None, volume=0.35 if kind not in MACHINES else 0.5)]
    return obj(root_name, tag="Knight" if player else "Enemy",
               rotation=(0, 90, 0) if player else (0, -90, 0), components=comps, children=children)


# ---------------------------------------------------------------------------------------------
# Missiles: shot by `archer` with a force that grows with the distance to the aim point (in the
# shooter's axes: up 12 d, forward 55 d, over one 0.02 s physics step). With gravity, a missile
# of mass m flies about 0.054 d^2 / m^2 before it is back at its height, so m = sqrt(0.054 d)
# makes it land near a target d away: 0.85 suits archers (about 14), more for longer shots.

def missile(name, mass, collider, parts):
    return obj(name, components=[
        {"kind": "Arrow"},
        {"kind": "Rigidbody", "mass": mass, "drag": 0.0, "useGravity": True, "freezeRotation": True},
        dict({"kind": "BoxCollider", "isTrigger": True}, size=list(collider))] + parts)


def missiles():
    arrow = missile("Arrow", 0.85, (0.14, 0.14, 0.9), [
        mesh("Cylinder", (0.04, 0.9, 0.04), shade(WOOD, 1.3), rot=(90, 0, 0), shadows=False),
        mesh("Cone", (0.08, 0.16, 0.08), STEEL, offset=(0, 0, 0.52), rot=(90, 0, 0), shadows=False),
        mesh("Box", (0.14, 0.01, 0.16), (0.95, 0.95, 0.92), offset=(0, 0, -0.38), shadows=False),
        mesh("Box", (0.01, 0.14, 0.16), (0.95, 0.95, 0.92), offset=(0, 0, -0.38), shadows=False)])
    bolt = missile("Bolt", 0.95, (0.14, 0.14, 0.6), [
        mesh("Cylinder", (0.05, 0.6, 0.05), DARK_WOOD, rot=(90, 0, 0), shadows=False),
        mesh("Cone", (0.1, 0.16, 0.1), STEEL, offset=(0, 0, 0.36), rot=(90, 0, 0), shadows=False),
        mesh("Box", (0.12, 0.01, 0.12), RED_DARK, offset=(0, 0, -0.24), shadows=False)])
    magic = missile("Magic bolt", 0.78, (0.3, 0.3, 0.3), [
        mesh("Sphere", (0.28, 0.28, 0.28), (0.8, 0.95, 1.0), glow=(0.6, 0.9, 1.0), shadows=False),
        mesh("Sphere", (0.56, 0.56, 0.56), col(MAGIC, 0.4), unlit=True, shadows=False, receive=False)])
    magic["components"].append(particles(looping=True, duration=1.0, startLifetime=0.35, startSpeed=0.4,
                                         startSize=0.22, startColor=col(MAGIC, 0.8), endColor=col((1, 1, 1), 0.0),
                                         rate=40, maxParticles=30, coneAngle=180))
    boulder = missile("Boulder", 1.1, (0.8, 0.8, 0.8), [
        mesh("Sphere", (0.8, 0.74, 0.8), (0.5, 0.5, 0.52)),
        mesh("Sphere", (0.42, 0.4, 0.42), (0.42, 0.42, 0.44), offset=(0.2, 0.18, 0.1))])
    return {"arrow": arrow, "bolt": bolt, "magic_bolt": magic, "boulder": boulder}


# ---------------------------------------------------------------------------------------------
# Effects, ragdolls and debris

def death_burst(name, color):
    """Left 2 units above a fallen soldier: a burst in its side's colour and a puff of dust."""
    return obj(name, components=[delete_after(2.0), audio(clip("death_cry"), volume=0.3, play_on_awake=True)], children=[
        obj("Burst", rotation=(-90, 0, 0), components=[particles(
            looping=False, duration=0.2, startLifetime=0.9, startSpeed=4.0, startSize=0.32, startColor=col(color),
            endColor=col(shade(color, 0.5), 0.0), rate=0, burstCount=26, maxParticles=40, gravityModifier=1.0,
            coneAngle=70, shapeRadius=0.3)]),
        obj("Dust", position=(0, -1.7, 0), rotation=(-90, 0, 0), components=[particles(
            looping=False, duration=0.2, startLifetime=1.2, startSpeed=1.2, startSize=0.9,
            startColor=[0.7, 0.65, 0.55, 0.6], endColor=[0.7, 0.65, 0.55, 0.0], rate=0, burstCount=10,
            maxParticles=12, gravityModifier=-0.05, coneAngle=80, shapeRadius=0.5)])])


def wreck():
    """What a destroyed siege engine leaves: broken planks, a wheel, smoke; gone after 5 s."""
    rnd = random.Random(41)
    planks = []
    for i in range(7):
        planks.append(mesh("Box", (0.2, 0.12, 1.2 + rnd.random()), WOOD if i % 2 else DARK_WOOD,
                           offset=(rnd.uniform(-1, 1), 0.08 + 0.1 * (i % 3), rnd.uniform(-1.2, 1.2)),
                           rot=(0, rnd.uniform(0, 180), rnd.uniform(-8, 8))))
    planks.append(mesh("Cylinder", (0.9, 0.16, 0.9), DARK_WOOD, offset=(0.9, 0.09, 0.4)))
    return obj("Wreck", components=[delete_after(5.0), audio(clip("explosion"), volume=0.35, play_on_awake=True, pitch=0.7)] + planks,
               children=[obj("Smoke", position=(0, 0.4, 0), rotation=(-90, 0, 0), components=[particles(
                   looping=False, duration=2.5, startLifetime=1.8, startSpeed=1.6, startSize=1.1,
                   startColor=[0.25, 0.24, 0.24, 0.7], endColor=[0.5, 0.5, 0.5, 0.0], rate=18, burstCount=8,
                   maxParticles=60, gravityModifier=-0.1, coneAngle=20, shapeRadius=0.8)]),
                   obj("Fire", position=(0, 0.3, 0), rotation=(-90, 0, 0), components=[particles(
                       looping=False, duration=1.2, startLifetime=0.6, startSpeed=1.4, startSize=0.6,
                       startColor=[1.0, 0.6, 0.15, 0.9], endColor=[0.8, 0.2, 0.05, 0.0], rate=30, burstCount=10,
                       maxParticles=40, gravityModifier=-0.2, coneAngle=25, shapeRadius=0.6)])])


def castle_debris(name, stone, seed):
    """Stones that tumble from a broken castle part (each gone after a few seconds), a cloud of
    dust, and a heap of rubble that stays as the ruin."""
    rnd = random.Random(seed)
    heap = [mesh("Sphere", (5.5, 1.4, 5.0), shade(stone, 0.75), offset=(0, 0.1, 0)),
            mesh("Box", (2.2, 1.2, 1.6), shade(stone, 0.9), offset=(0.8, 0.5, -0.6), rot=(0, 25, 12)),
            mesh("Box", (1.6, 0.9, 1.4), stone, offset=(-1.1, 0.4, 0.9), rot=(8, -30, 0)),
            mesh("Box", (1.2, 0.7, 1.0), shade(stone, 0.8), offset=(0.2, 1.0, 0.4), rot=(0, 60, 20))]
    children = [obj("Dust", position=(0, 1.0, 0), rotation=(-90, 0, 0), components=[particles(
        looping=False, duration=0.6, startLifetime=2.4, startSpeed=3.0, startSize=2.4,
        startColor=col(shade(stone, 0.9), 0.75), endColor=col(stone, 0.0), rate=30, burstCount=30,
        maxParticles=70, gravityModifier=-0.05, coneAngle=75, shapeRadius=2.5)])]
    for i in range(8):
        s = 0.5 + rnd.random() * 0.6
        children.append(obj("Stone " + str(i + 1),
                            position=(rnd.uniform(-2.2, 2.2), 2.0 + rnd.random() * 6.0, rnd.uniform(-2.2, 2.2)),
                            rotation=(rnd.uniform(0, 90), rnd.uniform(0, 90), 0),
                            components=[delete_after(4.0 + rnd.random() * 2.0),
                                        {"kind": "BoxCollider", "size": [s, s * 0.8, s]},
                                        {"kind": "Rigidbody", "mass": 30, "angularDrag": 0.5},
                                        mesh("Box", (s, s * 0.8, s), shade(stone, 0.85 + rnd.random() * 0.2),
                                             picture="stone")]))
    return obj(name, components=[audio(clip("explosion"), volume=0.5, play_on_awake=True, pitch=0.6)] + heap,
               children=children)


def deploy_effect():
    """Where a troop arrives (its forward axis is the ground's normal): a rising ring of light."""
    return obj("Deploy effect", components=[delete_after(1.5), particles(
        looping=False, duration=0.2, startLifetime=0.7, startSpeed=3.0, startSize=0.35,
        startColor=[0.6, 0.85, 1.0, 1.0], endColor=[1.0, 1.0, 1.0, 0.0], rate=0, burstCount=30,
        maxParticles=40, gravityModifier=-0.3, coneAngle=25, shapeRadius=0.9)],
        children=[obj("Glow", components=[particles(
            looping=False, duration=0.1, startLifetime=0.4, startSpeed=0.2, startSize=2.2,
            startColor=[0.5, 0.8, 1.0, 0.5], endColor=[0.5, 0.8, 1.0, 0.0], rate=0, burstCount=2,
            maxParticles=2, coneAngle=0)])])


def bomb_explosion():
    return obj("Bomb explosion", components=[delete_after(3.0), audio(clip("explosion"), volume=0.9, play_on_awake=True)],
               children=[
                   obj("Fire", position=(0, 0.3, 0), rotation=(-90, 0, 0), components=[particles(
                       looping=False, duration=0.15, startLifetime=0.8, startSpeed=9.0, startSize=1.3,
                       startColor=[1.0, 0.75, 0.25, 1.0], endColor=[0.7, 0.12, 0.02, 0.0], rate=0, burstCount=90,
                       maxParticles=100, gravityModifier=0.4, coneAngle=75, shapeRadius=1.0)]),
                   obj("Smoke", position=(0, 0.5, 0), rotation=(-90, 0, 0), components=[particles(
                       looping=False, duration=0.3, startLifetime=2.4, startSpeed=3.5, startSize=2.6,
                       startColor=[0.2, 0.19, 0.18, 0.8], endColor=[0.45, 0.45, 0.45, 0.0], rate=0, burstCount=40,
                       maxParticles=50, gravityModifier=-0.1, coneAngle=60, shapeRadius=2.0)]),
                   obj("Sparks", position=(0, 0.2, 0), rotation=(-90, 0, 0), components=[particles(
                       looping=False, duration=0.1, startLifetime=0.9, startSpeed=15.0, startSize=0.2,
                       startColor=[1.0, 0.95, 0.6, 1.0], endColor=[1.0, 0.4, 0.1, 0.0], rate=0, burstCount=60,
                       maxParticles=60, gravityModifier=1.5, coneAngle=85, shapeRadius=0.5)]),
                   obj("Flash", position=(0, 2.0, 0), components=[delete_after(0.35), {
                       "kind": "Light", "type": "Point", "color": [1.0, 0.65, 0.25], "intensity": 4.0, "range": 22.0}])])


def unit_button():
    """One unit button: its picture is the troop's, its outline marks the chosen troop, and the
    pop-up "Stats" (shown while the pointer rests on it) holds the text the commander fills with
    price, damage and lives."""
    return obj("Unit button", components=[
        rect((0, 0), (0, 0), (0, 0), (0, 0), (96, 96)),
        {"kind": "Image", "color": [1, 1, 1, 1], "preserveAspect": True},
        {"kind": "Outline", "effectColor": [1, 0.85, 0.1, 1], "effectDistance": [3, -3]},
        {"kind": "buttonStats", "selectUnitOnClick": True}],
        children=[obj("Stats", active=False, components=[
            rect((0.5, 1), (0.5, 1), (0.5, 0), (0, 8), (150, 76)),
            {"kind": "Image", "color": [0.04, 0.05, 0.09, 0.92], "raycastTarget": False},
            {"kind": "Outline", "effectColor": [0.55, 0.65, 0.9, 0.9], "effectDistance": [2, -2]}],
            children=[obj("Stats text", components=[
                rect((0, 0), (1, 1), (0.5, 0.5), (6, 0), (-12, -6)),
                text("Price: 100\n Damage: 20\n Lives: 100", 16, (1, 1, 1), "MiddleLeft")])])])


def campaign_unit_button():
    """The campaign's unit button: its pop-up also names the troop above its stats and gives its
    range and speed below them (texts after the stats text, which stays the button's first)."""
    b = unit_button()
    stats = b["children"][0]
    stats["components"][0] = rect((0.5, 1), (0.5, 1), (0.5, 0), (0, 8), (196, 124))
    stats["children"][0]["components"][0] = rect((0, 0), (1, 1), (0.5, 0.5), (6, 0), (-12, -58))
    stats["children"] += [
        obj("Unit name", components=[rect((0, 1), (1, 1), (0.5, 1), (0, -4), (-12, 26)),
                                     text("Swordsman", 18, (1.0, 0.88, 0.5)), outline()]),
        obj("Unit reach", components=[rect((0, 0), (1, 0), (0.5, 0), (6, 5), (-12, 22)),
                                      text("Range: 22   Speed: 3.5", 14, (0.75, 0.85, 1.0), "MiddleLeft")])]
    return b


# ---------------------------------------------------------------------------------------------
# Interface pieces

def rect(amin, amax, pivot, pos, size):
    return {"kind": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax), "pivot": list(pivot),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def stretch(inset=0.0):
    return rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (-2 * inset, -2 * inset))


def image(color, picture=None, raycast=True, **extra):
    c = {"kind": "Image", "color": col(color) if len(color) == 4 else col(color, 1.0)}
    if picture:
        c["picture"] = picture
    if not raycast:
        c["raycastTarget"] = False
    c.update(extra)
    return c


def text(s, size, color, align="MiddleCenter", raycast=False):
    c = {"kind": "Text", "text": s, "fontSize": size, "alignment": align,
         "color": col(color) if len(color) == 4 else col(color, 1.0)}
    if not raycast:
        c["raycastTarget"] = False
    return c


def outline(color=(0, 0, 0, 0.85), distance=(1.5, -1.5)):
    return {"kind": "Outline", "effectColor": col(color), "effectDistance": list(distance)}


def bind(target, component, operation, argument=None):
    b = {"target": target, "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    return b


def button(name, r, label, bindings, color=(0.22, 0.3, 0.46), size=20, label_color=(1, 1, 1), extra=None):
    comps = [r, image(color), {"kind": "Button", "onClick": bindings, "highlightedColor": [0.85, 0.92, 1, 1],
                               "pressedColor": [0.7, 0.74, 0.85, 1], "disabledColor": [0.5, 0.5, 0.5, 0.8]},
             outline((0, 0, 0, 0.6), (2, -2))]
    children = [obj("Label", components=[stretch(4), text(label, size, label_color), outline()])]
    if extra:
        children += extra
    return obj(name, components=comps, children=children)


# ---------------------------------------------------------------------------------------------
# The castles

def part_size(shape, sx, sz):
    """Extra reach at a part: from its centre to the walkable edge in front of its widest face, plus
    a little; a soldier stopped within its siege reach of that edge counts as at the part."""
    return round(max(sx, sz) / 2 + NAV_AGENT_RADIUS + 0.1, 2)


def battlements(sx, sz, top, stone, step=1.2):
    out = []
    n = max(2, int(sz / step))
    for i in range(n):
        z = -sz / 2 + (i + 0.5) * sz / n
        if i % 2 == 0:
            out.append(mesh("Box", (sx + 0.1, 0.8, sz / n), stone, offset=(0, top + 0.4, z), picture="stone"))
    return out


def castle_part(name, lives, shape, x, z, sx, sz, h, side, stone, flip):
    roof = BLUE if side == "player" else RED
    comps = [{"kind": "Castle", "lives": lives, "size": part_size(shape, sx, sz),
              "fracture": "battle/castle_debris_" + side}]
    children = []
    if shape == "tower":
        comps += [{"kind": "BoxCollider", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  {"kind": "NavMeshObstacle", "shape": "Capsule", "center": [0, h / 2, 0], "radius": sx / 2, "height": h},
                  mesh("Cylinder", (sx, h, sz), stone, offset=(0, h / 2, 0), picture="stone"),
                  mesh("Cylinder", (sx + 0.8, 0.7, sz + 0.8), shade(stone, 0.9), offset=(0, h + 0.35, 0), picture="stone"),
                  mesh("Cone", (sx + 1.0, 4.2, sz + 1.0), roof, offset=(0, h + 2.8, 0), emission=0.12),
                  mesh("Box", (0.1, 1.0, 0.5), (0.08, 0.07, 0.07), offset=(sx / 2 + 0.01, h * 0.62, 0)),
                  mesh("Box", (0.1, 1.0, 0.5), (0.08, 0.07, 0.07), offset=(sx / 2 + 0.01, h * 0.32, 0))]
        children.append(banner_pole(side, (0, h + 4.9, 0), 2.2))
    elif shape == "wall":
        comps += [{"kind": "BoxCollider", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  {"kind": "NavMeshObstacle", "shape": "Box", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  mesh("Box", (sx, h, sz), stone, offset=(0, h / 2, 0), picture="stone"),
                  mesh("Box", (sx + 0.3, 0.35, sz), shade(stone, 0.85), offset=(0, h - 0.1, 0))]
        comps += battlements(sx, sz, h, stone)
    elif shape == "gate":
        comps += [{"kind": "BoxCollider", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  {"kind": "NavMeshObstacle", "shape": "Box", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  mesh("Box", (sx, h, sz), stone, offset=(0, h / 2, 0), picture="stone"),
                  mesh("Box", (0.12, 4.2, 2.6), DARK_WOOD, offset=(sx / 2 + 0.02, 2.1, 0)),
                  mesh("Cylinder", (2.6, 0.12, 2.6), DARK_WOOD, offset=(sx / 2 + 0.02, 4.2, 0), rot=(0, 0, 90)),
                  mesh("Box", (0.16, 0.16, 2.6), IRON, offset=(sx / 2 + 0.05, 1.4, 0)),
                  mesh("Box", (0.16, 0.16, 2.6), IRON, offset=(sx / 2 + 0.05, 3.0, 0)),
                  mesh("Box", (sx + 0.3, 0.35, sz + 0.3), shade(stone, 0.85), offset=(0, h - 0.1, 0))]
        comps += battlements(sx, sz, h, stone, step=1.0)
        children.append(obj("Gate banner", position=(sx / 2 + 0.06, h - 2.6, 0), rotation=(0, -90, 0), components=[
            mesh("Quad", (1.8, 3.6, 1), (1, 1, 1), picture="banner_" + side, emission=0.05, shadows=False)]))
    else:  # keep
        comps += [{"kind": "BoxCollider", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  {"kind": "NavMeshObstacle", "shape": "Box", "center": [0, h / 2, 0], "size": [sx, h, sz]},
                  mesh("Box", (sx, h, sz), stone, offset=(0, h / 2, 0), picture="stone"),
                  mesh("Box", (sx + 0.4, 0.4, sz + 0.4), shade(stone, 0.85), offset=(0, h - 0.1, 0)),
                  mesh("Box", (sx * 0.7, 3.0, sz * 0.6), shade(stone, 0.95), offset=(0, h + 1.5, 0), picture="stone"),
                  mesh("Cone", (sx * 0.95, 3.2, sz * 0.85), roof, offset=(0, h + 4.6, 0), emission=0.12)]
        for wy in (h * 0.45, h * 0.72):
            for wz in (-sz / 4, sz / 4):
                comps.append(mesh("Box", (0.1, 1.3, 0.7), (0.08, 0.07, 0.07), offset=(sx / 2 + 0.01, wy, wz)))
        comps += battlements(sx, sz, h, stone)
        children.append(banner_pole(side, (0, h + 6.2, 0), 2.6))
        children.append(obj("Keep banner", position=(sx / 2 + 0.06, h * 0.6, 0), rotation=(0, -90, 0), components=[
            mesh("Quad", (2.4, 4.8, 1), (1, 1, 1), picture="banner_" + side, emission=0.05, shadows=False)]))
    return obj(name, tag="Player Castle" if side == "player" else "Enemy Castle",
               position=(x, 0, z), rotation=(0, 180, 0) if flip else None, components=comps, children=children)


def banner_pole(side, pos, size):
    """A flag on a pole, drawn on both faces so it reads from either side."""
    return obj("Banner", position=pos, components=[
        mesh("Cylinder", (0.12, size * 1.6, 0.12), DARK_WOOD),
        mesh("Quad", (size * 0.6, size * 1.1, 1), (1, 1, 1), offset=(size * 0.32, size * 0.25, 0),
             picture="banner_" + side, emission=0.05, shadows=False),
        mesh("Quad", (size * 0.6, size * 1.1, 1), (1, 1, 1), offset=(size * 0.32, size * 0.25, 0), rot=(0, 180, 0),
             picture="banner_" + side, emission=0.05, shadows=False)])


def castle(side):
    player = side == "player"
    stone = STONE_PLAYER if player else STONE_ENEMY
    parts = []
    for name, lives, shape, lx, lz, sx, sz, h in CASTLE_PARTS:
        # the player's castle faces +x from the left; the enemy's is the same turned half round
        x = -CASTLE_FRONT_X + lx if player else CASTLE_FRONT_X - lx
        z = lz if player else -lz
        parts.append(castle_part(name, lives, shape, x, z, sx, sz, h, side, stone, not player))
    return obj("Player castle" if player else "Enemy castle", children=parts)


# ---------------------------------------------------------------------------------------------
# The field and its scenery

def tree(name, x, z, rnd):
    h = 1.0 + rnd.random() * 0.6
    if rnd.random() < 0.55:
        crown = [mesh("Cone", (3.0 * h, 4.6 * h, 3.0 * h), (0.14, 0.36 + rnd.random() * 0.08, 0.16), offset=(0, 4.4 * h, 0)),
                 mesh("Cone", (2.2 * h, 3.2 * h, 2.2 * h), (0.17, 0.42, 0.18), offset=(0, 6.0 * h, 0))]
    else:
        g = 0.4 + rnd.random() * 0.12
        crown = [mesh("Sphere", (3.6 * h, 3.2 * h, 3.6 * h), (0.22, g, 0.16), offset=(0, 4.0 * h, 0)),
                 mesh("Sphere", (2.4 * h, 2.2 * h, 2.4 * h), (0.26, g + 0.06, 0.18), offset=(0.8 * h, 5.0 * h, 0.4))]
    return obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=[
        mesh("Cylinder", (0.5 * h, 3.0 * h, 0.5 * h), (0.4, 0.27, 0.15), offset=(0, 1.5 * h, 0))] + crown)


def rock(name, x, z, s, rnd, blocking):
    comps = [mesh("Sphere", (2.2 * s, 1.3 * s, 1.8 * s), (0.5, 0.5, 0.48), offset=(0, 0.35 * s, 0)),
             mesh("Sphere", (1.2 * s, 0.9 * s, 1.1 * s), (0.58, 0.57, 0.54), offset=(0.7 * s, 0.3 * s, 0.4 * s))]
    if blocking:
        comps = [{"kind": "BoxCollider", "center": [0, 0.5 * s, 0], "size": [2.2 * s, 1.0 * s, 1.8 * s]},
                 {"kind": "NavMeshObstacle", "shape": "Box", "center": [0, 0.5 * s, 0], "size": [2.0 * s, 1.0 * s, 1.6 * s]}] + comps
    return obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=comps)


def scenery():
    rnd = random.Random(7)
    hx, hz = FIELD_X / 2, FIELD_Z / 2
    kids = [obj("Backdrop", position=(0, -0.06, 0), components=[
        mesh("Plane", (340, 1, 240), (0.62, 0.78, 0.5), picture="grass", shadows=False)])]
    # a dirt road from gate to gate
    road_len = 2 * (CASTLE_FRONT_X - 2.5)
    kids.append(obj("Road", position=(0, 0.02, 0), components=[
        mesh("Plane", (road_len, 1, 5.2), (0.5, 0.42, 0.3), shadows=False),
        mesh("Plane", (road_len - 1, 1, 3.6), (0.6, 0.5, 0.36), offset=(0, 0.005, 0), shadows=False)]))
    # the edge of the player's deployment ground: a dashed blue line and pennants on stakes
    line = []
    for i in range(15):
        z = -hz + (i + 0.5) * FIELD_Z / 15
        # Blue dashes with a dark rim: they stand out on snow and sand as on grass or ash.
        line.append(mesh("Plane", (0.62, 1, 2.5), (0.03, 0.06, 0.16), offset=(0, 0.028, z), unlit=True, shadows=False))
        line.append(mesh("Plane", (0.36, 1, 2.2), (0.2, 0.5, 1.0), offset=(0, 0.034, z), unlit=True, shadows=False))
    limited = DEPLOY_LIMIT_X < hx
    if limited:
        kids.append(obj("Deploy line", position=(DEPLOY_LIMIT_X, 0, 0), components=line))
    for i, z in enumerate((-27.0, -18.0, 18.0, 27.0) if limited else ()):
        kids.append(obj("Deploy stake " + str(i + 1), position=(DEPLOY_LIMIT_X, 0, z), components=[
            mesh("Cylinder", (0.12, 2.4, 0.12), DARK_WOOD, offset=(0, 1.2, 0)),
            mesh("Quad", (0.9, 0.55, 1), BLUE, offset=(0.45, 2.1, 0), emission=0.2, shadows=False),
            mesh("Quad", (0.9, 0.55, 1), BLUE, offset=(0.45, 2.1, 0), rot=(0, 180, 0), emission=0.2, shadows=False)]))
    # a stream beyond the far edge of the field
    kids.append(obj("Stream", position=(0, -0.03, hz + 6.5), components=[
        mesh("Plane", (300, 1, 6.5), (0.35, 0.3, 0.2), shadows=False),
        mesh("Plane", (300, 1, 4.8), (0.22, 0.48, 0.74), offset=(0, 0.01, 0), glow=(0.02, 0.06, 0.1), shadows=False)]))
    # trees round the field, never on it
    n = 0
    for _ in range(34):
        x, z = rnd.uniform(-95, 95), rnd.uniform(hz + 12, hz + 30)
        n += 1
        kids.append(tree("Tree " + str(n), x, z, rnd))
    for _ in range(12):
        x, z = rnd.uniform(-95, 95), rnd.uniform(-hz - 22, -hz - 6)
        n += 1
        kids.append(tree("Tree " + str(n), x, z, rnd))
    for sgn in (-1, 1):
        for _ in range(10):
            x, z = sgn * rnd.uniform(hx + 5, hx + 22), rnd.uniform(-hz - 4, hz + 4)
            n += 1
            kids.append(tree("Tree " + str(n), x, z, rnd))
    # rocks: a few on the edges of the field (walked round), more outside it
    for i, (x, z, s) in enumerate(((-24.0, 27.5, 1.0), (-6.0, -27.8, 0.8), (16.0, 27.2, 1.2), (30.0, -27.5, 0.9),
                                   (-48.0, 27.0, 0.9), (44.0, 27.8, 0.8))):
        kids.append(rock("Rock " + str(i + 1), x, z, s, rnd, True))
    for i in range(10):
        kids.append(rock("Stone " + str(i + 1), rnd.uniform(-90, 90), rnd.choice((-1, 1)) * rnd.uniform(hz + 2, hz + 9),
                         0.6 + rnd.random(), rnd, False))
    # bushes along the edges of the field
    for i in range(16):
        x = rnd.uniform(-hx + 2, hx - 2)
        z = rnd.choice((-1, 1)) * rnd.uniform(hz - 1.2, hz + 1.5)
        kids.append(obj("Bush " + str(i + 1), position=(x, 0, z), components=[
            mesh("Sphere", (1.6, 1.1, 1.4), (0.2, 0.42 + rnd.random() * 0.1, 0.15), offset=(0, 0.4, 0))]))
    # the enemy's camp behind its castle, where the waves come from
    for i, z in enumerate((-16.0, 16.0)):
        kids.append(obj("Camp tent " + str(i + 1), position=(hx + 6, 0, z), components=[
            mesh("Cone", (4.0, 3.4, 4.0), (0.7, 0.6, 0.5), offset=(0, 1.7, 0)),
            mesh("Cone", (4.3, 0.8, 4.3), RED, offset=(0, 3.0, 0), emission=0.1)]))
    return obj("Scenery", children=kids)


def ground():
    deploy_w = DEPLOY_LIMIT_X + FIELD_X / 2
    far_w = FIELD_X / 2 - DEPLOY_LIMIT_X
    nav = {"kind": "NavMeshSurface", "agentRadius": NAV_AGENT_RADIUS, "agentHeight": 2.0, "maxClimb": 0.4,
           "cellSize": 0.3, "cellHeight": 0.2}
    battle = obj("Battle ground", tag="Battle ground", position=(-FIELD_X / 2 + deploy_w / 2, 0, 0), components=[
        {"kind": "GroundCollider", "size": [deploy_w, FIELD_Z]}, nav,
        mesh("Plane", (deploy_w, 1, FIELD_Z), (0.72, 0.95, 0.55), picture="grass")])
    far = obj("Far field", position=(FIELD_X / 2 - far_w / 2, 0, 0), components=[
        {"kind": "GroundCollider", "size": [far_w, FIELD_Z]}, dict(nav),
        mesh("Plane", (far_w, 1, FIELD_Z), (0.66, 0.78, 0.48), picture="grass")])
    return [battle, far] if far_w > 0 else [battle]


def marker_objects():
    green = (0.3, 1.0, 0.4)
    target = obj("target", components=[
        mesh("Cylinder", (0.12, 3.6, 0.12), DARK_WOOD, offset=(0, 1.8, 0)),
        mesh("Quad", (1.5, 1.0, 1), green, offset=(0.75, 3.0, 0), unlit=True, shadows=False),
        mesh("Quad", (1.5, 1.0, 1), green, offset=(0.75, 3.0, 0), rot=(0, 180, 0), unlit=True, shadows=False),
        mesh("Cylinder", (2.8, 0.03, 2.8), green, offset=(0, 0.04, 0), unlit=True, shadows=False, receive=False),
        mesh("Cylinder", (2.2, 0.04, 2.2), (0.08, 0.3, 0.1), offset=(0, 0.045, 0), unlit=True, shadows=False, receive=False)])
    bomb = obj("Bomb range", position=(0, 75, 0), rotation=(90, 0, 0), components=[
        {"kind": "Light", "type": "Spot", "color": [1.0, 0.3, 0.18], "intensity": 5.0, "range": 120.0,
         "spotAngle": BOMB_RANGE, "shadows": "None"}])
    return [target, bomb]


def spawn_points():
    """Behind the enemy's castle, in front of its camp's tents and no wider than its walls, so
    that the camp is seen whole with the castle. The spawner draws among all but the last point in
    search order, so the fourth one only marks the camp."""
    hx = FIELD_X / 2
    pts = [(hx - 6, 13.0), (hx - 6, -13.0), (hx - 4.5, -8.5), (hx - 4.5, 8.5)]
    return obj("Enemy spawns", children=[
        obj("Enemy spawn " + str(i + 1), tag="Enemy spawn position", position=(x, 0, z), rotation=(0, -90, 0))
        for i, (x, z) in enumerate(pts)])


# ---------------------------------------------------------------------------------------------
# The interface (reference 1280 x 720)

PANEL = (0.06, 0.08, 0.12, 0.82)
M = "Manager"


def top_bar():
    strength = []
    for side, label, anchor_x, pivot_x, colour, origin in (("Player", "Your castle", 0, 0, (0.3, 0.55, 1.0), 0),
                                                           ("Enemy", "Enemy castle", 1, 1, (0.95, 0.28, 0.22), 1)):
        strength.append(obj(side + " castle label", components=[
            rect((anchor_x, 1), (anchor_x, 1), (pivot_x, 1), (0, -2), (280, 22)),
            text(label, 16, (0.75, 0.85, 1.0) if side == "Player" else (1.0, 0.7, 0.65),
                 "MiddleLeft" if side == "Player" else "MiddleRight")]))
        strength.append(obj(side + " castle strength back", components=[
            rect((anchor_x, 0), (anchor_x, 0), (pivot_x, 0), (0, 6), (280, 28)),
            image((0.1, 0.11, 0.16, 1.0)), outline((0, 0, 0, 0.7), (1, -1))], children=[
            obj(side + " castle strength bar", components=[
                stretch(3), image(colour, type="Filled", fillMethod="Horizontal", fillOrigin=origin, fillAmount=1.0,
                                  raycast=False)]),
            obj(side + " castle strength text", components=[
                stretch(0), text(str(sum(p[1] for p in CASTLE_PARTS)), 18, (1, 1, 1)), outline()])]))
    strength.append(obj("Versus", components=[rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 6), (50, 28)),
                                              text("VS", 18, (1.0, 0.85, 0.35)), outline()]))
    return obj("Top bar", components=[rect((0, 1), (1, 1), (0.5, 1), (0, 0), (0, 74)), image(PANEL)], children=[
        obj("Gold icon", components=[rect((0, 1), (0, 1), (0, 1), (16, -12), (30, 30)), image((1, 1, 1), "coin", raycast=False)]),
        obj("gold text", components=[rect((0, 1), (0, 1), (0, 1), (54, -8), (240, 38)),
                                     text("Your Gold: " + str(500), 26, (1.0, 0.85, 0.3), "MiddleLeft"), outline()]),
        obj("added gold text", components=[rect((0, 1), (0, 1), (0, 1), (56, -44), (140, 26)),
                                           text("+100", 22, (0.45, 1.0, 0.45), "MiddleLeft"), outline()]),
        obj("Castle strength", components=[rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -6), (640, 62))], children=strength),
        button("Show/hide minimap", rect((1, 1), (1, 1), (1, 1), (-14, -13), (48, 48)), "+",
               [bind(M, "Manager", "showHideMinimap")], size=32),
        obj("Minimap caption", components=[rect((1, 1), (1, 1), (1, 1), (-70, -13), (64, 48)),
                                           text("Map", 17, (0.85, 0.9, 1.0), "MiddleRight")]),
    ])


def minimap():
    slider_path = "Canvas/Game panel/Minimap/Minimap zoom"
    view_path = "Canvas/Game panel/Minimap/Minimap view"
    # Bottom left, above the unit bar: it keeps both castles in sight when it is open.
    return obj("Minimap", components=[rect((0, 0), (0, 0), (0, 0), (14, 172), (240, 158)), image((0.04, 0.05, 0.08, 0.9)),
                                      outline((0.55, 0.65, 0.9, 0.8), (2, -2))], children=[
        # A press or a drag on the picture brings the battle camera there; the frame shows what
        # the battle camera sees.
        obj("Minimap view", components=[rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -8), (224, 112)),
                                        {"kind": "RawImage", "texture": "Minimap camera"},
                                        {"kind": "MinimapNavigator", "minimapCamera": view_path + "/Minimap camera",
                                         "viewFrame": view_path + "/View frame", "groundHeight": 0.0}],
            children=[
                obj("View frame", components=[stretch(0), {"kind": "LineLoop", "color": [1.0, 0.95, 0.55, 1.0], "width": 2.0,
                                                           "closed": True, "raycastTarget": False}]),
                # The camera lives under its picture, so that it draws only while the minimap
                # is shown (its parents have no transform of their own).
                obj("Minimap camera", position=(0, 90, 0), rotation=(90, 0, 0), components=[
                    {"kind": "Camera", "projection": "Orthographic", "orthographicSize": 32.0, "nearClip": 1.0,
                     "farClip": 200.0, "depth": -1, "backgroundColor": [0.1, 0.16, 0.1, 1]}])]),
        obj("Minimap zoom label", components=[rect((0, 0), (0, 0), (0, 0), (10, 7), (58, 24)),
                                              text("Zoom", 15, (0.85, 0.9, 1.0), "MiddleLeft")]),
        obj("Minimap zoom", components=[
            rect((0, 0), (0, 0), (0, 0), (70, 12), (156, 14)), image((0.16, 0.18, 0.26)),
            {"kind": "Slider", "minValue": 16.0, "maxValue": 48.0, "value": 32.0,
             "fillRect": slider_path + "/Fill", "handleRect": slider_path + "/Handle",
             "onValueChanged": [bind(M, "Manager", "setMinimapSize")]}],
            children=[obj("Fill", components=[rect((0, 0), (0.5, 1), (0.5, 0.5), (0, 0), (0, 0)),
                                              image((0.4, 0.6, 1.0), raycast=False)]),
                      obj("Handle", components=[rect((0.5, 0), (0.5, 1), (0.5, 0.5), (0, 0), (16, 10)),
                                                image((0.92, 0.94, 1.0), raycast=False)])])])


def unit_bar():
    # The commander adds the unit buttons when the battle starts; the layout group lines them up.
    row = lambda name: obj(name, components=[rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 12), (1156, 100)),
                                             {"kind": "LayoutGroup", "direction": "Horizontal", "alignment": "Start",
                                              "spacing": 6.0, "padding": 0.0}])
    return obj("Unit bar", components=[rect((0, 0), (1, 0), (0.5, 0), (0, 0), (0, 124)), image((0.05, 0.06, 0.1, 0.94))], children=[
        button("Show/hide units", rect((0, 1), (0, 1), (0, 0), (12, 4), (290, 34)), "Click for Tanks (siege engines)",
               [bind(M, "Manager", "showHideUnits")], color=(0.3, 0.24, 0.14), size=17, label_color=(1.0, 0.88, 0.5)),
        row("Character buttons"),
        row("Character buttons2"),
        # Over the rows, shown while the tank page is open and empty.
        obj("Unit page hint", components=[rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (-40, -20)),
                                          text("", 20, (1.0, 0.88, 0.5)), outline(),
                                          {"kind": "UnitPageHint", "page": "Canvas/Game panel/Unit bar/Character buttons2",
                                           "hint": "No siege engines yet: win gems in battle, then unlock them with "
                                                   "Units on the start panel before the next battle."}])])


def bomb_and_selection():
    bomb = obj("Bomb panel", components=[rect((1, 0), (1, 0), (1, 0), (-14, 134), (230, 92)), image(PANEL)], children=[
        obj("Bomb button", components=[
            rect((0, 0.5), (0, 0.5), (0, 0.5), (8, 0), (76, 76)), image((1, 1, 1), "bomb_icon", preserveAspect=True),
            {"kind": "Button", "onClick": [bind(M, "CharacterManager", "placeBomb")], "interactable": False,
             "disabledColor": [0.45, 0.45, 0.45, 0.9]}]),
        obj("Bomb label", components=[rect((0, 1), (0, 1), (0, 1), (94, -8), (130, 30)),
                                      text("Bomb", 20, (1.0, 0.85, 0.4), "MiddleLeft"), outline()]),
        obj("Loading bar back", components=[rect((0, 0), (0, 0), (0, 0), (94, 16), (124, 22)), image((0.1, 0.1, 0.12))],
            children=[obj("Loading bar", components=[
                stretch(3), image((1.0, 0.2, 0.15), type="Filled", fillMethod="Horizontal", fillOrigin=0, fillAmount=0.0,
                                  raycast=False)])])])
    # The button's own picture is the icon: the commander tints it red while selection mode is on.
    select = obj("Selection panel", components=[rect((1, 0), (1, 0), (1, 0), (-254, 134), (200, 92)), image(PANEL)],
                 children=[
        obj("Character selection button", components=[
            rect((0, 0.5), (0, 0.5), (0, 0.5), (8, 0), (76, 76)), image((1, 1, 1), "select_icon", preserveAspect=True),
            {"kind": "Button", "onClick": [bind(M, "CharacterManager", "selectCharacters")]}]),
        obj("Selection label", components=[rect((0, 0), (0, 1), (0, 0.5), (92, 0), (104, -12)),
                                           text("Select\n(Space)", 18, (0.75, 1.0, 0.8), "MiddleLeft"), outline()])])
    return [bomb, select]


def box(name, size, colour, edge, children):
    return obj(name, components=[rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), size), image(colour),
                                 outline(edge, (3, -3))], children=children)


def title(s, colour, y=-26, size=46):
    return obj("Title", components=[rect((0, 1), (1, 1), (0.5, 1), (0, y), (0, 60)), text(s, size, colour), outline((0, 0, 0, 0.9), (2, -2))])


def buttons_row(entries, y, width=170, gap=18, colour=(0.22, 0.3, 0.46)):
    n = len(entries)
    total = n * width + (n - 1) * gap
    out = []
    for i, (name, label, bindings) in enumerate(entries):
        x = -total / 2 + width / 2 + i * (width + gap)
        out.append(button(name, rect((0.5, 0), (0.5, 0), (0.5, 0), (x, y), (width, 52)), label, bindings, color=colour))
    return out


def ground_named(wording, name="bright green ground"):
    """The text as it reads on the first level's ground, before the battle names its own."""
    return wording.replace("{ground}", name)


def start_panel():
    # "{ground}": the level's own deployment ground, named when the battle starts (GroundWording).
    help_text = ("Choose a unit below, then tap the {ground} on your side of the blue line to deploy it.\n"
                 "Gold comes every 5 seconds and for every soldier that falls.\n"
                 "Space: select mode. Drag a box round your troops,\n"
                 "then right-click where they should go. X lets them go.\n"
                 "When the bomb bar is full, press Bomb and tap the enemy.\n"
                 "Esc: pause.")
    # Over the help text only: the title and the flag above it stay in view.
    mission = obj("Mission", components=[rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 9), (620, 190)),
                                         image((0.14, 0.18, 0.28, 0.98)), outline((0.95, 0.8, 0.35, 0.9), (2, -2))], children=[
        obj("Mission caption", components=[rect((0, 1), (1, 1), (0.5, 1), (0, -10), (0, 30)),
                                           text("MISSION", 20, (1.0, 0.85, 0.4))]),
        obj("Mission text", components=[rect((0, 0), (1, 1), (0.5, 0.5), (0, -12), (-40, -60)),
                                        text("Destroy castle of the opponent", 26, (1, 1, 1)), outline()])])
    content = [title("To battle!", (1.0, 0.85, 0.35)),
               obj("Help text", components=[rect((0, 1), (1, 1), (0.5, 1), (0, -96), (-60, 190)),
                                            text(ground_named(help_text), 19, (0.9, 0.93, 1.0), "UpperCenter"),
                                            {"kind": "GroundWording", "wording": help_text}]),
               mission]
    content += buttons_row([("Show mission button", "Mission", [bind(M, "Manager", "openMissionPanel")])], 28, width=180)
    content[-1]["components"][0]["anchoredPosition"] = [-130, 28]
    start = button("Start button", rect((0.5, 0), (0.5, 0), (0.5, 0), (110, 28), (230, 60)), "Start battle",
                   [bind(M, "Manager", "startGame")], color=(0.2, 0.55, 0.25), size=26)
    content.append(start)
    return obj("Start panel", components=[stretch(0), image((0.01, 0.02, 0.05, 0.55)),
                                          {"kind": "CanvasGroup", "alpha": 1.0}], children=[
        box("Start box", (700, 440), (0.08, 0.1, 0.16, 0.96), (0.95, 0.78, 0.3, 0.9), content)])


# A result box leaves a free band between its message and its buttons for the unit shop's gem
# award, which shows in the middle of the screen over either panel (GEM_AWARD_Y in battle_levels).
RESULT_BOX = (640, 380)


def result_panel(name, heading, colour, message, entries, tint):
    # The group holds the buttons deaf for a moment after the panel appears (the Manager's guard).
    return obj(name, components=[stretch(0), image(tint), {"kind": "CanvasGroup"}], children=[
        box(name.replace("panel", "box"), RESULT_BOX, (0.08, 0.09, 0.14, 0.96), colour + (0.9,), [
            title(heading, colour, y=-30, size=54),
            obj("Message", components=[rect((0, 1), (1, 1), (0.5, 1), (0, -120), (-40, 60)),
                                       text(message, 24, (0.92, 0.94, 1.0))])] +
            buttons_row(entries, 34))])


def pause_menu():
    entries = [("Continue", "Continue", [bind(M, "levelmenu", "gameContinue")]),
               ("Restart", "Restart", [bind(M, "Manager", "restart")]),
               ("Surrender", "Surrender", [bind(M, "levelmenu", "gameContinue"), bind(M, "Manager", "surrender")]),
               ("Level select", "Level select", [bind(M, "Manager", "endGame")]),
               ("Main menu", "Main menu", [bind(M, "levelmenu", "home")])]
    kids = [title("Paused", (0.9, 0.93, 1.0), y=-22, size=44)]
    for i, (nm, label, b) in enumerate(entries):
        kids.append(button(nm, rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -96 - i * 62), (260, 50)), label, b,
                           color=(0.2, 0.5, 0.25) if i == 0 else (0.22, 0.3, 0.46)))
    return obj("Pause menu", active=False, components=[stretch(0), image((0.01, 0.02, 0.05, 0.6))],
               children=[box("Pause box", (380, 440), (0.08, 0.1, 0.16, 0.96), (0.6, 0.7, 0.95, 0.9), kids)])


def canvas():
    game_panel = obj("Game panel", components=[stretch(0)], children=[
        top_bar(),
        obj("Units label", components=[rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -80), (470, 28)),
                                       image((0, 0, 0, 0.5), raycast=False)], children=[
            obj("Units text", components=[stretch(0), text("Player Units  :  0     Enemy Units  :  0", 16, (1, 1, 1)), outline()])]),
        minimap(),
        obj("gold warning", components=[rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 236), (560, 60)),
                                        text("Not enough gold!", 40, (1.0, 0.32, 0.25)), outline((0, 0, 0, 0.9), (2, -2))]),
    ] + bomb_and_selection() + [unit_bar()])
    return obj("Canvas", components=[{"kind": "Canvas", "scaleMode": "ScaleWithScreenSize", "referenceResolution": [1280, 720],
                                      "matchWidthOrHeight": 0.5}], children=[
        game_panel,
        start_panel(),
        result_panel("Game over panel", "Defeat", (1.0, 0.38, 0.3), "The battle is lost.",
                     [("Try again", "Try again", [bind(M, "levelmenu", "replay")]),
                      ("Level select", "Level select", [bind(M, "Manager", "endGame")]),
                      ("Main menu", "Main menu", [bind(M, "levelmenu", "home")])], (0.12, 0.0, 0.0, 0.55)),
        result_panel("Victory panel", "Victory!", (1.0, 0.85, 0.35), "The enemy castle lies in ruins.",
                     [("Next level", "Next level", [bind(M, "levelmenu", "nextlevel")]),
                      ("Play again", "Play again", [bind(M, "Manager", "restart")]),
                      ("Main menu", "Main menu", [bind(M, "levelmenu", "home")])], (0.08, 0.07, 0.0, 0.5)),
        pause_menu()])


# ---------------------------------------------------------------------------------------------
# The battle scene

def manager_object():
    troops = [{"deployableTroops": "battle/troop_" + key, "troopCosts": price, "buttonImage": "unit_" + key}
              for key, _label, _l, _d, _r, _e, _s, _v, price, _g in ROSTER]
    return obj("Manager", components=[
        {"kind": "CharacterManager",
         "rectangleStyle": {"backgroundColor": [0.3, 1.0, 0.4, 0.12], "borderColor": [0.3, 1.0, 0.4, 0.9], "borderWidth": 2},
         "newUnitEffect": "battle/deploy_effect", "cursorTexture": "cursor", "cursorTexture1": "cursor_select",
         "highlightSelectedButton": True, "buttonHighlight": [1.0, 0.85, 0.1, 1.0], "button": "battle/unit_button",
         "bombLoadingSpeed": BOMB_LOADING_SPEED, "BombRange": BOMB_RANGE, "bombExplosion": "battle/bomb_explosion",
         "deselectKey": "x", "mobileDragInput": False, "originalPreviewSize": True, "dragPreviewSize": 96,
         "troops": troops},
        {"kind": "Manager", "menuTapSfx": clip("tap"), "destroyCastle": True, "killEnemies": 0, "timeSeconds": 0,
         "characterButtons": "Canvas/Game panel/Unit bar/Character buttons",
         "characterButtons2": "Canvas/Game panel/Unit bar/Character buttons2",
         "fadespeed": 2.5, "Minimap": "Canvas/Game panel/Minimap",
         "minimapZoomSlider": "Canvas/Game panel/Minimap/Minimap zoom",
         "unitsLabel": "Canvas/Game panel/Units label"},
        {"kind": "levelmenu", "pausemenu": "Canvas/Pause menu"},
        audio(None, volume=0.8)])


def scene():
    enemy_keys = [e[0] for e in ENEMIES]
    objects = [
        obj("Main Camera", tag="MainCamera", position=(0, 72, -58), rotation=(54, 0, 0), components=[
            {"kind": "Camera", "projection": "Perspective", "fieldOfView": 44.0, "nearClip": 1.0, "farClip": 400.0,
             "backgroundColor": [0.56, 0.74, 0.9, 1.0]}]),
        obj("Sun", rotation=(50, -35, 0), components=[
            {"kind": "Light", "type": "Directional", "color": [1.0, 0.96, 0.88], "intensity": 1.15, "shadows": "Soft",
             "shadowStrength": 0.7}]),
    ] + ground() + [
        obj("Walk area", components=[{"kind": "WalkArea", "center": [0, 0, 0], "area": [FIELD_X - 16, 20, FIELD_Z - 8]}]),
        scenery(),
        castle("player"),
        castle("enemy"),
        spawn_points(),
        obj("Enemy spawner", components=[dict({"kind": "EnemySpawner"}, **{
            ("enemy" if i == 0 else "enemy" + str(i + 1)): "battle/" + k for i, k in enumerate(enemy_keys)})]),
    ] + marker_objects() + [manager_object(), canvas()]
    return {"description": ("The campaign battle: the player's castle on the left, the enemy's on the right, the "
                            "enemy's waves coming from the camp behind it. Every level is played here; the stored "
                            "level picks the wave settings. Written by tools/make_battle_assets.py."),
            "objects": objects}


# ---------------------------------------------------------------------------------------------
# Writing

def templates():
    out = {}
    for key, _label, lives, damage, reach, engage, siege, speed, _price, gold in ROSTER:
        root = key.replace("_", " ").capitalize()
        out["troop_" + key] = figure_template(key, root, key, "player", (lives, damage, reach, engage, siege, speed, gold))
    key, _label, lives, damage, reach, engage, siege, speed, _price, gold = SKELETON
    out["skeleton"] = figure_template("skeleton", "Skeleton", "skeleton", "player",
                                      (lives, damage, reach, engage, siege, speed, gold))
    for key, kind, lives, damage, reach, engage, siege, speed, gold in ENEMIES:
        root = key.replace("_", " ").capitalize()
        out[key] = figure_template(key, root, kind, "enemy", (lives, damage, reach, engage, siege, speed, gold))
    out.update(missiles())
    out["death_burst_blue"] = death_burst("Death burst", BLUE_LIGHT)
    out["death_burst_red"] = death_burst("Death burst", (1.0, 0.3, 0.22))
    out["death_burst_bone"] = death_burst("Death burst", BONE)
    out["wreck"] = wreck()
    out["castle_debris_player"] = castle_debris("Castle debris", STONE_PLAYER, 31)
    out["castle_debris_enemy"] = castle_debris("Castle debris", STONE_ENEMY, 32)
    out["deploy_effect"] = deploy_effect()
    out["bomb_explosion"] = bomb_explosion()
    out["unit_button"] = campaign_unit_button()
    return out


def controllers():
    kinds = [r[0] for r in ROSTER] + ["skeleton"]
    return {k: controller_json(k) for k in kinds}


def pictures():
    out = {}
    for i, (key, label, _l, _d, _r, _e, _s, _v, price, _g) in enumerate(ROSTER):
        out["unit_" + key] = portrait(LOOKS[key], label, price, i > 10)
    out["cursor"] = picture_cursor(False)
    out["cursor_select"] = picture_cursor(True)
    out["bomb_icon"] = picture_bomb()
    out["select_icon"] = picture_select()
    out["coin"] = picture_coin()
    out["grass"] = picture_grass()
    out["stone"] = picture_stone()
    out["banner_player"] = picture_banner("player")
    out["banner_enemy"] = picture_banner("enemy")
    return out


def references(v, found):
    """Collects the texts in a data tree that name templates ("battle/..."), for the self-check."""
    if isinstance(v, dict):
        for x in v.values():
            references(x, found)
    elif isinstance(v, list):
        for x in v:
            references(x, found)
    elif isinstance(v, str) and v.startswith("battle/"):
        found.add(v)
    return found


# In --check mode nothing is written: each file that would change is listed here instead.
CHECK = "--check" in sys.argv
DRIFT = []


def write(path, data):
    full = os.path.join(ASSETS, path)
    if isinstance(data, (dict, list)):
        data = (dumps(clean(data)) + "\n").encode()
    old = None
    if os.path.exists(full):
        with open(full, "rb") as f:
            old = f.read()
    if old != data:
        if CHECK:
            DRIFT.append(path + (" (differs)" if old is not None else " (missing)"))
            return True
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return True
    return False


def main():
    import battle_controls  # the battle camera, the touch layout and the fit to every screen
    battle_controls.install(sys.modules[__name__])
    only_data = "--no-pictures" in sys.argv
    tpl = templates()
    tpl.update(battle_levels.templates(sys.modules[__name__]))
    ctl = controllers()
    scn = scene()
    battle_levels.extend_scene(sys.modules[__name__], scn)
    scn = __import__("settings_menu").with_settings_menu(scn)
    names = {"battle/" + k for k in tpl}
    missing = (references(scn, set()) | references(tpl, set())) - names
    if missing:
        sys.exit("make_battle_assets: references to templates that are not made: " + ", ".join(sorted(missing)))
    changed = 0
    battle_dir = os.path.join(ASSETS, "templates", "battle")
    if os.path.isdir(battle_dir):
        for f in sorted(os.listdir(battle_dir)):
            if f.endswith(".json") and f[:-5] not in tpl:
                if CHECK:
                    DRIFT.append("templates/battle/" + f + " (no longer made)")
                else:
                    os.remove(os.path.join(battle_dir, f))
                changed += 1
    for k, t in tpl.items():
        changed += write("templates/battle/" + k + ".json", t)
    for k, c in ctl.items():
        changed += write("animation/" + k + ".json", c)
    changed += write("scenes/scene1.json", scn)
    import online_assets  # the online battle's scenes, templates and pictures
    changed += online_assets.write_all(sys.modules[__name__])
    if not only_data:
        for k, p in dict(pictures(), **battle_levels.pictures(sys.modules[__name__]),
                         **online_assets.pictures(sys.modules[__name__])).items():
            changed += write("pictures/" + k + ".png", p)
    build = os.path.join(ASSETS, "scenes", "build.json")
    with open(build) as f:
        listed = json.load(f).get("scenes", [])
    if "scene1" not in listed:
        listed = ["scene1"] + listed
        if CHECK:
            DRIFT.append("scenes/build.json (lacks scene1)")
        else:
            with open(build, "w") as f:
                f.write('{\n  "scenes": [' + ", ".join(json.dumps(s) for s in listed) + ']\n}\n')
        changed += 1
    if CHECK:
        if DRIFT:
            sys.exit("make_battle_assets: %d committed files differ from what this script makes "
                     "(run it without --check to rewrite them):\n  " % len(DRIFT) + "\n  ".join(DRIFT))
        print("make_battle_assets: the committed scene, templates, controllers and pictures are this script's output")
        return
    clips = sorted(c for c in ("hit", "bow_shot", "death_cry", "explosion", "tap", "march") if c in SOUNDS)
    print("make_battle_assets: %d files written (%d templates, %d controllers, 1 scene); sound clips used: %s" %
          (changed, len(tpl), len(ctl), ", ".join(clips) if clips else "none yet"))


if __name__ == "__main__":
    main()
