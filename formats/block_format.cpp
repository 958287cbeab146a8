// The table of formats and the functions that dispatch through it. A new format is one
// file with its row (see formats/lz77_format.cpp) and one line in kFormats.
#include "formats/block_format.h"

namespace tovane {

namespace {

// The array holds only addresses of objects with static storage, which are constant expressions,
// so it is filled before any dynamic initializer runs. Its order is the order BlockFormats gives
// to callers.
const BlockFormat* const kFormats[] = {
    &kLz77Format, &kHuffman4Format, &kHuffman8Format, &kRleFormat, &kDiff8Format, &kDiff16Format,
};

}  // namespace

const char* BlockStatusMessage(BlockStatus status) {
    switch (status) {
        case BlockStatus::clean: return "the block decoded";
        case BlockStatus::truncated: return "the stream ends before the block is complete";
        case BlockStatus::reachesBeforeStart: return "a back-reference points before the first decoded byte";
        case BlockStatus::badHeader: return "the header is not that of an LZ77 block of at most 65536 bytes";
        case BlockStatus::outputTooSmall: return "the block is larger than the space for its bytes";
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new status lacks its case.
    return "unknown decode status";
}

bool BlockFormat::HasType(uint8_t type) const {
    for (const uint8_t own : types)
        if (own == type) return true;
    return false;
}

std::span<const BlockFormat* const> BlockFormats() { return kFormats; }

const BlockFormat* FormatByKey(std::string_view key) {
    // The key is a string_view, so == compares characters, not pointers, and the match is exact,
    // case included.
    for (const BlockFormat* format : kFormats)
        if (key == format->key) return format;
    return nullptr;
}

// Fills the 256-entry lookup from each row's type bytes. If two rows claimed one byte, the later
// row would own it and the byte would still count once.
FormatIndex::FormatIndex(std::span<const BlockFormat* const> formats) {
    for (const BlockFormat* format : formats) {
        for (const uint8_t type : format->types) {
            // The short circuit matters: m_typeCount grows only for a byte not yet claimed. With
            // types 0x24 then 0x28, the first takes the count from 0 to 1 and sets m_firstType,
            // the second takes it to 2 and leaves m_firstType alone. FindType relies on a count of
            // exactly 1 to search for m_firstType alone.
            if (m_byType[type] == nullptr && m_typeCount++ == 0) m_firstType = type;
            m_byType[type] = format;
        }
    }
}

const FormatIndex& FormatIndex::Get() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together, so the reference stays valid for later callers.
    static const FormatIndex index(kFormats);
    return index;
}

const FormatIndex& FormatIndex::Scanned(bool allFormats) {
    static const BlockFormat* const kClassic[] = {&kLz77Format};
    static const FormatIndex classic(kClassic);
    return allFormats ? Get() : classic;
}

namespace {

// What a format's decode gives for a header it does not own.
BlockDecode NoFormat(std::span<const uint8_t> stream) {
    BlockDecode result;
    // Length is tested before the type, in the same order as StartDecode, so a short stream is
    // truncated whatever its first byte is.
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
    // An empty stream also gives nullptr here, and NoFormat then reports it truncated with 0 bytes
    // consumed.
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
    // The buffer starts at full capacity because encode refuses a smaller one. The resize then
    // cuts it to the stream's length, and a refusal's 0 leaves it empty.
    out.resize(format.encode(data, options, out));
    return out;
}

}  // namespace tovane
