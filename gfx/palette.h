// GBA palettes: BGR555 colour words, the grey ramps of the renderer, and the rule that
// chooses an image's palette from the palette index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// A colour word as the ROM, the palette blocks and .gbapal files hold it: two bytes, the
// low one first.
constexpr uint16_t PaletteWordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
constexpr void PutPaletteWord(uint8_t* bytes, uint16_t word) {
    bytes[0] = static_cast<uint8_t>(word & 0xFF);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}
// The colours as their words' bytes, two a colour.
std::vector<uint8_t> PaletteWordBytes(std::span<const ColorEntry> colours);
// The picture's first ColorCount(mode) entries as palette words (PaletteBytes(mode)
// bytes); entries the picture does not have give black words. The palette words the tile
// encoder writes, without encoding any tile.
std::vector<uint8_t> PaletteWordsOf(const CIndexedBitmap& bitmap, ColorMode mode);

// 16-colour mode: entry i grey 16 * i for i < 16, the rest black. 256-colour mode:
// entry i grey i. Fourth byte 255 on the grey entries.
const std::array<ColorEntry, 256>& GreyRamp(ColorMode mode);
// Number of ramp entries the mode uses: 16 or 256.
constexpr int GreyRampSize(ColorMode mode) { return ColorCount(mode); }
// Puts the mode's ramp into the bitmap from entry 0 (16 or 256 entries).
void SetGreyRamp(CIndexedBitmap& bitmap, ColorMode mode);

// True when a pixel whose index the palette has shows another colour through the
// picture's own table than through the palette, compared as BGR555 words (what a ROM can
// hold). Entries no pixel uses, and pixels past the palette's size, play no part.
bool UsedColoursDiffer(const CIndexedBitmap& bitmap, std::span<const ColorEntry> palette);

// The 256 little-endian words of a 512-byte palette area as colour-table entries.
std::array<ColorEntry, 256> PaletteAreaToEntries(const uint8_t* palette512);
// Sets all 256 entries of the bitmap from a 512-byte palette area (nothing without a
// bitmap; a 4-bit picture takes the first 16).
void ApplyPaletteArea(CIndexedBitmap& bitmap, const uint8_t* palette512);

// Banks: in 16-colour mode a 256-colour palette is seen through one of its 16 banks of
// 16 colours; bank n is words 16n to 16n + 15.
constexpr int kBankCount = 16;
constexpr int32_t kBankBytes = 32;
// A palette block that decodes to 512 bytes (or more) holds 256 colours; the scan marks
// exactly these with kPalette256Flag in the palette index.
constexpr bool IsPalette256Length(int32_t decodedLength) { return decodedLength >= PaletteBytes(ColorMode::bpp8); }
// The entries of a 512-byte palette area with bank `bank` (0..15) as its first 16 entries,
// the other 240 as the area holds them: a 16-colour picture shows that bank.
std::array<ColorEntry, 256> BankEntries(const uint8_t* palette512, int bank);
// Puts 16 colour words (32 bytes) over bank `bank` of a palette block's bytes. Bytes of the
// bank past the block's end are left out; a bank wholly past it changes nothing.
void ReplaceBank(std::vector<uint8_t>& block, int bank, std::span<const uint8_t, kBankBytes> words);

// Colour words taken from the ROM as they lie, not LZ77 compressed: at most 512 bytes (an
// odd last byte left out), zeros after them.
struct RawPalette {
    std::array<uint8_t, 512> area{};
    int32_t length = 0;  // bytes taken, even, 0 to 512
};
RawPalette RawPaletteFrom(std::span<const uint8_t> bytes);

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
// The same walk over entries that `next(entry)` gives one by one (false: no more), asking
// for none past the chosen one's kind-skipping, so a file read as it is walked is read no
// further than the choice needs.
template <class Next>
PaletteChoice ChoosePaletteFrom(Next&& next, uint32_t imageOffset, ColorMode mode) {
    // Step by step the walk of the palette index file: read an entry, skip entries of the
    // other kind while any are left, count it, and go on while it lies before the image.
    // The count is the number shown, among the palettes of one kind only (kept on
    // purpose, docs/compatibility.md).
    PaletteChoice choice;
    choice.index = -1;
    if (imageOffset != 0) {
        const bool want256 = mode == ColorMode::bpp8;
        uint32_t entry = 0;
        do {
            if (!next(entry)) break;
            ++choice.entriesRead;
            for (uint32_t other = 0; ((entry & kPalette256Flag) != 0) != want256 && next(other);) {
                entry = other;
                ++choice.entriesRead;
            }
            ++choice.index;
            choice.offset = entry & kRomOffsetMask;
        } while (choice.offset < imageOffset);
    }
    if (choice.index < 0) choice.index = 0;
    return choice;
}

}  // namespace tovane
