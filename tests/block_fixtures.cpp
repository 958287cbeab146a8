/*
 * Turns palette words and index entries into the raw bytes that a test ROM and its index files
 * hold, and palette bytes back into a table of 256 colours.
 */
#include "tests/block_fixtures.h"

#include "gfx/palette.h"

namespace tovane::test {

std::vector<uint8_t> PaletteBytes(const std::vector<uint16_t>& words, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    // A word needs both its bytes: with a size of 5 only two words fit and byte 4 stays zero.
    for (size_t i = 0; i < words.size() && 2 * i + 1 < size; ++i) PutPaletteWord(bytes.data() + 2 * i, words[i]);
    return bytes;
}

std::vector<uint8_t> IndexBytes(const std::vector<uint32_t>& entries, size_t trailing) {
    std::vector<uint8_t> bytes;
    // Low byte first: 0x08001000 becomes 00 10 00 08.
    for (const uint32_t e : entries)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(e >> shift));
    bytes.insert(bytes.end(), trailing, 0x08);
    return bytes;
}

std::vector<ColorEntry> PaletteColors(const std::vector<uint8_t>& paletteBytes) {
    uint8_t area[512] = {};
    for (size_t i = 0; i < paletteBytes.size() && i < sizeof area; ++i) area[i] = paletteBytes[i];
    std::vector<ColorEntry> entries;
    for (size_t i = 0; i < 256; ++i) entries.push_back(PaletteWordToEntry(PaletteWordAt(area + 2 * i)));
    return entries;
}

}  // namespace tovane::test
