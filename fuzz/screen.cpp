// A screen of any shape over any tileset and map bytes: the render reads nothing outside
// them, importing the render gives back the very same tileset and map, and importing any
// picture either refuses or gives a tileset and map that draw that picture.
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "gfx/palette.h"
#include "screen/screen.h"

using namespace tovane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Byte 0: kind and mode; byte 1: the width (0: from the map's length); bytes 2-3: where
    // the tileset ends and the map begins.
    const ScreenKind kind = (data[0] & 1) ? ScreenKind::affine : ScreenKind::text;
    const ColorMode mode = (data[0] & 2) ? ColorMode::bpp8 : ColorMode::bpp4;
    const int32_t width = (data[0] & 4) ? data[1] % 80 : 0;
    const std::span<const uint8_t> rest(data + 4, size - 4);
    const size_t split = std::min<size_t>(static_cast<size_t>(data[2] | data[3] << 8), rest.size());
    // Copies, so that a read past either end is a read past an allocation of its own.
    const std::vector<uint8_t> tiles(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<uint8_t> map(rest.begin() + static_cast<std::ptrdiff_t>(split), rest.end());
    const ShapeResult shape = ScreenShapeFor(kind, mode, static_cast<int32_t>(map.size()), width);
    if (!shape.shape || shape.shape->Entries() > 64 * 64) return 0;
    const auto colours = ScreenColours(GreyRamp(ColorMode::bpp8));
    CIndexedBitmap picture;
    if (!RenderScreen(*shape.shape, tiles, map, colours, picture)) return 0;
    const ScreenImportResult same = ImportScreen(*shape.shape, picture, tiles, map);
    if (!same.import || same.import->tiles != tiles) std::abort();
    std::vector<uint8_t> padded = map;
    padded.resize(std::max(padded.size(), static_cast<size_t>(shape.shape->MapBytes())), 0);
    if (same.import->map != padded) std::abort();

    // The input's bytes as the picture's pixels, cell after cell.
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            picture.SetPixelIndex(x, y, rest[static_cast<size_t>(y * picture.GetWidth() + x) % rest.size()]);
    const ScreenImportResult edited = ImportScreen(*shape.shape, picture, tiles, map);
    if (!edited.import) return 0;
    CIndexedBitmap again;
    if (!RenderScreen(*shape.shape, edited.import->tiles, edited.import->map, colours, again)) std::abort();
    for (int y = 0; y < picture.GetHeight(); ++y)
        if (std::memcmp(again.Row(y), picture.Row(y), static_cast<size_t>(picture.GetWidth())) != 0) std::abort();
    return 0;
}
