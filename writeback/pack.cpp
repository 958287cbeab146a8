// The display bitmap's tiles as an LZ77 block.
#include <vector>

#include "writeback/tile_encoder.h"

namespace tovane {

void PackImage(CBlockWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const BlockEncodeOptions& options,
               const BlockFormat& format) {
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(CBlockWorkspace::kPaletteSize);
    const int32_t length = EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(format, tiles.data(), length, options);
}

}  // namespace tovane
