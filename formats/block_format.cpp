// The table of formats and the functions that dispatch through it. A new format is one
// file with its row (see formats/lz77_format.cpp) and one line in kFormats.
#include "formats/block_format.h"

#include <array>
#include <cstring>

namespace tovane {

namespace {

const BlockFormat* const kFormats[] = {
    &kLz77Format,
};

// The format of every type byte, and the type bytes themselves for the scans' search.
struct TypeTable {
    std::array<const BlockFormat*, 256> byType{};
    std::vector<uint8_t> types;

    TypeTable() {
        for (const BlockFormat* format : kFormats) {
            for (const uint8_t type : format->types) {
                if (byType[type] == nullptr) types.push_back(type);
                byType[type] = format;
            }
        }
    }
};

const TypeTable& Types() {
    static const TypeTable table;
    return table;
}

}  // namespace

const char* BlockStatusMessage(BlockStatus status) {
    switch (status) {
        case BlockStatus::clean: return "the block decoded";
        case BlockStatus::truncated: return "the stream ends before the block is complete";
        case BlockStatus::reachesBeforeStart: return "a back-reference points before the first decoded byte";
        case BlockStatus::badHeader: return "the header is not that of an LZ77 block of at most 65536 bytes";
        case BlockStatus::outputTooSmall: return "the block is larger than the space for its bytes";
    }
    return "unknown decode status";
}

bool BlockFormat::HasType(uint8_t type) const {
    for (const uint8_t own : types)
        if (own == type) return true;
    return false;
}

std::span<const BlockFormat* const> BlockFormats() { return kFormats; }

const BlockFormat* FormatOf(std::span<const uint8_t> header) {
    return header.empty() ? nullptr : Types().byType[header[0]];
}

const uint8_t* FindTypeByte(const uint8_t* from, const uint8_t* last) {
    if (from > last) return nullptr;
    const TypeTable& table = Types();
    // One type byte (the common case): memchr is many times faster than a loop.
    if (table.types.size() == 1)
        return static_cast<const uint8_t*>(std::memchr(from, table.types[0], static_cast<size_t>(last - from) + 1));
    for (const uint8_t* at = from; at <= last; ++at)
        if (table.byType[*at] != nullptr) return at;
    return nullptr;
}

std::optional<uint32_t> ScanHeader(const uint8_t* header) {
    const BlockFormat* format = Types().byType[header[0]];
    if (format == nullptr || !format->scanHeader(header)) return std::nullopt;
    return format->declaredSize({header, kScanHeaderSize});
}

namespace {

// What a format's decode gives for a header it does not own.
BlockDecode NoFormat(std::span<const uint8_t> stream) {
    BlockDecode result;
    if (stream.size() < kBlockHeaderSize) {
        result.status = BlockStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
    } else {
        result.status = BlockStatus::badHeader;
        result.consumed = static_cast<int32_t>(kBlockHeaderSize);
    }
    return result;
}

}  // namespace

BlockDecode DecodeBlock(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> before) {
    const BlockFormat* format = FormatOf(stream);
    return format ? format->decode(stream, out, before) : NoFormat(stream);
}

BlockDecode WalkBlock(std::span<const uint8_t> stream, size_t beforeSize) {
    const BlockFormat* format = FormatOf(stream);
    return format ? format->walk(stream, beforeSize) : NoFormat(stream);
}

uint32_t DeclaredBlockSize(std::span<const uint8_t> header) {
    const BlockFormat* format = FormatOf(header);
    return format ? format->declaredSize(header) : 0;
}

std::vector<uint8_t> EncodeBlock(const BlockFormat& format, std::span<const uint8_t> data,
                                 const BlockEncodeOptions& options) {
    std::vector<uint8_t> out(format.encodedCapacity(data.size()));
    out.resize(format.encode(data, options, out));
    return out;
}

}  // namespace tovane
