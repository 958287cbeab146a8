// The display bitmap as LZ77 blocks: its tiles, or its colour table as palette words.
#include <vector>

#include "writeback/tile_encoder.h"

namespace tovane {

void PackImage(CLzWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const lz77::EncodeOptions& options) {
    std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize), palette(CLzWorkspace::kPaletteSize);
    const int32_t length = EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(tiles.data(), length, options);
}

void PackPalette(CLzWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const lz77::EncodeOptions& options) {
    std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize), palette(CLzWorkspace::kPaletteSize);
    EncodeTiles(bitmap, mode, tiles.data(), palette.data());
    ws.Encode(palette.data(), PaletteBytes(mode), options);
}

}  // namespace tovane
