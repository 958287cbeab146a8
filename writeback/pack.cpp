// The display bitmap's tiles as an LZ77 block.
#include <algorithm>
#include <vector>

#include "writeback/tile_encoder.h"

namespace tovane {

// Encodes the bitmap's tile bytes into the workspace in the given format, cut to the first
// numTiles tiles when numTiles is positive; the palette that EncodeTiles fills is dropped on
// return.
void PackImage(CBlockWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const BlockEncodeOptions& options,
               const BlockFormat& format, int32_t numTiles) {
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(CBlockWorkspace::kPaletteSize);
    int32_t length = EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    if (numTiles > 0) length = std::min(length, numTiles * TileBytes(mode));
    ws.Encode(format, tiles.data(), length, options);
}

}  // namespace tovane
