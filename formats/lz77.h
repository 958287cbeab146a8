// The LZ77 codec of the console BIOS (type 0x10) over plain byte spans: a checked
// decoder and the two encoders. Outside formats/ it is reached only through its row of
// the table (kLz77Format, formats/block_format.h); its status and result types are the
// table's.
//
// Stream: byte 0 is 0x10, bytes 1..3 the decoded size (24 bits, little-endian), then
// groups of one flag byte (read from bit 7 down) and up to eight tokens: a clear bit is
// a literal byte, a set bit a two-byte back-reference b0 b1 of (b0 >> 4) + 3 bytes from
// ((b0 & 0x0F) << 8 | b1) + 1 bytes back, copied one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/block_format.h"

namespace tovane::lz77 {

// Type byte of the format, the first byte of every block.
constexpr uint8_t kType = 0x10;

// Largest block that is decoded; a larger size field is a bad header.
constexpr int32_t kMaxDecodedSize = 65536;
// Largest input of the encoders (the tile buffer of Write to Rom).
constexpr int32_t kMaxEncodeSize = 32768;
constexpr int32_t kMaxDistance = 4096;
constexpr int32_t kMinCount = 3;
constexpr int32_t kMaxCount = 18;
constexpr size_t kHeaderSize = 4;

static_assert(kHeaderSize == kBlockHeaderSize);

// badHeader: type byte not 0x10, or a size above kMaxDecodedSize.
using DecodeStatus = BlockStatus;
using DecodeResult = BlockDecode;
using EncodeOptions = BlockEncodeOptions;

inline const char* DecodeStatusMessage(DecodeStatus status) { return BlockStatusMessage(status); }

// The size field of a header; 0 when the span holds fewer than four bytes.
uint32_t DeclaredSize(std::span<const uint8_t> stream);

// Decodes the block at the start of `stream` into the start of `out`. Reads nothing past
// either span and writes nothing past `out`, whatever the bytes. A back-reference before
// the first output byte reads the tail of `before` (the last byte of `before` sits just
// before the output), and reaches before the start only past all of it. A bad header or a
// too small output consumes the four header bytes and writes nothing; a block of size 0
// is clean with nothing written.
DecodeResult Decode(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> before = {});

// What Decode would give for the stream (status, length, consumed), found by walking its
// tokens without writing any output: a back-reference may reach `beforeSize` bytes
// before the first output byte. Reads nothing past the span.
DecodeResult Walk(std::span<const uint8_t> stream, size_t beforeSize = 0);

// Bytes of the longest stream of n input bytes: header, a literal per byte, a flag byte
// per eight, padded to a multiple of 4.
constexpr size_t EncodedCapacity(size_t n) { return (kHeaderSize + n + (n + 7) / 8 + 3) / 4 * 4; }

// The encoders, by their index in the format's list of encoders (BlockFormat::encoders),
// cheapest first:
// - greedy: the longest match at each position, nearest distance on ties; the farthest
//   distance only when the byte one nearer differs from the one to code.
// - gbagfx: the same without that exception, as the decompilation projects' converter
//   codes its blocks.
// - optimal: the shortest stream (see BlockEncodeOptions::optimal).
// - grit: the matches a binary tree of the last 4078 positions finds, as the homebrew
//   converter codes its blocks (formats/lz77_tree_encoder.cpp).
enum class Encoder : int32_t { greedy, gbagfx, optimal, grit };
inline constexpr const char* kEncoderNames[] = {"greedy", "gbagfx", "optimal", "grit"};

// The encoders' working memory, fixed so that encoding allocates nothing: for every match
// length k from 3 to 18, a hash chain of the earlier positions by their first k bytes, and
// the tables of the optimal parse and of the greedy streams' check. About 700 KiB: keep
// one and reuse it.
class EncoderScratch {
public:
    EncoderScratch() = default;
    EncoderScratch(const EncoderScratch&) = delete;
    EncoderScratch& operator=(const EncoderScratch&) = delete;

private:
    friend class MatchChains;
    friend class GreedyCheck;
    template <class Writer>
    friend void EncodeWith(std::span<const uint8_t>, Encoder, int32_t, EncoderScratch&, Writer&);
    static constexpr int32_t kChainLevels = kMaxCount - kMinCount + 1;
    static constexpr int32_t kChainHashBits = 12;
    // Every entry is written before it is read, so nothing needs clearing up front.
    int16_t m_chainHead[kChainLevels][1 << kChainHashBits];
    // By position first (one cache line per insert), and only for the last 4096 positions:
    // a chain is never followed further back than the farthest distance.
    int16_t m_chainPrev[kMaxDistance][kChainLevels];
    uint32_t m_bestCost[kMaxEncodeSize + 1];
    uint16_t m_bestLength[kMaxEncodeSize];
    uint16_t m_bestDistance[kMaxEncodeSize];
    // The check of a greedy stream (lz77_greedy_check.cpp): a chain of the positions by
    // their first three bytes, and one by their first six for data of few distinct bytes.
    static constexpr int32_t kCheckHashBits = 14;
    uint16_t m_checkHead[1 << kCheckHashBits];
    uint16_t m_checkPrev[kMaxEncodeSize];
    uint16_t m_checkLongHead[1 << kCheckHashBits];
    uint16_t m_checkLongPrev[kMaxEncodeSize];
};

// Encodes `data` into the start of `out`, padded with zeros to a multiple of 4, and gives
// the stream's length. Refuses (0, nothing written) more than kMaxEncodeSize bytes, a
// minDisp outside 0..kMaxDistance, an encoder index outside kEncoderNames, or an `out`
// smaller than EncodedCapacity(data.size()).
size_t Encode(std::span<const uint8_t> data, const EncodeOptions& options, EncoderScratch& scratch,
              std::span<uint8_t> out);
// Whether Encode with these options gives `stream` (the bytes a clean decode of it
// consumed, padding aside) byte for byte; the encoder stops at its first token that
// differs, so a stream another encoder made costs a fraction of an encode. False when
// Encode would refuse.
bool EncodesTo(std::span<const uint8_t> data, const EncodeOptions& options, EncoderScratch& scratch,
               std::span<const uint8_t> stream);
// The tree encoder (Encoder::grit) alone: the same contract, over a tree it builds itself.
size_t EncodeTree(std::span<const uint8_t> data, int32_t minDisp, std::span<uint8_t> out);
// The same with scratch of its own; empty when refused.
std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options);

}  // namespace tovane::lz77
