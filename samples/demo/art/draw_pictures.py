#!/usr/bin/env python3
"""Draws the demo ROM's pictures as indexed PNGs (stdlib only, deterministic).

Run it by hand after changing a picture; the PNGs it writes are committed and are
what the ROM build converts. Usage: draw_pictures.py [OUTPUT_FOLDER]
"""
import math
import os
import struct
import sys
import zlib

# 5x7 glyphs of the letters the pictures spell.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    " ": ["00000"] * 7,
}


class Picture:
    def __init__(self, width, height, depth, palette, fill=0):
        assert depth in (4, 8) and width % 8 == 0 and height % 8 == 0
        assert len(palette) == 1 << depth
        self.width, self.height, self.depth, self.palette = width, height, depth, palette
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = index

    def rect(self, x0, y0, w, h, index):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, index)

    def text(self, x0, y0, text, scale, index_of_row):
        """Block letters; index_of_row(r) gives the colour of glyph row r (0..7*scale-1)."""
        x = x0
        for ch in text:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        for sy in range(scale):
                            for sx in range(scale):
                                r = gy * scale + sy
                                self.put(x + gx * scale + sx, y0 + r, index_of_row(r))
            x += 6 * scale

    def save(self, path):
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)  # no filter: the files stay simple to read for any decoder
            if self.depth == 8:
                raw.extend(row)
            else:
                for x in range(0, self.width, 2):
                    raw.append(row[x] << 4 | row[x + 1])
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, self.depth, 3, 0, 0, 0))
        png += chunk(b"PLTE", b"".join(bytes(c) for c in self.palette))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as out:
            out.write(png)


def q(c):
    """A colour the console shows exactly: each component a multiple of 8."""
    return tuple(max(0, min(248, int(round(v / 8.0)) * 8)) for v in c)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hsv(h, s, v):
    h = (h % 1.0) * 6.0
    i = int(h)
    f = h - i
    p, qq, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (qq, v, p), (p, v, t), (p, qq, v), (t, p, v), (v, p, qq)][i % 6]
    return (r * 255, g * 255, b * 255)


def pad(palette, n):
    return [q(c) for c in palette] + [(0, 0, 0)] * (n - len(palette))


# ---- 16-colour pictures ----

def draw_title():
    palette = pad([
        (16, 24, 56),     # 0 night blue
        (40, 56, 104),    # 1 frame
        (88, 120, 200),   # 2 frame light
        (248, 248, 160),  # 3..8 letter gradient, yellow to red
        (248, 224, 96), (248, 192, 64), (248, 152, 48), (232, 104, 40), (200, 56, 40),
        (8, 8, 24),       # 9 shadow
        (136, 200, 248),  # 10 small text
        (248, 248, 248),  # 11 sparkle
    ], 16)
    pic = Picture(192, 64, 4, palette)
    pic.rect(0, 0, 192, 2, 1)
    pic.rect(0, 62, 192, 2, 1)
    pic.rect(0, 0, 2, 64, 1)
    pic.rect(190, 0, 2, 64, 1)
    pic.rect(4, 4, 184, 1, 2)
    pic.rect(4, 59, 184, 1, 2)
    scale = 4
    x0 = (192 - (6 * 6 * scale - scale)) // 2
    pic.text(x0 + 2, 10, "TOVANE", scale, lambda r: 9)  # the shadow first
    pic.text(x0, 8, "TOVANE", scale, lambda r: 3 + min(5, r * 6 // (7 * scale)))
    small = 2
    x1 = (192 - (8 * 6 * small - small)) // 2
    pic.text(x1, 42, "DEMO ROM", small, lambda r: 10)
    for x, y in ((12, 12), (176, 14), (20, 48), (168, 50), (96, 4)):
        pic.put(x, y, 11)
        for d in (-1, 1):
            pic.put(x + d, y, 2)
            pic.put(x, y + d, 2)
    return pic


def draw_shapes():
    palette = pad([
        (24, 24, 32),     # 0 background
        (48, 48, 64),     # 1 grid
        (232, 64, 64),    # 2 red
        (248, 144, 144),  # 3 red light
        (64, 184, 88),    # 4 green
        (160, 232, 160),  # 5 green light
        (64, 112, 232),   # 6 blue
        (152, 184, 248),  # 7 blue light
        (240, 200, 56),   # 8 yellow
        (248, 240, 168),  # 9 yellow light
        (248, 248, 248),  # 10 white
    ], 16)
    pic = Picture(128, 128, 4, palette)
    for y in range(128):
        for x in range(128):
            if x % 16 == 0 or y % 16 == 0:
                pic.put(x, y, 1)
    # Circle, top left.
    for y in range(8, 56):
        for x in range(8, 56):
            d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
            if d <= 22:
                pic.put(x, y, 3 if d > 19 else 2)
    # Square, top right.
    pic.rect(76, 12, 40, 40, 5)
    pic.rect(79, 15, 34, 34, 4)
    # Triangle, bottom left.
    for y in range(72, 116):
        half = (y - 72) * 24 // 44
        for x in range(32 - half, 32 + half + 1):
            edge = abs(x - 32) >= half - 2 or y >= 113
            pic.put(x, y, 7 if edge else 6)
    # Diamond, bottom right.
    for y in range(72, 120):
        for x in range(72, 120):
            d = abs(x - 96) + abs(y - 96)
            if d <= 23:
                pic.put(x, y, 9 if d > 20 else 8)
    pic.rect(62, 62, 4, 4, 10)
    return pic


def draw_bricks():
    palette = pad([
        (120, 120, 112),  # 0 mortar
        (176, 72, 48),    # 1 brick
        (152, 56, 40),    # 2 brick dark
        (200, 104, 72),   # 3 brick light edge
        (104, 40, 32),    # 4 brick shadow edge
        (72, 136, 56),    # 5 moss
        (112, 176, 80),   # 6 moss light
        (88, 88, 80),     # 7 mortar dark
    ], 16)
    pic = Picture(160, 96, 4, palette)
    for y in range(96):
        row = y // 16
        shift = 16 if row % 2 else 0
        for x in range(160):
            bx = (x + shift) % 32
            by = y % 16
            if by >= 14 or bx >= 30:
                index = 7 if by == 15 or bx == 31 else 0
            elif by == 0 or bx == 0:
                index = 3
            elif by == 13 or bx == 29:
                index = 4
            else:
                brick = ((x + shift) // 32 + row * 3) % 5
                index = 2 if brick == 2 and (bx + by) % 4 == 0 else 1
            pic.put(x, y, index)
    # Moss in a few places, so that not every brick tile repeats.
    for cx, cy, r in ((24, 80, 14), (120, 20, 10), (84, 60, 8)):
        for y in range(cy - r, cy + r):
            for x in range(cx - r, cx + r):
                d = math.hypot(x - cx, (y - cy) * 1.4)
                if d < r and (x * 7 + y * 3) % 5 != 0:
                    pic.put(x, y, 6 if d < r * 0.5 else 5)
    return pic


def draw_hidden16():
    palette = pad([(0, 32, 0), (0, 96, 32), (120, 248, 120), (200, 248, 200)], 16)
    pic = Picture(64, 32, 4, palette)
    for y in range(32):
        for x in range(64):
            if (x + y) % 8 == 0:
                pic.put(x, y, 1)
    pic.text(5, 6, "DEEP", 2, lambda r: 2 if r < 7 else 3)
    return pic


# ---- 256-colour pictures ----

def draw_wheel():
    # 16 hues x 15 brightness steps in the wheel, 16 greys for the backdrop.
    palette = []
    for hue in range(16):
        for step in range(15):
            v = 0.25 + 0.75 * (step + 1) / 15
            s = 1.0 - 0.6 * max(0, step - 9) / 5
            palette.append(hsv(hue / 16.0, s, v))
    for g in range(16):
        palette.append((g * 8, g * 8, g * 10))
    pic = Picture(128, 128, 8, pad(palette, 256))
    for y in range(128):
        for x in range(128):
            dx, dy = x + 0.5 - 64, y + 0.5 - 64
            d = math.hypot(dx, dy)
            if d < 60:
                hue = int((math.atan2(dy, dx) / (2 * math.pi) + 1.0) * 16) % 16
                step = min(14, int(d / 4))
                pic.put(x, y, hue * 15 + (14 - step))
            else:
                pic.put(x, y, 240 + (x // 8 + y // 8) % 16)
    return pic


def draw_sunset():
    sky_top, sky_mid, sky_low = (40, 24, 88), (200, 72, 112), (248, 184, 88)
    palette = []
    for i in range(96):  # 0..95 sky, top to horizon
        t = i / 95
        palette.append(mix(sky_top, sky_mid, t * 2) if t < 0.5 else mix(sky_mid, sky_low, (t - 0.5) * 2))
    for i in range(32):  # 96..127 sun, edge to centre
        palette.append(mix((248, 160, 64), (248, 248, 200), i / 31))
    for i in range(32):  # 128..159 mountains, far to near
        palette.append(mix((120, 56, 112), (24, 16, 40), i / 31))
    for i in range(64):  # 160..223 sea, horizon to bottom
        palette.append(mix((184, 96, 120), (16, 24, 72), i / 63))
    for i in range(32):  # 224..255 glitter on the water
        palette.append(mix((248, 200, 120), (248, 240, 216), i / 31))
    pic = Picture(160, 96, 8, pad(palette, 256))
    horizon = 64
    sun_x, sun_y, sun_r = 104, 50, 18
    for y in range(96):
        for x in range(160):
            if y < horizon:
                index = y * 95 // (horizon - 1)
                d = math.hypot(x + 0.5 - sun_x, y + 0.5 - sun_y)
                if d < sun_r:
                    index = 96 + int((1 - d / sun_r) * 31)
                far = 40 + 10 * math.sin(x / 13.0) + 6 * math.sin(x / 5.0 + 1)
                near = 52 + 8 * math.sin(x / 21.0 + 2) + 3 * math.sin(x / 3.7)
                if y > near:
                    index = 128 + 24 + min(7, int((y - near) / 2))
                elif y > far:
                    index = 128 + min(20, int((y - far) / 1.5))
            else:
                depth = y - horizon
                index = 160 + min(63, depth * 2)
                wave = math.sin(x / 6.0 + depth * 0.9) + math.sin(x / 2.3 - depth * 0.5)
                if abs(x - sun_x) < 6 + depth * 0.8 and wave > 0.6:
                    index = 224 + min(31, int((wave - 0.6) * 22))
            pic.put(x, y, index)
    return pic


def draw_sphere():
    palette = []
    for i in range(200):  # 0..199 sphere, dark to highlight
        t = i / 199
        palette.append(mix((8, 16, 48), (64, 160, 232), t * 1.4) if t < 0.7 else mix((64, 160, 232), (248, 248, 248), (t - 0.7) / 0.3))
    for i in range(56):  # 200..255 backdrop rings
        palette.append(mix((48, 24, 32), (160, 96, 64), i / 55))
    pic = Picture(64, 64, 8, pad(palette, 256))
    light = (-0.45, -0.55, 0.7)
    norm = math.sqrt(sum(c * c for c in light))
    light = tuple(c / norm for c in light)
    for y in range(64):
        for x in range(64):
            dx, dy = (x + 0.5 - 32) / 26, (y + 0.5 - 32) / 26
            r2 = dx * dx + dy * dy
            if r2 < 1:
                dz = math.sqrt(1 - r2)
                lum = max(0.0, dx * light[0] + dy * light[1] + dz * light[2])
                shine = lum ** 24
                pic.put(x, y, min(199, int((0.15 + 0.6 * lum + 0.4 * shine) * 199)))
            else:
                ring = int(math.hypot(x - 32, y - 32))
                pic.put(x, y, 200 + (ring * 2) % 56)
    return pic


def draw_hidden256():
    palette = [hsv(i / 256.0, 0.7, 0.9) for i in range(256)]
    pic = Picture(32, 32, 8, pad(palette, 256))
    for y in range(32):
        for x in range(32):
            pic.put(x, y, (x * 8 + y * 3) % 256)
    return pic


PICTURES = {
    "title": draw_title,
    "shapes": draw_shapes,
    "bricks": draw_bricks,
    "wheel": draw_wheel,
    "sunset": draw_sunset,
    "sphere": draw_sphere,
    "hidden16": draw_hidden16,
    "hidden256": draw_hidden256,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES.items():
        draw().save(os.path.join(out, name + ".png"))


if __name__ == "__main__":
    main()
