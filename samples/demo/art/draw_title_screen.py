#!/usr/bin/env python3
"""Draws the demo ROM's title background as the console keeps one (stdlib only,
deterministic): a 16-colour tileset, a 32x32-entry map of screen entries (tile
number, flips, palette bank) and a 256-colour palette whose first banks it uses.

The frame's corner is one tile shown in all four flip states, its edges one tile
each flipped for the opposite side, and the bands behind the letters one tile in
two banks. Run it by hand after a change; the files it writes are committed and
the ROM build compresses them. Usage: draw_title_screen.py [OUTPUT_FOLDER]
"""
import os
import struct
import sys

GLYPHS = {
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
}

BANK_BAND_A, BANK_BAND_B, BANK_FRAME, BANK_TEXT = 0, 1, 2, 3


def rgb5(r, g, b):
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


def palette():
    colours = [(0, 0, 0)] * 256
    colours[0] = (16, 24, 64)  # the backdrop
    for i in range(1, 16):
        colours[BANK_BAND_A * 16 + i] = (24 + 8 * i, 40 + 6 * i, 120 + 8 * i)
        colours[BANK_BAND_B * 16 + i] = (40 + 6 * i, 100 + 8 * i, 56 + 4 * i)
        colours[BANK_FRAME * 16 + i] = (200 + 3 * i, 120 + 8 * i, 24 + 4 * i)
        colours[BANK_TEXT * 16 + i] = (255 - 4 * i, 255 - 10 * i, 255 - 14 * i)
    for i in range(64, 256):  # banks the screen does not use, still distinct
        colours[i] = ((i * 37) & 255, (i * 91) & 255, (i * 53) & 255)
    return b"".join(struct.pack("<H", rgb5(*c)) for c in colours)


class Tileset:
    def __init__(self):
        self.tiles = []

    def add(self, pixels):
        """pixels: 8 rows of 8 colours 0-15; the same tile is stored once."""
        key = tuple(tuple(row) for row in pixels)
        if key not in self.tiles:
            self.tiles.append(key)
        return self.tiles.index(key)

    def data(self):
        out = bytearray()
        for tile in self.tiles:
            for row in tile:
                for x in range(0, 8, 2):
                    out.append(row[x] | row[x + 1] << 4)
        return bytes(out)


def entry(tile, bank=0, hflip=False, vflip=False):
    return tile | (0x400 if hflip else 0) | (0x800 if vflip else 0) | bank << 12


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    tiles = Tileset()
    blank = tiles.add([[0] * 8 for _ in range(8)])
    # The bands: a soft vertical ramp, the same tile in two banks.
    band = tiles.add([[2 + (y + x // 4) % 3 for x in range(8)] for y in range(8)])
    # The corner: a quarter ring whose flips make the other three corners.
    corner = tiles.add([[(9 if 20 <= x * x + y * y <= 52 else 4 if x * x + y * y < 20 else 0)
                         for x in range(8)] for y in range(8)])
    edge_top = tiles.add([[9 if y in (4, 5) else 4 if y > 5 else 0 for x in range(8)] for y in range(8)])
    edge_left = tiles.add([[9 if x in (4, 5) else 4 if x > 5 else 0 for x in range(8)] for y in range(8)])
    # A chevron half: flipped across, the two halves meet in a point.
    chevron = tiles.add([[12 if abs(x - y) <= 1 else 0 for x in range(8)] for y in range(8)])

    # The letters, three pixels a font pixel, in 2x3 tiles each.
    def letter_tiles(ch):
        glyph = GLYPHS[ch]
        cells = []
        for ty in range(3):
            row = []
            for tx in range(2):
                pixels = []
                for y in range(8):
                    line = []
                    for x in range(8):
                        gx, gy = (tx * 8 + x) // 3, (ty * 8 + y) // 3
                        on = gy < 7 and gx < 5 and glyph[gy][gx] == "1"
                        line.append(1 + (gy % 4) if on else 0)
                    pixels.append(line)
                row.append(tiles.add(pixels))
            cells.append(row)
        return cells

    width = 32
    screen = [[entry(blank)] * width for _ in range(32)]
    # Bands behind everything visible (30x20), alternating banks every two rows.
    for y in range(20):
        for x in range(30):
            screen[y][x] = entry(band, BANK_BAND_A if (y // 2) % 2 == 0 else BANK_BAND_B)
    # The frame: corners in their four flip states, edges flipped for the far sides.
    left, top, right, bottom = 1, 1, 28, 18
    screen[top][left] = entry(corner, BANK_FRAME)
    screen[top][right] = entry(corner, BANK_FRAME, hflip=True)
    screen[bottom][left] = entry(corner, BANK_FRAME, vflip=True)
    screen[bottom][right] = entry(corner, BANK_FRAME, hflip=True, vflip=True)
    for x in range(left + 1, right):
        screen[top][x] = entry(edge_top, BANK_FRAME)
        screen[bottom][x] = entry(edge_top, BANK_FRAME, vflip=True)
    for y in range(top + 1, bottom):
        screen[y][left] = entry(edge_left, BANK_FRAME)
        screen[y][right] = entry(edge_left, BANK_FRAME, hflip=True)
    # The words, and a row of chevrons under them.
    for line, (word, y0) in enumerate((("TITLE", 4), ("SCREEN", 9))):
        x0 = (30 - 2 * len(word) - (len(word) - 1)) // 2
        for i, ch in enumerate(word):
            cells = letter_tiles(ch)
            for ty in range(3):
                for tx in range(2):
                    screen[y0 + ty][x0 + 3 * i + tx] = entry(cells[ty][tx], BANK_TEXT)
    for x in range(4, 26, 2):
        screen[14][x] = entry(chevron, BANK_FRAME)
        screen[14][x + 1] = entry(chevron, BANK_FRAME, hflip=True)
        screen[15][x] = entry(chevron, BANK_TEXT, vflip=True)
        screen[15][x + 1] = entry(chevron, BANK_TEXT, hflip=True, vflip=True)

    map_bytes = b"".join(struct.pack("<H", e) for row in screen for e in row)
    for name, data in (("titlescreen.tiles", tiles.data()), ("titlescreen.map", map_bytes),
                       ("titlescreen.pal", palette())):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
