#!/usr/bin/env python3
"""Temporary: indexed PNG -> tile bytes + palette words, until tovane-cli tiles exists."""
import struct, sys, zlib

def main():
    src, tiles_out, pal_out, mode = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    data = open(src, "rb").read()
    pos, idat, plte = 8, b"", b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth = struct.unpack(">IIB", body[:9])
        elif kind == b"PLTE":
            plte = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = (w * depth + 7) // 8
    px = []
    for y in range(h):
        row = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        assert raw[y * (stride + 1)] == 0
        px.append([row[x] if depth == 8 else (row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(w)])
    out = bytearray()
    for ty in range(h // 8):
        for tx in range(w // 8):
            for y in range(8):
                line = px[ty * 8 + y][tx * 8:tx * 8 + 8]
                if mode == 16:
                    out.extend(line[i] | line[i + 1] << 4 for i in range(0, 8, 2))
                else:
                    out.extend(line)
    open(tiles_out, "wb").write(out)
    n = 16 if mode == 16 else 256
    pal = bytearray()
    for i in range(n):
        r, g, b = plte[3 * i:3 * i + 3] if 3 * i + 3 <= len(plte) else (0, 0, 0)
        pal += struct.pack("<H", (b >> 3) << 10 | (g >> 3) << 5 | r >> 3)
    open(pal_out, "wb").write(pal)

main()
