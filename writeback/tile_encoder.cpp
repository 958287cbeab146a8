#include "writeback/tile_encoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/workspace.h"
#include "gfx/palette.h"
#include "platform/user_error.h"

namespace tovane {

namespace {

// The index a pixel stands for in a mode of n colours. Below n it is the index itself.
// An index of n or more (an 8-bit picture encoded in 16-colour mode) is taken modulo 16
// when the picture has more than 16 entries: a sheet of several 16-colour banks keeps
// each pixel's place in its bank. A picture of at most 16 entries has no such banks, so
// there an index of 16 or more counts by its entry's colour: the ramp step whose grey it
// is, else 0 — what a reader that compares colours against a grey ramp finds.
struct IndexRule {
    std::array<uint8_t, 256> map{};

    IndexRule(const CIndexedBitmap& bitmap, int n) {
        if (n == 16 && PictureEntries(bitmap) > 16) {
            for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 16);
            return;
        }
        const std::array<ColorEntry, 256>& ramp = GreyRamp(n == 16 ? ColorMode::bpp4 : ColorMode::bpp8);
        const ColorEntry* table = bitmap.ColorTable();
        for (int i = 0; i < 256; ++i) {
            if (i < n) {
                map[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
                continue;
            }
            const ColorEntry& c = table[i];
            uint8_t found = 0;
            for (int g = 0; g < n; ++g) {
                const ColorEntry& grey = ramp[static_cast<size_t>(g)];
                if (c.red == grey.red && c.green == grey.green && c.blue == grey.blue) {
                    found = static_cast<uint8_t>(g);
                    break;
                }
            }
            map[static_cast<size_t>(i)] = found;
        }
    }
};

}  // namespace

void RefuseTooManyTiles(const CIndexedBitmap& bitmap, ColorMode mode) {
    const int32_t tileBytes = TileBytes(mode);
    const int64_t tiles = int64_t{bitmap.GetWidth() / 8} * (bitmap.GetHeight() / 8);
    if (tiles * tileBytes > CBlockWorkspace::kMaxEncodeSize) {
        const int64_t limit = CBlockWorkspace::kMaxEncodeSize / tileBytes;
        throw UserError("The picture holds " + std::to_string(tiles) + " tiles; a block holds at most " +
                        std::to_string(limit) + " tiles (32768 bytes) in " +
                        (mode == ColorMode::bpp4 ? "16" : "256") + "-colour mode.");
    }
}

int32_t EncodeTiles(const CIndexedBitmap& bitmap, ColorMode mode, uint8_t* tileOut, uint8_t* paletteOut) {
    const bool mode16 = mode == ColorMode::bpp4;
    const int n = ColorCount(mode);
    const int32_t tileBytes = TileBytes(mode);
    const int tx = bitmap.GetWidth() / 8;
    const int ty = bitmap.GetHeight() / 8;
    const int64_t tiles = int64_t{tx} * ty;
    RefuseTooManyTiles(bitmap, mode);

    const std::vector<uint8_t> words = PaletteWordsOf(bitmap, mode);
    std::copy(words.begin(), words.end(), paletteOut);
    if (tiles == 0) return 0;

    // Indices are read directly, so the colour table is never touched.
    const IndexRule rule(bitmap, n);
    uint8_t* out = tileOut;
    for (int row = 0; row < ty; ++row) {
        for (int col = 0; col < tx; ++col) {
            for (int y = 0; y < 8; ++y) {
                const uint8_t* line = bitmap.Row(8 * row + y) + 8 * col;
                if (mode16) {
                    for (int j = 0; j < 4; ++j)
                        *out++ = static_cast<uint8_t>(rule.map[line[2 * j]] | rule.map[line[2 * j + 1]] << 4);
                } else {
                    for (int x = 0; x < 8; ++x) *out++ = rule.map[line[x]];
                }
            }
        }
    }
    return static_cast<int32_t>(tiles * tileBytes);
}

int PictureEntries(const CIndexedBitmap& bitmap) {
    const int significant = bitmap.GetSignificantColors();
    return significant > 0 ? std::min(significant, bitmap.GetMaxColorTableEntries()) : bitmap.GetMaxColorTableEntries();
}

int64_t CountIndicesOf16AndUp(const CIndexedBitmap& bitmap) {
    if (bitmap.GetBPP() != 8) return 0;
    int64_t count = 0;
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.GetWidth(); ++x) count += row[x] >= 16 ? 1 : 0;
    }
    return count;
}

std::string HighIndexReport(const CIndexedBitmap& bitmap, ColorMode mode) {
    if (mode != ColorMode::bpp4) return {};
    const int64_t count = CountIndicesOf16AndUp(bitmap);
    if (count == 0) return {};
    const std::string pixels = std::to_string(count) + (count == 1 ? " pixel has an index" : " pixels have indices");
    if (PictureEntries(bitmap) > 16)
        return pixels + " of 16 or more; in 16-colour mode each is taken modulo 16.";
    return pixels + " of 16 or more in a picture of at most 16 colours; in 16-colour mode each counts by its "
                    "colour against the grey ramp (else 0).";
}

int32_t TileDataLength(const CIndexedBitmap& bitmap, ColorMode mode) {
    const int64_t tiles = int64_t{bitmap.GetWidth() / 8} * (bitmap.GetHeight() / 8);
    const int64_t bytes = tiles * TileBytes(mode);
    return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

}  // namespace tovane
