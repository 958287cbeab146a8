#include "scan/map_guess.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "formats/block_format.h"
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
        if (static_cast<int32_t>(banks.count()) > kMapMaxBanks) return std::nullopt;
    }
    if (!several) return std::nullopt;
    shape.banks = static_cast<int32_t>(banks.count());
    return shape;
}

void MarkMaps(std::span<const uint8_t> rom, IndexListing& listing) {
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
        const uint32_t offset = EntryOffset(image.entry);
        if (!image.clean || offset >= rom.size() || image.size <= 0) continue;
        decoded.resize(static_cast<size_t>(image.size));
        if (DecodeBlock(rom.subspan(offset), decoded).status != BlockStatus::clean) continue;
        rows.push_back({offset, image.size / TileBytes(ColorMode::bpp4), MapShapeOf(decoded), i});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.offset < b.offset; });
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].shape) continue;
        for (size_t before = r; before-- > 0;) {
            const Row& tileset = rows[before];
            if (tileset.shape || tileset.offset == rows[r].offset || tileset.tiles <= rows[r].shape->largestTile) continue;
            ListedImage& map = listing.images[rows[r].index];
            map.map = true;
            map.tileset = tileset.offset;
            break;
        }
    }
}

}  // namespace tovane
