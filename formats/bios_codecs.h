// The BIOS's other block formats beside LZ77: Huffman (types 0x24 and 0x28), run-length
// (0x30) and the difference filters (0x81, 0x82). Like formats/lz77.h, reached outside
// formats/ only through their rows of the table (formats/block_format.h).
//
// Every block starts with the type byte and the decoded size (24 bits, little-endian).
// - Huffman: the tree size byte t (odd, so that the bit stream starts on a word), then
//   2t + 1 node bytes with the root first, then 32-bit little-endian words read from the
//   most significant bit. An inner node holds a 6-bit offset and two flags (bit 7: the
//   left child is a leaf, bit 6: the right one is); the children sit side by side at
//   (node's address rounded down to even) + offset * 2 + 2. 0 goes left. Output comes in
//   whole words; 4-bit symbols fill each byte from its low nibble.
// - Run-length: tokens of a flag byte f: f & 0x80 a run of (f & 0x7F) + 3 copies of the
//   next byte, else (f & 0x7F) + 1 literal bytes.
// - Difference: the first unit, then each unit the difference to the one before it
//   (bytes or little-endian halfwords, modulo their width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <span>

#include "formats/block_format.h"

namespace tovane::bios {

// The size field of a header; 0 when the span holds fewer than four bytes.
uint32_t DeclaredSize(std::span<const uint8_t> stream);

// Largest block decoded and largest input encoded by every one of these formats.
constexpr int32_t kMaxDecodedSize = 65536;
constexpr int32_t kMaxEncodeSize = 32768;

// What every codec here does before it reads a block's body: fewer than kBlockHeaderSize
// bytes are truncated (all consumed); a type byte not in `types` or a size above
// kMaxDecodedSize is a bad header, and a size past `out` (when writing) is too small, both
// consuming the header. False with `result` set when the body is not read; else `size`
// holds the size field and result.consumed the header.
template <bool kWrite>
bool StartDecode(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> types,
                 BlockDecode& result, uint32_t& size) {
    if (stream.size() < kBlockHeaderSize) {
        result.status = BlockStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
        return false;
    }
    size = DeclaredSize(stream);
    result.consumed = static_cast<int32_t>(kBlockHeaderSize);
    if (std::find(types.begin(), types.end(), stream[0]) == types.end() || size > static_cast<uint32_t>(kMaxDecodedSize)) {
        result.status = BlockStatus::badHeader;
        return false;
    }
    if (kWrite && size > out.size()) {
        result.status = BlockStatus::outputTooSmall;
        return false;
    }
    return true;
}

// The type byte and the 24-bit size that start a block.
inline void PutHeader(uint8_t* dst, uint8_t type, size_t size) {
    dst[0] = type;
    dst[1] = static_cast<uint8_t>(size);
    dst[2] = static_cast<uint8_t>(size >> 8);
    dst[3] = static_cast<uint8_t>(size >> 16);
}

// The scans' header test of a format whose header says nothing beyond its type byte.
inline bool AnyHeader(const uint8_t*) { return true; }

// Zeros after a stream of `length` bytes up to a multiple of 4; gives that multiple.
inline size_t PadToWord(uint8_t* dst, size_t length) {
    const size_t padded = (length + 3) & ~size_t{3};
    std::memset(dst + length, 0, padded - length);
    return padded;
}

namespace huffman {

constexpr uint8_t kType4 = 0x24;
constexpr uint8_t kType8 = 0x28;
// Every node sits at most this many pairs after its parent's pair.
constexpr int32_t kMaxNodeOffset = 63;

// Decode and Walk read the symbol width from the type byte. Bad header: another type
// byte, a size above kMaxDecodedSize, an even tree size byte or a node whose children lie
// outside the tree.
BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
BlockDecode Walk(std::span<const uint8_t> stream);

constexpr size_t EncodedCapacity(size_t n) { return 4 + 512 + (8 * ((n + 3) & ~size_t{3}) + 24 + 31) / 32 * 4; }

// The shortest stream of `data` in symbols of `bits` (4 or 8): an optimal code, its tree
// laid out so that every node's offset fits. 0 (nothing written) when refused: more than
// kMaxEncodeSize bytes, `out` below capacity, or no layout of the tree found.
size_t Encode(std::span<const uint8_t> data, int bits, std::span<uint8_t> out);

}  // namespace huffman

namespace rle {

constexpr uint8_t kType = 0x30;
constexpr int32_t kMinRun = 3, kMaxRun = 130, kMaxLiteral = 128;

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
BlockDecode Walk(std::span<const uint8_t> stream);

constexpr size_t EncodedCapacity(size_t n) { return (4 + n + (n + kMaxLiteral - 1) / kMaxLiteral + 3) / 4 * 4; }
// The shortest token sequence of `data`, padded with zeros to a multiple of 4.
size_t Encode(std::span<const uint8_t> data, std::span<uint8_t> out);

}  // namespace rle

namespace diff {

constexpr uint8_t kType8 = 0x81;
constexpr uint8_t kType16 = 0x82;

// An odd size of the 16-bit filter takes a last whole halfword and keeps its low byte.
BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
BlockDecode Walk(std::span<const uint8_t> stream);

constexpr size_t EncodedCapacity(size_t n) { return (4 + n + 1 + 3) / 4 * 4; }
// `unit`: 1 or 2 bytes.
size_t Encode(std::span<const uint8_t> data, int unit, std::span<uint8_t> out);

}  // namespace diff

}  // namespace tovane::bios

namespace tovane {

// A codec's decode and walk as a row's: without references, `before` and `beforeSize` go unused.
template <BlockDecode (*Decode)(std::span<const uint8_t>, std::span<uint8_t>)>
BlockDecode RowDecode(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t>) {
    return Decode(stream, out);
}
template <BlockDecode (*Walk)(std::span<const uint8_t>)>
BlockDecode RowWalk(std::span<const uint8_t> stream, size_t) {
    return Walk(stream);
}
// A row of one of these formats over its codec's Decode and Walk: no references, the
// shared limits and size field.
template <BlockDecode (*Decode)(std::span<const uint8_t>, std::span<uint8_t>), BlockDecode (*Walk)(std::span<const uint8_t>)>
constexpr BlockFormat BiosRow(const char* name, const char* key, std::span<const uint8_t> types,
                              bool (*scanHeader)(const uint8_t*), size_t (*encodedCapacity)(size_t),
                              decltype(BlockFormat::encode) encode,
                              decltype(BlockFormat::maxStreamLength) maxStreamLength) {
    return BlockFormat{
        .name = name,
        .key = key,
        .types = types,
        .maxDecodedSize = bios::kMaxDecodedSize,
        .maxEncodeSize = bios::kMaxEncodeSize,
        .maxDistance = 0,
        .scanHeader = scanHeader,
        .declaredSize = bios::DeclaredSize,
        .decode = RowDecode<Decode>,
        .walk = RowWalk<Walk>,
        .encodedCapacity = encodedCapacity,
        .encode = encode,
        .maxStreamLength = maxStreamLength,
    };
}

}  // namespace tovane
