#!/usr/bin/env python3
"""Draws Quelt's icon set (1x and 2x PNG files) and its small logo.

Our own drawings: each icon is a short list of shapes (polygons, circles,
rounded rectangles, strokes) in the icon's own pixel grid, rendered with
anti-aliasing by supersampling, so no image tool is needed to rebuild them.
Shapes are laid on pixel boundaries (strokes of width 1 on half pixels) so
that the 1x drawings stay crisp; the 2x drawings are the same shapes at
twice the resolution.

    python3 make_icons.py            # all icons
    python3 make_icons.py NAME ...   # only those
"""
import math
import os
import struct
import sys
import zlib
from multiprocessing import Pool

HERE = os.path.dirname(os.path.abspath(__file__))
LOGOS = os.path.join(os.path.dirname(HERE), "Logos")

# Palette
OUT = (60, 70, 80)
PAGE = (255, 255, 255)
PAGE_EDGE = (110, 120, 133)
LINE = (150, 160, 172)
RED = (214, 58, 48)
RED_D = (150, 30, 24)
GREEN = (52, 160, 70)
GREEN_D = (28, 105, 42)
BLUE = (52, 120, 214)
BLUE_D = (28, 74, 150)
YELLOW = (245, 196, 48)
YELLOW_D = (180, 130, 20)
ORANGE = (240, 140, 40)
ORANGE_D = (170, 85, 15)
PURPLE = (140, 80, 190)
PURPLE_D = (90, 45, 130)
GREY = (150, 156, 164)
GREY_D = (100, 106, 114)
LIGHT = (225, 229, 234)
WHITE = (255, 255, 255)
BLACK = (30, 30, 30)
FOLDER = (240, 200, 90)
FOLDER_D = (185, 140, 40)
TITLE = (70, 130, 210)


# ---------------------------------------------------------------- geometry

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    den = dx * dx + dy * dy
    t = 0.0 if den == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / den))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def in_poly(px, py, pts):
    inside = False
    n = len(pts)
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


class Shape:
    """fill: rgb(a) or None; stroke: rgb(a) or None; width: stroke width."""

    def __init__(self, fill=None, stroke=None, width=1.0):
        self.fill = fill
        self.stroke = stroke
        self.hw = width / 2.0
        self.box = (0, 0, 0, 0)

    def colour(self, x, y):
        b = self.box
        if x < b[0] or x > b[2] or y < b[1] or y > b[3]:
            return None
        if self.stroke is not None and self.edge_dist(x, y) <= self.hw:
            return self.stroke
        if self.fill is not None and self.inside(x, y):
            return self.fill
        return None


class Poly(Shape):
    def __init__(self, pts, fill=None, stroke=None, width=1.0, closed=True):
        super().__init__(fill, stroke, width)
        self.pts = pts
        self.closed = closed
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        m = self.hw + 0.01
        self.box = (min(xs) - m, min(ys) - m, max(xs) + m, max(ys) + m)
        self.segs = [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(len(pts) - 1)]
        if closed:
            self.segs.append((pts[-1][0], pts[-1][1], pts[0][0], pts[0][1]))

    def edge_dist(self, x, y):
        return min(seg_dist(x, y, *s) for s in self.segs)

    def inside(self, x, y):
        return self.closed and in_poly(x, y, self.pts)


def Line(pts, colour, width=1.0):
    return Poly(pts, None, colour, width, closed=False)


class Circle(Shape):
    def __init__(self, cx, cy, r, fill=None, stroke=None, width=1.0):
        super().__init__(fill, stroke, width)
        self.c = (cx, cy, r)
        m = r + self.hw + 0.01
        self.box = (cx - m, cy - m, cx + m, cy + m)

    def edge_dist(self, x, y):
        cx, cy, r = self.c
        return abs(math.hypot(x - cx, y - cy) - r)

    def inside(self, x, y):
        cx, cy, r = self.c
        return math.hypot(x - cx, y - cy) <= r


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry, fill=None, stroke=None, width=1.0):
        super().__init__(fill, stroke, width)
        self.c = (cx, cy, rx, ry)
        m = self.hw + 0.01
        self.box = (cx - rx - m, cy - ry - m, cx + rx + m, cy + ry + m)

    def edge_dist(self, x, y):
        cx, cy, rx, ry = self.c
        dx, dy = (x - cx) / rx, (y - cy) / ry
        d = math.hypot(dx, dy)
        if d == 0:
            return min(rx, ry)
        return abs(d - 1.0) * min(rx, ry)

    def inside(self, x, y):
        cx, cy, rx, ry = self.c
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


class Rect(Shape):
    """Rounded rectangle from (x0, y0) to (x1, y1)."""

    def __init__(self, x0, y0, x1, y1, fill=None, stroke=None, width=1.0, r=0.0):
        super().__init__(fill, stroke, width)
        self.r = (x0, y0, x1, y1, r)
        m = self.hw + 0.01
        self.box = (x0 - m, y0 - m, x1 + m, y1 + m)

    def sd(self, x, y):
        x0, y0, x1, y1, r = self.r
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r

    def edge_dist(self, x, y):
        return abs(self.sd(x, y))

    def inside(self, x, y):
        return self.sd(x, y) <= 0


def arc_points(cx, cy, r, a0, a1, steps=24):
    """Angles in degrees, 0 to the right, counter-clockwise on screen."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy - r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# ---------------------------------------------------------------- rendering

def write_png(path, w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(w, h, scale, shapes, n):
    out = []
    inv = 1.0 / scale
    offs = [(i + 0.5) / n for i in range(n)]
    for py in range(h):
        for px in range(w):
            r = g = b = a = 0.0
            for sy in offs:
                y = (py + sy) * inv
                for sx in offs:
                    x = (px + sx) * inv
                    # Painter's order: the last shape that covers the sample wins,
                    # blended over what lies below by its alpha.
                    cr = cg = cb = ca = 0.0
                    for s in shapes:
                        c = s.colour(x, y)
                        if c is None:
                            continue
                        al = c[3] / 255.0 if len(c) > 3 else 1.0
                        cr = c[0] * al + cr * (1 - al)
                        cg = c[1] * al + cg * (1 - al)
                        cb = c[2] * al + cb * (1 - al)
                        ca = al + ca * (1 - al)
                    r += cr
                    g += cg
                    b += cb
                    a += ca
            k = n * n
            if a > 0:
                out += [int(round(r / a)), int(round(g / a)), int(round(b / a)), int(round(a / k * 255))]
            else:
                out += [0, 0, 0, 0]
    return out


# ---------------------------------------------------------------- building blocks
# Every builder takes the icon size S and returns shapes in pixel units.

def page(x0, y0, x1, y1, fold=4, fill=PAGE, edge=PAGE_EDGE):
    pts = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
    return [Poly(pts, fill, edge),
            Poly([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], LIGHT, edge)]


def text_lines(x0, x1, ys, colour=LINE):
    return [Line([(x0, y), (x1, y)], colour) for y in ys]


def doc(S=16, lines=False):
    s = page(2.5, 1.5, 13.5, 14.5)
    if lines:
        s += text_lines(4.5, 11.5, [5.5, 7.5, 9.5, 11.5])
    return s


def dot(cx, cy, r, fill, edge):
    return [Circle(cx, cy, r, fill, edge)]


def plus_badge(cx=12, cy=12, r=3.5, fill=GREEN, edge=GREEN_D):
    return [Circle(cx, cy, r + 0.5, fill, edge),
            Line([(cx - 2, cy), (cx + 2, cy)], WHITE, 1.4),
            Line([(cx, cy - 2), (cx, cy + 2)], WHITE, 1.4)]


def minus_badge(cx=12, cy=12, r=3.5):
    return [Circle(cx, cy, r + 0.5, RED, RED_D), Line([(cx - 2, cy), (cx + 2, cy)], WHITE, 1.4)]


def pencil_badge(x=8, y=15, len_=8):
    # A pencil from the lower left (tip) to the upper right.
    d = len_ / math.sqrt(2)
    tip = (x, y)
    end = (x + d, y - d)
    n = (0.707, 0.707)
    w = 1.6
    body = [(tip[0] + 2 * 0.707 + n[0] * w, tip[1] - 2 * 0.707 + n[1] * w),
            (end[0] + n[0] * w, end[1] + n[1] * w),
            (end[0] - n[0] * w, end[1] - n[1] * w),
            (tip[0] + 2 * 0.707 - n[0] * w, tip[1] - 2 * 0.707 - n[1] * w)]
    cone = [tip, body[0], body[3]]
    return [Poly(body, YELLOW, YELLOW_D, 0.8), Poly(cone, (240, 215, 170), YELLOW_D, 0.8),
            Circle(tip[0] + 0.4, tip[1] - 0.4, 0.7, BLACK)]


def broom_badge(ox=6, oy=6, k=0.62):
    handle = Line([(ox + 9 * k, oy + 1 * k), (ox + 4.5 * k, oy + 6.5 * k)], (140, 90, 40), 1.5)
    head = Poly([(ox + 4.5 * k - 1.6, oy + 6.5 * k - 1.2), (ox + 4.5 * k + 1.4, oy + 6.5 * k + 1.4),
                 (ox + 0.5, oy + 10 * k + 2), (ox - 0.8, oy + 10 * k - 0.5)], (220, 175, 70), (150, 110, 30), 0.8)
    return [head, handle]


def broom_full():
    handle = Line([(13.5, 1.5), (7.5, 8.5)], (140, 90, 40), 1.6)
    head = Poly([(6.0, 7.0), (9.2, 10.0), (5.0, 15.0), (1.0, 13.5), (1.5, 11.0)], (225, 180, 70), (150, 110, 30), 1.0)
    bands = [Line([(5.2, 9.2), (7.8, 11.6)], (170, 120, 40), 1.0)]
    return [handle, head] + bands


def magnifier(cx=6.5, cy=6.5, r=4.0, handle_len=5.5, width=1.5):
    a = math.radians(-45)
    hx0 = cx + r * math.cos(a) * 1.05
    hy0 = cy - r * math.sin(a) * 1.05
    d = handle_len / math.sqrt(2)
    return [Line([(hx0, hy0), (hx0 + d, hy0 + d)], OUT, width * 1.6),
            Circle(cx, cy, r, (210, 232, 250), OUT, width)]


def eye(cx=8, cy=8, w=7, h=4):
    top = arc_points(cx, cy + h * 1.2, h * 2.2, 35, 145)
    pts = []
    for i in range(13):
        t = i / 12.0
        x = cx - w + 2 * w * t
        y = cy - h * math.sin(math.pi * t)
        pts.append((x, y))
    for i in range(1, 12):
        t = 1 - i / 12.0
        x = cx - w + 2 * w * t
        y = cy + h * math.sin(math.pi * t)
        pts.append((x, y))
    del top
    return [Poly(pts, WHITE, OUT), Circle(cx, cy, h * 0.75, BLUE, BLUE_D), Circle(cx, cy, h * 0.3, BLACK)]


def window_frame(S=16):
    return [Rect(1.5, 2.5, 14.5, 13.5, WHITE, OUT), Rect(2, 3, 14, 5, TITLE)]


def arrow_block(x0, y0, x1, y1, fill, edge, head=0.45):
    """A right-pointing block arrow inside the box."""
    h = y1 - y0
    mid = (y0 + y1) / 2
    hx = x1 - (x1 - x0) * head
    return [Poly([(x0, mid - h * 0.22), (hx, mid - h * 0.22), (hx, y0), (x1, mid), (hx, y1),
                  (hx, mid + h * 0.22), (x0, mid + h * 0.22)], fill, edge)]


def arrow_head(x, y, angle_deg, size, colour):
    a = math.radians(angle_deg)
    bx, by = x - size * math.cos(a), y + size * math.sin(a)
    px, py = -math.sin(a) * size * 0.6, -math.cos(a) * size * 0.6
    return Poly([(x, y), (bx + px, by + py), (bx - px, by - py)], colour, colour, 0.5)


def curved_arrow(cx, cy, r, a0, a1, colour, width=1.6, head=3.2):
    pts = arc_points(cx, cy, r, a0, a1)
    (x1, y1), (x2, y2) = pts[-2], pts[-1]
    ang = math.degrees(math.atan2(-(y2 - y1), x2 - x1))
    ex, ey = x2 + (x2 - x1) * 0.3, y2 + (y2 - y1) * 0.3
    return [Line(pts, colour, width), arrow_head(ex + math.cos(math.radians(ang)) * head * 0.5,
                                                 ey - math.sin(math.radians(ang)) * head * 0.5, ang, head, colour)]


def down_arrow(fill, edge, x0=3.5, x1=12.5, y0=1.5, y1=14.5):
    cx = (x0 + x1) / 2
    hy = y0 + (y1 - y0) * 0.5
    sw = (x1 - x0) * 0.2
    return [Poly([(cx - sw, y0), (cx + sw, y0), (cx + sw, hy), (x1, hy), (cx, y1), (x0, hy), (cx - sw, hy)], fill, edge)]


def up_arrow(fill, edge, x0=3.5, x1=12.5, y0=1.5, y1=14.5):
    cx = (x0 + x1) / 2
    hy = y0 + (y1 - y0) * 0.5
    sw = (x1 - x0) * 0.2
    return [Poly([(cx - sw, y1), (cx + sw, y1), (cx + sw, hy), (x1, hy), (cx, y0), (x0, hy), (cx - sw, hy)], fill, edge)]


def cross_shape(colour, edge, a=3.5, b=12.5, w=2.4):
    return [Line([(a, a), (b, b)], edge, w + 1.2), Line([(b, a), (a, b)], edge, w + 1.2),
            Line([(a, a), (b, b)], colour, w), Line([(b, a), (a, b)], colour, w)]


def diamond(cx, cy, r, fill, edge):
    return [Poly([(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)], fill, edge)]


def scroll():
    return [Rect(3.5, 2.5, 12.5, 13.5, (250, 240, 210), (150, 120, 70), 1.0, 1.0),
            Rect(2.5, 1.5, 13.5, 3.5, (235, 215, 170), (150, 120, 70), 1.0, 1.0)] + \
        text_lines(5.5, 10.5, [6.5, 8.5, 10.5], (170, 140, 90))


def folder(open_=True):
    s = [Poly([(1.5, 3.5), (6.5, 3.5), (7.5, 4.5), (13.5, 4.5), (13.5, 13.5), (1.5, 13.5)], FOLDER_D, FOLDER_D)]
    if open_:
        s.append(Poly([(1.5, 13.5), (4.0, 7.5), (15.5, 7.5), (13.5, 13.5)], FOLDER, FOLDER_D))
    else:
        s.append(Rect(1.5, 5.5, 13.5, 13.5, FOLDER, FOLDER_D))
    return s


def clock(cx=8, cy=8, r=6.0):
    return [Circle(cx, cy, r, WHITE, OUT, 1.2), Line([(cx, cy - r * 0.65), (cx, cy), (cx + r * 0.5, cy)], OUT, 1.2)]


def bolt(x=0, y=0, k=1.0, fill=YELLOW, edge=YELLOW_D):
    pts = [(9, 1), (4, 9), (7.5, 9), (6, 15), (12, 6), (8.5, 6), (10.5, 1)]
    return [Poly([(x + px * k, y + py * k) for px, py in pts], fill, edge, 0.8)]


def floppy(x=0, y=0, k=1.0, body=(55, 60, 70)):
    def t(px, py):
        return (x + px * k, y + py * k)
    return [Poly([t(1.5, 1.5), t(12.5, 1.5), t(14.5, 3.5), t(14.5, 14.5), t(1.5, 14.5)], body, BLACK),
            Rect(*t(4.5, 1.5), *t(11.5, 5.5), (190, 196, 204)), Rect(*t(3.5, 8.5), *t(12.5, 14.5), WHITE)]


# ---------------------------------------------------------------- the set
# name: (width, height, builder)
ICONS = {}


def icon(name, size, shapes, height=None, folder_=None):
    ICONS[name] = (size, height or size, shapes, folder_ or HERE)


def scaled(shapes_fn, S, base=16.0):
    """Builds a 16-grid drawing for another size by scaling its coordinates."""
    return ("scaled", shapes_fn, S / base)


# Markers of the code views, at the sizes their names give.
def bp(S, fill=RED, edge=RED_D, hollow=False):
    c = S / 2.0
    r = S / 2.0 - 1.0
    if hollow:
        return [Circle(c, c, r - 0.5, None, fill, 2.0)]
    return [Circle(c, c, r, fill, edge)]


icon("breakpoint-11.png", 11, bp(11))
icon("breakpoint-17.png", 17, bp(17))
icon("breakpoint-clear-11.png", 11, bp(11, hollow=True))
icon("breakpoint-clear-16.png", 16, bp(16, hollow=True))
icon("breakpoint-disabled-17.png", 17, [Circle(8.5, 8.5, 7.5, (238, 205, 205), (190, 140, 140))])
icon("grey-dot-17.png", 17, [Circle(8.5, 8.5, 3.5, GREY, GREY_D)])


def tp(S, disabled=False):
    c = S / 2.0
    r = S / 2.0 - 0.5
    if disabled:
        return diamond(c, c, r - 0.5, (215, 225, 240), (130, 150, 180))
    return diamond(c, c, r, BLUE, BLUE_D)


icon("tracepoint-12.png", 12, tp(12))
icon("tracepoint-16.png", 16, tp(16))
icon("tracepoint-17.png", 17, tp(17))
icon("tracepoint-disabled-12.png", 12, tp(12, True))
icon("tracepoint-disabled-16.png", 16, tp(16, True))
icon("tracepoint-16-plus.png", 16, diamond(7, 7, 6, BLUE, BLUE_D) + plus_badge())
icon("tracepoint_clearbroom.png", 16, diamond(7, 7, 6, BLUE, BLUE_D) + broom_badge())
icon("breakpoint-add.png", 16, dot(7, 7, 5.5, RED, RED_D) + plus_badge())
icon("breakpoint-edit.png", 16, dot(7, 7, 5.5, RED, RED_D) + pencil_badge(8, 15, 8))
icon("breakpoint_clearbroom.png", 16, dot(7, 7, 5.5, RED, RED_D) + broom_badge())


def watch(cx=8, cy=8, r=6.5):
    return [Circle(cx, cy, r, ORANGE, ORANGE_D), Circle(cx, cy, r * 0.45, WHITE, ORANGE_D)]


icon("watchpoint-16.png", 16, watch())
icon("watchpoint-add.png", 16, watch(7, 7, 5.5) + plus_badge())
icon("watchpoint_clearbroom.png", 16, watch(7, 7, 5.5) + broom_badge())
# The data windows mark a watched item that has an active data breakpoint.
icon("watchpoint-small.png", 16, watch(8, 8, 4.5))
icon("wp-edit.png", 16, watch(7, 7, 5.5) + pencil_badge(8, 15, 8))

# The program counter arrows are drawn light and neutral: the views recolour
# them in the application's PC and call-site colours.
def pc_arrow(S, fill=(222, 222, 222), edge=(96, 96, 96)):
    return arrow_block(0.5, 1.5, S - 0.5, S - 1.5, fill, edge)


icon("arrow-pc.png", 16, pc_arrow(16))
icon("arrow-pc-12.png", 12, pc_arrow(12))
icon("arrow-pc-yellow.png", 16, pc_arrow(16, (250, 236, 150), (140, 120, 40)))
icon("arrow-pc-yellow-12.png", 12, pc_arrow(12, (250, 236, 150), (140, 120, 40)))
icon("play-12.png", 12, [Poly([(2.5, 1.5), (10.5, 6), (2.5, 10.5)], GREEN, GREEN_D)])
icon("stop-12.png", 12, [Rect(2.5, 2.5, 9.5, 9.5, RED, RED_D)])
icon("set-next-statement.png", 16, [Line([(2.5, 2), (2.5, 14)], OUT, 1.0)] +
     arrow_block(4.5, 3.5, 15.0, 12.5, YELLOW, YELLOW_D))

# Pointers and arrows.
icon("arrow-cursor.png", 16, [Poly([(3.5, 1.5), (3.5, 13.5), (6.3, 10.8), (8.4, 15), (10.2, 14.1), (8.2, 10.1),
                                    (12, 10.1)], WHITE, BLACK)])
icon("cursor-rect-sel.png", 16, [Line([(4.5, 7.5), (4.5, 15)], BLACK), Line([(0.5, 11.5), (8.5, 11.5)], BLACK),
                                 Poly([(6.5, 1.5), (14.5, 1.5), (14.5, 8.5), (6.5, 8.5)], None, BLUE_D, 1.0)])
icon("arrow-down.png", 16, down_arrow(BLUE, BLUE_D))
icon("arrow-down-disabled.png", 16, down_arrow(LIGHT, GREY))
icon("arrow-curve.png", 16, curved_arrow(8, 11, 6, 170, 20, BLUE_D, 1.8))
icon("arrow-step.png", 16, [Line([(2.5, 12.5), (13.5, 12.5)], GREY_D, 1.0)] +
     curved_arrow(6, 9, 5, 170, -5, BLUE_D, 1.8))
icon("arrow-step-over.png", 16, [Circle(8, 12.5, 1.6, GREY_D)] + curved_arrow(8, 10, 5.5, 175, 5, BLUE_D, 1.8))
icon("arrow-step-out.png", 16, [Line([(2.5, 14.5), (2.5, 9.5), (13.5, 9.5), (13.5, 14.5)], GREY_D, 1.0),
                                Line([(8, 12.5), (8, 4)], BLUE_D, 2.0), arrow_head(8, 1.2, 90, 4, BLUE_D)])
icon("arrow-stop-0.png", 16, [Line([(13.5, 2), (13.5, 14)], RED_D, 2.0)] + arrow_block(1.5, 3.5, 11.5, 12.5, BLUE, BLUE_D))
icon("arrow-stop-180.png", 16, [Line([(2.5, 2), (2.5, 14)], RED_D, 2.0)] +
     [Poly([(14.5, 6), (9, 6), (9, 3.5), (4.5, 8), (9, 12.5), (9, 10), (14.5, 10)], BLUE, BLUE_D)])
icon("go-to.png", 16, [Line([(2.5, 14.5), (2.5, 1.5)], GREY_D)] + arrow_block(4.5, 3.5, 14.5, 12.5, GREEN, GREEN_D))

# Run control.
icon("control.png", 16, [Poly([(4.5, 2.5), (13.5, 8), (4.5, 13.5)], GREEN, GREEN_D)])
icon("control-green.png", 16, [Poly([(4.5, 2.5), (13.5, 8), (4.5, 13.5)], (90, 200, 90), GREEN_D)])
icon("control-cursor-green.png", 16, [Poly([(2.5, 2.5), (10.5, 8), (2.5, 13.5)], GREEN, GREEN_D),
                                      Line([(13.5, 2.5), (13.5, 13.5)], BLACK),
                                      Line([(11.5, 2.5), (15.5, 2.5)], BLACK), Line([(11.5, 13.5), (15.5, 13.5)], BLACK)])
icon("control-pause.png", 16, [Rect(3.5, 2.5, 6.5, 13.5, BLUE, BLUE_D), Rect(9.5, 2.5, 12.5, 13.5, BLUE, BLUE_D)])


def power(colour, edge):
    return [Circle(8, 8.5, 6.5, colour, edge),
            Line(arc_points(8, 8.5, 3.6, 125, 415, 30)[:], WHITE, 1.5), Line([(8, 3.5), (8, 8.5)], WHITE, 1.6)]


icon("control-power-green.png", 16, power(GREEN, GREEN_D))
icon("control-power-red.png", 16, power(RED, RED_D))
icon("reset.png", 16, curved_arrow(8, 8, 5.5, 110, -210, BLUE_D, 1.8, 3.6))
icon("reset-11.png", 11, curved_arrow(5.5, 5.5, 3.6, 110, -210, BLUE_D, 1.4, 2.8))
icon("reset-program.png", 16, doc() + curved_arrow(10.5, 10.5, 3.5, 110, -210, RED_D, 1.4, 2.6))

# Documents.
icon("document.png", 16, doc(lines=True))
icon("document-text.png", 16, doc(lines=True))
icon("document-empty.png", 16, doc())
icon("document-binary.png", 16, doc() + [Rect(4.5 + 2.5 * i, 5 + 2.5 * j, 5.5 + 2.5 * i, 6.5 + 2.5 * j, BLUE_D)
                                          for i in range(3) for j in range(3) if (i + j) % 2 == 0] +
     [Rect(4.6 + 2.5 * i, 5 + 2.5 * j, 5.9 + 2.5 * i, 6.5 + 2.5 * j, None, BLUE_D, 0.8)
      for i in range(3) for j in range(3) if (i + j) % 2 == 1])
icon("document-copy.png", 16, page(1.5, 0.5, 10.5, 11.5, 3) + page(5.5, 4.5, 14.5, 15.5, 3) +
     text_lines(7.5, 12.5, [9.5, 11.5, 13.5]))
icon("Copy.png", 16, page(1.5, 0.5, 10.5, 11.5, 3) + page(5.5, 4.5, 14.5, 15.5, 3) +
     text_lines(7.5, 12.5, [9.5, 11.5, 13.5]))


def badge_square(colour, edge):
    return [Rect(8.5, 8.5, 15.5, 15.5, colour, edge, 1.0, 1.0)]


icon("document-attribute-c.png", 16, doc(lines=True) + badge_square(BLUE, BLUE_D) +
     [Line(arc_points(12, 12, 2.0, 50, 310, 12), WHITE, 1.2)])
icon("document-attribute-h.png", 16, doc(lines=True) + badge_square(PURPLE, PURPLE_D) +
     [Line([(10.7, 9.8), (10.7, 14.2)], WHITE, 1.2), Line([(13.3, 9.8), (13.3, 14.2)], WHITE, 1.2),
      Line([(10.7, 12), (13.3, 12)], WHITE, 1.2)])
icon("document--exclamation.png", 16, doc(lines=True) +
     [Poly([(12, 7.5), (16, 15.5), (8, 15.5)], YELLOW, YELLOW_D), Line([(12, 10), (12, 12.8)], BLACK, 1.2),
      Circle(12, 14.3, 0.6, BLACK)])
icon("document--pencil.png", 16, doc(lines=True) + pencil_badge(7, 15.5, 9))
icon("document-pencil-32.png", 32, [("scaled", doc(lines=True) + pencil_badge(7, 15.5, 9), 2.0)])
icon("document-search-result.png", 16, doc(lines=True) + magnifier(10.5, 10.5, 3.0, 3.5, 1.2))
icon("document-block.png", 16, doc() + [Rect(4.5, 6.5, 11.5, 10.5, BLUE, BLUE_D)])
icon("document-node.png", 16, doc() + [Line([(6, 6), (6, 11.5), (10.5, 11.5)], GREY_D), Line([(6, 8.5), (10.5, 8.5)], GREY_D),
                                       Rect(4.5, 4.5, 7.5, 7.5, GREEN, GREEN_D), Rect(9.5, 7.5, 11.5, 9.5, BLUE, BLUE_D),
                                       Rect(9.5, 10.5, 11.5, 12.5, BLUE, BLUE_D)])
icon("document-regions.png", 16, doc() + [Rect(4.5, 4.5, 11.5, 6.5, (150, 200, 250)), Rect(4.5, 7.5, 11.5, 9.5, (160, 220, 160)),
                                          Rect(4.5, 10.5, 11.5, 12.5, (250, 210, 140))])
icon("documents-stack-new.png", 16, page(4.5, 0.5, 13.5, 10.5, 3) + page(2.5, 2.5, 11.5, 12.5, 3) +
     page(0.5, 4.5, 9.5, 14.5, 3) + plus_badge(12, 12))
icon("clipboard-paste-document-text.png", 16, [Rect(1.5, 2.5, 11.5, 14.5, (200, 160, 110), (130, 95, 55), 1.0, 1.0),
                                               Rect(4.5, 1.5, 8.5, 3.5, GREY, GREY_D)] +
     page(6.5, 5.5, 14.5, 15.5, 3) + text_lines(8.5, 12.5, [9.5, 11.5, 13.5]))
icon("Paste.png", 16, [Rect(1.5, 2.5, 11.5, 14.5, (200, 160, 110), (130, 95, 55), 1.0, 1.0),
                       Rect(4.5, 1.5, 8.5, 3.5, GREY, GREY_D)] + page(6.5, 5.5, 14.5, 15.5, 3))
icon("Cut.png", 16, [Line([(4.5, 1.5), (10.5, 10)], GREY_D, 1.3), Line([(11.5, 1.5), (5.5, 10)], GREY_D, 1.3),
                     Circle(4.5, 12.5, 2.3, None, RED_D, 1.3), Circle(11.5, 12.5, 2.3, None, RED_D, 1.3)])

# The hex editor's item sizes (red) and access widths (blue): a badge with
# the byte count drawn as segments; 0 is the automatic width.
SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abged", "4": "fgbc", "8": "abcdefg"}


def digit(ch, x0=5.5, y0=3.5, w=5.0, h=9.0, colour=WHITE):
    x1, ym, y1 = x0 + w, y0 + h / 2, y0 + h
    seg = {"a": [(x0, y0), (x1, y0)], "b": [(x1, y0), (x1, ym)], "c": [(x1, ym), (x1, y1)],
           "d": [(x0, y1), (x1, y1)], "e": [(x0, ym), (x0, y1)], "f": [(x0, y0), (x0, ym)],
           "g": [(x0, ym), (x1, ym)]}
    return [Line(seg[k], colour, 1.4) for k in SEGMENTS[ch]]


def counter(ch, fill, edge):
    return [Rect(1.5, 1.5, 14.5, 14.5, fill, edge, 1.0, 3.0)] + digit(ch)


icon("notification-counter.png", 16, counter("1", RED, RED_D))
icon("notification-counter-02.png", 16, counter("2", RED, RED_D))
icon("notification-counter-04.png", 16, counter("4", RED, RED_D))
icon("notification-counter-08.png", 16, counter("8", RED, RED_D))
icon("notification-counter-blue.png", 16, counter("1", BLUE, BLUE_D))
icon("notification-counter-02-blue.png", 16, counter("2", BLUE, BLUE_D))
icon("notification-counter-04-blue.png", 16, counter("4", BLUE, BLUE_D))
icon("notification-counter-08-blue.png", 16, counter("8", BLUE, BLUE_D))
icon("notification-counter-0-blue.png", 16, counter("0", BLUE, BLUE_D))
icon("go-back.png", 16, [Poly([(14.5, 6.3), (7.0, 6.3), (7.0, 3.5), (1.5, 8.0), (7.0, 12.5), (7.0, 9.7), (14.5, 9.7)],
                              GREEN, GREEN_D)])

# Folders and drives.
icon("folder-horizontal-open.png", 16, folder(True))
icon("folder-open-document-text.png", 16, [Poly([(1.5, 3.5), (6.5, 3.5), (7.5, 4.5), (13.5, 4.5), (13.5, 13.5), (1.5, 13.5)], FOLDER_D, FOLDER_D)] +
     page(4.5, 1.5, 12.5, 10.5, 3) + text_lines(6.5, 10.5, [5.5, 7.5]) +
     [Poly([(1.5, 13.5), (4.0, 8.5), (15.5, 8.5), (13.5, 13.5)], FOLDER, FOLDER_D)])
icon("folder-search.png", 16, folder(False) + magnifier(10.5, 9.5, 3.0, 3.5, 1.2))
icon("folder-small-horizontal.png", 16, [Poly([(2.5, 4.5), (6.0, 4.5), (7.0, 5.5), (12.5, 5.5), (12.5, 12.5), (2.5, 12.5)], FOLDER_D, FOLDER_D),
                                         Rect(2.5, 6.5, 12.5, 12.5, FOLDER, FOLDER_D)])
# The register tree's rows: a core's group (a chip with pins), a peripheral
# (a memory module) and an enumerated field value (a flag).
icon("cpu2.png", 16, [Line([(x, 1.5), (x, 14.5)], GREY_D, 1.0) for x in (5.5, 8, 10.5)] +
     [Line([(1.5, y), (14.5, y)], GREY_D, 1.0) for y in (5.5, 8, 10.5)] +
     [Rect(3.5, 3.5, 12.5, 12.5, (70, 78, 90), BLACK, 1.0, 1.0), Rect(5.5, 5.5, 10.5, 10.5, (120, 130, 145), None)])
icon("memory2.png", 16, [Rect(1.5, 4.5, 14.5, 10.5, GREEN, GREEN_D, 1.0, 0.5)] +
     [Rect(2.5 + 3.2 * i, 5.5, 4.5 + 3.2 * i, 8.5, (40, 45, 55)) for i in range(4)] +
     [Line([(x, 10.5), (x, 12.5)], YELLOW_D, 1.0) for x in (3, 5, 7, 9, 11, 13)])
# The register window: a counter's digits under a turning arrow.
icon("counter-reset.png", 16, [Rect(1.5, 7.5, 14.5, 14.5, WHITE, GREY_D, 1.0, 1.0)] +
     [Rect(3.0 + 3.6 * i, 9.0, 5.4 + 3.6 * i, 13.0, (40, 45, 55)) for i in range(3)] +
     curved_arrow(8, 6.5, 4.5, 200, -20, BLUE_D, 1.4, 2.8))
icon("flag-small.png", 16, [Line([(4.5, 2.5), (4.5, 13.5)], GREY_D, 1.2),
                            Poly([(5, 3), (12.5, 4.5), (5, 8.5)], RED, RED_D, 0.8)])
icon("drive-download.png", 16, [Rect(1.5, 9.5, 14.5, 14.5, LIGHT, GREY_D, 1.0, 1.0), Circle(12, 12, 0.9, GREEN)] +
     down_arrow(GREEN, GREEN_D, 4.5, 11.5, 0.5, 9.0))
icon("drive-upload.png", 16, [Rect(1.5, 9.5, 14.5, 14.5, LIGHT, GREY_D, 1.0, 1.0), Circle(12, 12, 0.9, GREEN)] +
     up_arrow(BLUE, BLUE_D, 4.5, 11.5, 0.5, 9.0))
icon("inbox-upload.png", 16, [Poly([(1.5, 9.5), (5.5, 9.5), (6.5, 11.5), (9.5, 11.5), (10.5, 9.5), (14.5, 9.5),
                                     (14.5, 14.5), (1.5, 14.5)], LIGHT, GREY_D)] +
     up_arrow(BLUE, BLUE_D, 4.5, 11.5, 0.5, 10.0))
icon("table-insert-row.png", 16, [Rect(1.5, 1.5, 14.5, 11.5, WHITE, GREY_D, 1.0, 0.0), Rect(1.5, 1.5, 14.5, 4.5, TITLE, GREY_D, 1.0, 0.0),
                                  Line([(1.5, 8), (14.5, 8)], GREY, 1.0), Line([(6.5, 4.5), (6.5, 11.5)], GREY, 1.0)] +
     plus_badge(12, 12.5, 3.3))
icon("disk-black.png", 16, floppy())
icon("table-delete-row.png", 16, [Rect(1.5, 1.5, 14.5, 11.5, WHITE, GREY_D, 1.0, 0.0), Rect(1.5, 1.5, 14.5, 4.5, TITLE, GREY_D, 1.0, 0.0),
                                  Line([(1.5, 8), (14.5, 8)], GREY, 1.0), Line([(6.5, 4.5), (6.5, 11.5)], GREY, 1.0)] +
     minus_badge(12, 12.5, 3.3))
icon("folder-open-table.png", 16, [Poly([(1.5, 3.5), (6.5, 3.5), (7.5, 4.5), (13.5, 4.5), (13.5, 13.5), (1.5, 13.5)], FOLDER_D, FOLDER_D),
                                   Rect(4.5, 1.5, 12.5, 9.5, WHITE, GREY_D, 1.0, 0.0), Rect(4.5, 1.5, 12.5, 3.5, TITLE, GREY_D, 1.0, 0.0),
                                   Line([(4.5, 6), (12.5, 6)], GREY, 1.0), Line([(8.5, 3.5), (8.5, 9.5)], GREY, 1.0),
                                   Poly([(1.5, 13.5), (4.0, 8.5), (15.5, 8.5), (13.5, 13.5)], FOLDER, FOLDER_D)])
icon("plus-white.png", 16, [Line([(8, 2.5), (8, 13.5)], (90, 90, 90), 4.0), Line([(2.5, 8), (13.5, 8)], (90, 90, 90), 4.0),
                            Line([(8, 3.5), (8, 12.5)], WHITE, 2.0), Line([(3.5, 8), (12.5, 8)], WHITE, 2.0)])
icon("minus-white.png", 16, [Line([(2.5, 8), (13.5, 8)], (90, 90, 90), 4.0), Line([(3.5, 8), (12.5, 8)], WHITE, 2.0)])
icon("disks-black.png", 16, [("scaled_at", floppy(), 0.75, 4, 0)] + [("scaled_at", floppy(), 0.75, 0, 4)])

# Tools.
icon("magnifier-medium-left.png", 16, magnifier(9.5, 6.5, 4.5, 6.0, 1.5)[0:0] +
     [Line([(6.3, 9.7), (1.8, 14.2)], OUT, 2.4), Circle(9.5, 6.5, 4.5, (210, 232, 250), OUT, 1.5)])
icon("magnifier-32.png", 32, [("scaled", magnifier(6.5, 6.5, 4.5, 6.0, 1.4), 2.0)])
icon("funnel-small.png", 16, [Poly([(1.5, 2.5), (14.5, 2.5), (9.5, 8.5), (9.5, 14.5), (6.5, 12.5), (6.5, 8.5)], (120, 170, 230), BLUE_D)])
icon("wand.png", 16, [Line([(2, 14), (10, 6)], BLACK, 2.0), Line([(2, 14), (4, 12)], WHITE, 1.2)] +
     [Poly([(12, 0.8), (12.9, 3.1), (15.2, 4), (12.9, 4.9), (12, 7.2), (11.1, 4.9), (8.8, 4), (11.1, 3.1)], YELLOW, YELLOW_D, 0.6)])
icon("broom.png", 16, broom_full())
icon("pencil.png", 16, pencil_badge(1.5, 14.5, 17))
icon("paint-tube.png", 16, [Poly([(2.5, 14.5), (4.5, 6.5), (11.5, 6.5), (13.5, 14.5)], (120, 170, 230), BLUE_D),
                            Rect(6.5, 3.5, 9.5, 6.5, GREY, GREY_D), Rect(7, 0.5, 9, 3.5, RED, RED_D)])
icon("paint-tube-13.png", 13, [Poly([(2.5, 12.5), (3.5, 5.5), (9.5, 5.5), (10.5, 12.5)], (120, 170, 230), BLUE_D),
                               Rect(5.5, 3.5, 7.5, 5.5, GREY, GREY_D), Rect(5.5, 0.5, 7.5, 3.5, RED, RED_D)])
icon("paint-can-medium.png", 16, [Poly([(3.5, 5.5), (12.5, 5.5), (11.5, 14.5), (4.5, 14.5)], LIGHT, GREY_D),
                                  Ellipse(8, 5.5, 4.5, 1.6, (230, 80, 70), GREY_D), Line(arc_points(8, 6, 4.5, 0, 180), GREY_D, 1.0)])
icon("edit-font.png", 16, [Line([(2.5, 14), (7.5, 2), (8.5, 2), (13.5, 14)], BLACK, 1.8), Line([(4.8, 9.5), (11.2, 9.5)], BLACK, 1.6)])
icon("edit-mathematics.png", 16, [Line([(12.5, 3), (3.5, 3), (8.5, 8), (3.5, 13), (12.5, 13)], BLACK, 1.6)])
icon("edit-mathematics-white.png", 16, [Line([(12.5, 3), (3.5, 3), (8.5, 8), (3.5, 13), (12.5, 13)], WHITE, 1.6)])
icon("edit-rule.png", 16, [Poly([(0.5, 10.5), (10.5, 0.5), (15.5, 5.5), (5.5, 15.5)], YELLOW, YELLOW_D)] +
     [Line([(2.5 + 2 * i, 8.5 - 2 * i), (4 + 2 * i, 10 - 2 * i)], YELLOW_D, 0.9) for i in range(4)])
icon("compile.png", 16, [Poly([(8 + (6.8 if k % 2 == 0 else 5.0) * math.cos(math.radians(k * 22.5)),
                                8 - (6.8 if k % 2 == 0 else 5.0) * math.sin(math.radians(k * 22.5))) for k in range(16)], GREY, GREY_D),
                         Circle(8, 8, 2.2, WHITE, GREY_D)])
icon("bug_blue.png", 16, [Line([(3, 5), (13, 13)], BLACK, 0.9), Line([(13, 5), (3, 13)], BLACK, 0.9),
                          Line([(2, 9), (14, 9)], BLACK, 0.9), Ellipse(8, 9.5, 4, 5, BLUE, BLUE_D), Circle(8, 4, 2.2, BLUE_D),
                          Line([(8, 5.5), (8, 14)], BLUE_D, 0.8)])
icon("plug-connect.png", 16, [Rect(1.5, 5.5, 7.5, 10.5, GREY, GREY_D), Line([(7.5, 7), (11, 7)], GREY_D, 1.2),
                              Line([(7.5, 9), (11, 9)], GREY_D, 1.2), Line([(1.5, 8), (0, 8)], BLACK, 1.4),
                              Rect(10.5, 4.5, 15.5, 11.5, LIGHT, GREY_D)])
icon("signal.png", 16, [Line([(8, 8), (8, 15)], OUT, 1.5), Circle(8, 7, 1.5, RED)] +
     [Line(arc_points(8, 7, r, -40, 40, 8), GREEN_D, 1.2) for r in (3.5, 6)] +
     [Line(arc_points(8, 7, r, 140, 220, 8), GREEN_D, 1.2) for r in (3.5, 6)])
icon("user-medium.png", 16, [Circle(8, 5, 3.2, (240, 200, 160), (150, 110, 80)),
                             Poly(arc_points(8, 15.5, 6, 0, 180, 16), BLUE, BLUE_D)])
icon("door-open-out.png", 16, [Rect(2.5, 1.5, 9.5, 14.5, (200, 160, 110), (130, 95, 55)),
                               Poly([(2.5, 1.5), (6.5, 3), (6.5, 15.5), (2.5, 14.5)], (160, 120, 70), (110, 80, 45))] +
     arrow_block(9, 5.5, 15.5, 10.5, GREEN, GREEN_D))
icon("address-book-open.png", 16, [Poly([(1.5, 3.5), (7.5, 2.5), (7.5, 14.5), (1.5, 13.5)], WHITE, BLUE_D),
                                   Poly([(8.5, 2.5), (14.5, 3.5), (14.5, 13.5), (8.5, 14.5)], WHITE, BLUE_D),
                                   Circle(11.5, 7, 1.5, BLUE), Poly(arc_points(11.5, 11.5, 2.4, 0, 180, 8), BLUE)] +
     text_lines(3, 6, [6.5, 8.5, 10.5]))
icon("quill-help.png", 16, [Poly([(14.5, 1), (8, 5), (3, 13), (4.5, 13.5), (11, 6.5)], WHITE, GREY_D),
                            Line([(3.5, 13.5), (1.5, 15)], BLACK, 1.0),
                            Line(arc_points(11.5, 10.3, 1.6, 160, -90, 10) + [(11.5, 13)], BLUE_D, 1.2), Circle(11.5, 14.8, 0.6, BLUE_D)])
icon("goto-declaration.png", 16, doc(lines=True)[0:2] + text_lines(4.5, 8.5, [5.5, 7.5]) +
     arrow_block(6, 8.5, 15.5, 14.5, BLUE, BLUE_D))
icon("goto-definition.png", 16, doc(lines=True)[0:2] + text_lines(4.5, 8.5, [5.5, 7.5]) +
     arrow_block(6, 8.5, 15.5, 14.5, GREEN, GREEN_D))
icon("function-single.png", 16, [Poly([(8, 1.5), (14, 4.5), (14, 11.5), (8, 14.5), (2, 11.5), (2, 4.5)], PURPLE, PURPLE_D),
                                 Line([(2, 4.5), (8, 7.5), (14, 4.5)], (200, 170, 230)), Line([(8, 7.5), (8, 14.5)], (200, 170, 230))])
icon("brackets.png", 16, [Line([(5.5, 1.5), (2.5, 1.5), (2.5, 14.5), (5.5, 14.5)], OUT, 1.4),
                          Line([(10.5, 1.5), (13.5, 1.5), (13.5, 14.5), (10.5, 14.5)], OUT, 1.4)])
icon("block.png", 16, [Circle(8, 8, 6, None, RED, 2.2), Line([(3.8, 12.2), (12.2, 3.8)], RED, 2.2)])
icon("cross.png", 16, cross_shape(RED, RED_D))
icon("cross-disabled.png", 16, cross_shape(LIGHT, GREY))
icon("cross-small.png", 16, cross_shape(RED, RED_D, 5, 11, 1.8))
icon("clock-frame.png", 16, clock())
icon("clock-select.png", 16, clock(7, 7, 5.5) + [Poly([(9.5, 9.5), (9.5, 15.5), (11.2, 13.8), (12.6, 15.8), (13.6, 15.1),
                                                       (12.3, 13.1), (14.8, 13.1)], WHITE, BLACK, 0.9)])

# Eye and script families.
icon("eye--plus.png", 16, eye(7, 7, 6.5, 3.6) + plus_badge())
icon("eye--minus.png", 16, eye(7, 7, 6.5, 3.6) + minus_badge())
icon("eye-lightning.png", 16, eye(7, 7, 6.5, 3.6) + bolt(7, 6, 0.6))
icon("script--reload.png", 16, scroll() + curved_arrow(11.5, 11.5, 3.0, 110, -210, GREEN_D, 1.4, 2.6))
icon("script--plus.png", 16, scroll() + plus_badge())
icon("cross-script.png", 16, scroll() + [Circle(12, 12, 4.0, WHITE, RED_D)] + cross_shape(RED, RED_D, 10, 14, 1.4))
icon("symbol-plus.png", 16, [Rect(1.5, 2.5, 10.5, 11.5, (220, 232, 250), BLUE_D, 1.0, 1.0)] +
     text_lines(3.5, 8.5, [5.5, 8.5], BLUE_D) + plus_badge())
icon("signal-add.png", 16, [Line([(6, 8), (6, 15)], OUT, 1.5), Circle(6, 7, 1.5, RED)] +
     [Line(arc_points(6, 7, r, 140, 220, 8), GREEN_D, 1.2) for r in (3.0, 5.5)] + plus_badge())
icon("script--pencil.png", 16, scroll() + pencil_badge(7, 15.5, 9))

# Window title bars and small controls.
icon("titlebar-close-icon.png", 10, [Line([(2, 2), (8, 8)], (60, 60, 60), 1.4), Line([(8, 2), (2, 8)], (60, 60, 60), 1.4)])
icon("titlebar-close-icon-white.png", 10, [Line([(2, 2), (8, 8)], WHITE, 1.4), Line([(8, 2), (2, 8)], WHITE, 1.4)])
icon("titlebar-close-icon-red.png", 10, [Line([(2, 2), (8, 8)], RED, 1.4), Line([(8, 2), (2, 8)], RED, 1.4)])
icon("plus-small-white.png", 16, [Line([(8, 3.5), (8, 12.5)], (90, 90, 90), 4.0), Line([(3.5, 8), (12.5, 8)], (90, 90, 90), 4.0),
                                  Line([(8, 4.5), (8, 11.5)], WHITE, 2.0), Line([(4.5, 8), (11.5, 8)], WHITE, 2.0)])
icon("menu-indicator.png", 16, [Poly([(4.5, 6.5), (11.5, 6.5), (8, 10.5)], OUT, OUT, 0.5)])
icon("menu-indicator-small.png", 8, [Poly([(0.5, 2.5), (7.5, 2.5), (4, 6.0)], OUT, OUT, 0.4)])
icon("menu-indicator-green.png", 16, [Poly([(4.5, 6.5), (11.5, 6.5), (8, 10.5)], GREEN, GREEN_D, 0.6)])
icon("toggle-small-expand-all.png", 16, [Rect(3.5, 3.5, 12.5, 12.5, WHITE, GREY_D), Line([(5.5, 8), (10.5, 8)], BLACK, 1.2),
                                         Line([(8, 5.5), (8, 10.5)], BLACK, 1.2)])
icon("control-000-small.png", 16, [Poly([(6.5, 4.5), (11.5, 8), (6.5, 11.5)], OUT, OUT, 0.5)])
icon("exclamation-button.png", 16, [Rect(2.5, 2.5, 13.5, 13.5, YELLOW, YELLOW_D, 1, 2), Line([(8, 4.8), (8, 9.6)], BLACK, 1.8),
                                    Circle(8, 11.6, 1.0, BLACK)])
icon("toggle-small-all.png", 16, [Rect(3.5, 3.5, 12.5, 12.5, WHITE, GREY_D), Line([(5.5, 8), (10.5, 8)], BLACK, 1.2)])

# Message icons.
icon("question-48.png", 48, [Circle(24, 24, 21, BLUE, BLUE_D, 1.5),
                             Line(arc_points(24, 17.5, 6.5, 165, -60, 20) + [(24, 27.5), (24, 30)], WHITE, 4.2),
                             Circle(24, 36.5, 2.6, WHITE)])
icon("info-48.png", 48, [Circle(24, 24, 21, BLUE, BLUE_D, 1.5), Line([(24, 21), (24, 36)], WHITE, 4.6),
                         Circle(24, 13.5, 2.8, WHITE)])
icon("warning-48.png", 48, [Poly([(24, 3.5), (45.5, 42.5), (2.5, 42.5)], YELLOW, YELLOW_D, 1.5),
                            Line([(24, 16), (24, 30)], BLACK, 4.4), Circle(24, 36.5, 2.6, BLACK)])

# Application windows: a frame with a title bar and a sign of the contents.
def win(inner):
    return window_frame() + inner


icon("window-breakpoints.png", 16, win(dot(8, 9.5, 3, RED, RED_D)))
icon("window-call-graph.png", 16, win([Line([(8, 7.5), (4.5, 11.5)], GREY_D), Line([(8, 7.5), (11.5, 11.5)], GREY_D),
                                       Rect(6.5, 6, 9.5, 8.5, BLUE), Rect(3, 10.5, 6, 12.5, GREEN), Rect(10, 10.5, 13, 12.5, GREEN)]))
icon("window-call-stack.png", 16, win([Rect(4, 6, 12, 7, BLUE), Rect(4, 8, 12, 9, BLUE), Rect(4, 10, 12, 11, GREY_D)]))
icon("window-code-profile.png", 16, win([Rect(4, 9, 5.5, 12.5, GREEN), Rect(7, 6.5, 8.5, 12.5, GREEN), Rect(10, 8, 11.5, 12.5, ORANGE)]))
icon("window-console.png", 16, win([Line([(4, 7), (6.5, 9), (4, 11)], BLACK, 1.2), Line([(7.5, 11.5), (11.5, 11.5)], BLACK, 1.0)]))
icon("window-disassembly.png", 16, win(text_lines(3.5, 6.5, [7, 9, 11], BLUE_D) + text_lines(8, 12.5, [7], GREY_D) +
                                       text_lines(8, 11, [9], GREY_D) + text_lines(8, 12, [11], GREY_D)))
icon("window-find-results.png", 16, win(magnifier(7, 8.5, 2.2, 2.5, 1.0)))
icon("window-functions.png", 16, win([Poly([(8, 6), (11.5, 7.7), (11.5, 11), (8, 12.7), (4.5, 11), (4.5, 7.7)], PURPLE, PURPLE_D)]))
icon("window-global-data.png", 16, win([Circle(8, 9.2, 3.4, (150, 200, 250), BLUE_D), Line([(4.6, 9.2), (11.4, 9.2)], BLUE_D, 0.8),
                                        Ellipse(8, 9.2, 1.5, 3.4, None, BLUE_D, 0.8)]))
icon("window-instruction-trace.png", 16, win([Line([(3.5, 11.5), (5.5, 7), (7.5, 11.5), (9.5, 7), (11.5, 11.5), (12.5, 9)], BLUE_D, 1.1)]))
icon("window-local-data.png", 16, win([Line([(6, 6.5), (4.5, 6.5), (4.5, 12), (6, 12)], GREEN_D, 1.1),
                                       Line([(10, 6.5), (11.5, 6.5), (11.5, 12), (10, 12)], GREEN_D, 1.1), Circle(8, 9.25, 1.2, GREEN)]))
icon("window-memory-usage.png", 16, win([Circle(8, 9.2, 3.4, (150, 200, 250), BLUE_D),
                                         Poly([(8, 9.2)] + arc_points(8, 9.2, 3.4, 90, -30, 10), ORANGE, ORANGE_D, 0.6)]))
icon("window-memory.png", 16, win([Rect(3 + 3.5 * i, 6 + 2 * j, 5 + 3.5 * i, 7 + 2 * j, BLUE if (i + j) % 2 else GREY)
                                   for i in range(3) for j in range(3)]))
icon("window-os.png", 16, win([Rect(4, 6, 12, 7, RED), Rect(4, 8, 12, 9, ORANGE), Rect(4, 10, 12, 11, GREEN)]))
icon("window-power-graph.png", 16, win(bolt(3.2, 4.8, 0.55)))
icon("window-registers.png", 16, win([Rect(3.5 + 4.5 * i, 6.5 + 2.5 * j, 7 + 4.5 * i, 8 + 2.5 * j, None, BLUE_D, 0.9)
                                      for i in range(2) for j in range(3)]))
icon("window-source-files.png", 16, win(page(4.5, 6, 9.5, 12.5, 2) + page(7.5, 7, 12.5, 12.5, 2)))
icon("window-symbol-trace.png", 16, win([Line([(3, 11.5), (5, 11.5), (5, 7), (8, 7), (8, 11.5), (10, 11.5), (10, 7), (13, 7)], GREEN_D, 1.0)]))
icon("window-terminal.png", 16, [Rect(1.5, 2.5, 14.5, 13.5, (40, 44, 52), OUT), Rect(2, 3, 14, 5, TITLE),
                                 Line([(4, 7), (6.5, 9), (4, 11)], (120, 230, 120), 1.2), Line([(7.5, 11.5), (11.5, 11.5)], (120, 230, 120), 1.0)])
icon("window-timeline.png", 16, win([Rect(3, 6, 9, 7, BLUE), Rect(6, 8, 13, 9, GREEN), Rect(4, 10, 10, 11, ORANGE)]))
icon("window-watched-data.png", 16, win(eye(8, 9.3, 4.5, 2.4)))
icon("window-webcontrol.png", 16, win([Circle(8, 9.2, 3.4, (150, 220, 170), GREEN_D), Line([(4.6, 9.2), (11.4, 9.2)], GREEN_D, 0.8),
                                       Ellipse(8, 9.2, 1.5, 3.4, None, GREEN_D, 0.8)]))
icon("application-terminal.png", 16, [Rect(1.5, 2.5, 14.5, 13.5, (40, 44, 52), OUT),
                                      Line([(4, 6), (7, 8.5), (4, 11)], WHITE, 1.3), Line([(8, 11.5), (12, 11.5)], WHITE, 1.1)])
icon("applications.png", 16, [Rect(1.5, 1.5, 6.5, 6.5, BLUE, BLUE_D, 1, 1), Rect(9.5, 1.5, 14.5, 6.5, GREEN, GREEN_D, 1, 1),
                              Rect(1.5, 9.5, 6.5, 14.5, ORANGE, ORANGE_D, 1, 1), Rect(9.5, 9.5, 14.5, 14.5, PURPLE, PURPLE_D, 1, 1)])


# The preferences dialog's page tree.
def gear(cx=8, cy=8):
    import math
    pts = []
    for i in range(16):
        a = math.radians(i * 22.5 - 11.25)
        r = 7.0 if i % 2 == 0 else 5.2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return [Poly(pts, GREY, GREY_D, 0.8), Circle(cx, cy, 2.2, WHITE, GREY_D)]


icon("gear.png", 16, gear())
icon("eye.png", 16, eye(8, 8, 7, 4))
icon("application-frame.png", 16, [Rect(1.5, 2.5, 14.5, 13.5, WHITE, OUT), Rect(2, 3, 14, 5.5, TITLE)])
icon("layout-header-3.png", 16, [Rect(1.5, 2.5, 14.5, 13.5, WHITE, OUT), Rect(2, 3, 14, 5.5, LIGHT),
                                 Line([(5.8, 3), (5.8, 13)], LINE, 0.8), Line([(10.2, 3), (10.2, 13)], LINE, 0.8)] +
     text_lines(2.5, 13.5, [8, 10.5]))
icon("terminal.png", 16, [Rect(1.5, 2.5, 14.5, 13.5, (40, 44, 52), OUT),
                          Line([(4, 6), (7, 8.5), (4, 11)], (120, 230, 120), 1.3),
                          Line([(8, 11.5), (12, 11.5)], (120, 230, 120), 1.1)])
icon("user--pencil.png", 16, [Circle(7, 5, 3.2, (240, 200, 160), (150, 110, 80)),
                              Poly(arc_points(7, 15.5, 6, 0, 180, 16), BLUE, BLUE_D)] + pencil_badge(8, 15, 8))


def logo():
    # The Quelt mark: a ring with a tail, and three bars for the lines of a
    # program, on a transparent field (128 x 64).
    s = [Circle(32, 32, 22, None, (40, 90, 170), 9.0), Line([(42, 42), (56, 58)], (40, 90, 170), 9.0)]
    for i, (w, c) in enumerate(((52, (40, 90, 170)), (40, (90, 150, 220)), (30, (140, 190, 240)))):
        s.append(Rect(68, 14 + i * 14, 68 + w, 22 + i * 14, c, None, 1.0, 4.0))
    return s


ICONS["morvik-logo-small.png"] = (128, 64, logo(), LOGOS)


# ---------------------------------------------------------------- code profile

def funnel(x=0, y=0, k=1.0):
    pts = [(1.5, 2.5), (13.5, 2.5), (8.8, 8.2), (8.8, 13.5), (6.2, 11.8), (6.2, 8.2)]
    return [Poly([(x + px * k, y + py * k) for px, py in pts], BLUE, BLUE_D, 1.0)]


icon("funnel--plus.png", 16, funnel() + plus_badge())
icon("funnel--minus.png", 16, funnel() + minus_badge())
icon("funnel--eye.png", 16, funnel() + eye(11.5, 12, 4.2, 2.6))
icon("broom-filter.png", 16, funnel() + broom_badge())
icon("application-clock.png", 16, window_frame() + clock(10, 10.5, 4.2))
icon("edit-percent.png", 16, [Circle(4.5, 4.5, 2.2, WHITE, OUT, 1.2), Circle(11.5, 11.5, 2.2, WHITE, OUT, 1.2),
                              Line([(12.5, 2.5), (3.5, 13.5)], OUT, 1.4)])


# The find popups and the find in files dialog.
def mirrored(shapes, S=16):
    out = []
    for sh in shapes:
        t = Poly([(S - x, y) for x, y in sh.pts], None, None)
        t.__dict__.update({k: v for k, v in sh.__dict__.items() if k not in ("pts", "segs", "box")})
        t.pts = [(S - x, y) for x, y in sh.pts]
        t.segs = [(S - a, b, S - c, d) for a, b, c, d in sh.segs]
        t.box = (S - sh.box[2], sh.box[1], S - sh.box[0], sh.box[3])
        out.append(t)
    return out


SEARCH_GLASS = magnifier(10.5, 10.5, 3.0, 3.5, 1.2)
icon("document-search-text.png", 16, doc(lines=True) + SEARCH_GLASS)
icon("document-search-func.png", 16, page(2.5, 1.5, 13.5, 14.5) +
     [Line([(7.5, 4.0), (5.5, 4.0), (5.0, 4.5), (5.0, 10.5)], PURPLE_D, 1.3), Line([(3.8, 6.5), (7.2, 6.5)], PURPLE_D, 1.2)] +
     SEARCH_GLASS)
icon("document-search-symbol.png", 16, page(2.5, 1.5, 13.5, 14.5) + dot(6.0, 6.0, 2.2, BLUE, BLUE_D) + SEARCH_GLASS)
icon("document-search-file.png", 16, folder(False) + SEARCH_GLASS)
icon("arrow-right.png", 16, arrow_block(2.5, 3.5, 13.5, 12.5, GREEN, GREEN_D))
icon("arrow-left.png", 16, mirrored(arrow_block(2.5, 3.5, 13.5, 12.5, GREEN, GREEN_D)))
icon("arrow-right-small.png", 16, arrow_block(4.5, 5.0, 12.5, 11.0, GREEN, GREEN_D))
icon("arrow-left-small.png", 16, mirrored(arrow_block(4.5, 5.0, 12.5, 11.0, GREEN, GREEN_D)))
icon("paint-brush.png", 16, [Line([(14.0, 2.0), (8.0, 8.0)], (150, 100, 50), 2.2),
                             Rect(6.0, 7.0, 9.0, 10.0, GREY, GREY_D, 1.0, 0.5),
                             Poly([(6.5, 9.5), (2.0, 14.5), (5.0, 14.0), (8.0, 11.0)], BLUE, BLUE_D)])
icon("colors-reset.png", 16, dot(5, 5, 3.2, RED, RED_D) + dot(11, 5, 3.2, GREEN, GREEN_D) +
     dot(8, 10.5, 3.2, BLUE, BLUE_D) + curved_arrow(8, 8, 6.5, 200, 340, GREY_D, 1.4, 2.6))
icon("match-case.png", 19, [Line([(2.5, 14.5), (5.5, 4.5), (8.5, 14.5)], OUT, 1.4), Line([(3.7, 11.0), (7.3, 11.0)], OUT, 1.2),
                            Circle(13.0, 12.0, 2.6, None, OUT, 1.3), Line([(15.6, 9.0), (15.6, 14.8)], OUT, 1.3)])
icon("match-word.png", 19, [Circle(6.0, 9.0, 2.4, None, OUT, 1.2), Line([(8.4, 6.5), (8.4, 11.5)], OUT, 1.2),
                            Line([(10.8, 4.0), (10.8, 11.5)], OUT, 1.2), Circle(13.0, 9.2, 2.2, None, OUT, 1.2),
                            Line([(2.5, 12.5), (2.5, 15.5), (16.5, 15.5), (16.5, 12.5)], BLUE_D, 1.2)])
icon("match-regexp.png", 19, [Circle(5.0, 14.0, 1.6, OUT, OUT),
                              Line([(12.5, 3.5), (12.5, 12.5)], RED_D, 1.4), Line([(8.6, 5.7), (16.4, 10.3)], RED_D, 1.4),
                              Line([(8.6, 10.3), (16.4, 5.7)], RED_D, 1.4)])
icon("match-inline-disassembly.png", 16, text_lines(1.5, 14.5, [2.5, 13.5], OUT) +
     text_lines(5.5, 14.5, [6.0, 8.0, 10.0], BLUE) + [Line([(2.0, 6.0), (3.5, 8.0), (2.0, 10.0)], BLUE_D, 1.0)])
icon("rows.png", 16, [Rect(1.5, y, 14.5, y + 3.0, WHITE, OUT) for y in (1.5, 6.5, 11.5)])
icon("toggle.png", 9, [Poly([(0.5, 2.5), (8.5, 2.5), (4.5, 7.0)], OUT, OUT)])
icon("toggle-expand.png", 9, [Poly([(2.5, 0.5), (7.0, 4.5), (2.5, 8.5)], OUT, OUT)])

# ---------------------------------------------------------------- driver

def expand(shapes):
    """Resolves ("scaled", list, k) and ("scaled_at", list, k, dx, dy) entries."""
    out = []
    for s in shapes:
        if isinstance(s, tuple):
            kind = s[0]
            k = s[2]
            dx, dy = (s[3], s[4]) if kind == "scaled_at" else (0, 0)
            for inner in expand(s[1]):
                out.append(scale_shape(inner, k, dx, dy))
        else:
            out.append(s)
    return out


def scale_shape(s, k, dx, dy):
    import copy
    t = copy.copy(s)
    t.hw = s.hw * k
    b = s.box
    t.box = (b[0] * k + dx, b[1] * k + dy, b[2] * k + dx, b[3] * k + dy)
    if isinstance(s, Poly):
        t.pts = [(x * k + dx, y * k + dy) for x, y in s.pts]
        t.segs = [(a * k + dx, b_ * k + dy, c * k + dx, d * k + dy) for a, b_, c, d in s.segs]
    elif isinstance(s, Circle):
        cx, cy, r = s.c
        t.c = (cx * k + dx, cy * k + dy, r * k)
    elif isinstance(s, Ellipse):
        cx, cy, rx, ry = s.c
        t.c = (cx * k + dx, cy * k + dy, rx * k, ry * k)
    elif isinstance(s, Rect):
        x0, y0, x1, y1, r = s.r
        t.r = (x0 * k + dx, y0 * k + dy, x1 * k + dx, y1 * k + dy, r * k)
    return t


def build(name):
    w, h, shapes, folder_ = ICONS[name]
    shapes = expand(shapes)
    base, ext = os.path.splitext(name)
    for scale, suffix, n in ((1, "", 6), (2, "@2x", 4)):
        write_png(os.path.join(folder_, base + suffix + ext), w * scale, h * scale,
                  render(w * scale, h * scale, scale, shapes, n))
    return name


if __name__ == "__main__":
    names = sys.argv[1:] or sorted(ICONS)
    with Pool(3) as pool:
        for done in pool.imap_unordered(build, names):
            print(done)
