// Bytes of the blocks and index files a ROM fixture holds: palette words, index entries,
// and the colours a palette block gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"

namespace tovane::test {

// Bytes of a palette block: the colour words, little-endian, then zeros up to `size`.
std::vector<uint8_t> PaletteBytes(const std::vector<uint16_t>& words, size_t size);
// The entries of an index file in the on-disk form, plus `trailing` stray bytes.
std::vector<uint8_t> IndexBytes(const std::vector<uint32_t>& entries, size_t trailing = 0);
// Image index entry of a block at offset, and palette entries of 32- and 512-byte ones.
constexpr uint32_t ImageAt(uint32_t offset) { return 0x08000000u | offset; }
constexpr uint32_t Pal16At(uint32_t offset) { return 0x08000000u | offset; }
constexpr uint32_t Pal256At(uint32_t offset) { return 0x18000000u | offset; }
// The colour table a palette block of these decoded bytes gives (the first 512 bytes,
// zeros after them).
std::vector<ColorEntry> PaletteColors(const std::vector<uint8_t>& paletteBytes);

}  // namespace tovane::test
