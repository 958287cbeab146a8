#!/usr/bin/env python3
"""Draws the application icon, a rounded tile holding a 4x4 grid of colour swatches,
as 16-colour indexed PNGs of 16 to 256 pixels and as an SVG of the same layout. Run it
from anywhere; it writes tovane-<size>.png and tovane.svg beside itself (the build
installs them and needs no Python). Needs only the standard library."""
import os
import struct
import sys
import zlib

PALETTE = [
    (0, 0, 0),          # 0 transparent
    (26, 28, 44),       # 1 outline
    (41, 54, 111),      # 2 body
    (59, 93, 201),      # 3 body highlight
    (177, 62, 83),      # 4..10 swatches, warm to cool
    (239, 125, 87),
    (255, 205, 117),
    (167, 240, 112),
    (56, 183, 100),
    (37, 113, 121),
    (65, 166, 246),
    (115, 239, 247),    # 11
    (148, 176, 194),    # 12
    (244, 244, 244),    # 13
    (255, 255, 255),    # 14 glint
    (51, 60, 87),       # 15 shadow
]
SWATCHES = [4, 5, 6, 7, 8, 10, 11]
# The window uses 16, 32 and 48 (tovane.qrc); the desktop's icon theme takes them all.
SIZES = (16, 24, 32, 48, 64, 128, 256)
# The SVG repeats the layout of the 48-pixel icon, scaled: the layout of a larger size
# would make the one-pixel outline a hairline.
SVG_SIZE = 48


def inside_rounded(x, y, size, radius):
    """Pixel (x, y) lies inside the rounded square of the icon."""
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius ** 2


def swatch_grid(size):
    """Where the swatches go: (start, cell, gap) in pixels."""
    pad = max(2, size // 8)
    area = size - 2 * pad
    gap = max(1, size // 24)
    cell = (area - 3 * gap) // 4
    start = pad + (area - (4 * cell + 3 * gap)) // 2
    return start, cell, gap


def draw(size):
    radius = max(2, size // 5)
    pixels = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if not inside_rounded(x, y, size, radius):
                continue
            edge = not all(inside_rounded(x + dx, y + dy, size, radius)
                           for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)))
            # The upper half of the body is lighter, as if lit from above.
            pixels[y][x] = 1 if edge else (3 if y < size // 2 else 2)
    start, cell, gap = swatch_grid(size)
    for row in range(4):
        for column in range(4):
            colour = SWATCHES[row + column]
            left = start + column * (cell + gap)
            top = start + row * (cell + gap)
            for y in range(top, top + cell):
                for x in range(left, left + cell):
                    pixels[y][x] = colour
            if size >= 32:
                # A shadow under each swatch and a glint in its corner.
                for x in range(left, left + cell):
                    if top + cell < size and pixels[top + cell][x] in (2, 3):
                        pixels[top + cell][x] = 15
                pixels[top][left] = 14
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(pixels, scale=1):
    size = len(pixels) * scale
    rows = []
    for line in pixels:
        wide = [p for p in line for _ in range(scale)]
        packed = bytes((wide[i] << 4) | (wide[i + 1] if i + 1 < len(wide) else 0)
                       for i in range(0, len(wide), 2))
        rows.extend([b"\x00" + packed] * scale)
    header = struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)  # 4-bit palette picture
    plte = b"".join(bytes(c) for c in PALETTE)
    trns = bytes([0] + [255] * (len(PALETTE) - 1))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) + chunk(b"tRNS", trns)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def hex_colour(index):
    return "#%02x%02x%02x" % PALETTE[index]


def svg(size=SVG_SIZE):
    """The drawing of draw(size) as shapes: the same rounded tile, lit upper half, outline,
    swatches, shadows and glints, in a viewBox of size units."""
    radius = max(2, size // 5)
    half = size // 2
    start, cell, gap = swatch_grid(size)
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">',
        '<defs><clipPath id="tile">'
        f'<rect width="{size}" height="{size}" rx="{radius}" ry="{radius}"/></clipPath></defs>',
        '<g clip-path="url(#tile)">',
        f'<rect width="{size}" height="{half}" fill="{hex_colour(3)}"/>',
        f'<rect y="{half}" width="{size}" height="{size - half}" fill="{hex_colour(2)}"/>',
        '</g>',
        f'<rect x="0.5" y="0.5" width="{size - 1}" height="{size - 1}" rx="{radius - 0.5}" ry="{radius - 0.5}"'
        f' fill="none" stroke="{hex_colour(1)}" stroke-width="1"/>',
    ]
    for row in range(4):
        for column in range(4):
            left = start + column * (cell + gap)
            top = start + row * (cell + gap)
            parts.append(f'<rect x="{left}" y="{top + cell}" width="{cell}" height="1" fill="{hex_colour(15)}"/>')
            parts.append(f'<rect x="{left}" y="{top}" width="{cell}" height="{cell}"'
                         f' fill="{hex_colour(SWATCHES[row + column])}"/>')
            parts.append(f'<rect x="{left}" y="{top}" width="1" height="1" fill="{hex_colour(14)}"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    preview = len(sys.argv) > 1 and sys.argv[1] == "--preview"
    for size in SIZES:
        pixels = draw(size)
        if preview:
            scale = max(1, 384 // size)
            with open(os.path.join(sys.argv[2] if len(sys.argv) > 2 else ".", f"preview-{size}.png"), "wb") as f:
                f.write(png(pixels, scale))
        else:
            with open(os.path.join(here, f"tovane-{size}.png"), "wb") as f:
                f.write(png(pixels))
    if not preview:
        with open(os.path.join(here, "tovane.svg"), "w", encoding="ascii") as f:
            f.write(svg())


if __name__ == "__main__":
    main()
