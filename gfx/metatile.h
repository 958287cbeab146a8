// Sprite-sheet order: tiles grouped into metatiles of width x height tiles, each
// metatile's tiles row by row, the metatiles left to right and then top to bottom across
// the picture. 1x1 is the plain order (tile k at column k % tilesPerRow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane {

struct Metatile {
    int width = 1;   // in tiles
    int height = 1;
    bool Plain() const { return width == 1 && height == 1; }
};

// "WxH" with each side 1 to 64; nothing for any other text.
std::optional<Metatile> ParseMetatile(const std::string& text);

// For the k-th tile in metatile order, its row-major place (row * tilesPerRow + column)
// in a picture tilesPerRow wide and rows tall; both must be multiples of the metatile's
// sides (else the result is empty).
std::vector<int32_t> MetatilePlaces(int tilesPerRow, int rows, Metatile metatile);

// Tiles in metatile order laid out row-major for the renderer: a picture tilesPerRow
// wide (a multiple of the metatile width) and as many whole metatile rows as the tiles
// need; places no tile reaches stay zero bytes. tileBytes: 32 or 64.
std::vector<uint8_t> MetatileToRowMajor(const uint8_t* tiles, int32_t length, int tileBytes, int tilesPerRow,
                                        Metatile metatile);
// The inverse for the encoder: a row-major run of tilesPerRow x rows tiles read in
// metatile order.
std::vector<uint8_t> RowMajorToMetatile(const uint8_t* tiles, int tileBytes, int tilesPerRow, int rows,
                                        Metatile metatile);

// The width in tiles raised to the next multiple of the metatile's width.
inline int MetatileRowWidth(int tilesPerRow, Metatile metatile) {
    return (tilesPerRow + metatile.width - 1) / metatile.width * metatile.width;
}

// RenderTiles of the block's tiles laid out in metatile order (tilesPerRow a multiple of
// the metatile width, else nothing is drawn); the plain order renders as RenderTiles.
int RenderInMetatileOrder(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode mode,
                          Metatile metatile);

}  // namespace tovane
