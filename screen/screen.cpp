/*
 * Draws a GBA background screen, a map whose entries name tiles, into an 8-bit indexed picture,
 * and turns an edited picture back into tiles and map. ScreenShapeFor settles the size and entry
 * layout first; drawing and importing take that shape and find entries through EntryIndex.
 * RenderScreen and ImportScreen share EntryPixels, so an import compares each cell with what a
 * render would show and leaves unchanged entries alone. The import works on copies and hands them
 * over at its end, so a refusal carries a reason and no partial data.
 */
#include "screen/screen.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/format.h"

namespace tovane {
namespace {

constexpr int32_t kCellPixels = 64;
using Cell = std::array<uint8_t, kCellPixels>;

// An affine screen's tiles have 256 colours whatever the shape says.
ColorMode TileMode(const ScreenShape& shape) { return shape.kind == ScreenKind::affine ? ColorMode::bpp8 : shape.mode; }

bool IsAffineSide(int32_t side) { return side == 16 || side == 32 || side == 64 || side == 128; }

// Rounds down: 100 bytes of 16-colour data are 3 tiles, and the 4 bytes left over are not drawn.
// ImportScreen rounds up instead when it numbers new tiles.
int32_t TilesIn(std::span<const uint8_t> tiles, ColorMode mode) {
    return static_cast<int32_t>(tiles.size() / static_cast<size_t>(TileBytes(mode)));
}

// The 64 colour indices of tile `number` (0 when it is past the tileset), flipped as asked.
void TilePixels(std::span<const uint8_t> tiles, ColorMode mode, int32_t number, bool hflip, bool vflip, Cell& out) {
    if (number >= TilesIn(tiles, mode)) {
        out.fill(0);
        return;
    }
    const uint8_t* tile = tiles.data() + static_cast<size_t>(number) * static_cast<size_t>(TileBytes(mode));
    for (int y = 0; y < 8; ++y) {
        uint8_t* row = out.data() + (vflip ? 7 - y : y) * 8;
        for (int x = 0; x < 8; ++x) {
            // Two pixels share a byte in 16-colour data, the left one in the low nibble: 0x21
            // draws 1, then 2.
            const uint8_t index = mode == ColorMode::bpp4
                                      ? static_cast<uint8_t>((tile[y * 4 + x / 2] >> ((x & 1) * 4)) & 0xF)
                                      : tile[y * 8 + x];
            row[hflip ? 7 - x : x] = index;
        }
    }
}

// What a cell shows for the entry: its tile's indices, flipped, with the bank over a
// 16-colour text tile.
void EntryPixels(const ScreenShape& shape, std::span<const uint8_t> tiles, const ScreenEntry& entry, Cell& out) {
    const ColorMode mode = TileMode(shape);
    TilePixels(tiles, mode, entry.tile, entry.hflip, entry.vflip, out);
    // Bank 3 and index 5 give 0x35, a place in the 256-entry colour table. A tile past the tileset
    // stays plain 0 whatever its bank; ImportScreen relies on this when it remakes such entries as
    // blank cells.
    if (shape.kind == ScreenKind::text && mode == ColorMode::bpp4 && entry.tile < TilesIn(tiles, mode)) {
        const auto high = static_cast<uint8_t>(entry.bank << 4);
        for (uint8_t& index : out) index = static_cast<uint8_t>(index | high);
    }
}

// The same flip applied twice restores the cell. So if a stored tile equals the flipped cell, an
// entry with those flip bits draws the cell itself.
Cell Flipped(const Cell& cell, bool hflip, bool vflip) {
    Cell out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) out[(vflip ? 7 - y : y) * 8 + (hflip ? 7 - x : x)] = cell[y * 8 + x];
    return out;
}

// The tile bytes of a cell's colours (the low 4 bits in 16-colour mode).
std::string TileBytesOf(const Cell& cell, ColorMode mode) {
    std::string bytes;
    // Reverses the unpacking in TilePixels: pixels 1 and 2 pack into 0x21. The bank in the high
    // bits is dropped, so the same drawing in two banks needs one tile.
    if (mode == ColorMode::bpp4) {
        bytes.resize(32);
        for (int i = 0; i < 32; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>((cell[2 * i] & 0xF) | (cell[2 * i + 1] & 0xF) << 4);
    } else {
        bytes.assign(cell.begin(), cell.end());
    }
    return bytes;
}

// There is no bounds check, so the map must already cover the index; ImportScreen enlarges its
// copy first. An affine entry is one byte, a bare tile number, and a text entry is two bytes, low
// byte first.
void PutEntry(const ScreenShape& shape, std::vector<uint8_t>& map, int32_t index, uint16_t word) {
    if (shape.kind == ScreenKind::affine) {
        map[static_cast<size_t>(index)] = static_cast<uint8_t>(word);
    } else {
        map[2 * static_cast<size_t>(index)] = static_cast<uint8_t>(word & 0xFF);
        map[2 * static_cast<size_t>(index) + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// An entry past the end reads as 0, and so does a text entry with just its first byte present. A
// short map therefore draws as if zero entries followed it.
uint16_t WordAt(const ScreenShape& shape, std::span<const uint8_t> map, int32_t index) {
    const size_t at = static_cast<size_t>(index) * (shape.kind == ScreenKind::text ? 2 : 1);
    if (shape.kind == ScreenKind::affine) return at < map.size() ? map[at] : 0;
    return at + 1 < map.size() ? static_cast<uint16_t>(map[at] | map[at + 1] << 8) : 0;
}

}  // namespace

int32_t EntryIndex(const ScreenShape& shape, int32_t x, int32_t y) {
    if (shape.layout == ScreenLayout::rows || shape.kind == ScreenKind::affine) return y * shape.width + x;
    // Screen blocks are stored one after another, each with its own 32 rows of 32. On a 64-wide
    // screen, x = 33, y = 2 lies in block 1 and gives 1024 + 2 * 32 + 1 = 1089, where plain rows
    // would give 161.
    const int32_t block = (y / kScreenBlockSide) * (shape.width / kScreenBlockSide) + x / kScreenBlockSide;
    return block * kScreenBlockSide * kScreenBlockSide + (y % kScreenBlockSide) * kScreenBlockSide + x % kScreenBlockSide;
}

ShapeResult ScreenShapeFor(ScreenKind kind, ColorMode mode, int32_t mapBytes, int32_t width) {
    ShapeResult result;
    if (mapBytes < 0) mapBytes = 0;
    if (kind == ScreenKind::affine) {
        int32_t side = width;
        if (side == 0) {
            // The largest side that fits wins: 5000 bytes cover 64 x 64 = 4096 entries but not 128
            // x 128 = 16384, so the side becomes 64.
            for (const int32_t s : {128, 64, 32, 16})
                if (s * s <= mapBytes) {
                    side = s;
                    break;
                }
            if (side == 0) {
                result.why = "The map holds " + std::to_string(mapBytes) +
                             " bytes, fewer than the 256 entries of the smallest affine screen (16 x 16).";
                return result;
            }
        } else if (!IsAffineSide(side)) {
            result.why = "An affine screen is 16, 32, 64 or 128 entries a side, not " + std::to_string(side) + ".";
            return result;
        } else if (side * side > mapBytes) {
            result.why = "The map holds " + std::to_string(mapBytes) + " bytes, fewer than the " +
                         std::to_string(side * side) + " entries of a " + std::to_string(side) + " x " +
                         std::to_string(side) + " affine screen.";
            return result;
        }
        result.shape = ScreenShape{ScreenKind::affine, ColorMode::bpp8, side, side, ScreenLayout::rows};
        return result;
    }
    const int32_t entries = mapBytes / 2;
    int32_t height = 0;
    if (width == 0) {
        // The order of these tests decides between widths that both divide. 2048 entries become 64
        // x 32 rather than 32 x 64, 960 become 32 x 30 rather than 30 x 32, and 600, which 32 does
        // not divide, become 30 x 20.
        if (entries == 1024 || entries == 2048 || entries == 4096) {
            width = entries == 1024 ? 32 : 64;
        } else if (entries >= 32 && entries % 32 == 0) {
            width = 32;
        } else if (entries >= 30 && entries % 30 == 0) {
            width = 30;
        } else {
            result.why = "The map's " + std::to_string(entries) +
                         " entries make no screen of 32 or 30 entries a row: give its width in entries.";
            return result;
        }
    }
    // A negative width ends as height 0 and is refused below. Entries after the last full row are
    // left out of the shape: 1000 entries at width 32 make 31 rows and leave 8 over.
    height = width > 0 ? entries / width : 0;
    if (height == 0) {
        result.why = "The map's " + std::to_string(entries) + " entries do not fill one row of " +
                     std::to_string(width) + " entries.";
        return result;
    }
    // A side of 8191 entries is 65528 pixels and passes; 8192 would be 65536 and is refused.
    // Widening before the multiplication keeps a very large width from overflowing.
    if (static_cast<int64_t>(width) * 8 > CIndexedBitmap::kMaxDimension ||
        static_cast<int64_t>(height) * 8 > CIndexedBitmap::kMaxDimension) {
        result.why = "A screen of " + std::to_string(width) + " x " + std::to_string(height) +
                     " entries is larger than a picture can be (65535 pixels a side).";
        return result;
    }
    // Both sides must be 32 or 64 for the block layout. At width 32 the two layouts give the same
    // index, so the choice matters for 64-wide screens.
    const bool blocks = (width == 32 || width == 64) && (height == 32 || height == 64);
    result.shape = ScreenShape{ScreenKind::text, mode, width, height, blocks ? ScreenLayout::screenBlocks : ScreenLayout::rows};
    return result;
}

ScreenEntry EntryAt(const ScreenShape& shape, std::span<const uint8_t> map, int32_t x, int32_t y) {
    const uint16_t word = WordAt(shape, map, EntryIndex(shape, x, y));
    if (shape.kind == ScreenKind::affine) return ScreenEntry{.tile = word};
    return DecodeScreenEntry(word);
}

std::array<ColorEntry, 256> ScreenColours(std::span<const ColorEntry> colours) {
    std::array<ColorEntry, 256> table{};
    if (colours.size() <= 16) {
        // Up to 16 colours are repeated for all 16 banks, so a pixel looks the same whatever its
        // bank: index 35 takes colour 35 % 16 = 3. Places without a source colour keep the default
        // entry.
        for (size_t i = 0; i < table.size(); ++i)
            if (i % 16 < colours.size()) table[i] = colours[i % 16];
    } else {
        std::copy_n(colours.begin(), std::min<size_t>(colours.size(), 256), table.begin());
    }
    return table;
}

bool RenderScreen(const ScreenShape& shape, std::span<const uint8_t> tiles, std::span<const uint8_t> map,
                  const std::array<ColorEntry, 256>& colours, CIndexedBitmap& picture) {
    if (shape.width <= 0 || shape.height <= 0 || !picture.Create(shape.width * 8, shape.height * 8, 8)) {
        // A failed call also drops what the picture held before, so an earlier screen is not
        // mistaken for this one.
        picture.Destroy();
        return false;
    }
    picture.SetColorTable(0, 256, colours.data());
    Cell cell{};
    for (int32_t y = 0; y < shape.height; ++y) {
        for (int32_t x = 0; x < shape.width; ++x) {
            EntryPixels(shape, tiles, EntryAt(shape, map, x, y), cell);
            for (int row = 0; row < 8; ++row) std::memcpy(picture.Row(y * 8 + row) + x * 8, cell.data() + row * 8, 8);
        }
    }
    return true;
}

// Counts the whole tiles that fit between the start of the character base and the start of the
// screen block. No value means the placement sets no such bound, as when the screen block lies at
// or before the character base, or that its numbers are out of range. The 64-bit products keep odd
// numbers from overflowing before they are checked.
std::optional<int32_t> TilesBeforeScreenBlock(const VramPlacement& placement, ColorMode mode) {
    const int64_t from = int64_t{placement.charBase} * kCharBaseBytes;
    const int64_t to = int64_t{placement.screenBlock} * kScreenBlockBytes;
    constexpr int64_t kBgVramBytes = 0x10000;
    if (placement.charBase < 0 || placement.screenBlock < 0 || to <= from || to > kBgVramBytes) return std::nullopt;
    return static_cast<int32_t>((to - from) / TileBytes(mode));
}

ScreenImportResult ImportScreen(const ScreenShape& shape, const CIndexedBitmap& picture,
                                std::span<const uint8_t> oldTiles, std::span<const uint8_t> oldMap, int32_t maxTiles,
                                std::optional<VramPlacement> placement) {
    ScreenImportResult result;
    if (!picture.HasBitmap() || picture.GetWidth() != shape.width * 8 || picture.GetHeight() != shape.height * 8) {
        result.why = "The picture is " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()) +
                     " pixels; the screen of " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                     " entries is " + std::to_string(shape.width * 8) + " x " + std::to_string(shape.height * 8) +
                     ". Nothing was imported.";
        return result;
    }
    const ColorMode mode = TileMode(shape);
    const bool banks = shape.kind == ScreenKind::text && mode == ColorMode::bpp4;
    const bool flips = shape.kind == ScreenKind::text;
    // The caller can lower the number of tiles but not raise it above what the shape's entries can
    // address; zero or less means no extra cap.
    const int32_t limit = maxTiles > 0 ? std::min(maxTiles, shape.MaxTiles()) : shape.MaxTiles();
    const auto tileBytes = static_cast<size_t>(TileBytes(mode));

    ScreenImport out;
    out.tiles.assign(oldTiles.begin(), oldTiles.end());
    // Rounded up, so a partial tile at the end keeps its number and new tiles start after it. With
    // 100 bytes of 16-colour data this is 4, while TilesIn gives 3.
    const size_t whole = (out.tiles.size() + tileBytes - 1) / tileBytes;
    out.map.assign(oldMap.begin(), oldMap.end());
    // PutEntry needs the full size, and the zero fill agrees with WordAt, which reads missing
    // entries as 0. A longer map keeps its extra bytes.
    if (out.map.size() < static_cast<size_t>(shape.MapBytes())) out.map.resize(static_cast<size_t>(shape.MapBytes()), 0);

    // The tiles by their bytes, the first of equal ones winning: the old tileset's first.
    std::unordered_map<std::string, int32_t> known;
    known.reserve(whole + 1024);
    for (int32_t t = 0; t < TilesIn(oldTiles, mode); ++t)
        known.emplace(std::string(reinterpret_cast<const char*>(oldTiles.data()) + static_cast<size_t>(t) * tileBytes,
                                  tileBytes),
                      t);
    std::vector<std::string> added;
    int32_t next = static_cast<int32_t>(whole);
    // Entries kept because a tile number past the old tileset draws nothing: once tiles
    // are appended that number may name one of them, and the entry must be made anew.
    struct PastEnd {
        int32_t x, y;
    };
    std::vector<PastEnd> pastEnd;
    const int32_t oldCount = TilesIn(oldTiles, mode);
    Cell cell{}, old{};
    // The entry of the cell at (x, y): a known tile, flipped or not, or a new one appended.
    const auto place = [&](int32_t x, int32_t y, const ScreenEntry& was) -> bool {
        // The caller must have put the wanted pixels into cell. On false the reason is already set
        // in result.why and the whole import has to stop.
        const int32_t index = EntryIndex(shape, x, y);
        uint8_t bank = 0;
        if (banks) {
            // The first pixel sets the bank and the other 63 must agree, since an entry has room
            // for one bank. Pixels 0x35 and 0x41 in one cell are banks 3 and 4 and are refused.
            bank = static_cast<uint8_t>(cell[0] >> 4);
            for (int i = 1; i < kCellPixels; ++i) {
                if (cell[i] >> 4 == bank) continue;
                result.why = "The tile at column " + std::to_string(x) + ", row " + std::to_string(y) + " (pixels " +
                             std::to_string(x * 8) + "," + std::to_string(y * 8) + ") uses colours of banks " +
                             std::to_string(std::min(bank, static_cast<uint8_t>(cell[i] >> 4))) + " and " +
                             std::to_string(std::max(bank, static_cast<uint8_t>(cell[i] >> 4))) +
                             ": a tile takes its 16 colours from one bank. Nothing was imported.";
                return false;
            }
        }
        ScreenEntry entry{.bank = bank};
        bool found = false;
        // Bit 0 of f is the horizontal flip and bit 1 the vertical one, so the unflipped form is
        // tried first. Affine entries hold no flip bits and get that single try.
        for (int f = 0; f < (flips ? 4 : 1) && !found; ++f) {
            const bool h = (f & 1) != 0, v = (f & 2) != 0;
            const auto it = known.find(TileBytesOf(f ? Flipped(cell, h, v) : cell, mode));
            if (it == known.end()) continue;
            entry.tile = static_cast<uint16_t>(it->second);
            entry.hflip = h;
            entry.vflip = v;
            // A match numbered at or past the limit does not count. The tile is then appended,
            // which takes next beyond the limit, so the import ends in a refusal.
            found = it->second < limit;
        }
        if (found) {
            ++out.reused;
        } else {
            std::string bytes = TileBytesOf(cell, mode);
            // The mask keeps the number inside the entry's field while the loops run on; the check
            // of next against the limit refuses an oversized tileset before the map is handed
            // over.
            entry = ScreenEntry{.tile = static_cast<uint16_t>(next & kScreenEntryTileMask), .bank = bank};
            // Recording the new tile at once lets later cells with the same drawing, flipped or
            // not, reuse it. Its number matches its place in added, counted from whole.
            known.emplace(bytes, next);
            added.push_back(std::move(bytes));
            ++next;
            ++out.appended;
        }
        if (shape.kind == ScreenKind::affine) {
            PutEntry(shape, out.map, index, entry.tile);
        } else {
            // A 256-colour entry keeps the bank bits it had: the console ignores them.
            if (!banks) entry.bank = was.bank;
            PutEntry(shape, out.map, index, EncodeScreenEntry(entry));
        }
        return true;
    };
    for (int32_t y = 0; y < shape.height; ++y) {
        for (int32_t x = 0; x < shape.width; ++x) {
            for (int row = 0; row < 8; ++row) std::memcpy(cell.data() + row * 8, picture.Row(y * 8 + row) + x * 8, 8);
            const ScreenEntry was = EntryAt(shape, oldMap, x, y);
            EntryPixels(shape, oldTiles, was, old);
            // Comparing drawn pixels rather than entries keeps the original word, with its tile
            // choice and flips, even where the tileset holds duplicates that a fresh search would
            // pick instead.
            if (old == cell) {
                ++out.kept;
                if (was.tile >= oldCount) pastEnd.push_back({x, y});
                continue;
            }
            if (!place(x, y, was)) return result;
        }
    }
    // Appending may bring a kept entry's number into the tileset; each pass appends at most
    // the one blank tile, so this ends.
    for (bool again = !added.empty(); again;) {
        again = false;
        const int32_t before = next;
        std::vector<PastEnd> still;
        for (const PastEnd& at : pastEnd) {
            // Say the tileset had 10 tiles, a kept entry names tile 12 and three tiles were
            // appended as 10 to 12. The entry would now show the last of them, so it is placed
            // again as a blank cell. Entries still beyond next wait in still.
            const ScreenEntry was = EntryAt(shape, out.map, at.x, at.y);
            if (was.tile >= next) {
                still.push_back(at);
                continue;
            }
            cell.fill(0);  // what the entry drew: nothing
            // The cell was counted as kept in the main loop; place now counts it as reused or
            // appended, so without this it would be counted twice.
            --out.kept;
            if (!place(at.x, at.y, was)) return result;
        }
        pastEnd = std::move(still);
        // If the blank tile was appended, next grew, and an entry passed over earlier in this pass
        // may now name it. Another pass checks those.
        again = next != before;
    }
    const std::optional<int32_t> room = placement ? TilesBeforeScreenBlock(*placement, mode) : std::nullopt;
    // Applies when tiles were appended, so an edit that just reuses tiles is not refused for a
    // tileset that already reached past the screen block. If the room is no smaller than the
    // limit, the check below decides.
    if (room && *room < limit && out.appended > 0 && next > *room) {
        const uint32_t screenAt = kBgVramAddress + static_cast<uint32_t>(placement->screenBlock * kScreenBlockBytes);
        result.why = "The tileset needs " + std::to_string(next) + " tiles; the room before the screen block at " +
                     Hex0x8(screenAt) + " holds " + std::to_string(*room) + ". Nothing was imported.";
        return result;
    }
    if (next > limit) {
        result.why = "The tileset would hold " + std::to_string(next) + " tiles (" + std::to_string(out.appended) +
                     " of them new), " + std::to_string(next - limit) + " more than the " + std::to_string(limit) +
                     " the screen's entries can address. Nothing was imported.";
        return result;
    }
    if (!added.empty()) {
        // Fills a partial last tile with zeros before appending. Otherwise the new bytes would
        // start inside it and the numbers given out from whole would point at the wrong data.
        out.tiles.resize(whole * tileBytes, 0);
        for (const std::string& bytes : added) out.tiles.insert(out.tiles.end(), bytes.begin(), bytes.end());
    }
    // The import is set here and nowhere else, so each earlier return leaves it empty.
    result.import = std::move(out);
    return result;
}

}  // namespace tovane
