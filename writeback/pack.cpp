// The display bitmap as LZ77 blocks: its tiles, or its colour table as palette words.
#include <vector>

#include "lz77/workspace.h"

namespace tovane {

namespace {

int32_t EncodeTiles(CLzWorkspace& ws, CIndexedBitmap& bitmap, int32_t colorMode, uint8_t* tiles, uint8_t* palette) {
    return colorMode == 0 ? ws.EncodeTiles16(bitmap, tiles, palette) : ws.EncodeTiles256(bitmap, tiles, palette);
}

}  // namespace

void CLzWorkspace::PackImage(CIndexedBitmap& bitmap, int32_t minDisp, int32_t colorMode, bool best) {
    std::vector<uint8_t> tiles(kMaxEncodeSize), palette(kPaletteSize);
    const int32_t length = EncodeTiles(*this, bitmap, colorMode, tiles.data(), palette.data());
    if (best) {
        EncodeBest(tiles.data(), length, minDisp);
    } else {
        Encode(tiles.data(), length, minDisp);
    }
}

void CLzWorkspace::PackPalette(CIndexedBitmap& bitmap, int32_t minDisp, int32_t colorMode, bool best) {
    std::vector<uint8_t> tiles(kMaxEncodeSize), palette(kPaletteSize);
    EncodeTiles(*this, bitmap, colorMode, tiles.data(), palette.data());
    const int32_t length = colorMode == 0 ? 32 : 512;
    if (best) {
        EncodeBest(palette.data(), length, minDisp);
    } else {
        Encode(palette.data(), length, minDisp);
    }
}

}  // namespace tovane
