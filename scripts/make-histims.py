#!/usr/bin/env python3
"""Draws the histogram panel's button images: a strip of 22 glyphs of 16 x 16 pixels on white (white is
made transparent when the strip is loaded) and writes it as viewer/images/histims.png.

Index: 0 red, 1 green, 2 blue, 3 brightness, 4 bars, 5 smooth, 6 line, 7 combined layout, 8 rows,
9 columns, 10 spare, 11 hue, 12 saturation, 13 value, 14 RGB mode, 15 HSV mode, 16 a*b* chart,
17 spare, 18 raw YCbCr decode, 19 normal decode, 20 u'v' chart, 21 3-D plot.

Only the standard library is used (zlib and struct write the PNG), so the strip can be remade anywhere:
    python3 scripts/make-histims.py
"""
import colorsys
import math
import os
import struct
import zlib

N = 22
S = 16
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (128, 128, 128)
PAPER = (248, 248, 248)  # drawn white: pure white is the transparent colour
DARK = (64, 64, 64)


class Glyph:
    def __init__(self):
        self.px = [[WHITE] * S for _ in range(S)]

    def set(self, x, y, c):
        if 0 <= x < S and 0 <= y < S:
            self.px[y][x] = c

    def rect(self, x1, y1, x2, y2, c):  # inclusive corners, filled
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                self.set(x, y, c)

    def frame(self, x1, y1, x2, y2, c):
        for x in range(x1, x2 + 1):
            self.set(x, y1, c)
            self.set(x, y2, c)
        for y in range(y1, y2 + 1):
            self.set(x1, y, c)
            self.set(x2, y, c)

    def line(self, x1, y1, x2, y2, c):
        n = max(abs(x2 - x1), abs(y2 - y1), 1)
        for i in range(n + 1):
            self.set(round(x1 + (x2 - x1) * i / n), round(y1 + (y2 - y1) * i / n), c)

    def disc(self, cx, cy, r, c, outline=None):
        for y in range(S):
            for x in range(S):
                d = math.hypot(x - cx, y - cy)
                if d <= r:
                    self.set(x, y, outline if outline and d > r - 1 else c)

    def ring(self, cx, cy, r1, r2, colour_of):
        for y in range(S):
            for x in range(S):
                d = math.hypot(x - cx, y - cy)
                if r1 <= d <= r2:
                    self.set(x, y, colour_of(math.degrees(math.atan2(cy - y, x - cx)) % 360))


def hue(h, s=1.0, v=1.0):
    r, g, b = colorsys.hsv_to_rgb(h / 360.0, s, v)
    return (round(r * 255), round(g * 255), round(b * 255))


# A histogram-like curve across the glyph: heights for columns 1..14.
CURVE = [2, 4, 7, 10, 12, 11, 8, 6, 7, 9, 11, 9, 5, 2]


def channel(c):
    g = Glyph()
    g.disc(7.5, 7.5, 6.5, c, DARK)
    return g


def brightness():
    g = Glyph()
    g.disc(7.5, 7.5, 6.5, PAPER, DARK)
    for y in range(S):
        for x in range(8, S):
            if math.hypot(x - 7.5, y - 7.5) <= 5.5:
                g.set(x, y, BLACK)
    return g


def bars():
    g = Glyph()
    for i, h in enumerate(CURVE):
        if i % 2 == 0:
            g.rect(i + 1, 14 - h, i + 1, 14, BLACK)
    g.line(0, 15, 15, 15, GREY)
    return g


def smooth():
    g = Glyph()
    for i, h in enumerate(CURVE):
        g.rect(i + 1, 14 - h, i + 1, 14, GREY)
        g.set(i + 1, 14 - h, BLACK)
    g.line(0, 15, 15, 15, GREY)
    return g


def line_curve():
    g = Glyph()
    for i in range(len(CURVE) - 1):
        g.line(i + 1, 14 - CURVE[i], i + 2, 14 - CURVE[i + 1], BLACK)
    g.line(0, 15, 15, 15, GREY)
    return g


def combined():
    g = Glyph()
    g.frame(0, 1, 15, 14, DARK)
    for k, c in enumerate([(255, 0, 0), (0, 160, 0), (0, 0, 255)]):
        for i in range(1, 14):
            g.set(i + 1, 12 - round(4 + 3 * math.sin((i + 4 * k) / 2.2)), c)
    return g


def rows():
    g = Glyph()
    for k in range(3):
        g.frame(0, k * 5 + 1, 15, k * 5 + 4, DARK)
        g.line(2, k * 5 + 3, 13, k * 5 + 2, (0, 0, 255))
    return g


def columns():
    g = Glyph()
    for k in range(3):
        g.frame(k * 5 + 1, 0, k * 5 + 4, 15, DARK)
        g.rect(k * 5 + 2, 8 - 2 * k, k * 5 + 3, 14, (0, 0, 255))
    return g


def hue_band():
    g = Glyph()
    for x in range(1, 15):
        g.rect(x, 3, x, 12, hue((x - 1) * 360 / 14))
    g.frame(0, 2, 15, 13, DARK)
    return g


def saturation():
    g = Glyph()
    for x in range(1, 15):
        g.rect(x, 3, x, 12, hue(0, 0.03 + 0.97 * (x - 1) / 13))
    g.frame(0, 2, 15, 13, DARK)
    return g


def value():
    g = Glyph()
    for x in range(1, 15):
        v = round(248 * (x - 1) / 13)
        g.rect(x, 3, x, 12, (v, v, v))
    g.frame(0, 2, 15, 13, DARK)
    return g


def rgb_mode():
    g = Glyph()
    g.disc(5, 5.5, 4.5, (255, 0, 0))
    g.disc(10.5, 5.5, 4.5, (0, 200, 0))
    g.disc(7.75, 10.5, 4.5, (0, 0, 255))
    return g


def hsv_mode():
    g = Glyph()
    g.ring(7.5, 7.5, 4.0, 7.5, lambda a: hue(a))
    g.disc(7.5, 7.5, 2.5, GREY)
    return g


def ab_chart():
    g = Glyph()
    g.ring(7.5, 7.5, 6.0, 7.0, lambda a: (150, 150, 150))
    g.line(7, 0, 7, 15, GREY)
    g.line(0, 8, 15, 8, GREY)
    for (x, y, a) in [(10, 4, 45), (4, 5, 150), (5, 11, 230), (11, 10, 320), (9, 6, 80)]:
        g.rect(x, y, x + 1, y + 1, hue(a))
    return g


def ycbcr():
    g = Glyph()
    # A "Y" over two colour-difference bars.
    g.line(2, 1, 7, 6, BLACK)
    g.line(12, 1, 7, 6, BLACK)
    g.line(7, 6, 7, 9, BLACK)
    g.rect(1, 11, 6, 14, (0, 96, 255))
    g.rect(9, 11, 14, 14, (255, 48, 48))
    return g


def normal_picture():
    g = Glyph()
    g.rect(1, 2, 14, 13, (120, 190, 255))
    for x in range(1, 15):
        top = 13 - round(4 + 2.5 * math.sin(x / 2.5))
        g.rect(x, top, x, 13, (40, 160, 40))
    g.disc(10.5, 5.5, 1.8, (255, 200, 0))
    g.frame(0, 1, 15, 14, DARK)
    return g


def uv_chart():
    g = Glyph()
    g.line(1, 0, 1, 14, GREY)
    g.line(1, 14, 15, 14, GREY)
    # The horseshoe of the spectral locus, coloured by hue, closed by the line of purples.
    pts = []
    for i in range(13):
        t = i / 12.0
        x = 3 + 10 * t
        y = 12 - 10 * math.sin(t * math.pi) ** 0.7 - 1.5 * t
        pts.append((round(x), round(y), hue(240 - 240 * t)))
    for (x1, y1, c), (x2, y2, _) in zip(pts, pts[1:]):
        g.line(x1, y1, x2, y2, c)
    g.line(pts[0][0], pts[0][1], pts[-1][0], pts[-1][1], (200, 0, 200))
    return g


def plot3d():
    g = Glyph()
    g.line(7, 8, 7, 0, DARK)          # lightness
    g.line(7, 8, 15, 12, (255, 0, 0))  # a*
    g.line(7, 8, 0, 12, (0, 0, 255))   # b*
    for (x, y, a) in [(3, 3, 200), (11, 4, 30), (10, 9, 100), (4, 8, 280), (12, 1, 60)]:
        g.set(x, y, hue(a))
        g.set(x + 1, y, hue(a))
    return g


def glyphs():
    return [
        channel((255, 0, 0)), channel((0, 200, 0)), channel((0, 0, 255)), brightness(),
        bars(), smooth(), line_curve(), combined(), rows(), columns(), Glyph(),
        hue_band(), saturation(), value(), rgb_mode(), hsv_mode(), ab_chart(), Glyph(),
        ycbcr(), normal_picture(), uv_chart(), plot3d(),
    ]


def write_png(path, width, height, rows_rgb):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows_rgb)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    gs = glyphs()
    assert len(gs) == N
    rows_rgb = [[gs[i].px[y][x] for i in range(N) for x in range(S)] for y in range(S)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer", "images", "histims.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    write_png(out, N * S, S, rows_rgb)


if __name__ == "__main__":
    main()
