// Tilemaps told apart from tile graphics without a trace of the running game: a block
// whose 16-bit screen entries name tiles within the tile count of an image block before
// it, and few palette banks, is offered as that tileset's map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "scan/listing.h"

namespace tovane {

// What a decoded block's bytes tell as a map of text screen entries.
struct MapShape {
    int32_t entries = 0;
    int32_t largestTile = 0;  // the largest tile number an entry names
    int32_t banks = 0;        // distinct palette banks the entries use
};
// The block's shape when it may be a map: an even length of 64 entries or more, more than
// one tile number, and at most kMapMaxBanks banks. Tile graphics read as entries name
// tiles far apart and most banks.
constexpr int32_t kMapMinEntries = 64;
constexpr int32_t kMapMaxBanks = 4;
std::optional<MapShape> MapShapeOf(std::span<const uint8_t> decoded);

// Marks the listing's map rows (ListedImage::map) with their tileset: of the clean rows
// before the map's offset that are not maps themselves, the nearest whose 16-colour tile
// count (size / 32) covers the map's largest tile number. A map-shaped block without one
// stays an image. Each clean row's first stream bytes are decoded first; only a block
// whose first entries pass the bank test is decoded whole.
void MarkMaps(std::span<const uint8_t> rom, IndexListing& listing);
// The same reading only the clean rows' streams from the ROM file (of any size, as
// ListIndexFiles reads it); file errors as CFileException.
void MarkMapsInFile(const std::string& romPath, IndexListing& listing);

}  // namespace tovane
