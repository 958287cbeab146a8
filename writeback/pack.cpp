// The display bitmap as new blocks: its tiles, or its colour table as palette words.
#include <vector>

#include "writeback/tile_encoder.h"

namespace tovane {

void PackImage(CBlockWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const BlockEncodeOptions& options,
               const BlockFormat& format) {
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(CBlockWorkspace::kPaletteSize);
    const int32_t length = EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(format, tiles.data(), length, options);
}

void PackPalette(CBlockWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const BlockEncodeOptions& options,
                 const BlockFormat& format) {
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize), palette(CBlockWorkspace::kPaletteSize);
    EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(format, palette.data(), PaletteBytes(mode), options);
}

}  // namespace tovane
