// Plain reference implementations of the tile renderer and the tile encoders, written
// the slow way a surface that only knows colours works: grey ramp in place, every pixel
// set and read by colour. The oracles of the differential tests, the baselines of the
// graphics benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"

namespace tovane::reference {

// RenderTiles through SetPixel by colour; bytes at or past length read as 0.
int RenderTilesByColor(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, int colorMode);

struct EncodedTiles {
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> palette;  // 32 or 512 bytes
};
// The tile encoder step by step: save entries 0..n-1 (absent ones read as black), put
// the grey ramp in, convert the saved entries, read every pixel's colour and find its
// ramp grey (0 when none), restore the saved entries.
EncodedTiles EncodeTilesByColor(CIndexedBitmap& bitmap, int32_t colorMode);

}  // namespace tovane::reference
