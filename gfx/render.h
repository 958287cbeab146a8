// The tile renderer: a run of 8x8 GBA tiles into the display bitmap.
//
// 16-colour mode: 32-byte tiles, 8 lines of 4 bytes, the low nibble of a byte is the
// left pixel of its pair. 256-colour mode: 64-byte tiles, one byte per pixel. Tile k goes to column k % tilesPerRow, row k / tilesPerRow.
#pragma once

#include <cstdint>

#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane {

constexpr int kRenderNoData = -7;

// Rebuilds `bitmap` as an 8-bit surface 8 * tilesPerRow pixels wide holding the
// tiles of data[0 .. length), with the mode's grey ramp as its colour table and
// SetSignificantColors(16 or 256). In 16-colour mode a partial last row of tiles is
// drawn, in 256-colour mode it is left out. Bytes at or past `length` are never read:
// the parts of a partial last row they would fill are drawn as index 0, so a picture
// never shows (and Write to Rom never encodes) bytes that are not part of the block.
// Returns 0, or kRenderNoData (surface empty) when length is 0 or less. With fewer
// bytes than one row needs the surface stays empty and the result is 0; so it does for
// tilesPerRow below 1 or a picture too large for the surface.
int RenderTiles(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode mode);

}  // namespace tovane
