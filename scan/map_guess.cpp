/*
 * Finds clean image rows whose decoded bytes read as tilemap entries and pairs each with an image
 * block at a lower offset that has enough tiles. Both entry points only supply a reader of ROM
 * bytes, from memory or from a file, and share the rest. Candidates are decoded and shaped first,
 * then sorted by offset, then matched backwards. The rows' clean flag and sizes must be filled in
 * beforehand.
 */
#include "scan/map_guess.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "formats/block_format.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "scan/index_files.h"

namespace tovane {

std::optional<MapShape> MapShapeOf(std::span<const uint8_t> decoded) {
    if (decoded.size() % 2 != 0 || decoded.size() < 2 * static_cast<size_t>(kMapMinEntries)) return std::nullopt;
    MapShape shape{.entries = static_cast<int32_t>(decoded.size() / 2)};
    std::bitset<16> banks;
    uint16_t firstTile = 0;
    bool several = false;
    for (size_t i = 0; i + 1 < decoded.size(); i += 2) {
        const auto word = static_cast<uint16_t>(decoded[i] | decoded[i + 1] << 8);
        const auto tile = static_cast<uint16_t>(word & kScreenEntryTileMask);
        if (i == 0) firstTile = tile;
        several = several || tile != firstTile;
        shape.largestTile = std::max<int32_t>(shape.largestTile, tile);
        banks.set(word >> kScreenEntryBankShift);
        // The set only grows, so one bank too many settles the answer before the remaining entries
        // are read.
        if (static_cast<int32_t>(banks.count()) > kMapMaxBanks) return std::nullopt;
    }
    if (!several) return std::nullopt;
    shape.banks = static_cast<int32_t>(banks.count());
    return shape;
}

namespace {

// Stream bytes decoded first: a few dozen entries, enough for tile graphics to show more
// than kMapMaxBanks banks.
constexpr uint32_t kPrefixStream = 96;

// read(offset, length) gives up to length bytes of the ROM from offset (fewer at its end).
template <class Read>
void Mark(IndexListing& listing, Read&& read) {
    struct Row {
        uint32_t offset;
        int32_t tiles;
        std::optional<MapShape> shape;
        size_t index;
    };
    std::vector<Row> rows;
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < listing.images.size(); ++i) {
        const ListedImage& image = listing.images[i];
        // A skipped row can become neither a map nor a tileset.
        if (!image.clean || image.size <= 0 || image.compressed <= 0) continue;
        const uint32_t offset = EntryOffset(image.entry);
        Row row{offset, image.size / TileBytes(ColorMode::bpp4), std::nullopt, i};
        if (image.size % 2 == 0 && image.size >= 2 * kMapMinEntries) {
            // The buffer is reused between rows and may hold an earlier block's bytes, so the bank
            // test stops at the prefix's length and the shape is taken only after a clean decode.
            decoded.resize(static_cast<size_t>(image.size));
            const auto length = static_cast<uint32_t>(image.compressed);
            // A prefix of the stream decodes the block's first bytes (and stops, truncated).
            const BlockDecode prefix = DecodeBlock(read(offset, std::min(length, kPrefixStream)), decoded);
            std::bitset<16> banks;
            // An entry's bank is the upper half of its second byte: 0x31 gives bank 3. Too many
            // banks here rules out the whole block, while few banks decide nothing yet.
            for (int32_t at = 1; at < prefix.length && banks.count() <= static_cast<size_t>(kMapMaxBanks); at += 2)
                banks.set(decoded[static_cast<size_t>(at)] >> 4);
            if (banks.count() <= static_cast<size_t>(kMapMaxBanks)) {
                // A stream of at most 96 bytes was already decoded whole as the prefix.
                const bool whole = length <= kPrefixStream
                                       ? prefix.status == BlockStatus::clean
                                       : DecodeBlock(read(offset, length), decoded).status == BlockStatus::clean;
                if (whole) row.shape = MapShapeOf(decoded);
            }
        }
        rows.push_back(row);
    }
    // The backward search needs ascending offsets; index still leads to the row's place in the
    // listing.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.offset < b.offset; });
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].shape) continue;
        for (size_t before = r; before-- > 0;) {
            const Row& tileset = rows[before];
            // Tile numbers start at 0, so a largest tile of 63 needs 64 tiles. Map-shaped rows are
            // passed over even if they found no tileset themselves.
            if (tileset.shape || tileset.offset == rows[r].offset || tileset.tiles <= rows[r].shape->largestTile) continue;
            ListedImage& map = listing.images[rows[r].index];
            map.map = true;
            map.tileset = tileset.offset;
            break;
        }
    }
}

}  // namespace

void MarkMaps(std::span<const uint8_t> rom, IndexListing& listing) {
    Mark(listing, [&](uint32_t offset, uint32_t length) {
        if (offset >= rom.size()) return std::span<const uint8_t>();
        return rom.subspan(offset, std::min<size_t>(length, rom.size() - offset));
    });
}

void MarkMapsInFile(const std::string& romPath, IndexListing& listing) {
    CFile file(romPath, CFile::Mode::read);
    const uint64_t size = file.GetLength();
    std::vector<uint8_t> buffer;
    Mark(listing, [&](uint32_t offset, uint32_t length) {
        const uint64_t take = offset >= size ? 0 : std::min<uint64_t>(length, size - offset);
        buffer.resize(static_cast<size_t>(take));
        if (take > 0) {
            file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
            // A short read shrinks the span handed out, which stays valid only until the next
            // read.
            buffer.resize(file.Read(buffer.data(), static_cast<uint32_t>(take)));
        }
        return std::span<const uint8_t>(buffer);
    });
    file.Close();
}

}  // namespace tovane
