// Whole backgrounds: a tileset, a map of screen entries and a palette composed into one
// indexed picture, and that picture cut back into a tileset and a map.
//
// The picture's convention: a 16-colour screen's pixel is bank x 16 + colour, with all
// 256 colours in its table; a 256-colour screen's pixel is the colour as it is. Nothing
// here reads outside the spans it is given, whatever the map holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane {

// One text-background entry (platform/gba.h has its bits).
struct ScreenEntry {
    uint16_t tile = 0;  // 0 to 1023
    bool hflip = false;
    bool vflip = false;
    uint8_t bank = 0;  // 0 to 15
    friend bool operator==(const ScreenEntry&, const ScreenEntry&) = default;
};

constexpr ScreenEntry DecodeScreenEntry(uint16_t word) {
    return {static_cast<uint16_t>(word & kScreenEntryTileMask), (word & kScreenEntryHFlip) != 0,
            (word & kScreenEntryVFlip) != 0, static_cast<uint8_t>(word >> kScreenEntryBankShift)};
}
constexpr uint16_t EncodeScreenEntry(const ScreenEntry& entry) {
    return static_cast<uint16_t>((entry.tile & kScreenEntryTileMask) | (entry.hflip ? kScreenEntryHFlip : 0) |
                                 (entry.vflip ? kScreenEntryVFlip : 0) | (entry.bank & 0xF) << kScreenEntryBankShift);
}

enum class ScreenKind { text, affine };
// How entry (x, y) is found in the map: the console's 2 KiB screen blocks (text screens
// of 32 or 64 entries a side), or row by row (affine screens, and maps a game copies
// itself at any width).
enum class ScreenLayout { screenBlocks, rows };

struct ScreenShape {
    ScreenKind kind = ScreenKind::text;
    ColorMode mode = ColorMode::bpp4;  // an affine screen is always bpp8
    int32_t width = 32;                // in entries
    int32_t height = 32;
    ScreenLayout layout = ScreenLayout::screenBlocks;

    int32_t Entries() const { return width * height; }
    // Bytes of map the screen reads: 2 an entry (text) or 1 (affine).
    int32_t MapBytes() const { return Entries() * (kind == ScreenKind::text ? 2 : 1); }
    // The tile numbers an entry can address: 1024 (text) or 256 (affine).
    int32_t MaxTiles() const { return kind == ScreenKind::text ? kScreenEntryTiles : kAffineEntryTiles; }
    friend bool operator==(const ScreenShape&, const ScreenShape&) = default;
};

// The entry number (its place in the map, from 0) of entry (x, y); the shape is valid.
int32_t EntryIndex(const ScreenShape& shape, int32_t x, int32_t y);

// The shape of a map of mapBytes bytes: with width 0 the console's sizes (text: 32x32,
// 64x32, 64x64 by the entry count, 32 wide rows for any other multiple of 32, 30 wide for
// a multiple of 30; affine: the square the bytes make), else that many entries a row
// and as many whole rows as the map holds (the screen-block layout for 32 and 64 wide
// text screens of 32 or 64 rows). Nothing, with why, when no screen fits: an affine side
// other than 16 to 128, a text screen in screen blocks that are not whole, fewer bytes
// than one row.
struct ShapeResult {
    std::optional<ScreenShape> shape;
    std::string why;
};
ShapeResult ScreenShapeFor(ScreenKind kind, ColorMode mode, int32_t mapBytes, int32_t width);

// The entry at a place of the map: text entries as decoded words, affine ones as the tile
// number alone. Entries past the map's end read as 0.
ScreenEntry EntryAt(const ScreenShape& shape, std::span<const uint8_t> map, int32_t x, int32_t y);

// The picture's colour table: 256 colours as given, or 16 colours repeated in every bank
// (a 16-colour palette shows whatever bank the map names).
std::array<ColorEntry, 256> ScreenColours(std::span<const ColorEntry> colours);

// Draws the screen into `picture`: an 8-bit surface of width x 8 by height x 8 pixels with
// `colours` as its table. A tile number past the tileset's whole tiles draws index 0.
// False (the surface empty) when the picture would pass the surface's limits.
bool RenderScreen(const ScreenShape& shape, std::span<const uint8_t> tiles, std::span<const uint8_t> map,
                  const std::array<ColorEntry, 256>& colours, CIndexedBitmap& picture);

// What an import gives back: the new tileset and map bytes, and how they came about.
struct ScreenImport {
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> map;
    int32_t kept = 0;      // cells whose entry stayed as it was
    int32_t reused = 0;    // changed cells that found their tile (maybe flipped) in the tileset
    int32_t appended = 0;  // tiles added at the end of the tileset
};
struct ScreenImportResult {
    std::optional<ScreenImport> import;
    std::string why;  // the refusal, naming the tile or the overflow
};

// Where a background's tiles and entries lie in the console's 64 KiB of background video
// memory: its character base (16 KiB blocks, 0-3) and its first screen block (2 KiB, 0-31).
struct VramPlacement {
    int32_t charBase = 0;
    int32_t screenBlock = 0;
    friend bool operator==(const VramPlacement&, const VramPlacement&) = default;
};
constexpr uint32_t kBgVramAddress = 0x06000000;
constexpr int32_t kCharBaseBytes = 0x4000;
// The tiles of the mode that fit from the character base up to the screen block, where
// the tiles would run into the entries; nothing when the screen block is not above it.
std::optional<int32_t> TilesBeforeScreenBlock(const VramPlacement& placement, ColorMode mode);

// Cuts a picture in the screen's convention into 8x8 cells. A cell that shows what the
// old entry there shows keeps that entry; another takes the tile of the tileset (old or
// appended) it equals as it is or flipped (text screens), else a new tile appended at
// the end. A 16-colour cell's bank is its pixels' index / 16: a cell spanning two banks
// is refused. The old tileset's bytes stay as they are (a partial last tile is padded
// with zeros before anything is appended), so do the map's bytes past the screen.
// Refused as well: a picture of another size than the shape's, and a tileset past the
// tiles an entry can address (maxTiles: 0 for the shape's own, else a smaller room), and,
// with the background's place in video memory, a tileset grown past the room before its
// screen block (an unedited one that already passes it stays as the game has it).
ScreenImportResult ImportScreen(const ScreenShape& shape, const CIndexedBitmap& picture,
                                std::span<const uint8_t> oldTiles, std::span<const uint8_t> oldMap,
                                int32_t maxTiles = 0, std::optional<VramPlacement> placement = std::nullopt);

}  // namespace tovane
