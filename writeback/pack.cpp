// The display bitmap's tiles as an LZ77 block.
#include <vector>

#include "writeback/tile_encoder.h"

namespace tovane {

void PackImage(CLzWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const lz77::EncodeOptions& options) {
    std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize), palette(CLzWorkspace::kPaletteSize);
    const int32_t length = EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(tiles.data(), length, options);
}

}  // namespace tovane
