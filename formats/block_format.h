// The block formats of the console BIOS, one row each, found by the type byte that
// starts every block. Every block starts with the same four header bytes: the type byte
// and the decoded size (24 bits, little-endian); what follows is the format's own.
// Callers outside formats/ go through this table and never name a codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tovane {

constexpr size_t kBlockHeaderSize = 4;
// What the scans test at a possible block: the header and the stream's first byte.
constexpr size_t kScanHeaderSize = 5;
// A history larger than any format's back-references reach: a walk given this much
// before its output never reaches before the start.
constexpr size_t kAnyHistory = size_t{1} << 24;

enum class BlockStatus {
    clean,               // the whole block decoded
    truncated,           // the stream ends before the block (or its header) is complete
    reachesBeforeStart,  // a back-reference points before the first output byte
    badHeader,           // no format's type byte, or a size above the format's largest block
    outputTooSmall,      // the block is larger than the output span
};

// One line for a status, without the block's place: "the stream ends before the block is complete".
const char* BlockStatusMessage(BlockStatus status);

struct BlockDecode {
    BlockStatus status = BlockStatus::clean;
    int32_t length = 0;    // bytes written to the output (all of the block when clean)
    // Stream bytes read: the header and every token decoded (through the offending
    // reference; the whole stream when truncated). For a clean block its true compressed size.
    int32_t consumed = 0;
};

struct BlockEncodeOptions {
    // Smallest displacement field: every reference reaches at least minDisp + 1 bytes
    // back. 1 keeps references clear of the byte just written, which the BIOS's VRAM
    // decompression needs. The first minDisp + 1 bytes are always literals.
    int32_t minDisp = 1;
    // false: greedy, the longest match at each position (nearest distance on ties).
    // true: the shortest stream the format allows for the same distances and counts.
    bool optimal = false;
    // One of the format's encoders (BlockFormat::encoders) by its index, which then
    // decides the tokens instead of `optimal`; -1 for none.
    int32_t encoder = -1;
};

// One format. Every function reads nothing past its spans and writes nothing past `out`.
struct BlockFormat {
    const char* name;                // "LZ77"
    const char* key;                 // "lz77": the name in JSON and on the command line
    std::span<const uint8_t> types;  // the type bytes that start its blocks
    int32_t maxDecodedSize;          // a larger size field is a bad header
    int32_t maxEncodeSize;           // the largest input encode takes
    int32_t maxDistance;             // how far back a reference reaches (0: no references)

    // The scans' test of kScanHeaderSize bytes that start with one of its type bytes:
    // whether a block of this format plausibly starts there.
    bool (*scanHeader)(const uint8_t* header);
    // The size field of a header; 0 when the span holds fewer than kBlockHeaderSize bytes.
    uint32_t (*declaredSize)(std::span<const uint8_t> header);
    // Decodes the block at the start of `stream` into the start of `out`; a reference
    // before the first output byte reads the tail of `before`. A bad header or a too
    // small output consumes the header and writes nothing; fewer than kBlockHeaderSize
    // bytes are truncated.
    BlockDecode (*decode)(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> before);
    // What decode would give, found by walking the stream without output; references may
    // reach `beforeSize` bytes before the first output byte.
    BlockDecode (*walk)(std::span<const uint8_t> stream, size_t beforeSize);
    // Bytes of the longest stream encode can make of n bytes.
    size_t (*encodedCapacity)(size_t n);
    // Encodes `data` into the start of `out` and gives the stream's length; 0 and nothing
    // written when refused (too much data, options out of range, `out` below capacity).
    size_t (*encode)(std::span<const uint8_t> data, const BlockEncodeOptions& options, std::span<uint8_t> out);
    // The names of its encoders (BlockEncodeOptions::encoder), the cheapest first: each a
    // way of choosing among the streams that decode to the same bytes. Empty when the
    // format has one stream per input.
    std::span<const char* const> encoders{};
    // Whether encode with these options gives `stream` (the bytes a clean decode consumed)
    // byte for byte, stopping early where it can; null: encode and compare.
    bool (*encodesTo)(std::span<const uint8_t> data, const BlockEncodeOptions& options,
                      std::span<const uint8_t> stream) = nullptr;
    // The most bytes a clean block's stream (header included) can take for its size
    // field, without walking it: lets a search skip the blocks that cannot reach a place.
    // A format sets it only when no stream of that size field, clean or not, makes its
    // decode read further (a reader then reads no more of a file) nor write past the size.
    size_t (*maxStreamLength)(uint32_t declaredSize) = nullptr;

    bool HasType(uint8_t type) const;
};

// The LZ77 format (type 0x10), formats/lz77_format.cpp: the one new blocks are written in.
extern const BlockFormat kLz77Format;
// The BIOS's other formats (formats/bios_codecs.h): Huffman of 4-bit and 8-bit symbols
// (0x24, 0x28), run-length (0x30), the 8-bit and 16-bit difference filters (0x81, 0x82).
extern const BlockFormat kHuffman4Format;
extern const BlockFormat kHuffman8Format;
extern const BlockFormat kRleFormat;
extern const BlockFormat kDiff8Format;
extern const BlockFormat kDiff16Format;

// Every format, in the table's order.
std::span<const BlockFormat* const> BlockFormats();
// The format of that key ("lz77", "huffman4", "huffman8", "rle", "diff8", "diff16"); nullptr for any other.
const BlockFormat* FormatByKey(std::string_view key);

// The table by type byte, built once. The scans keep a reference for their inner loop;
// everyone else calls the free functions below.
class FormatIndex {
public:
    // Every format.
    static const FormatIndex& Get();
    // What the scans look for: LZ77 alone, as other programs read the index files, or
    // every format when asked.
    static const FormatIndex& Scanned(bool allFormats);

    const BlockFormat* Of(uint8_t type) const { return m_byType[type]; }
    // The first byte in [from, last] that is the type byte of some format; nullptr when none.
    const uint8_t* FindType(const uint8_t* from, const uint8_t* last) const {
        if (from > last) return nullptr;
        // One type byte (the common case): memchr is many times faster than a loop.
        if (m_typeCount == 1)
            return static_cast<const uint8_t*>(std::memchr(from, m_firstType, static_cast<size_t>(last - from) + 1));
        for (const uint8_t* at = from; at <= last; ++at)
            if (m_byType[*at] != nullptr) return at;
        return nullptr;
    }
    // The scans' header test of the kScanHeaderSize bytes at `header`: the declared size
    // when a format's block plausibly starts there.
    std::optional<uint32_t> ScanHeader(const uint8_t* header) const {
        const BlockFormat* format = m_byType[header[0]];
        if (format == nullptr || !format->scanHeader(header)) return std::nullopt;
        return format->declaredSize({header, kScanHeaderSize});
    }

private:
    explicit FormatIndex(std::span<const BlockFormat* const> formats);
    const BlockFormat* m_byType[256] = {};
    int m_typeCount = 0;
    uint8_t m_firstType = 0;
};

// The format whose type byte starts `header`; nullptr for an empty span or a type byte
// of no format.
inline const BlockFormat* FormatOf(std::span<const uint8_t> header) {
    return header.empty() ? nullptr : FormatIndex::Get().Of(header[0]);
}
inline const BlockFormat* FormatOf(uint8_t type) { return FormatIndex::Get().Of(type); }
inline const uint8_t* FindTypeByte(const uint8_t* from, const uint8_t* last) {
    return FormatIndex::Get().FindType(from, last);
}
inline std::optional<uint32_t> ScanHeader(const uint8_t* header) { return FormatIndex::Get().ScanHeader(header); }

// The row's functions for the format the stream's type byte names. Without one, fewer
// than kBlockHeaderSize bytes are truncated (consumed: all of them) and a header of any
// other type byte is a bad header (consumed: the header, nothing written), as a format's
// own decode reports them.
BlockDecode DecodeBlock(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> before = {});
BlockDecode WalkBlock(std::span<const uint8_t> stream, size_t beforeSize = 0);
// The declared size of the block the header starts; 0 without a format or a whole header.
uint32_t DeclaredBlockSize(std::span<const uint8_t> header);

// The format's stream of `data`; empty when refused.
std::vector<uint8_t> EncodeBlock(const BlockFormat& format, std::span<const uint8_t> data,
                                 const BlockEncodeOptions& options);

}  // namespace tovane
