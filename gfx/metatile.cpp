/*
 * Converts tiles between metatile order, where each block of width x height tiles is stored whole,
 * and plain row-major order. MetatilePlaces works out the mapping once, and both conversions
 * follow it in opposite directions. Rendering rearranges the tiles into a temporary copy first,
 * then hands that to the ordinary tile renderer.
 */
#include "gfx/metatile.h"

#include <algorithm>
#include <cstring>

#include "gfx/render.h"
#include "platform/parse.h"

namespace tovane {

std::optional<Metatile> ParseMetatile(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto width = ParseDecimal(text.substr(0, x), 1, 64);
    const auto height = ParseDecimal(text.substr(x + 1), 1, 64);
    if (!width || !height) return std::nullopt;
    return Metatile{static_cast<int>(*width), static_cast<int>(*height)};
}

// Element k is the row-major position of the k-th stored tile. For 4 tiles per row, 2 rows and 2x2
// metatiles the result is 0, 1, 4, 5, 2, 3, 6, 7. A grid that does not divide into whole metatiles
// gives an empty list.
std::vector<int32_t> MetatilePlaces(int tilesPerRow, int rows, Metatile metatile) {
    if (tilesPerRow <= 0 || rows <= 0 || metatile.width <= 0 || metatile.height <= 0 ||
        tilesPerRow % metatile.width || rows % metatile.height)
        return {};
    std::vector<int32_t> places;
    places.reserve(static_cast<size_t>(tilesPerRow) * static_cast<size_t>(rows));
    for (int top = 0; top < rows; top += metatile.height)
        for (int left = 0; left < tilesPerRow; left += metatile.width)
            for (int y = 0; y < metatile.height; ++y)
                for (int x = 0; x < metatile.width; ++x) places.push_back((top + y) * tilesPerRow + left + x);
    return places;
}

std::vector<uint8_t> MetatileToRowMajor(const uint8_t* tiles, int32_t length, int tileBytes, int tilesPerRow,
                                        Metatile metatile) {
    if (length <= 0 || tileBytes <= 0 || tilesPerRow <= 0 || tilesPerRow % metatile.width) return {};
    const int64_t count = (int64_t{length} + tileBytes - 1) / tileBytes;  // a partial last tile too
    const int64_t perBand = int64_t{tilesPerRow} * metatile.height;
    // Rounded up to whole bands of metatiles, so that MetatilePlaces accepts the grid and has a
    // place for every tile. With 4 per row and 2x2 metatiles a band is 8 tiles, so 9 tiles need 4
    // rows.
    const int64_t rows = (count + perBand - 1) / perBand * metatile.height;
    const std::vector<int32_t> places = MetatilePlaces(tilesPerRow, static_cast<int>(rows), metatile);
    // Zero filled, because places with no source tile, and the rest of a partial last one, are not
    // written below.
    std::vector<uint8_t> out(places.size() * static_cast<size_t>(tileBytes), 0);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t from = k * tileBytes;
        // With 32-byte tiles and a length of 40, the second tile copies only 8 bytes.
        const auto n = static_cast<size_t>(std::min<int64_t>(tileBytes, length - from));
        std::memcpy(out.data() + static_cast<size_t>(places[static_cast<size_t>(k)]) * static_cast<size_t>(tileBytes),
                    tiles + from, n);
    }
    return out;
}

// The source must hold tilesPerRow * rows whole tiles, as there is no length to check against. A
// grid that MetatilePlaces refuses gives an empty result.
std::vector<uint8_t> RowMajorToMetatile(const uint8_t* tiles, int tileBytes, int tilesPerRow, int rows,
                                        Metatile metatile) {
    const std::vector<int32_t> places = MetatilePlaces(tilesPerRow, rows, metatile);
    std::vector<uint8_t> out(places.size() * static_cast<size_t>(tileBytes));
    for (size_t k = 0; k < places.size(); ++k)
        std::memcpy(out.data() + k * static_cast<size_t>(tileBytes),
                    tiles + static_cast<size_t>(places[k]) * static_cast<size_t>(tileBytes), static_cast<size_t>(tileBytes));
    return out;
}

int RenderInMetatileOrder(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode mode,
                          Metatile metatile) {
    if (metatile.Plain()) return RenderTiles(data, bitmap, tilesPerRow, length, mode);
    const std::vector<uint8_t> laidOut = MetatileToRowMajor(data, length, TileBytes(mode), tilesPerRow, metatile);
    // Empty means either no data or a row that is not a whole number of metatiles wide; the return
    // value tells the two apart.
    if (laidOut.empty()) {
        bitmap.Destroy();
        return length <= 0 ? kRenderNoData : 0;
    }
    // The length passed on is the padded one, so the last band is drawn in full.
    return RenderTiles(laidOut.data(), bitmap, tilesPerRow, static_cast<int>(laidOut.size()), mode);
}

}  // namespace tovane
