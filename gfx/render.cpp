/*
 * Rebuilds a bitmap from a block of tiles: RenderTiles drops the old surface, works out the rows,
 * creates the new surface with its colour table, then copies tile after tile. The helpers check no
 * bounds themselves and rely on RenderTiles for a surface that has room for each 8x8 cell.
 */
#include "gfx/render.h"

#include <algorithm>
#include <cstring>

#include "gfx/palette.h"

namespace tovane {

namespace {

// Byte b of a 16-colour tile becomes two pixels, left one from the low nibble.
inline void Expand4(uint8_t b, uint8_t* out) {
    out[0] = static_cast<uint8_t>(b & 0x0F);
    out[1] = static_cast<uint8_t>(b >> 4);
}

void DrawTile16(const uint8_t* tile, CIndexedBitmap& bitmap, int x0, int y0) {
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = bitmap.Row(y0 + y) + x0;
        for (int j = 0; j < 4; ++j) Expand4(tile[4 * y + j], row + 2 * j);
    }
}

// The tile that holds the last length % 32 bytes: the rest of it reads as 0.
void DrawPartialTile16(const uint8_t* tile, int available, CIndexedBitmap& bitmap, int x0, int y0) {
    // Padding a local copy lets DrawTile16 read its full 32 bytes without going past the end of
    // the data.
    uint8_t copy[32] = {};
    std::memcpy(copy, tile, static_cast<size_t>(available));
    DrawTile16(copy, bitmap, x0, y0);
}

void DrawTile256(const uint8_t* tile, CIndexedBitmap& bitmap, int x0, int y0) {
    for (int y = 0; y < 8; ++y) std::memcpy(bitmap.Row(y0 + y) + x0, tile + 8 * y, 8);
}

}  // namespace

int RenderTiles(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode mode) {
    // Done before any check, so each early return leaves the surface empty.
    bitmap.Destroy();
    if (length <= 0) return kRenderNoData;
    if (tilesPerRow < 1) return 0;
    const bool mode16 = mode == ColorMode::bpp4;
    const int64_t tileBytes = TileBytes(mode);
    const int64_t tiles = length / tileBytes;
    int64_t rows;
    if (mode16) {
        // Only whole tiles count towards the rows: 100 bytes are 3 tiles, which at 2 a row make 2
        // rows.
        rows = tiles / tilesPerRow + (tiles % tilesPerRow > 0 ? 1 : 0);
    } else {
        rows = length / (tileBytes * tilesPerRow);
    }
    if (rows == 0) return 0;
    const int64_t width = int64_t{8} * tilesPerRow;
    const int64_t height = 8 * rows;
    // Sizes are 64-bit up to here, so a huge tilesPerRow cannot overflow before this limit; the
    // casts to int below depend on it.
    if (width > CIndexedBitmap::kMaxDimension || height > CIndexedBitmap::kMaxDimension) return 0;
    if (!bitmap.Create(static_cast<int>(width), static_cast<int>(height), 8)) return 0;
    SetGreyRamp(bitmap, mode);
    bitmap.SetSignificantColors(ColorCount(mode));

    // Create left every pixel at 0, which is what tiles past the data show.
    const int64_t cells = rows * tilesPerRow;
    // Rounding up takes in a cut-off tile: 100 bytes at 2 a row draw 4 tiles, the last from 4
    // bytes. The cap matters when the whole tiles fill their rows exactly: 68 bytes at 2 a row
    // give 1 row, and the third, partial tile has no cell.
    const int64_t drawn = mode16 ? std::min((length + tileBytes - 1) / tileBytes, cells) : cells;
    for (int64_t k = 0; k < drawn; ++k) {
        const int x0 = static_cast<int>(8 * (k % tilesPerRow));
        const int y0 = static_cast<int>(8 * (k / tilesPerRow));
        const uint8_t* tile = data + k * tileBytes;
        if (mode16) {
            const int64_t available = length - k * tileBytes;
            if (available >= 32) {
                DrawTile16(tile, bitmap, x0, y0);
            } else {
                DrawPartialTile16(tile, static_cast<int>(available), bitmap, x0, y0);
            }
        } else {
            DrawTile256(tile, bitmap, x0, y0);
        }
    }
    return 0;
}

}  // namespace tovane
