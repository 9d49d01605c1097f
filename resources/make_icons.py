#!/usr/bin/env python3
"""Draws the window framework's small icons (1x and 2x) as PNG files.

Our own drawings: simple shapes rendered with anti-aliasing by
supersampling, so no image tool is needed to rebuild them.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Icons")


def write_png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(size, shapes):
    """shapes: list of (segments, half_width, rgb); coordinates in 0..1."""
    n = 4
    out = []
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    u = (x + (sx + 0.5) / n) / size
                    v = (y + (sy + 0.5) / n) / size
                    for segments, hw, rgb in shapes:
                        if any(seg_dist(u, v, *s) <= hw for s in segments):
                            acc[0] += rgb[0]
                            acc[1] += rgb[1]
                            acc[2] += rgb[2]
                            acc[3] += 1
                            break
            cover = acc[3] / (n * n)
            if acc[3]:
                out += [int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(round(cover * 255))]
            else:
                out += [0, 0, 0, 0]
    return out


def icon(name, base, shapes):
    for scale, suffix in ((1, ""), (2, "@2x")):
        size = base * scale
        write_png(os.path.join(HERE, name + suffix + ".png"), size, render(size, shapes))


cross = [(0.2, 0.2, 0.8, 0.8), (0.8, 0.2, 0.2, 0.8)]
icon("titlebar-close-icon", 10, [(cross, 0.07, (60, 60, 60))])
icon("titlebar-close-icon-white", 10, [(cross, 0.07, (255, 255, 255))])
plus = [(0.5, 0.22, 0.5, 0.78), (0.22, 0.5, 0.78, 0.5)]
icon("plus-small-white", 16, [(plus, 0.13, (90, 90, 90)), (plus, 0.07, (255, 255, 255))])
handle = [(0.85, 0.12, 0.48, 0.55)]
bristles = [(0.48, 0.55, 0.15, 0.88), (0.48, 0.55, 0.25, 0.92), (0.48, 0.55, 0.36, 0.93),
            (0.48, 0.55, 0.12, 0.78), (0.48, 0.55, 0.45, 0.90)]
icon("broom", 16, [(handle, 0.06, (140, 90, 40)), (bristles, 0.05, (200, 160, 60))])
