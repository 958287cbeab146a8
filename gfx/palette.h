// GBA palettes: BGR555 colour words, the grey ramps of the renderer, and the rule that
// chooses an image's palette from the palette index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane {

// Bits 0-4 red, 5-9 green, 10-14 blue, each times 8 (31 gives 248); bit 15 is ignored.
// The fourth byte is 255.
constexpr ColorEntry PaletteWordToEntry(uint16_t word) {
    return ColorEntry{static_cast<uint8_t>(((word >> 10) & 0x1F) << 3), static_cast<uint8_t>(((word >> 5) & 0x1F) << 3),
                      static_cast<uint8_t>((word & 0x1F) << 3), 255};
}
// The inverse: each component >> 3, bit 15 clear.
constexpr uint16_t EntryToPaletteWord(const ColorEntry& entry) {
    return static_cast<uint16_t>((entry.blue >> 3) << 10 | (entry.green >> 3) << 5 | (entry.red >> 3));
}

// 16-colour mode: entry i grey 16 * i for i < 16, the rest black. 256-colour mode:
// entry i grey i. Fourth byte 255 on the grey entries.
const std::array<ColorEntry, 256>& GreyRamp(ColorMode mode);
// Number of ramp entries the mode uses: 16 or 256.
constexpr int GreyRampSize(ColorMode mode) { return ColorCount(mode); }
// Puts the mode's ramp into the bitmap from entry 0 (16 or 256 entries).
void SetGreyRamp(CIndexedBitmap& bitmap, ColorMode mode);

// The 256 little-endian words of a 512-byte palette area as colour-table entries.
std::array<ColorEntry, 256> PaletteAreaToEntries(const uint8_t* palette512);
// Sets all 256 entries of the bitmap from a 512-byte palette area (nothing without a
// bitmap; a 4-bit picture takes the first 16).
void ApplyPaletteArea(CIndexedBitmap& bitmap, const uint8_t* palette512);

struct PaletteChoice {
    uint32_t offset = 0;     // ROM offset of the chosen palette (entry & kRomOffsetMask), 0 if none
    int32_t index = 0;       // its place among the palettes of its kind, from 0
    size_t entriesRead = 0;  // entries consumed: the index file stands just past the chosen one
};

// The first palette of the mode's kind (256-colour mode: bit 28 set, 16-colour mode:
// clear) at or after imageOffset; when there is none, the file's last entry whatever its
// kind. Image offset 0 or an empty index choose offset 0, index 0, and read nothing.
// entries are the index file's entries in file order.
PaletteChoice ChoosePalette(const std::vector<uint32_t>& entries, uint32_t imageOffset, ColorMode mode);

}  // namespace tovane
