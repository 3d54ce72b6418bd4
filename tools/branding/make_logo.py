#!/usr/bin/python3
"""Draws the QUILLO brand files: the full logo (emblem and wordmark) and the
square program icon, as RGBA PNGs. Reproducible: plain geometry, no fonts.

    /usr/bin/python3 tools/branding/make_logo.py assets/branding   (Debian python3-numpy)
"""
import math
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

ORANGE = (0xFF, 0x6A, 0x2B)
WHITE = (0xF5, 0xF6, 0xF8)
SUPERSAMPLE = 4


def ellipse_points(cx, cy, rx, ry, start=0.0, end=360.0, steps=64):
    return [(cx + rx * math.cos(math.radians(a)), cy + ry * math.sin(math.radians(a)))
            for a in np.linspace(start, end, steps)]


def stroke_mask(width, height, polylines, thickness):
    """Coverage of round-capped strokes along the polylines, supersampled."""
    w, h = width * SUPERSAMPLE, height * SUPERSAMPLE
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    xs = (xs + 0.5) / SUPERSAMPLE
    ys = (ys + 0.5) / SUPERSAMPLE
    inside = np.zeros((h, w), dtype=bool)
    r = thickness / 2.0
    for line in polylines:
        for (x0, y0), (x1, y1) in zip(line[:-1], line[1:]):
            x_lo, x_hi = min(x0, x1) - r, max(x0, x1) + r
            y_lo, y_hi = min(y0, y1) - r, max(y0, y1) + r
            c0, c1 = max(int(x_lo * SUPERSAMPLE), 0), min(int(x_hi * SUPERSAMPLE) + 1, w)
            r0, r1 = max(int(y_lo * SUPERSAMPLE), 0), min(int(y_hi * SUPERSAMPLE) + 1, h)
            if c0 >= c1 or r0 >= r1:
                continue
            px, py = xs[r0:r1, c0:c1], ys[r0:r1, c0:c1]
            dx, dy = x1 - x0, y1 - y0
            length2 = dx * dx + dy * dy
            t = np.zeros_like(px) if length2 == 0 else np.clip(((px - x0) * dx + (py - y0) * dy) / length2, 0, 1)
            d2 = (px - (x0 + t * dx)) ** 2 + (py - (y0 + t * dy)) ** 2
            inside[r0:r1, c0:c1] |= d2 <= r * r
    return inside.reshape(height, SUPERSAMPLE, width, SUPERSAMPLE).mean(axis=(1, 3))


def disc_mask(width, height, cx, cy, radius):
    w, h = width * SUPERSAMPLE, height * SUPERSAMPLE
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    inside = ((xs + 0.5) / SUPERSAMPLE - cx) ** 2 + ((ys + 0.5) / SUPERSAMPLE - cy) ** 2 <= radius * radius
    return inside.reshape(height, SUPERSAMPLE, width, SUPERSAMPLE).mean(axis=(1, 3))


def emblem(width, height, cx, cy, radius):
    """An orange disc with a white ring and tail: a Q that is also a sound hole."""
    disc = disc_mask(width, height, cx, cy, radius)
    ring = ellipse_points(cx, cy, radius * 0.52, radius * 0.52)
    tail = [(cx + radius * 0.18, cy + radius * 0.18), (cx + radius * 0.62, cy + radius * 0.62)]
    mark = stroke_mask(width, height, [ring, tail], radius * 0.2)
    return disc, mark


def letters(x, top, size):
    """Strokes of the word QUILLO starting at x; returns (polylines, end x)."""
    h = size
    w = size * 0.72
    gap = size * 0.28
    lines = []
    # Q
    lines.append(ellipse_points(x + w / 2, top + h / 2, w / 2, h / 2))
    lines.append([(x + w * 0.62, top + h * 0.68), (x + w * 1.02, top + h * 1.04)])
    x += w + gap
    # U
    lines.append([(x, top)] + ellipse_points(x + w / 2, top + h - w / 2, w / 2, w / 2, 180, 0, 32)[::-1][::-1] + [(x + w, top)])
    x += w + gap
    # I
    lines.append([(x, top), (x, top + h)])
    x += gap
    # L L
    for _ in range(2):
        lines.append([(x, top), (x, top + h), (x + w * 0.75, top + h)])
        x += w * 0.75 + gap
    # O
    lines.append(ellipse_points(x + w / 2, top + h / 2, w / 2, h / 2))
    x += w
    return lines, x


def compose(width, height, layers):
    rgba = np.zeros((height, width, 4), dtype=np.float32)
    for coverage, colour in layers:
        a = coverage[..., None]
        rgba[..., :3] = rgba[..., :3] * (1 - a) + np.array(colour, dtype=np.float32) * a
        rgba[..., 3:] = rgba[..., 3:] * (1 - a) + 255 * a
    # Straight (not premultiplied) alpha: undo the darkening at the edges.
    alpha = rgba[..., 3:] / 255.0
    rgb = np.where(alpha > 0, rgba[..., :3] / np.maximum(alpha, 1e-6), 0)
    return np.concatenate([np.clip(rgb, 0, 255), rgba[..., 3:]], axis=2).round().astype(np.uint8)


def write_png(path, image):
    height, width, _ = image.shape
    raw = b"".join(b"\x00" + image[row].tobytes() for row in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/branding")
    out.mkdir(parents=True, exist_ok=True)

    height = 128
    strokes, end = letters(148, 30, 68)
    width = int(math.ceil(end + 12))
    disc, mark = emblem(width, height, 64, 64, 56)
    word = stroke_mask(width, height, strokes, 11)
    write_png(out / "quillo_logo_full.png", compose(width, height, [(disc, ORANGE), (mark, WHITE), (word, WHITE)]))

    size = 256
    disc, mark = emblem(size, size, 128, 128, 120)
    write_png(out / "quillo_icon.png", compose(size, size, [(disc, ORANGE), (mark, WHITE)]))


if __name__ == "__main__":
    main()
