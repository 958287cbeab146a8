/*
 * Three block decoders that first check the shared four-byte header through Header, then append to
 * out until it holds the size given there. The Huffman one also has TreeInside walk the code tree
 * before any data bit is read. Nothing is kept between calls. consumed is written only on success,
 * while out may hold a partial result after a failure.
 */
#include "bench/reference/bios_reference.h"

namespace tovane::reference {

namespace {

// Every inner node reached from `node` has its children inside the table.
bool TreeInside(const uint8_t* stream, size_t tableEnd, size_t node, std::vector<bool>& seen) {
    // Children lie after their node, so there are no cycles. A node seen before has either passed
    // or already made the whole walk false, so true is right here.
    if (seen[node]) return true;
    seen[node] = true;
    // The low six bits count byte pairs onward from the node's own pair: node 5 with a count of 0
    // has its children at 6 and 7.
    const size_t next = (node & ~size_t{1}) + (stream[node] & 0x3F) * size_t{2} + 2;
    if (next + 1 >= tableEnd) return false;
    // Bit 0x80 marks the left child as a leaf and 0x40 the right one; a leaf holds data, not a
    // count, so it is not followed.
    if (!(stream[node] & 0x80) && !TreeInside(stream, tableEnd, next, seen)) return false;
    return (stream[node] & 0x40) || TreeInside(stream, tableEnd, next + 1, seen);
}

// Leaves the type byte to the caller. The size is little-endian: bytes 00 01 00 give 256. A size
// of 0 passes and decodes to nothing.
bool Header(const uint8_t* stream, size_t streamSize, uint32_t& size) {
    if (streamSize < 4) return false;
    size = stream[1] | stream[2] << 8 | static_cast<uint32_t>(stream[3]) << 16;
    return size <= 65536;
}

}  // namespace

bool DecodeHuffman(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed) {
    uint32_t size = 0;
    if (!Header(stream, streamSize, size) || (stream[0] != 0x24 && stream[0] != 0x28) || streamSize < 5) return false;
    const unsigned bits = stream[0] & 0x0F;
    const size_t treeSize = stream[4];
    if (treeSize % 2 == 0) return false;
    // A size byte of 3 gives 4 + 2 * 4 = 12: the tree fills bytes 5 to 11 and the data starts at
    // 12. An odd size byte keeps that start a multiple of four.
    const size_t tableEnd = 4 + 2 * (treeSize + 1);
    if (streamSize < tableEnd) return false;
    std::vector<bool> seen(tableEnd);
    if (!TreeInside(stream, tableEnd, 5, seen)) return false;
    out.clear();
    size_t source = tableEnd;
    size_t node = 5;
    uint32_t block = 0;
    unsigned bitsSeen = 0;
    size_t remaining = size;
    while (remaining > 0) {
        if (source + 4 > streamSize) return false;
        uint32_t word = stream[source] | stream[source + 1] << 8 | stream[source + 2] << 16 |
                        static_cast<uint32_t>(stream[source + 3]) << 24;
        source += 4;
        // Bits come from the top of the word down. node is kept across words, since a code may
        // begin in one and end in the next.
        for (int i = 0; i < 32 && remaining > 0; ++i, word <<= 1) {
            const size_t next = (node & ~size_t{1}) + (stream[node] & 0x3F) * size_t{2} + 2;
            if (next + 1 >= tableEnd) return false;
            const bool right = (word & 0x80000000u) != 0;
            const bool leaf = (stream[node] & (right ? 0x40 : 0x80)) != 0;
            const size_t child = next + (right ? 1 : 0);
            if (!leaf) {
                node = child;
                continue;
            }
            // The first symbol lands lowest: 4-bit leaves 0xA then 0x5 make the byte 0x5A.
            block |= (stream[child] & ((1u << bits) - 1)) << bitsSeen;
            bitsSeen += bits;
            node = 5;
            // Bytes leave only when 32 bits are full, so a size of 5 needs a second whole block,
            // of which one byte is kept.
            if (bitsSeen == 32) {
                for (int b = 0; b < 4 && remaining > 0; ++b, --remaining) out.push_back(static_cast<uint8_t>(block >> (8 * b)));
                block = 0;
                bitsSeen = 0;
            }
        }
    }
    if (consumed) *consumed = source;
    return true;
}

bool DecodeRle(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed) {
    uint32_t size = 0;
    if (!Header(stream, streamSize, size) || stream[0] != 0x30) return false;
    out.clear();
    size_t source = 4;
    while (out.size() < size) {
        if (source >= streamSize) return false;
        const uint8_t flag = stream[source++];
        if (flag & 0x80) {
            if (source >= streamSize) return false;
            const uint8_t value = stream[source++];
            // A flag of 0x82 repeats the value 2 + 3 = 5 times; a run that passes the size is cut
            // there.
            for (int i = 0; i < (flag & 0x7F) + 3 && out.size() < size; ++i) out.push_back(value);
        } else {
            for (int i = 0; i < (flag & 0x7F) + 1 && out.size() < size; ++i) {
                if (source >= streamSize) return false;
                out.push_back(stream[source++]);
            }
        }
    }
    if (consumed) *consumed = source;
    return true;
}

bool DecodeDiff(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed) {
    uint32_t size = 0;
    if (!Header(stream, streamSize, size) || (stream[0] != 0x81 && stream[0] != 0x82)) return false;
    const size_t unit = stream[0] & 0x0F;
    out.clear();
    size_t source = 4;
    // Starting from 0 lets the first unit stand for itself: 8-bit units 5, 3, 0xFF decode to 5, 8,
    // 7.
    uint32_t old = 0;
    while (out.size() < size) {
        if (source + unit > streamSize) return false;
        uint32_t value = stream[source];
        if (unit == 2) value |= stream[source + 1] << 8;
        source += unit;
        value = (value + old) & (unit == 2 ? 0xFFFFu : 0xFFu);
        out.push_back(static_cast<uint8_t>(value));
        // With an odd size the last 16-bit unit is still read whole, but its high byte is dropped.
        if (unit == 2 && out.size() < size) out.push_back(static_cast<uint8_t>(value >> 8));
        old = value;
    }
    if (consumed) *consumed = source;
    return true;
}

}  // namespace tovane::reference
