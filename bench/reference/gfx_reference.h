// Plain reference implementations of the tile renderer and the tile encoders, written
// the slow way a surface that only knows colours works: grey ramp in place, every pixel
// set and read by colour. The oracles of the differential tests, the baselines of the
// graphics benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane::reference {

// RenderTiles through SetPixel by colour; bytes at or past length read as 0.
int RenderTilesByColor(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode colorMode);

struct EncodedTiles {
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> palette;  // 32 or 512 bytes
};
// The tile encoder step by step: save entries 0..n-1 (absent ones read as black), put
// the grey ramp in, convert the saved entries, read every pixel's colour and find its
// ramp grey (0 when none), restore the saved entries.
EncodedTiles EncodeTilesByColor(CIndexedBitmap& bitmap, ColorMode colorMode);

// A ROM image with `images` LZ77 image blocks (tile-like data of 1 to 16 KiB), 40
// 16-colour and 16 256-colour palettes among them, and a pointer to every block, as a
// game lays out its graphics.
std::vector<uint8_t> MakeGraphicsRom(size_t images, uint32_t seed);

// Extraction the plain way the window's commands would do it, one image after the
// other: decode each block from the ROM file, choose its palette, decode that from the
// file, render by colour, save. Returns the number of pictures written.
size_t ExtractByWindowSteps(const std::string& romPath, const std::string& dir, ColorMode colorMode);

}  // namespace tovane::reference
