/*
 * Maps a picture onto a palette by looking up each pixel's colour, cut to 15 bits, in a table
 * filled on demand. The palette is searched at most once per 15-bit colour, so a large picture
 * costs no more than 32768 searches. The same pass counts the distinct 24-bit colours with one bit
 * for each. The indexed overload expands its pixels to RGB first and then takes the same path.
 */
#include "exchange/remap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tovane {

RemapOutcome RemapToPalette(const RgbPicture& picture, std::span<const ColorEntry> palette) {
    RemapOutcome outcome;
    // Each pixel stores its index in one byte, so entries past 255 could not be addressed.
    if (palette.size() > 256) palette = palette.first(256);
    if (palette.empty() || picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < size_t{3} * static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return outcome;
    if (!outcome.picture.Create(picture.width, picture.height, 8)) return outcome;
    std::array<ColorEntry, 256> table{};
    for (size_t i = 0; i < palette.size(); ++i) table[i] = ColorEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    outcome.picture.SetColorTable(0, 256, table.data());
    outcome.picture.SetSignificantColors(static_cast<int>(palette.size()));

    // Every BGR555 colour is decided once: 32768 answers, filled as colours turn up.
    constexpr int kUnknown = -1;
    std::vector<int16_t> nearest(32768, kUnknown);
    std::vector<uint8_t> exact(32768, 0);
    std::vector<uint8_t> seen(size_t{1} << 24 >> 3, 0);  // one bit per 24-bit colour
    const auto decide = [&](int word) {
        const int r = word & 31, g = word >> 5 & 31, b = word >> 10;
        int best = 0, bestDistance = INT32_MAX;
        for (size_t i = 0; i < palette.size(); ++i) {
            const int dr = r - (palette[i].red >> 3), dg = g - (palette[i].green >> 3), db = b - (palette[i].blue >> 3);
            const int distance = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index on a tie: with entries 2 and 5 both at
            // distance 1, 2 stays.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<int>(i);
            }
        }
        nearest[static_cast<size_t>(word)] = static_cast<int16_t>(best);
        exact[static_cast<size_t>(word)] = bestDistance == 0 ? 1 : 0;
    };
    const uint8_t* from = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = outcome.picture.Row(y);
        for (int x = 0; x < picture.width; ++x, from += 3) {
            // Red sits in the low five bits: red 255, green 0, blue 8 gives 1 << 10 | 31 = 1055.
            const int word = (from[2] >> 3) << 10 | (from[1] >> 3) << 5 | (from[0] >> 3);
            if (nearest[static_cast<size_t>(word)] == kUnknown) decide(word);
            row[x] = static_cast<uint8_t>(nearest[static_cast<size_t>(word)]);
            const uint32_t colour = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
            uint8_t& bit = seen[colour >> 3];
            const auto mask = static_cast<uint8_t>(1u << (colour & 7));
            if (bit & mask) continue;
            bit |= mask;
            ++outcome.distinctColours;
            // Counts 24-bit colours, not words: pure reds 8 and 15 share word 1, so without an
            // exact entry they add two.
            if (!exact[static_cast<size_t>(word)]) ++outcome.unmatched;
        }
    }
    return outcome;
}

RemapOutcome RemapToPalette(const CIndexedBitmap& picture, std::span<const ColorEntry> palette) {
    RgbPicture colours{.width = picture.GetWidth(), .height = picture.GetHeight(), .rgb = {}};
    colours.rgb.reserve(size_t{3} * static_cast<size_t>(colours.width) * static_cast<size_t>(colours.height));
    for (int y = 0; y < colours.height; ++y)
        for (int x = 0; x < colours.width; ++x) {
            // Only the colour is carried on, so two source indices of the same colour end up as
            // one palette index.
            const ColorEntry entry = picture.GetPixel(x, y);
            colours.rgb.insert(colours.rgb.end(), {entry.red, entry.green, entry.blue});
        }
    return RemapToPalette(colours, palette);
}

}  // namespace tovane
