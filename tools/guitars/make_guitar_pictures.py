#!/usr/bin/python3
"""Draws the seven guitar pictures of the guitar picker: acoustic guitars seen
from the front, lying with the body at the left and the headstock at the right,
bass strings at the top. RGBA PNG, 1100 x 420 (55:21), transparent around the
instrument.

Each picture puts the saddle and the soundhole where the picker's pickup
rectangles expect them (the saddle near 15 % of the width, the soundhole
between 35 and 39 %), so the lit pickup glow sits on them.

Plain geometry, no fonts, no random state: the same script always writes the
same files.
    /usr/bin/python3 tools/guitars/make_guitar_pictures.py assets/guitars   (Debian python3-pil, python3-numpy)
"""
import math
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 1100, 420
SS = 3  # supersampling: everything is drawn at 3x and scaled down
W, H = WIDTH * SS, HEIGHT * SS
CY = H / 2

# Body outlines: (t along the body from the tail, half-width as a fraction of the
# picture's height) for the widest point of the lower bout, the waist and the
# upper bout; `shoulder` is how long the upper bout keeps its width before it
# falls to the neck (high: square shoulders, low: sloped).
BODIES = {
    "dreadnought": dict(lower=(0.30, 0.470), waist=(0.57, 0.352), upper=(0.83, 0.392), shoulder=0.60),
    "auditorium": dict(lower=(0.30, 0.452), waist=(0.55, 0.292), upper=(0.79, 0.358), shoulder=0.45),
    "round": dict(lower=(0.31, 0.462), waist=(0.57, 0.350), upper=(0.74, 0.372), shoulder=0.12),
    "stage": dict(lower=(0.30, 0.455), waist=(0.56, 0.322), upper=(0.81, 0.368), shoulder=0.50),
    "classical": dict(lower=(0.30, 0.430), waist=(0.55, 0.300), upper=(0.79, 0.345), shoulder=0.40),
}

# Colours as (r, g, b).
SPRUCE = ((242, 214, 150), (214, 168, 92))
SITKA = ((246, 224, 170), (222, 182, 112))
TORREFIED = ((214, 150, 78), (160, 92, 40))
MAHOGANY = ((150, 78, 42), (92, 42, 20))
SUNBURST = ((232, 168, 70), (38, 16, 8))
CEDAR = ((206, 130, 72), (150, 80, 40))
EBONY = (30, 24, 22)
ROSEWOOD = (70, 40, 26)
TORTOISE = (96, 40, 18)
BLACK = (20, 18, 18)
CREAM = (236, 226, 200)
IVORY = (246, 240, 222)
BRONZE = (206, 170, 110)
STEEL = (214, 218, 224)
NYLON = (238, 232, 214)
NICKEL = (196, 198, 204)

# One entry per picture. saddle and hole are the centres of the looks table's
# pickup rectangles (fractions of the width); hole_size is the soundhole
# rectangle's width.
GUITARS = [
    dict(file="violao_seu.png", saddle=0.147, hole=0.372, hole_size=0.107, body="dreadnought", cutaway=True,
         top=MAHOGANY, grain=0.10, board=ROSEWOOD, bridge=ROSEWOOD, guard=BLACK, binding=CREAM,
         head="solid", head_face=BLACK, strings="steel", rosette=[(CREAM, 0.10), (BLACK, 0.05)]),
    dict(file="violao_martin_d28.png", saddle=0.151, hole=0.386, hole_size=0.110, body="dreadnought", cutaway=False,
         top=SPRUCE, grain=0.07, board=EBONY, bridge=EBONY, guard=TORTOISE, binding=IVORY,
         head="solid", head_face=BLACK, strings="steel",
         rosette=[(BLACK, 0.04), (IVORY, 0.03), (BLACK, 0.10), (IVORY, 0.03), (BLACK, 0.04)]),
    dict(file="violao_taylor_814ce.png", saddle=0.142, hole=0.355, hole_size=0.102, body="auditorium", cutaway=True,
         top=SITKA, grain=0.06, board=EBONY, bridge=EBONY, guard=TORTOISE, binding=CREAM,
         head="solid", head_face=ROSEWOOD, strings="steel", rosette=[(ROSEWOOD, 0.08), (CREAM, 0.03), (ROSEWOOD, 0.05)]),
    dict(file="violao_gibson_j45.png", saddle=0.147, hole=0.372, hole_size=0.107, body="round", cutaway=False,
         top=SUNBURST, grain=0.05, board=ROSEWOOD, bridge=ROSEWOOD, guard=TORTOISE, binding=CREAM,
         head="solid", head_face=BLACK, strings="steel", burst=True,
         rosette=[(CREAM, 0.03), (BLACK, 0.06), (CREAM, 0.03)]),
    dict(file="violao_yamaha_a5r.png", saddle=0.147, hole=0.372, hole_size=0.107, body="dreadnought", cutaway=True,
         top=TORREFIED, grain=0.08, board=EBONY, bridge=EBONY, guard=BLACK, binding=CREAM,
         head="solid", head_face=BLACK, strings="steel", rosette=[(ROSEWOOD, 0.09), (CREAM, 0.02), (BLACK, 0.03)]),
    dict(file="violao_takamine_p5nc.png", saddle=0.144, hole=0.362, hole_size=0.104, body="stage", cutaway=True,
         top=SPRUCE, grain=0.06, board=ROSEWOOD, bridge=ROSEWOOD, guard=TORTOISE, binding=BLACK,
         head="solid", head_face=BLACK, strings="steel", rosette=[(BLACK, 0.03), (CREAM, 0.06), (BLACK, 0.03)]),
    dict(file="violao_godin_multiac.png", saddle=0.142, hole=0.355, hole_size=0.102, body="classical", cutaway=True,
         top=CEDAR, grain=0.09, board=EBONY, bridge=ROSEWOOD, guard=None, binding=CREAM,
         head="slotted", head_face=ROSEWOOD, strings="nylon",
         rosette=[(BLACK, 0.02), ((40, 110, 70), 0.04), ((190, 60, 40), 0.04), ((40, 110, 70), 0.04), (BLACK, 0.02)]),
]

TAIL = 0.012 * W      # the body's tail end
NUT = 0.842 * W       # the nut
HEAD_END = 0.988 * W  # the headstock's tip
HEEL = 0.068 * H      # half-width of the neck where it meets the body
NUT_HALF = 0.056 * H  # half-width of the neck at the nut


def bezier(p0, p1, p2, p3, steps=80):
    t = np.linspace(0.0, 1.0, steps)[:, None]
    return ((1 - t) ** 3) * p0 + 3 * ((1 - t) ** 2) * t * p1 + 3 * (1 - t) * t * t * p2 + (t ** 3) * p3


def body_profile(kind, body_end):
    """The top half of the outline as (x, half-width) points from tail to neck."""
    b = BODIES[kind]
    length = body_end - TAIL
    lx, lh = TAIL + b["lower"][0] * length, b["lower"][1] * H
    wx, wh = TAIL + b["waist"][0] * length, b["waist"][1] * H
    ux, uh = TAIL + b["upper"][0] * length, b["upper"][1] * H
    ex, eh = body_end, HEEL
    k = 0.55
    parts = [
        bezier(np.array([TAIL, 0.0]), np.array([TAIL, k * lh]), np.array([lx - k * (lx - TAIL), lh]), np.array([lx, lh])),
        bezier(np.array([lx, lh]), np.array([lx + 0.5 * (wx - lx), lh]), np.array([wx - 0.5 * (wx - lx), wh]), np.array([wx, wh])),
        bezier(np.array([wx, wh]), np.array([wx + 0.5 * (ux - wx), wh]), np.array([ux - 0.5 * (ux - wx), uh]), np.array([ux, uh])),
        bezier(np.array([ux, uh]), np.array([ux + b["shoulder"] * (ex - ux), uh]),
               np.array([ex, eh + (1 - b["shoulder"]) * 0.6 * (uh - eh)]), np.array([ex, eh])),
    ]
    return np.vstack(parts)


def body_polygon(kind, body_end, cutaway):
    top = body_profile(kind, body_end)
    upper = [(x, CY - h) for x, h in top]
    lower = [(x, CY + h) for x, h in top]
    if cutaway:
        # The treble side (bottom) scoops in from the upper bout towards the
        # neck, leaving a pointed (Florentine) horn.
        length = body_end - TAIL
        start = TAIL + (BODIES[kind]["upper"][0] - 0.06) * length
        end = body_end + 0.004 * W
        h_start = np.interp(start, top[:, 0], top[:, 1])
        scoop = bezier(np.array([start, h_start]), np.array([start + 0.05 * length, h_start * 0.70]),
                       np.array([end - 0.12 * length, HEEL * 1.10]), np.array([end, HEEL]), steps=60)
        lower = [(x, CY + h) for x, h in top if x < start] + [(x, CY + h) for x, h in scoop]
    return upper + lower[::-1]


def offset_polygon(points, distance):
    """Moves every point of a closed polygon `distance` along its inward normal."""
    p = np.array(points)
    prev, nxt = np.roll(p, 1, axis=0), np.roll(p, -1, axis=0)
    tangent = nxt - prev
    norm = np.hypot(tangent[:, 0], tangent[:, 1])
    norm[norm == 0] = 1
    normal = np.stack([tangent[:, 1], -tangent[:, 0]], axis=1) / norm[:, None]
    centre = p.mean(axis=0)
    # Point the normals inwards.
    if np.mean(np.sum((centre - p) * normal, axis=1)) < 0:
        normal = -normal
    return [tuple(q) for q in p + distance * normal]


def mask_of(polygon):
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).polygon(polygon, fill=255)
    return mask


def top_texture(g, body_mask):
    """The soundboard: its colour (a sunburst or a soft edge shading) and the
    grain running along the guitar."""
    inner, outer = np.array(g["top"][0], float), np.array(g["top"][1], float)
    ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
    m = np.asarray(body_mask, dtype=np.float32) / 255.0
    # Distance from the edge, approximated by blurring the mask.
    soft = np.asarray(body_mask.filter(ImageFilter.GaussianBlur(0.09 * H)), dtype=np.float32) / 255.0
    depth = np.clip((soft - 0.5) * 2.0, 0, 1)
    if g.get("burst"):
        mix = np.clip(depth * 1.6, 0, 1) ** 1.4
    else:
        mix = 0.45 + 0.55 * np.clip(depth * 2.0, 0, 1)
    colour = outer[None, None, :] * (1 - mix[..., None]) + inner[None, None, :] * mix[..., None]
    # Grain: fine lines along x, gently wavy, a little irregular in spacing.
    phase = ys / (0.011 * H) + 0.8 * np.sin(xs / (0.21 * W) + ys / (0.3 * H))
    grain = 0.5 + 0.5 * np.sin(2 * math.pi * phase) * np.sin(2 * math.pi * phase * 0.37 + 1.3)
    colour *= (1 - g["grain"] * grain)[..., None]
    rgba = np.dstack([np.clip(colour, 0, 255), m * 255]).astype(np.uint8)
    return Image.fromarray(rgba, "RGBA")


def draw_neck(draw, g, fretboard_end):
    taper = lambda x: HEEL + (NUT_HALF - HEEL) * (x - 0.40 * W) / (NUT - 0.40 * W)
    neck_colour = (120, 62, 32)
    x0 = 0.40 * W
    draw.polygon([(x0, CY - taper(x0)), (NUT, CY - NUT_HALF), (NUT, CY + NUT_HALF), (x0, CY + taper(x0))], fill=neck_colour)
    # Fretboard: a little narrower than the neck, over the body up to the soundhole.
    fb = lambda x: min(taper(x), HEEL) * 0.93
    draw.polygon([(fretboard_end, CY - fb(fretboard_end)), (NUT, CY - fb(NUT)), (NUT, CY + fb(NUT)),
                  (fretboard_end, CY + fb(fretboard_end))], fill=g["board"])
    scale = NUT - g["saddle"] * W
    frets = []
    k = 1
    while True:
        x = NUT - scale * (1 - 2 ** (-k / 12))
        if x <= fretboard_end + 0.004 * W:
            break
        frets.append(x)
        k += 1
    for x in frets:
        draw.line([(x, CY - fb(x)), (x, CY + fb(x))], fill=(200, 200, 196), width=int(0.0024 * W))
    # Position dots between frets 2-3, 4-5, 6-7, 8-9, 11-12 (two), 14-15.
    edges = [NUT] + frets
    r = 0.012 * H
    for n in (3, 5, 7, 9, 15, 17):
        if n < len(edges):
            x = (edges[n - 1] + edges[n]) / 2
            draw.ellipse([x - r, CY - r, x + r, CY + r], fill=(232, 226, 210))
    if 12 < len(edges):
        x = (edges[11] + edges[12]) / 2
        for dy in (-0.45, 0.45):
            y = CY + dy * fb(x)
            draw.ellipse([x - r, y - r, x + r, y + r], fill=(232, 226, 210))
    # Nut.
    draw.rectangle([NUT - 0.004 * W, CY - NUT_HALF, NUT + 0.001 * W, CY + NUT_HALF], fill=IVORY)


def headstock_posts(g):
    """String posts (x, y) on the headstock face, bass strings first."""
    xs = [NUT + f * (HEAD_END - NUT) for f in (0.30, 0.55, 0.80)]
    if g["head"] == "slotted":
        return [(x, CY - 0.045 * H) for x in xs] + [(x, CY + 0.045 * H) for x in xs[::-1]]
    return [(x, CY - 0.062 * H) for x in xs] + [(x, CY + 0.062 * H) for x in xs[::-1]]


def draw_headstock(draw, g):
    start = NUT + 0.002 * W
    half0, half1 = 0.062 * H, 0.088 * H
    outline = [(start, CY - half0), (HEAD_END - 0.02 * W, CY - half1), (HEAD_END, CY - half1 * 0.72),
               (HEAD_END, CY + half1 * 0.72), (HEAD_END - 0.02 * W, CY + half1), (start, CY + half0)]
    # Tuner buttons stick out of both sides.
    for x in [NUT + f * (HEAD_END - NUT) for f in (0.30, 0.55, 0.80)]:
        for side in (-1, 1):
            y_edge = CY + side * (half0 + (half1 - half0) * (x - start) / (HEAD_END - 0.02 * W - start))
            draw.rectangle([x - 0.003 * W, min(y_edge, y_edge + side * 0.05 * H), x + 0.003 * W,
                            max(y_edge, y_edge + side * 0.05 * H)], fill=(150, 150, 156))
            by = y_edge + side * 0.075 * H
            draw.ellipse([x - 0.011 * W, by - 0.035 * H, x + 0.011 * W, by + 0.035 * H], fill=NICKEL,
                         outline=(120, 120, 126), width=SS)
    draw.polygon(outline, fill=g["head_face"])
    inner = offset_polygon(outline, 0.008 * H)
    draw.line(inner + [inner[0]], fill=(90, 60, 40) if g["head_face"] == BLACK else (120, 80, 50), width=SS)
    if g["head"] == "slotted":
        for side in (-1, 1):
            y = CY + side * 0.045 * H
            draw.rounded_rectangle([NUT + 0.18 * (HEAD_END - NUT), y - 0.016 * H, NUT + 0.90 * (HEAD_END - NUT),
                                    y + 0.016 * H], radius=0.016 * H, fill=(12, 8, 6))
            for x, _ in headstock_posts(g)[:3]:
                draw.rectangle([x - 0.004 * W, y - 0.014 * H, x + 0.004 * W, y + 0.014 * H], fill=IVORY)
    else:
        for x, y in headstock_posts(g):
            r = 0.011 * H
            draw.ellipse([x - r, y - r, x + r, y + r], fill=NICKEL, outline=(110, 110, 116), width=SS)


def draw_rosette_and_hole(draw, g):
    cx = g["hole"] * W
    radius = 0.42 * min(g["hole_size"] * W, 0.28 * H * 1.02)
    r = radius * (1 + sum(w for _, w in g["rosette"]) + 0.06)
    for colour, width in g["rosette"]:
        draw.ellipse([cx - r, CY - r, cx + r, CY + r], fill=colour)
        r -= radius * width
    r = radius * 1.06
    draw.ellipse([cx - r, CY - r, cx + r, CY + r], fill=g["top"][0] if not g.get("burst") else (200, 140, 60))
    draw.ellipse([cx - radius, CY - radius, cx + radius, CY + radius], fill=(10, 7, 6))
    # The inside of the body, faintly lit on the far side.
    inner = radius * 0.82
    draw.ellipse([cx - inner + 0.18 * radius, CY - inner + 0.10 * radius, cx + inner + 0.18 * radius,
                  CY + inner + 0.10 * radius], fill=(26, 18, 14))
    return cx, radius


def draw_pickguard(draw, g, hole_x, radius):
    if g["guard"] is None:
        return
    # A teardrop on the treble side (bottom), from the soundhole towards the bridge.
    cx, cy = hole_x - 0.25 * radius, CY + 1.55 * radius
    pts = bezier(np.array([hole_x + 0.9 * radius, CY + 0.92 * radius]), np.array([hole_x + 1.6 * radius, CY + 1.9 * radius]),
                 np.array([hole_x - 0.2 * radius, CY + 2.55 * radius]), np.array([hole_x - 1.45 * radius, CY + 1.75 * radius]))
    back = bezier(np.array([hole_x - 1.45 * radius, CY + 1.75 * radius]), np.array([hole_x - 2.2 * radius, CY + 1.2 * radius]),
                  np.array([hole_x - 1.2 * radius, CY + 0.95 * radius]), np.array([hole_x - 0.6 * radius, CY + 1.05 * radius]))
    # Follow the rosette's edge back to the start.
    a0, a1 = math.atan2(1.05, -0.6), math.atan2(0.92, 0.9)
    arc = [(hole_x + 1.32 * radius * math.cos(a), CY + 1.32 * radius * math.sin(a)) for a in np.linspace(a0, a1, 30)]
    polygon = [tuple(p) for p in pts] + [tuple(p) for p in back] + arc
    draw.polygon(polygon, fill=g["guard"])
    del cx, cy


def draw_bridge(draw, g):
    xs = g["saddle"] * W
    if g["strings"] == "nylon":
        # A tie-block bridge: the strings are knotted on the tail side.
        draw.rounded_rectangle([xs - 0.034 * W, CY - 0.20 * H, xs + 0.010 * W, CY + 0.20 * H], radius=0.01 * W, fill=g["bridge"])
        draw.rectangle([xs - 0.030 * W, CY - 0.12 * H, xs - 0.014 * W, CY + 0.12 * H], fill=(96, 58, 36))
    else:
        wing = [(xs - 0.030 * W, CY - 0.245 * H), (xs + 0.012 * W, CY - 0.215 * H), (xs + 0.012 * W, CY + 0.215 * H),
                (xs - 0.030 * W, CY + 0.245 * H), (xs - 0.036 * W, CY)]
        draw.polygon(wing, fill=g["bridge"])
        draw.rounded_rectangle([xs - 0.032 * W, CY - 0.17 * H, xs + 0.010 * W, CY + 0.17 * H], radius=0.008 * W,
                               fill=g["bridge"])
    # The saddle: a thin bone strip, slightly slanted like a compensated one.
    draw.polygon([(xs - 0.0035 * W, CY - 0.125 * H), (xs + 0.0020 * W, CY - 0.125 * H), (xs + 0.0030 * W, CY + 0.125 * H),
                  (xs - 0.0025 * W, CY + 0.125 * H)], fill=IVORY)


def string_rows(count_at, half_spread):
    return [CY - half_spread + i * (2 * half_spread / (count_at - 1)) for i in range(count_at)]


def draw_strings(draw, g):
    xs = g["saddle"] * W
    at_saddle = string_rows(6, 0.085 * H)
    at_nut = string_rows(6, 0.046 * H)
    posts = headstock_posts(g)
    if g["strings"] == "nylon":
        colours = [NICKEL, NICKEL, NICKEL, NYLON, NYLON, NYLON]
        anchor = xs - 0.022 * W
    else:
        colours = [BRONZE, BRONZE, BRONZE, BRONZE, STEEL, STEEL]
        anchor = xs - 0.016 * W
    widths = [2.3, 2.0, 1.7, 1.45, 1.15, 1.0]
    for i in range(6):
        if g["strings"] != "nylon":
            pr = 0.010 * H
            draw.ellipse([anchor - pr, at_saddle[i] - pr, anchor + pr, at_saddle[i] + pr], fill=IVORY if g["bridge"] == EBONY else (30, 22, 18))
        path = [(anchor, at_saddle[i]), (xs, at_saddle[i]), (NUT, at_nut[i]), posts[i]]
        draw.line(path, fill=colours[i], width=max(1, int(round(widths[i] * SS))), joint="curve")


def draw_guitar(g):
    image = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    hole_x = g["hole"] * W
    radius = 0.42 * min(g["hole_size"] * W, 0.28 * H * 1.02)
    body_end = hole_x + radius * 1.3 + 0.046 * W
    fretboard_end = hole_x + radius * 1.42

    draw = ImageDraw.Draw(image)
    draw_neck(draw, g, fretboard_end)
    draw_headstock(draw, g)

    outline = body_polygon(g["body"], body_end, g["cutaway"])
    body = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(body).polygon(outline, fill=g["binding"] + (255,))
    purfling = offset_polygon(outline, 0.012 * H)
    ImageDraw.Draw(body).polygon(purfling, fill=(40, 26, 18, 255))
    top_outline = offset_polygon(outline, 0.019 * H)
    top = top_texture(g, mask_of(top_outline))
    body.alpha_composite(top)
    image.alpha_composite(body)

    draw = ImageDraw.Draw(image)
    # The fretboard's end lies over the top.
    fb_half = HEEL * 0.93
    draw.rectangle([fretboard_end, CY - fb_half, body_end + 0.01 * W, CY + fb_half], fill=g["board"])
    hole_x, radius = draw_rosette_and_hole(draw, g)
    draw_pickguard(draw, g, hole_x, radius)
    draw_bridge(draw, g)
    draw_strings(draw, g)

    # A soft shadow under the whole instrument lifts it off a dark card.
    alpha = image.getchannel("A")
    shadow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    shadow.putalpha(alpha.filter(ImageFilter.GaussianBlur(0.012 * H)).point(lambda v: v * 0.55))
    out = Image.alpha_composite(shadow, image)
    return out.resize((WIDTH, HEIGHT), Image.LANCZOS)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for g in GUITARS:
        draw_guitar(g).save(folder / g["file"], optimize=True)
        print(folder / g["file"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
