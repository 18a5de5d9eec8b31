"""What tells the campaign levels apart in the battle scene, and the unit shop.

Imported by make_battle_assets.py, which calls `extend_scene` with itself (for its helpers and
tables) once the base scene is built, and `pictures` and `templates` for what this module adds:

    the eleven scenery objects "scene1" ... "scene16" (one dressing of the field each), the castle
    part groups "castle1" ... "castle6" and "NewBase" (seven castle sets, both sides' parts in
    each group), the five environment groups "env1" ... "env5" (sun, haze, weather), the level
    title with its eleven flags, the level caption in the start panel and the battle's panel, the
    battle notices, and the unit shop ("Unit shop", its panel, its prices and gem awards).

The scene is authored as scenery 1, castle set 6 and environment 1: what a level number without
a look of its own (0 or less, above 60, not a number) shows.
"""

import math
import random

# ---------------------------------------------------------------------------------------------
# Gems and prices
#
# A victory pays GEMS_VICTORY; a defeat pays GEM_RATE per second fought, at most MAX_DEFEAT_GEMS.
# Entries 0 to 2 (swordsman, spearman, archer) are free: a fresh player wins level 1 with them.
# The prices follow the roster's order, so every one or two victories buy the next troop; the
# tank page (index 11 on) opens after about level 19, in the campaign's second half.
GEMS_VICTORY = 120
GEM_RATE = 1.0
MAX_DEFEAT_GEMS = 40
PRICES = {
    "swordsman": 0, "spearman": 0, "archer": 0,
    "axeman": 150, "knight": 200, "crossbowman": 250, "wizard": 250, "horseman": 300,
    "halberdier": 300, "champion": 350, "archmage": 400,
    "battering_ram": 400, "catapult": 450, "war_machine": 500,
}

# ---------------------------------------------------------------------------------------------
# Castle sets. Local to a castle facing +x with its front line at x = 0 (as CASTLE_PARTS of the
# main script): group, name, lives, shape, x, z, footprint x, footprint z, height.
CASTLE_GROUPS = [
    ("castle1", "Keep",          3400, "keep",   -9.0,   0.0,  8.0, 8.0,  15.0),
    ("castle2", "Castle gate",   3400, "gate",    0.0,   0.0,  5.0, 5.0,  10.0),
    ("castle3", "North wall 1",  2000, "wall",    0.0,   4.38, 3.0, 3.75,  7.5),
    ("castle3", "South wall 1",  2000, "wall",    0.0,  -4.38, 3.0, 3.75,  7.5),
    ("castle4", "North wall 2",  2000, "wall",    0.0,   8.12, 3.0, 3.75,  7.5),
    ("castle4", "South wall 2",  2000, "wall",    0.0,  -8.12, 3.0, 3.75,  7.5),
    ("castle5", "North tower",   2600, "tower",   0.0,  13.0,  6.0, 6.0,  12.5),
    ("castle5", "South tower",   2600, "tower",   0.0, -13.0,  6.0, 6.0,  12.5),
    ("castle6", "North bastion", 2200, "tower",   3.0,  21.0,  5.0, 5.0,  10.0),
    ("castle6", "South bastion", 2200, "tower",   3.0, -21.0,  5.0, 5.0,  10.0),
    # the seventh set: a timber fort instead of the stone castle
    ("NewBase", "Fort gate",         3600, "fort_gate",  0.0,   0.0,  4.0, 5.0,  8.0),
    ("NewBase", "North palisade",    2400, "palisade",   0.0,   5.5,  2.0, 6.0,  6.0),
    ("NewBase", "South palisade",    2400, "palisade",   0.0,  -5.5,  2.0, 6.0,  6.0),
    ("NewBase", "North watchtower",  2200, "watchtower", 0.0,  11.5,  5.0, 5.0, 11.0),
    ("NewBase", "South watchtower",  2200, "watchtower", 0.0, -11.5,  5.0, 5.0, 11.0),
    ("NewBase", "Great hall",        3400, "hall",      -9.0,   0.0,  8.0, 7.0,  9.0),
]
CASTLE_GROUP_NAMES = ["castle1", "castle2", "castle3", "castle4", "castle5", "castle6", "NewBase"]
AUTHORED_CASTLE_GROUPS = {"castle1", "castle2", "castle3", "castle4", "castle5", "castle6"}  # set 6

# The attack reach at a part: an attacker counts as at the part within its siege reach plus the
# part's size of the part's centre. It walks to the mesh point nearest that centre, which the
# navigation keeps an agent's radius off the mesh's edge, itself an agent's radius off the part,
# and stops its own stopping distance (its attack reach) short of it. The size covers that walk
# with a margin, from the part's widest face, so that no attacker stands still short of its part.
SIZE_MARGIN = 1.2
# Each part's navigation obstacle reaches this far behind the part (its collider and looks do
# not): the nearest mesh point to a part's centre then lies on the attackers' side, not behind a
# gate or wall where they would walk round the whole castle to reach it.
OBSTACLE_BACK = 1.6


def part_size(m, shape, sx, sz):
    return round(max(sx, sz) / 2 + 2 * m.NAV_AGENT_RADIUS + SIZE_MARGIN, 2)


def deepen_obstacle(part, sx, h, sz):
    for c in part["components"]:
        if c["kind"] == "NavMeshObstacle":
            c.clear()
            c.update({"kind": "NavMeshObstacle", "shape": "Box", "center": [-OBSTACLE_BACK / 2, h / 2, 0],
                      "size": [sx + OBSTACLE_BACK, h, sz]})


# ---------------------------------------------------------------------------------------------
# Timber fort parts

def fort_part(m, name, lives, shape, x, z, sx, sz, h, side, flip):
    roof = m.BLUE if side == "player" else m.RED
    wood, dark = m.WOOD, m.DARK_WOOD
    comps = [{"kind": "Castle", "lives": lives, "size": part_size(m, shape, sx, sz),
              "fracture": "battle/fort_debris_" + side},
             {"kind": "BoxCollider", "center": [0, h / 2, 0], "size": [sx, h, sz]},
             {"kind": "NavMeshObstacle", "shape": "Box", "center": [0, h / 2, 0], "size": [sx, h, sz]}]
    children = []
    if shape == "palisade":
        n = int(sz / 0.55)
        for i in range(n):
            zz = -sz / 2 + (i + 0.5) * sz / n
            hh = h * (0.92 + 0.08 * ((i * 7) % 3) / 2)
            comps.append(m.mesh("Cylinder", (0.56, hh, 0.56), m.shade(wood, 0.9 + 0.1 * (i % 2)), offset=(0, hh / 2, zz)))
            comps.append(m.mesh("Cone", (0.56, 0.7, 0.56), dark, offset=(0, hh + 0.35, zz)))
        comps.append(m.mesh("Box", (0.2, 0.35, sz), dark, offset=(sx / 2 - 0.6, h * 0.7, 0)))
        comps.append(m.mesh("Box", (0.2, 0.35, sz), dark, offset=(sx / 2 - 0.6, h * 0.3, 0)))
    elif shape == "fort_gate":
        for zz in (-sz / 2 + 0.6, sz / 2 - 0.6):
            comps.append(m.mesh("Box", (sx, h, 1.2), wood, offset=(0, h / 2, zz)))
            comps.append(m.mesh("Cone", (1.6, 1.2, 1.6), roof, offset=(0, h + 0.6, zz), emission=0.1))
        comps += [m.mesh("Box", (sx * 0.8, h * 0.62, sz - 2.4), m.shade(dark, 0.9), offset=(0, h * 0.31, 0)),
                  m.mesh("Box", (sx, 1.0, sz), dark, offset=(0, h - 0.5, 0)),
                  m.mesh("Box", (0.12, 0.2, sz - 2.4), m.IRON, offset=(sx * 0.4 + 0.05, h * 0.2, 0)),
                  m.mesh("Box", (0.12, 0.2, sz - 2.4), m.IRON, offset=(sx * 0.4 + 0.05, h * 0.45, 0))]
        children.append(m.obj("Gate banner", position=(sx / 2 + 0.06, h - 2.4, 0), rotation=(0, -90, 0), components=[
            m.mesh("Quad", (1.4, 2.6, 1), (1, 1, 1), picture="banner_" + side, emission=0.05, shadows=False)]))
    elif shape == "watchtower":
        leg = h * 0.7
        for lx in (-sx / 2 + 0.3, sx / 2 - 0.3):
            for lz in (-sz / 2 + 0.3, sz / 2 - 0.3):
                comps.append(m.mesh("Cylinder", (0.45, leg, 0.45), dark, offset=(lx, leg / 2, lz)))
        comps += [m.mesh("Box", (sx, 0.5, sz), wood, offset=(0, leg, 0)),
                  m.mesh("Box", (sx, 1.2, sz), m.shade(wood, 1.1), offset=(0, leg + 0.85, 0)),
                  m.mesh("Cone", (sx + 1.2, h - leg - 0.6, sz + 1.2), roof, offset=(0, leg + 1.45 + (h - leg - 0.6) / 2, 0),
                         emission=0.1),
                  m.mesh("Box", (sx * 0.9, 0.25, 0.25), dark, offset=(0, leg * 0.5, 0), rot=(45, 0, 0))]
        children.append(m.banner_pole(side, (0, h + 1.2, 0), 2.0))
    else:  # hall
        comps += [m.mesh("Box", (sx, h * 0.6, sz), wood, offset=(0, h * 0.3, 0)),
                  m.mesh("Box", (sx + 0.3, 0.3, sz + 0.3), dark, offset=(0, h * 0.6, 0)),
                  m.mesh("Box", (sx * 0.75, h * 0.45, sz * 0.75), roof, offset=(0, h * 0.6 + h * 0.18, 0), rot=(0, 0, 45),
                         emission=0.1),
                  m.mesh("Box", (0.1, 2.2, 1.6), (0.08, 0.07, 0.07), offset=(sx / 2 + 0.01, 1.1, 0))]
        children.append(m.banner_pole(side, (0, h + 1.6, 0), 2.4))
    return m.obj(name, tag="Player Castle" if side == "player" else "Enemy Castle",
                 position=(x, 0, z), rotation=(0, 180, 0) if flip else None, components=comps, children=children)


def castle_groups(m):
    groups = []
    for group in CASTLE_GROUP_NAMES:
        sides = []
        for side in ("player", "enemy"):
            player = side == "player"
            stone = m.STONE_PLAYER if player else m.STONE_ENEMY
            parts = []
            for g, name, lives, shape, lx, lz, sx, sz, h in CASTLE_GROUPS:
                if g != group:
                    continue
                x = -m.CASTLE_FRONT_X + lx if player else m.CASTLE_FRONT_X - lx
                z = lz if player else -lz
                if shape in ("tower", "wall", "gate", "keep"):
                    part = m.castle_part(name, lives, shape, x, z, sx, sz, h, side, stone, not player)
                    part["components"][0]["size"] = part_size(m, shape, sx, sz)
                else:
                    part = fort_part(m, name, lives, shape, x, z, sx, sz, h, side, not player)
                deepen_obstacle(part, sx, h, sz)
                parts.append(part)
            sides.append(m.obj("Player side" if player else "Enemy side", children=parts))
        groups.append(m.obj(group, active=None if group in AUTHORED_CASTLE_GROUPS else False, children=sides))
    return m.obj("Castles", children=groups)


# ---------------------------------------------------------------------------------------------
# Sceneries: each a ground cover over the field (lighter where the player deploys), a backdrop
# round it, and its own things beyond the field's edges. Nothing but scene1's edge rocks stands
# on the field, so the walkable ground is the same on every level.

HX, HZ = 60.0, 30.0


def ground_cover(m, deploy, far, backdrop, picture="grass", name="bright green ground"):
    """`name`: the deployment ground as the help texts and notices name it."""
    deploy_w = m.DEPLOY_LIMIT_X + m.FIELD_X / 2
    far_w = m.FIELD_X / 2 - m.DEPLOY_LIMIT_X
    return [m.obj("Backdrop", position=(0, -0.05, 0), components=[
                m.mesh("Plane", (340, 1, 240), backdrop, picture=picture, shadows=False)]),
            m.obj("Deploy ground cover", position=(-m.FIELD_X / 2 + deploy_w / 2, 0.012, 0), components=[
                m.mesh("Plane", (deploy_w, 1, m.FIELD_Z), deploy, picture=picture, shadows=False),
                {"kind": "DeployGround", "groundName": name}]),
            m.obj("Far ground cover", position=(m.FIELD_X / 2 - far_w / 2, 0.012, 0), components=[
                m.mesh("Plane", (far_w, 1, m.FIELD_Z), far, picture=picture, shadows=False)])]


# Flat patches on the field of each dressing (flowers, sand, frost, leaves, ash...), so that the
# field itself, which fills most of the battle camera's view, tells the levels apart. Flat and
# without colliders: troops walk over them.
PATCHES = {
    "scene1": [(0.95, 0.9, 0.35), (0.98, 0.98, 0.98), (0.55, 0.8, 0.4)],
    "scene2": [(0.8, 0.86, 0.96), (0.7, 0.78, 0.9), (1.0, 1.0, 1.0)],
    "scene3": [(0.86, 0.7, 0.44), (0.98, 0.88, 0.62), (0.62, 0.6, 0.3)],
    "scene5": [(0.35, 0.55, 0.65), (0.45, 0.7, 0.35), (0.55, 0.75, 0.45)],
    "scene6": [(0.85, 0.35, 0.12), (0.92, 0.6, 0.15), (0.7, 0.2, 0.1)],
    "scene8": [(0.7, 0.66, 0.58), (0.78, 0.72, 0.5), (0.6, 0.62, 0.45)],
    "scene9": [(0.55, 0.55, 0.55), (0.45, 0.6, 0.42), (0.62, 0.62, 0.6)],
    "scene10": [(0.6, 0.75, 0.85), (0.55, 0.62, 0.56), (0.9, 0.95, 1.0)],
    "scene11": [(0.95, 0.82, 0.32), (0.55, 0.42, 0.25), (0.6, 0.85, 0.35)],
    "scene14": [(0.25, 0.23, 0.23), (0.85, 0.35, 0.1), (0.4, 0.38, 0.36)],
    "scene16": [(1.0, 0.75, 0.86), (0.96, 0.9, 0.7), (0.6, 0.85, 0.5)],
}


def patches(m, key, seed):
    rnd = random.Random(seed)
    out = []
    cols = PATCHES[key]
    n = 0
    while n < 34:
        x, z = rnd.uniform(-HX + 4, HX - 4), rnd.uniform(-HZ + 2, HZ - 2)
        if abs(z) < 4.5 or abs(x) > m.CASTLE_FRONT_X - 6:  # off the road and away from the castles
            continue
        n += 1
        w = 1.6 + rnd.random() * 3.0
        out.append(m.obj("Patch " + str(n), position=(x, 0.016 + 0.0005 * (n % 4), z), rotation=(0, rnd.uniform(0, 180), 0),
                         components=[m.mesh("Sphere", (w, 0.01, w * (0.5 + rnd.random() * 0.5)),
                                            m.col(cols[n % len(cols)], 0.55), shadows=False)]))
    return out


def around(rnd, n, inner=4.0, outer=26.0):
    """n points round the field, outside it."""
    pts = []
    while len(pts) < n:
        x, z = rnd.uniform(-HX - outer, HX + outer), rnd.uniform(-HZ - outer, HZ + outer)
        if abs(x) < HX + inner and abs(z) < HZ + inner:
            continue
        pts.append((x, z))
    return pts


def pine(m, name, x, z, rnd, snow=False):
    h = 1.0 + rnd.random() * 0.7
    green = (0.12, 0.3 + rnd.random() * 0.08, 0.18)
    comps = [m.mesh("Cylinder", (0.45 * h, 2.2 * h, 0.45 * h), (0.36, 0.24, 0.14), offset=(0, 1.1 * h, 0)),
             m.mesh("Cone", (3.2 * h, 4.0 * h, 3.2 * h), green, offset=(0, 3.6 * h, 0)),
             m.mesh("Cone", (2.3 * h, 3.0 * h, 2.3 * h), m.shade(green, 1.15), offset=(0, 5.3 * h, 0))]
    if snow:
        comps += [m.mesh("Cone", (2.4 * h, 1.6 * h, 2.4 * h), (0.95, 0.97, 1.0), offset=(0, 4.9 * h, 0)),
                  m.mesh("Cone", (1.4 * h, 1.3 * h, 1.4 * h), (0.97, 0.98, 1.0), offset=(0, 6.4 * h, 0))]
    return m.obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=comps)


def round_tree(m, name, x, z, rnd, crown, trunk=(0.4, 0.27, 0.15), k=1.0):
    h = (1.0 + rnd.random() * 0.5) * k
    g = m.shade(crown, 0.9 + rnd.random() * 0.2)
    return m.obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=[
        m.mesh("Cylinder", (0.5 * h, 3.0 * h, 0.5 * h), trunk, offset=(0, 1.5 * h, 0)),
        m.mesh("Sphere", (3.6 * h, 3.0 * h, 3.6 * h), g, offset=(0, 4.0 * h, 0)),
        m.mesh("Sphere", (2.4 * h, 2.2 * h, 2.4 * h), m.shade(g, 1.12), offset=(0.8 * h, 5.0 * h, 0.4))])


def palm(m, name, x, z, rnd):
    h = 1.0 + rnd.random() * 0.5
    lean = rnd.uniform(-12, 12)
    comps = [m.mesh("Cylinder", (0.4 * h, 5.5 * h, 0.4 * h), (0.55, 0.42, 0.26), offset=(0, 2.75 * h, 0), rot=(0, 0, lean))]
    top = (-math.sin(math.radians(lean)) * 2.75 * h, 5.4 * h, 0)
    for i in range(6):
        a = i * 60
        comps.append(m.mesh("Box", (3.2 * h, 0.12, 0.8 * h), (0.2, 0.52, 0.2),
                            offset=(top[0] + math.cos(math.radians(a)) * 1.4 * h, top[1], math.sin(math.radians(a)) * 1.4 * h),
                            rot=(0, -a, -18)))
    return m.obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=comps)


def boulder(m, name, x, z, s, rnd, colour=(0.5, 0.5, 0.48)):
    return m.obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=[
        m.mesh("Sphere", (2.4 * s, 1.5 * s, 2.0 * s), colour, offset=(0, 0.4 * s, 0)),
        m.mesh("Sphere", (1.3 * s, 1.0 * s, 1.2 * s), m.shade(colour, 1.12), offset=(0.8 * s, 0.35 * s, 0.5 * s))])


def cliff(m, name, x, z, w, d, h, colour, rnd):
    return m.obj(name, position=(x, 0, z), rotation=(0, rnd.uniform(-15, 15), 0), components=[
        m.mesh("Box", (w, h, d), colour, offset=(0, h / 2, 0), picture="stone"),
        m.mesh("Box", (w * 0.7, h * 0.4, d * 0.8), m.shade(colour, 1.1), offset=(w * 0.1, h + h * 0.2, 0), picture="stone",
               rot=(0, 12, 0))])


def water(m, name, x, z, w, d, colour=(0.22, 0.48, 0.74), bank=(0.42, 0.36, 0.24)):
    return m.obj(name, position=(x, -0.02, z), components=[
        m.mesh("Plane", (w + 3, 1, d + 3), bank, shadows=False),
        m.mesh("Plane", (w, 1, d), colour, offset=(0, 0.012, 0), glow=(0.02, 0.06, 0.1), shadows=False)])


def base_trees(m, rnd, maker, n):
    return [maker("Tree " + str(i + 1), x, z) for i, (x, z) in enumerate(around(rnd, n))]


def scenery_objects(m, base_children):
    """The eleven dressings, in the order of the scenery groups 1, 2, 3, 5, 6, 8, 9, 10, 11, 14, 16."""
    out = []

    # 1: green meadow by a stream (the field as it was first made)
    kids = [c for c in base_children if c["name"] not in COMMON_SCENERY and c["name"] != "Backdrop"]
    out.append(("scene1", ground_cover(m, (0.72, 0.95, 0.55), (0.66, 0.78, 0.48), (0.62, 0.78, 0.5)) + kids))

    # 2: snowfield: snow over the ground, snowy pines, a frozen pond, drifts
    rnd = random.Random(102)
    kids = ground_cover(m, (1.0, 1.0, 1.0), (0.86, 0.9, 0.96), (0.9, 0.93, 0.98), picture="snow", name="white snow")
    kids += [pine(m, "Snowy pine " + str(i + 1), x, z, rnd, snow=True) for i, (x, z) in enumerate(around(rnd, 60))]
    kids.append(water(m, "Frozen pond", -20, HZ + 14, 34, 9, colour=(0.72, 0.86, 0.96), bank=(0.85, 0.9, 0.96)))
    kids += [m.obj("Drift " + str(i + 1), position=(x, 0, z), components=[
        m.mesh("Sphere", (5.0, 1.2, 3.0), (0.97, 0.98, 1.0), shadows=False)]) for i, (x, z) in enumerate(around(rnd, 14, 2, 10))]
    out.append(("scene2", kids))

    # 3: desert: sand, dunes, cacti, a dry riverbed, sandstone
    rnd = random.Random(103)
    kids = ground_cover(m, (1.0, 0.9, 0.62), (0.92, 0.78, 0.52), (0.95, 0.82, 0.56), picture="sand", name="pale yellow sand")
    for i, (x, z) in enumerate(around(rnd, 18, 6, 30)):
        kids.append(m.obj("Dune " + str(i + 1), position=(x, -0.6, z), components=[
            m.mesh("Sphere", (14 + rnd.random() * 8, 4.0, 9.0), (0.93, 0.78, 0.5), shadows=False)]))
    for i, (x, z) in enumerate(around(rnd, 26)):
        h = 1.0 + rnd.random() * 0.6
        kids.append(m.obj("Cactus " + str(i + 1), position=(x, 0, z), components=[
            m.mesh("Capsule", (0.7 * h, 4.0 * h, 0.7 * h), (0.3, 0.55, 0.28), offset=(0, 2.0 * h, 0)),
            m.mesh("Capsule", (0.45 * h, 1.8 * h, 0.45 * h), (0.3, 0.55, 0.28), offset=(0.7 * h, 2.4 * h, 0)),
            m.mesh("Capsule", (0.45 * h, 1.4 * h, 0.45 * h), (0.28, 0.5, 0.26), offset=(-0.65 * h, 2.9 * h, 0))]))
    kids += [cliff(m, "Sandstone " + str(i + 1), x, z, 6 + rnd.random() * 6, 5, 3 + rnd.random() * 4, (0.8, 0.56, 0.36), rnd)
             for i, (x, z) in enumerate(around(rnd, 8, 8, 24))]
    out.append(("scene3", kids))

    # 5: river banks: a broad river along the far side, reeds, willows, a bridge
    rnd = random.Random(105)
    kids = ground_cover(m, (0.62, 0.9, 0.5), (0.52, 0.74, 0.42), (0.5, 0.7, 0.4), name="bright green bank")
    kids.append(water(m, "River", 0, HZ + 12, 340, 14))
    kids.append(water(m, "Brook", 0, -HZ - 10, 340, 5))
    kids.append(m.obj("Bridge", position=(-10, 0.3, HZ + 12), components=[
        m.mesh("Box", (4.0, 0.4, 18.0), m.WOOD), m.mesh("Box", (0.2, 1.0, 18.0), m.DARK_WOOD, offset=(1.9, 0.6, 0)),
        m.mesh("Box", (0.2, 1.0, 18.0), m.DARK_WOOD, offset=(-1.9, 0.6, 0))]))
    for i in range(40):
        x, z = rnd.uniform(-HX - 20, HX + 20), rnd.choice((HZ + 4.2, HZ + 19.8, -HZ - 7.2, -HZ - 12.8)) + rnd.uniform(-0.6, 0.6)
        kids.append(m.obj("Reeds " + str(i + 1), position=(x, 0, z), components=[
            m.mesh("Cylinder", (0.12, 1.6, 0.12), (0.45, 0.6, 0.25), offset=(0, 0.8, 0)),
            m.mesh("Cylinder", (0.12, 1.3, 0.12), (0.5, 0.62, 0.28), offset=(0.3, 0.65, 0.2)),
            m.mesh("Capsule", (0.22, 0.5, 0.22), (0.45, 0.3, 0.15), offset=(0, 1.7, 0))]))
    kids += [round_tree(m, "Willow " + str(i + 1), x, z, rnd, (0.42, 0.62, 0.26)) for i, (x, z) in
             enumerate(p for p in around(rnd, 40) if not (HZ + 3 < p[1] < HZ + 21 or -HZ - 14 < p[1] < -HZ - 6))]
    out.append(("scene5", kids))

    # 6: autumn wood: red and golden trees, fallen leaves
    rnd = random.Random(106)
    kids = ground_cover(m, (0.82, 0.84, 0.5), (0.72, 0.66, 0.42), (0.66, 0.56, 0.34), name="pale yellow-green ground")
    hues = [(0.85, 0.35, 0.12), (0.92, 0.6, 0.15), (0.7, 0.2, 0.1), (0.95, 0.78, 0.25)]
    kids += [round_tree(m, "Autumn tree " + str(i + 1), x, z, rnd, hues[i % 4]) for i, (x, z) in enumerate(around(rnd, 64))]
    kids += [m.obj("Leaves " + str(i + 1), position=(x, 0.02, z), components=[
        m.mesh("Plane", (3.0, 1, 2.2), hues[i % 4], shadows=False)]) for i, (x, z) in enumerate(around(rnd, 30, 0.5, 6))]
    out.append(("scene6", kids))

    # 8: ruins: broken columns and walls of an older city round the field
    rnd = random.Random(108)
    kids = ground_cover(m, (0.78, 0.84, 0.55), (0.68, 0.7, 0.5), (0.62, 0.62, 0.46), name="light green turf")
    marble = (0.86, 0.84, 0.78)
    for i, (x, z) in enumerate(around(rnd, 34, 3, 20)):
        if i % 3 == 0:
            h = 2 + rnd.random() * 5
            kids.append(m.obj("Column " + str(i + 1), position=(x, 0, z), components=[
                m.mesh("Box", (1.6, 0.5, 1.6), m.shade(marble, 0.9), offset=(0, 0.25, 0)),
                m.mesh("Cylinder", (1.0, h, 1.0), marble, offset=(0, 0.5 + h / 2, 0))]))
        elif i % 3 == 1:
            w = 4 + rnd.random() * 6
            kids.append(m.obj("Ruined wall " + str(i + 1), position=(x, 0, z), rotation=(0, rnd.uniform(0, 180), 0), components=[
                m.mesh("Box", (w, 1.5 + rnd.random() * 2.5, 0.9), (0.68, 0.62, 0.54), offset=(0, 1.2, 0), picture="stone"),
                m.mesh("Box", (w * 0.4, 1.2, 0.9), (0.64, 0.58, 0.5), offset=(-w * 0.3, 3.0, 0), picture="stone")]))
        else:
            kids.append(m.obj("Rubble " + str(i + 1), position=(x, 0, z), rotation=(0, rnd.uniform(0, 180), 0), components=[
                m.mesh("Box", (1.4, 0.8, 1.0), marble, offset=(0, 0.4, 0), rot=(0, 0, 12)),
                m.mesh("Cylinder", (0.9, 2.6, 0.9), m.shade(marble, 0.95), offset=(1.6, 0.45, 0.5), rot=(0, 0, 90))]))
    kids += [round_tree(m, "Cypress " + str(i + 1), x, z, rnd, (0.18, 0.38, 0.2), k=0.9) for i, (x, z) in enumerate(around(rnd, 16))]
    out.append(("scene8", kids))

    # 9: highlands: grey-green turf, cliffs and boulders all round
    rnd = random.Random(109)
    kids = ground_cover(m, (0.66, 0.8, 0.56), (0.58, 0.66, 0.5), (0.5, 0.56, 0.46), name="grey-green turf")
    kids += [cliff(m, "Cliff " + str(i + 1), x, z, 8 + rnd.random() * 10, 6 + rnd.random() * 4, 5 + rnd.random() * 9,
                   (0.5, 0.5, 0.52), rnd) for i, (x, z) in enumerate(around(rnd, 22, 10, 30))]
    kids += [boulder(m, "Boulder " + str(i + 1), x, z, 0.8 + rnd.random() * 1.4, rnd) for i, (x, z) in enumerate(around(rnd, 30, 2, 12))]
    kids += [pine(m, "Pine " + str(i + 1), x, z, rnd) for i, (x, z) in enumerate(around(rnd, 14))]
    out.append(("scene9", kids))

    # 10: frozen marsh: pale frosted ground, ice pools, dead trees
    rnd = random.Random(110)
    kids = ground_cover(m, (0.84, 0.92, 0.9), (0.72, 0.8, 0.8), (0.66, 0.74, 0.74), picture="snow", name="pale frosted ground")
    kids += [water(m, "Ice pool " + str(i + 1), x, z, 8 + rnd.random() * 10, 5 + rnd.random() * 5, colour=(0.6, 0.78, 0.9),
                   bank=(0.6, 0.66, 0.64)) for i, (x, z) in enumerate(around(rnd, 10, 8, 22))]
    for i, (x, z) in enumerate(around(rnd, 36)):
        h = 1 + rnd.random() * 0.6
        kids.append(m.obj("Dead tree " + str(i + 1), position=(x, 0, z), rotation=(0, rnd.uniform(0, 360), 0), components=[
            m.mesh("Cylinder", (0.45 * h, 4.5 * h, 0.45 * h), (0.3, 0.26, 0.24), offset=(0, 2.25 * h, 0)),
            m.mesh("Cylinder", (0.22 * h, 2.2 * h, 0.22 * h), (0.3, 0.26, 0.24), offset=(0.6 * h, 3.6 * h, 0), rot=(0, 0, -40)),
            m.mesh("Cylinder", (0.2 * h, 1.8 * h, 0.2 * h), (0.32, 0.28, 0.25), offset=(-0.5 * h, 3.0 * h, 0.2), rot=(20, 0, 45))]))
    out.append(("scene10", kids))

    # 11: farmland: wheat fields, haystacks, fences, a windmill
    rnd = random.Random(111)
    kids = ground_cover(m, (0.74, 0.94, 0.5), (0.64, 0.8, 0.44), (0.56, 0.74, 0.36), name="bright green grass")
    for i in range(12):
        x = -HX - 10 + i * 12.5
        for zs in (HZ + 10, -HZ - 9):
            kids.append(m.obj("Field " + str(i + 1) + (" north" if zs > 0 else " south"), position=(x, 0.015, zs), components=[
                m.mesh("Plane", (11.5, 1, 12), (0.95, 0.8, 0.3) if (i + (zs > 0)) % 2 else (0.5, 0.7, 0.28), shadows=False)]))
    kids += [m.obj("Haystack " + str(i + 1), position=(x, 0, z), components=[
        m.mesh("Cylinder", (2.2, 1.6, 2.2), (0.9, 0.76, 0.35), offset=(0, 0.8, 0)),
        m.mesh("Cone", (2.4, 1.4, 2.4), (0.86, 0.72, 0.3), offset=(0, 2.3, 0))]) for i, (x, z) in enumerate(around(rnd, 16, 4, 16))]
    kids.append(m.obj("North fence", position=(0, 0, HZ + 3.2), components=[
        m.mesh("Box", (130, 0.15, 0.15), m.WOOD, offset=(0, 0.9, 0)), m.mesh("Box", (130, 0.15, 0.15), m.WOOD, offset=(0, 0.5, 0))]))
    kids.append(m.obj("Windmill", position=(-30, 0, HZ + 22), components=[
        m.mesh("Cylinder", (5.0, 12.0, 5.0), (0.9, 0.88, 0.82), offset=(0, 6, 0)),
        m.mesh("Cone", (5.6, 3.5, 5.6), (0.55, 0.2, 0.14), offset=(0, 13.7, 0)),
        m.mesh("Box", (0.5, 14.0, 1.0), m.WOOD, offset=(0, 11, -2.9), rot=(0, 0, 30)),
        m.mesh("Box", (0.5, 14.0, 1.0), m.WOOD, offset=(0, 11, -2.9), rot=(0, 0, -60))]))
    kids += [round_tree(m, "Orchard tree " + str(i + 1), x, z, rnd, (0.3, 0.55, 0.2), k=0.8) for i, (x, z) in
             enumerate(p for p in around(rnd, 30, 14, 26))]
    out.append(("scene11", kids))

    # 14: ash waste: dark ground, black rocks, glowing cracks, smoke
    rnd = random.Random(114)
    kids = ground_cover(m, (0.62, 0.6, 0.56), (0.5, 0.46, 0.44), (0.34, 0.31, 0.3), name="light grey ash")
    kids += [boulder(m, "Black rock " + str(i + 1), x, z, 0.8 + rnd.random() * 1.6, rnd, (0.18, 0.17, 0.18)) for i, (x, z) in
             enumerate(around(rnd, 34, 2, 20))]
    for i, (x, z) in enumerate(around(rnd, 18, 3, 20)):
        kids.append(m.obj("Lava crack " + str(i + 1), position=(x, 0.03, z), rotation=(0, rnd.uniform(0, 180), 0), components=[
            m.mesh("Plane", (7 + rnd.random() * 6, 1, 0.7), (1.0, 0.42, 0.1), unlit=True, shadows=False),
            m.mesh("Plane", (3, 1, 0.5), (1.0, 0.6, 0.15), offset=(2, 0.005, 0.6), rot=(0, 40, 0), unlit=True, shadows=False)]))
    kids += [cliff(m, "Crag " + str(i + 1), x, z, 9, 7, 6 + rnd.random() * 8, (0.24, 0.22, 0.22), rnd)
             for i, (x, z) in enumerate(around(rnd, 10, 12, 30))]
    kids.append(m.obj("Smoke column", position=(30, 0, HZ + 16), rotation=(-90, 0, 0), components=[m.particles(
        looping=True, duration=4.0, startLifetime=6.0, startSpeed=2.0, startSize=4.0, startColor=[0.2, 0.19, 0.19, 0.5],
        endColor=[0.4, 0.38, 0.38, 0.0], rate=6, maxParticles=48, coneAngle=12, shapeRadius=2.0)]))
    out.append(("scene14", kids))

    # 16: blossom coast: a sandy shore and the sea to the north, blossoming trees, palms
    rnd = random.Random(116)
    kids = ground_cover(m, (0.76, 0.96, 0.6), (0.7, 0.84, 0.54), (0.6, 0.78, 0.46), name="bright green grass")
    kids.append(m.obj("Shore", position=(0, -0.03, HZ + 8), components=[
        m.mesh("Plane", (340, 1, 8), (0.96, 0.88, 0.66), picture="sand", shadows=False)]))
    kids.append(water(m, "Sea", 0, HZ + 62, 340, 96, colour=(0.16, 0.42, 0.7), bank=(0.96, 0.88, 0.66)))
    pinks = [(1.0, 0.72, 0.84), (0.96, 0.6, 0.78), (1.0, 0.86, 0.92)]
    kids += [round_tree(m, "Blossom tree " + str(i + 1), x, z, rnd, pinks[i % 3], trunk=(0.35, 0.22, 0.2)) for i, (x, z) in
             enumerate(p for p in around(rnd, 50) if p[1] < HZ + 2)]
    kids += [palm(m, "Palm " + str(i + 1), x, HZ + 6 + rnd.random() * 4, rnd) for i, x in enumerate(range(-90, 91, 14))]
    kids += [m.obj("Boat " + str(i + 1), position=(x, 0.1, z), rotation=(0, rnd.uniform(0, 180), 0), components=[
        m.mesh("Capsule", (1.6, 5.0, 1.2), m.WOOD, rot=(90, 0, 0)),
        m.mesh("Cylinder", (0.12, 4.0, 0.12), m.DARK_WOOD, offset=(0, 2.0, 0)),
        m.mesh("Quad", (2.2, 2.8, 1), (0.98, 0.96, 0.9), offset=(0.1, 2.4, 0), rot=(0, 90, 0), shadows=False)])
             for i, (x, z) in enumerate(((-40, HZ + 30), (25, HZ + 42), (70, HZ + 26)))]
    out.append(("scene16", kids))
    return out


# What every level keeps from the first scenery: the road, the edge of the deployment ground and
# the enemy's camp.
COMMON_SCENERY = ("Road", "Deploy line", "Deploy stake 1", "Deploy stake 2", "Deploy stake 3", "Deploy stake 4",
                  "Camp tent 1", "Camp tent 2")


def replace_scenery(m, scn):
    objects = scn["objects"]
    i = next(k for k, o in enumerate(objects) if o["name"] == "Scenery")
    base = objects[i]
    common = [c for c in base["children"] if c["name"] in COMMON_SCENERY]
    dressings = [m.obj(name, active=None if name == "scene1" else False, children=kids + patches(m, name, 300 + i))
                 for i, (name, kids) in enumerate(scenery_objects(m, base["children"]))]
    objects[i] = m.obj("Scenery", children=common + dressings)
    # The ground's own picture lies under every cover.
    return objects[i]


# ---------------------------------------------------------------------------------------------
# Environment groups: the sun (direction, colour, strength), the sky's colour, a haze over the
# field and weather.

def weather(m, name, colour, size, speed, lifetime, rate, gravity=0.0, height=34.0):
    """Emitters over the field, pointing down, together covering it."""
    out = []
    n = 0
    for x in (-45, -15, 15, 45):
        for z in (-18, 8):
            n += 1
            out.append(m.obj(name + " " + str(n), position=(x, height, z - 10), rotation=(90, 0, 0), components=[m.particles(
                looping=True, duration=5.0, startLifetime=lifetime, startSpeed=speed, startSize=size,
                startColor=m.col(colour), endColor=m.col(colour[:3], colour[3] * 0.6), rate=rate,
                maxParticles=int(rate * lifetime) + 8, gravityModifier=gravity, coneAngle=8, shapeRadius=16.0)]))
    return out


def haze(m, colour):
    return m.obj("Haze", position=(0, 26, -8), components=[
        m.mesh("Plane", (400, 1, 300), colour, unlit=True, shadows=False, receive=False)])


def environments(m):
    envs = [
        # 1: clear noon: white sun high in the south-east, no haze
        ("env1", {"rotation": (50, -35, 0), "color": [1.0, 0.96, 0.88], "intensity": 1.15, "sky": [0.56, 0.74, 0.9, 1]},
         None, []),
        # 2: winter: low cold light, white mist, snowfall
        ("env2", {"rotation": (34, -60, 0), "color": [0.82, 0.9, 1.0], "intensity": 0.95, "sky": [0.78, 0.84, 0.9, 1]},
         (0.9, 0.94, 1.0, 0.22),
         weather(m, "Snowfall", (1.0, 1.0, 1.0, 0.95), 0.26, 3.0, 11.0, 12)),
        # 3: hot afternoon: strong yellow sun, heat haze, drifting dust
        ("env3", {"rotation": (62, 20, 0), "color": [1.0, 0.9, 0.68], "intensity": 1.3, "sky": [0.62, 0.8, 0.96, 1]},
         (1.0, 0.86, 0.55, 0.12),
         weather(m, "Dust", (0.92, 0.8, 0.56, 0.5), 0.5, 1.2, 14.0, 3, height=14.0)),
        # 4: storm: dim grey light, dark haze, rain
        ("env4", {"rotation": (70, -10, 0), "color": [0.7, 0.74, 0.82], "intensity": 0.8, "sky": [0.36, 0.39, 0.45, 1]},
         (0.28, 0.3, 0.36, 0.34),
         weather(m, "Rain", (0.72, 0.8, 0.95, 0.8), 0.12, 30.0, 1.2, 90, gravity=0.5)),
        # 5: dusk: a low orange sun from the west, warm haze, embers
        ("env5", {"rotation": (22, 80, 0), "color": [1.0, 0.62, 0.36], "intensity": 1.05, "sky": [0.86, 0.5, 0.36, 1]},
         (0.85, 0.42, 0.3, 0.2),
         weather(m, "Embers", (1.0, 0.7, 0.3, 0.9), 0.18, 0.8, 10.0, 4, gravity=-0.02, height=8.0)),
    ]
    out = []
    for name, sun, hz, kids in envs:
        light = {"kind": "Light", "type": "Directional", "color": sun["color"], "intensity": sun["intensity"],
                 "shadows": "Soft", "shadowStrength": 0.7}
        children = [m.obj("Sun", rotation=sun["rotation"], components=[light])]
        if hz:
            children.append(haze(m, hz))
        children += kids
        out.append(m.obj(name, active=None if name == "env1" else False, components=[{"kind": "Sky", "skyColor": sun["sky"]}],
                         children=children))
    return m.obj("Environments", children=out)


# ---------------------------------------------------------------------------------------------
# Flags and titles

FLAGS = ["sweden", "belgium", "holland", "italy", "germany", "france", "uk", "spain", "russia", "usa", "quorvinta"]


def paint_flag(m, key):
    W, H = 96, 64
    cv = m.Canvas2D(W, H, ss=2)
    blue, white, red, yellow = (0.0, 0.32, 0.62, 1), (1, 1, 1, 1), (0.82, 0.1, 0.15, 1), (1.0, 0.8, 0.0, 1)

    def vertical(cols):
        w = W / len(cols)
        for i, c in enumerate(cols):
            cv.rect(i * w, 0, w + 0.5, H, c)

    def horizontal(cols, weights=None):
        weights = weights or [1] * len(cols)
        y = 0.0
        for c, k in zip(cols, weights):
            h = H * k / sum(weights)
            cv.rect(0, y, W, h + 0.5, c)
            y += h

    if key == "sweden":
        cv.rect(0, 0, W, H, (0.0, 0.42, 0.66, 1))
        cv.rect(28, 0, 12, H, (1.0, 0.8, 0.0, 1))
        cv.rect(0, 26, W, 12, (1.0, 0.8, 0.0, 1))
    elif key == "belgium":
        vertical([(0.05, 0.05, 0.05, 1), (1.0, 0.85, 0.1, 1), (0.93, 0.15, 0.2, 1)])
    elif key == "holland":
        horizontal([(0.68, 0.11, 0.16, 1), white, (0.13, 0.27, 0.55, 1)])
    elif key == "italy":
        vertical([(0.0, 0.57, 0.27, 1), white, (0.8, 0.16, 0.2, 1)])
    elif key == "germany":
        horizontal([(0.05, 0.05, 0.05, 1), (0.87, 0.0, 0.0, 1), (1.0, 0.8, 0.0, 1)])
    elif key == "france":
        vertical([(0.0, 0.14, 0.58, 1), white, (0.93, 0.16, 0.22, 1)])
    elif key == "uk":
        cv.rect(0, 0, W, H, (0.0, 0.14, 0.49, 1))
        cv.line(0, 0, W, H, 12, white)
        cv.line(W, 0, 0, H, 12, white)
        cv.line(0, 0, W, H, 4, red)
        cv.line(W, 0, 0, H, 4, red)
        cv.rect(W / 2 - 10, 0, 20, H, white)
        cv.rect(0, H / 2 - 10, W, 20, white)
        cv.rect(W / 2 - 6, 0, 12, H, red)
        cv.rect(0, H / 2 - 6, W, 12, red)
    elif key == "spain":
        horizontal([(0.67, 0.08, 0.11, 1), yellow, (0.67, 0.08, 0.11, 1)], [1, 2, 1])
        cv.rect(22, 24, 10, 16, (0.67, 0.08, 0.11, 1))
    elif key == "russia":
        horizontal([white, (0.0, 0.22, 0.65, 1), (0.84, 0.17, 0.12, 1)])
    elif key == "usa":
        for i in range(13):
            cv.rect(0, i * H / 13, W, H / 13 + 0.5, (0.7, 0.13, 0.2, 1) if i % 2 == 0 else white)
        cv.rect(0, 0, 40, 7 * H / 13, (0.24, 0.23, 0.43, 1))
        for r in range(4):
            for c in range(5):
                cv.circle(5 + c * 7.5 + (r % 2) * 3, 4.5 + r * 7.8, 1.6, white)
    else:  # quorvinta: a purple field, a golden chevron and star
        cv.rect(0, 0, W, H, (0.36, 0.16, 0.52, 1))
        cv.poly([(0, 0), (38, H / 2), (0, H)], (0.95, 0.75, 0.2, 1))
        cv.poly([(0, 8), (28, H / 2), (0, H - 8)], (0.2, 0.08, 0.3, 1))
        star = []
        for i in range(10):
            a = math.radians(-90 + i * 36)
            r = 13 if i % 2 == 0 else 5.5
            star.append((62 + r * math.cos(a), H / 2 + r * math.sin(a)))
        cv.poly(star, (0.98, 0.82, 0.3, 1))
    # a thin dark border
    for (x, y, w, h) in ((0, 0, W, 2), (0, H - 2, W, 2), (0, 0, 2, H), (W - 2, 0, 2, H)):
        cv.rect(x, y, w, h, (0.05, 0.05, 0.08, 0.9))
    return cv.png()


def paint_ground(m, seed, base, spots):
    """A 64 x 64 tile of speckles, for the snow and sand covers."""
    rnd = random.Random(seed)
    cv = m.Canvas2D(64, 64, ss=1, fill=base)
    for _ in range(260):
        c = spots[rnd.randrange(len(spots))]
        cv.circle(rnd.uniform(0, 64), rnd.uniform(0, 64), rnd.uniform(0.6, 2.2), c)
    return cv.png()


def paint_gem(m):
    cv = m.Canvas2D(40, 40, ss=3)
    cv.poly([(8, 14), (14, 6), (26, 6), (32, 14), (20, 35)], (0.1, 0.55, 0.85, 1))
    cv.poly([(8, 14), (32, 14), (20, 35)], (0.2, 0.72, 0.98, 1))
    cv.poly([(14, 6), (20, 14), (26, 6)], (0.6, 0.9, 1.0, 1))
    cv.poly([(12, 14), (20, 14), (20, 30)], (0.45, 0.85, 1.0, 1))
    return cv.png()


def pictures(m):
    out = {"flag_" + k: paint_flag(m, k) for k in FLAGS}
    out["snow"] = paint_ground(m, 5, (0.95, 0.97, 1.0, 1), [(0.84, 0.9, 0.98, 1), (1, 1, 1, 1), (0.8, 0.86, 0.95, 1)])
    out["sand"] = paint_ground(m, 6, (0.93, 0.8, 0.56, 1), [(0.84, 0.7, 0.46, 1), (0.98, 0.88, 0.66, 1), (0.76, 0.62, 0.4, 1)])
    out["gem"] = paint_gem(m)
    return out


def templates(m):
    return {"fort_debris_player": m.castle_debris("Fort debris", m.shade(m.WOOD, 1.1), 33),
            "fort_debris_enemy": m.castle_debris("Fort debris", m.shade(m.WOOD, 0.85), 34),
            "shop_button": shop_button(m)}


# ---------------------------------------------------------------------------------------------
# The interface: the level caption, the title and flags, notices, the unit shop

M = "Manager"
SHOP = "Canvas/Unit shop"


def find(node, name):
    if node.get("name") == name:
        return node
    for c in node.get("children", []):
        f = find(c, name)
        if f:
            return f
    return None


def shop_button(m):
    return m.obj("Shop button", components=[
        m.rect((0, 0), (0, 0), (0, 0), (0, 0), (76, 76)),
        {"kind": "Image", "color": [1, 1, 1, 1], "preserveAspect": True},
        {"kind": "Button", "highlightedColor": [0.9, 0.95, 1, 1], "pressedColor": [0.75, 0.78, 0.85, 1]},
        {"kind": "Outline", "effectColor": [1, 0.85, 0.1, 1], "effectDistance": [3, -3]}])


def stat_row(m, caption, name, y, value):
    return [m.obj(caption + " caption", components=[m.rect((0, 1), (0, 1), (0, 1), (24, y), (150, 30)),
                                                   m.text(caption, 20, (0.7, 0.78, 0.95), "MiddleLeft")]),
            m.obj(name, components=[m.rect((0, 1), (0, 1), (0, 1), (180, y), (160, 30)),
                                    m.text(value, 22, (1, 1, 1), "MiddleLeft"), m.outline()])]


# The gem award's height from the screen's middle: in the band a result box keeps free between its
# message and its row of buttons.
GEM_AWARD_Y = -52


def unit_shop(m, roster_size):
    gem = lambda pos, size: m.obj("Gem icon", components=[m.rect((0, 0.5), (0, 0.5), (0, 0.5), pos, size),
                                                           m.image((1, 1, 1), "gem", raycast=False, preserveAspect=True)])
    stats = m.obj("Stats box", components=[m.rect((0, 0), (0, 0), (0, 0), (30, 96), (560, 250)),
                                           m.image((0.12, 0.15, 0.24, 0.96)), m.outline((0.55, 0.65, 0.9, 0.8), (2, -2))],
                  children=[m.obj("Unit name", components=[m.rect((0, 1), (1, 1), (0.5, 1), (0, -12), (-40, 40)),
                                                           m.text("SWORDSMAN", 30, (1.0, 0.88, 0.4)), m.outline()])] +
                  stat_row(m, "Damage", "Damage value", -62, "20") + stat_row(m, "Lives", "Lives value", -104, "100") +
                  stat_row(m, "Range", "Range value", -146, "22") + stat_row(m, "Speed", "Speed value", -188, "3.5"))
    price = m.obj("Unit price", components=[m.rect((1, 0), (1, 0), (1, 0), (-40, 250), (240, 56)),
                                            m.image((0.12, 0.15, 0.24, 0.96), raycast=False)], children=[
        m.obj("Price text", components=[m.rect((0, 0), (1, 1), (0.5, 0.5), (24, 0), (-60, 0)),
                                        m.text("150", 30, (0.6, 0.9, 1.0)), m.outline()]),
        gem((14, 0), (40, 40))])
    unlock = m.obj("Unlock button", components=[
        m.rect((1, 0), (1, 0), (1, 0), (-40, 150), (240, 80)), m.image((0.3, 0.7, 0.35)),
        {"kind": "Button", "onClick": [m.bind(SHOP, "Shop", "unlock")], "highlightedColor": [0.9, 0.95, 1, 1],
         "pressedColor": [0.75, 0.78, 0.85, 1], "disabledColor": [1, 1, 1, 1]},
        m.outline((0, 0, 0, 0.6), (2, -2))], children=[
        m.obj("Label", components=[m.stretch(4), m.text("Unlocked", 28, (1, 1, 1)), m.outline()])])
    gems = m.obj("Gems display", components=[m.rect((1, 1), (1, 1), (1, 1), (-30, -20), (230, 50)),
                                             m.image((0.05, 0.07, 0.12, 0.9), raycast=False)], children=[
        m.obj("Gems text", components=[m.rect((0, 0), (1, 1), (0.5, 0.5), (22, 0), (-60, 0)),
                                       m.text("0", 28, (0.6, 0.9, 1.0)), m.outline()]),
        gem((10, 0), (38, 38))])
    buttons = m.obj("Shop buttons", components=[
        m.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -86), (76 * roster_size + 5 * (roster_size - 1), 80)),
        {"kind": "LayoutGroup", "direction": "Horizontal", "alignment": "Start", "spacing": 5.0, "padding": 0.0}])
    # Lowered so that its frame stays clear of the Settings button in the top right corner.
    box = m.obj("Shop box", components=[m.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, -26), (1190, 520)),
                                        m.image((0.08, 0.1, 0.16, 0.98)), m.outline((0.55, 0.8, 1.0, 0.9), (3, -3))], children=[
        m.obj("Shop title", components=[m.rect((0, 1), (0, 1), (0, 1), (30, -16), (400, 56)),
                                        m.text("UNIT SHOP", 40, (0.6, 0.9, 1.0), "MiddleLeft"), m.outline((0, 0, 0, 0.9), (2, -2))]),
        gems, buttons, stats, price, unlock,
        m.obj("Shop hint", components=[m.rect((1, 0), (1, 0), (1, 0), (-40, 86), (560, 50)),
                                       m.text("Gems come with every battle:\na victory pays " + str(GEMS_VICTORY) +
                                              ", a defeat a little for the time fought.", 17, (0.78, 0.84, 0.98), "UpperRight")]),
        m.button("Close shop", m.rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 22), (200, 52)), "Back",
                 [m.bind(SHOP, "Shop", "closePanel")])])
    panel = m.obj("shop panel", components=[m.stretch(0), m.image((0.01, 0.02, 0.05, 0.75))], children=[box])
    award = m.obj("Gem award", components=[m.rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, GEM_AWARD_Y), (300, 56)),
                                           m.image((0.05, 0.07, 0.12, 0.92), raycast=False),
                                           m.outline((0.55, 0.8, 1.0, 0.9), (2, -2))], children=[
        m.obj("Gem award amount", components=[m.rect((0, 0), (0, 1), (0, 0.5), (64, 0), (90, 0)),
                                              m.text("0", 30, (0.6, 0.9, 1.0), "MiddleLeft"), m.outline()]),
        m.obj("Gem award caption", components=[m.rect((0, 0), (1, 1), (0.5, 0.5), (70, 0), (-150, 0)),
                                               m.text("gems earned", 22, (0.85, 0.9, 1.0), "MiddleLeft")]),
        gem((14, 0), (40, 40))])
    shop = {"kind": "Shop", "shopButton": "battle/shop_button",
            "buttonPanel": SHOP + "/shop panel/Shop box/Shop buttons",
            "unlockButton": SHOP + "/shop panel/Shop box/Unlock button",
            "unitPrice": SHOP + "/shop panel/Shop box/Unit price",
            "gemsLabel": SHOP + "/shop panel/Shop box/Gems display/Gems text",
            "unitNameLabel": SHOP + "/shop panel/Shop box/Stats box/Unit name",
            "damageLabel": SHOP + "/shop panel/Shop box/Stats box/Damage value",
            "healthLabel": SHOP + "/shop panel/Shop box/Stats box/Lives value",
            "rangeLabel": SHOP + "/shop panel/Shop box/Stats box/Range value",
            "speedLabel": SHOP + "/shop panel/Shop box/Stats box/Speed value",
            "unlockedColor": [0.25, 0.62, 0.3, 1], "unlockableColor": [0.95, 0.7, 0.15, 1],
            "lockedColor": [0.4, 0.4, 0.46, 1],
            "gemAmount": GEM_RATE, "maxDefeatGems": MAX_DEFEAT_GEMS, "gemsVictory": GEMS_VICTORY,
            "gemLabel": SHOP + "/Gem award",
            "unitsButton": "Canvas/Start panel/Start box/Units button"}
    return m.obj("Unit shop", components=[m.stretch(0), shop], children=[panel, award])


def level_interface(m, scn):
    canvas = find({"children": scn["objects"]}, "Canvas")
    start_box = find(canvas, "Start box")
    # The title: "LEVEL N" over the level's name, its flag beside it.
    for c in start_box["children"]:
        if c["name"] == "Title":
            c["components"] = [m.rect((0, 1), (1, 1), (0.5, 1), (0, -46), (0, 60)), m.text("SWEDEN", 46, (1.0, 0.85, 0.35)),
                               m.outline((0, 0, 0, 0.9), (2, -2))]
        if c["name"] == "Help text":
            c["components"][0] = m.rect((0, 1), (1, 1), (0.5, 1), (0, -116), (-60, 190))
            c["components"][1]["fontSize"] = 18
        if c["name"] == "Show mission button":
            c["components"][0]["anchoredPosition"] = [-135, 28]
            c["components"][0]["sizeDelta"] = [130, 52]
            for b in c["components"]:
                if b["kind"] == "Button":
                    b["onClick"] = [m.bind(M, "Manager", "toggleMissionPanel")]
        if c["name"] == "Start button":
            c["components"][0]["anchoredPosition"] = [195, 28]
    start_box["children"].insert(1, m.obj("Level caption", components=[
        m.rect((0, 1), (1, 1), (0.5, 1), (0, -12), (0, 30)), m.text("LEVEL 1", 22, (0.85, 0.9, 1.0)),
        {"kind": "LevelCaption", "title": "Canvas/Start panel/Start box/Title", "withTitle": False}]))
    flags = [m.obj(k, active=None if k == "sweden" else False, components=[
        m.rect((0, 1), (0, 1), (0, 1), (34, -44), (84, 56)), m.image((1, 1, 1), "flag_" + k, raycast=False),
        m.outline((0, 0, 0, 0.8), (2, -2))]) for k in FLAGS]
    flag_paths = {k: "Canvas/Start panel/Start box/Flags/" + k for k in FLAGS}
    start_box["children"].insert(2, m.obj("Flags", components=[m.stretch(0), dict({"kind": "flags"}, **flag_paths)],
                                          children=flags))
    for c in start_box["children"]:
        if c["name"] == "Title":
            c["components"].append({"kind": "CityNames", "MissionTextName": "Canvas/Start panel/Start box/Title"})
    # The bottom row, left to right: Back (to the level select, as Esc), Mission, Units, Start battle.
    start_box["children"].append(m.button("Units button", m.rect((0.5, 0), (0.5, 0), (0.5, 0), (5, 28), (130, 52)),
                                          "Units", [m.bind(SHOP, "Shop", "openPanel")], color=(0.18, 0.42, 0.6)))
    start_box["children"].append(m.button("Back button", m.rect((0.5, 0), (0.5, 0), (0.5, 0), (-275, 28), (130, 52)),
                                          "Back (Esc)", [m.bind(M, "Manager", "endGame")], size=18))

    game_panel = find(canvas, "Game panel")
    game_panel["children"].insert(1, m.obj("Level badge", components=[
        m.rect((0, 1), (0, 1), (0, 1), (14, -80), (330, 30)), m.image((0, 0, 0, 0.5), raycast=False)], children=[
        m.obj("Level badge text", components=[
            m.stretch(6), m.text("LEVEL 1  SWEDEN", 17, (1.0, 0.88, 0.5), "MiddleLeft"), m.outline(),
            {"kind": "LevelCaption", "title": "Canvas/Start panel/Start box/Title", "withTitle": True}])]))
    # Below the units line, and narrow enough to stay left of the touch layout's drag hint in the
    # top right corner, so it covers neither.
    game_panel["children"].append(m.obj("Battle notice", components=[
        m.rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -150), (560, 44)),
        m.text("", 28, (1.0, 0.9, 0.4)), m.outline((0, 0, 0, 0.95), (2, -2)),
        {"kind": "BattleNotices", "attackMessage": "Your castle is under attack!", "bombMessage": "The bomb is ready!",
         "showSeconds": 2.5, "attackQuietSeconds": 12.0}]))
    canvas["children"].append(unit_shop(m, len(m.ROSTER)))


def extend_scene(m, scn):
    """Turns the base scene into the scene of every level."""
    objects = scn["objects"]
    # The castles: the seven sets' groups instead of the one castle per side.
    objects[:] = [o for o in objects if o["name"] not in ("Player castle", "Enemy castle", "Sun")]
    replace_scenery(m, scn)
    i = next(k for k, o in enumerate(objects) if o["name"] == "Scenery")
    castles = castle_groups(m)
    envs = environments(m)
    # Arrows that come down on ground without the deployment tag (beyond the deployment line, or
    # off the field, however far) end there as on the deployment ground: a trigger just under the surface,
    # carrying the tag, which ray casts (deployment taps, move orders) pass through.
    catcher = m.obj("Arrow catcher", tag="Battle ground", position=(0, -0.65, 0), components=[
        {"kind": "BoxCollider", "isTrigger": True, "size": [2000, 1.0, 2000]}])
    sceneries = ["scene1", "scene2", "scene3", "scene5", "scene6", "scene8", "scene9", "scene10", "scene11", "scene14", "scene16"]
    looks = m.obj("Level looks", components=[
        dict({"kind": "EnvManager"}, **{s: "Scenery/" + s for s in sceneries},
             **{g: "Castles/" + g for g in CASTLE_GROUP_NAMES}),
        dict({"kind": "WaveManager"}, **{"env" + str(k): "Environments/env" + str(k) for k in range(1, 6)})])
    objects[i + 1:i + 1] = [castles, envs, catcher, looks]
    level_interface(m, scn)
    shop_prices = [PRICES[key] for key, *_ in m.ROSTER]
    find({"children": objects}, "Unit shop")["components"][1]["gemCounts"] = shop_prices
    scn["description"] = ("The campaign battle: the player's castle on the left, the enemy's on the right, the enemy's "
                          "waves coming from the camp behind it. Every level is played here; the stored level picks the "
                          "wave settings, the scenery, the castle set, the environment, the title and the flag. The unit "
                          "shop opens from the start panel. Written by tools/make_battle_assets.py.")
