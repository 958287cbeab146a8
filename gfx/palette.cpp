/*
 * Moves palettes between three forms: bytes of colour words, colour-table entries, and the table
 * inside a bitmap. PaletteAreaToEntries widens bytes to entries for ApplyPaletteArea and
 * BankEntries; the way back runs from a bitmap's table through PaletteWordsOf to PaletteWordBytes.
 * Functions that take a bare palette512 pointer read all 512 bytes, so shorter data must be padded
 * first, as RawPaletteFrom does. Apart from the two ramps, built once on first use, nothing is
 * kept between calls.
 */
#include "gfx/palette.h"

#include <algorithm>
#include <cstring>

namespace tovane {

namespace {

// step * (count - 1) must fit a byte: 16 * 15 is 240 and 1 * 255 is 255.
std::array<ColorEntry, 256> MakeRamp(int step, int count) {
    std::array<ColorEntry, 256> ramp{};
    for (int i = 0; i < count; ++i) {
        const auto grey = static_cast<uint8_t>(step * i);
        ramp[static_cast<size_t>(i)] = ColorEntry{grey, grey, grey, 255};
    }
    return ramp;
}

}  // namespace

const std::array<ColorEntry, 256>& GreyRamp(ColorMode mode) {
    static const auto ramp16 = MakeRamp(16, 16);
    static const auto ramp256 = MakeRamp(1, 256);
    return mode == ColorMode::bpp4 ? ramp16 : ramp256;
}

void SetGreyRamp(CIndexedBitmap& bitmap, ColorMode mode) {
    bitmap.SetColorTable(0, GreyRampSize(mode), GreyRamp(mode).data());
}

bool UsedColoursDiffer(const CIndexedBitmap& bitmap, std::span<const ColorEntry> palette) {
    if (!bitmap.HasBitmap() || palette.empty()) return false;
    const int entries = std::min<int>(static_cast<int>(palette.size()), bitmap.GetMaxColorTableEntries());
    // Each entry is compared once up front, so the pixel loop only looks up a flag and stops at
    // the first hit.
    std::array<bool, 256> differs{};
    for (int i = 0; i < entries; ++i)
        differs[static_cast<size_t>(i)] =
            EntryToPaletteWord(bitmap.ColorTable()[i]) != EntryToPaletteWord(palette[static_cast<size_t>(i)]);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if (row[x] < entries && differs[row[x]]) return true;
    }
    return false;
}

std::array<ColorEntry, 256> PaletteAreaToEntries(const uint8_t* palette512) {
    std::array<ColorEntry, 256> entries{};
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = PaletteWordToEntry(PaletteWordAt(palette512 + 2 * i));
    return entries;
}

std::vector<uint8_t> PaletteWordBytes(std::span<const ColorEntry> colours) {
    std::vector<uint8_t> bytes(2 * colours.size());
    for (size_t i = 0; i < colours.size(); ++i) PutPaletteWord(bytes.data() + 2 * i, EntryToPaletteWord(colours[i]));
    return bytes;
}

std::vector<uint8_t> PaletteWordsOf(const CIndexedBitmap& bitmap, ColorMode mode) {
    // GetColorTable leaves alone the entries the picture lacks, so the zeros set here are what
    // turn into black words.
    std::array<ColorEntry, 256> entries{};
    const int n = ColorCount(mode);
    bitmap.GetColorTable(0, n, entries.data());
    return PaletteWordBytes(std::span(entries).first(static_cast<size_t>(n)));
}

void ApplyPaletteArea(CIndexedBitmap& bitmap, const uint8_t* palette512) {
    const auto entries = PaletteAreaToEntries(palette512);
    bitmap.SetColorTable(0, 256, entries.data());
}

std::array<ColorEntry, 256> BankEntries(const uint8_t* palette512, int bank) {
    std::array<ColorEntry, 256> entries = PaletteAreaToEntries(palette512);
    // A bank out of range is clamped, so 20 shows bank 15 (words 240 to 255), whereas ReplaceBank
    // ignores such a bank.
    const auto first = static_cast<size_t>(16 * std::clamp(bank, 0, kBankCount - 1));
    std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(first), 16, entries.begin());
    return entries;
}

void ReplaceBank(std::vector<uint8_t>& block, int bank, std::span<const uint8_t, kBankBytes> words) {
    if (bank < 0 || bank >= kBankCount) return;
    const size_t start = static_cast<size_t>(bank) * kBankBytes;
    if (start >= block.size()) return;
    // The block never grows: with 40 bytes, bank 1 starts at byte 32 and takes only 8 bytes, four
    // colours.
    const size_t count = std::min<size_t>(kBankBytes, block.size() - start);
    std::copy_n(words.begin(), count, block.begin() + static_cast<std::ptrdiff_t>(start));
}

RawPalette RawPaletteFrom(std::span<const uint8_t> bytes) {
    RawPalette raw;
    raw.length = static_cast<int32_t>(std::min(bytes.size(), raw.area.size()) & ~size_t{1});
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (raw.length > 0) std::memcpy(raw.area.data(), bytes.data(), static_cast<size_t>(raw.length));
    return raw;
}

PaletteChoice ChoosePalette(const std::vector<uint32_t>& entries, uint32_t imageOffset, ColorMode mode) {
    size_t pos = 0;
    return ChoosePaletteFrom(
        [&](uint32_t& entry) {
            if (pos >= entries.size()) return false;
            entry = entries[pos++];
            return true;
        },
        imageOffset, mode);
}

}  // namespace tovane
