// What the entries of a ROM's index files lead to, as `tovane-cli list` shows them: for
// each image its decoded and compressed size, for every find whether it is clean. Each
// block is only walked token by token (WalkBlock), never decoded, and the ROM is read
// once for all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tovane {

struct BlockFormat;

// A find is clean when its stream decodes to its full size from bytes inside the ROM and
// no back-reference reaches before the start of its own output: what a program decoding
// straight from the ROM gets. Any offset, also past the end, gives an answer.
bool IsCleanFind(std::span<const uint8_t> rom, uint32_t offset);

struct ListedImage {
    uint32_t entry = 0;
    // What the window's decode of the block gives (CBlockWorkspace::DecodeAt: bytes past the
    // ROM's end read as 0, a reference before the output reads the window's end): the
    // decoded length and the stream bytes it read. For a clean find its true sizes.
    int32_t size = 0;
    int32_t compressed = 0;
    bool clean = false;
    // A tilemap and the offset of its tileset (scan/map_guess.h MarkMaps fills them in).
    bool map = false;
    uint32_t tileset = 0;
    const BlockFormat* format = nullptr;  // the type byte's, none for a header of no format
    // The encoder that makes its stream byte for byte (scan/encoder_listing.h); nullptr
    // for none.
    const char* encoder = nullptr;
};

struct ListedPalette {
    uint32_t entry = 0;
    bool clean = false;
    const BlockFormat* format = nullptr;
    const char* encoder = nullptr;  // as ListedImage's
};

struct IndexListing {
    std::vector<ListedImage> images;
    std::vector<ListedPalette> palettes;
    bool encodersMarked = false;  // MarkEncoders filled in the rows' encoders
};

// The rows of both lists over the ROM's bytes, in the lists' order.
IndexListing ListEntries(std::span<const uint8_t> rom, std::span<const uint32_t> images,
                         std::span<const uint32_t> palettes);

// The listing of the ROM's index files, read as they are (EnsureIndexFiles is the
// caller's), with the ROM read once; file errors as CFileException. Of a file above
// 32 MiB only as much is read as blocks at the offsets that entries can hold may use.
IndexListing ListIndexFiles(const std::string& romPath);

// {"images": [{"entry", "offset", "size", "compressed", "clean"}...], "palettes":
// [{"entry", "offset", "colors", "clean"}...]}, one object a line, numbers in decimal. A
// map row adds "kind": "map" and "tileset" after "clean"; other rows keep their keys. Every
// row has "format", the format's key or null, and with the encoders marked then
// "encoder" (null for none).
// With a rowKey, every row ends with one more key, "name": its value's JSON text.
struct ListingKey {
    std::string name;
    std::function<std::string(uint32_t offset, bool palette)> value;
};
std::string ListingJson(const IndexListing& listing, const ListingKey* rowKey = nullptr);

}  // namespace tovane
