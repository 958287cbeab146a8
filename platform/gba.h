// Facts of the console that every layer shares: where the ROM sits in the address space,
// how far a ROM offset reaches, the palette mark of the index files,
// and the two colour modes of tile data.
#pragma once

#include <cstdint>

namespace tovane {

// The cartridge ROM as the console addresses it: two 16 MiB banks from 0x08000000.
constexpr uint32_t kRomAddressBase = 0x08000000;
constexpr uint32_t kRomAddressEnd = 0x0A000000;
// 25 bits of offset: ROM images of at most 32 MiB.
constexpr uint32_t kRomOffsetMask = 0x1FFFFFF;
constexpr uint32_t kMaxRomSize = 0x2000000;
static_assert(kMaxRomSize == kRomOffsetMask + 1 && kRomAddressEnd - kRomAddressBase == kMaxRomSize);

// The cartridge header (entry branch, logo, title, codes, checksum): 0x00 to 0xBF. No
// block is written over it unless the user asks to overwrite.
constexpr uint32_t kCartridgeHeaderSize = 0xC0;

// Bit 28 of a palette index entry marks a 512-byte (256-colour) palette.
constexpr uint32_t kPalette256Flag = 0x10000000;

// Tile data: 4 bits per pixel with 16-colour palettes, or 8 bits with 256 colours.
enum class ColorMode { bpp4, bpp8 };

constexpr int32_t TileBytes(ColorMode mode) { return mode == ColorMode::bpp4 ? 32 : 64; }
constexpr int32_t PaletteBytes(ColorMode mode) { return mode == ColorMode::bpp4 ? 32 : 512; }
constexpr int32_t ColorCount(ColorMode mode) { return mode == ColorMode::bpp4 ? 16 : 256; }

// The window's radio-button value: 0 is 16-colour mode, anything else (1, or -1 when
// neither button is checked) 256-colour mode.
constexpr ColorMode ColorModeFromDialog(int32_t value) { return value == 0 ? ColorMode::bpp4 : ColorMode::bpp8; }

// A text background's screen entry, 16 bits: the tile number (10 bits), a horizontal and
// a vertical flip, and the palette bank of a 16-colour tile (4 bits; 256-colour tiles
// ignore it).
constexpr uint16_t kScreenEntryTileMask = 0x03FF;
constexpr uint16_t kScreenEntryHFlip = 0x0400;
constexpr uint16_t kScreenEntryVFlip = 0x0800;
constexpr int kScreenEntryBankShift = 12;
constexpr int32_t kScreenEntryTiles = kScreenEntryTileMask + 1;  // tiles an entry can address
// The console keeps a text background's map in 2 KiB screen blocks of 32 x 32 entries;
// a 64-entry wide or high screen is two or four such blocks, left to right, then top
// to bottom.
constexpr int32_t kScreenBlockSide = 32;
constexpr int32_t kScreenBlockBytes = kScreenBlockSide * kScreenBlockSide * 2;
// An affine background: one byte a entry (the tile number, 256-colour tiles only), a
// square of 16, 32, 64 or 128 entries a side laid out row by row.
constexpr int32_t kAffineMinSide = 16;
constexpr int32_t kAffineMaxSide = 128;
constexpr int32_t kAffineEntryTiles = 256;

}  // namespace tovane
