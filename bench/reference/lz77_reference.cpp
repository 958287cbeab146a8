/*
 * Writes and reads LZ77 blocks: a 0x10 byte, a 24-bit little-endian size, then groups of one flag
 * byte and up to eight tokens. A clear flag bit means one literal byte, a set bit a two-byte
 * reference back into the output. One function encodes, and three walk that layout independently:
 * a checked decode, an unchecked one, and a walk that only counts. They share no state, so a
 * change to the token layout has to be made in each of them.
 */
#include "bench/reference/lz77_reference.h"

#include <algorithm>

#include "formats/block_format.h"

namespace tovane::reference {

// References reach at least minDisp + 1 bytes back, so a minDisp of 1 rules out distance 1. The
// header holds 24 bits of n; an empty input gives the header alone.
std::vector<uint8_t> Encode(const uint8_t* src, int32_t n, int32_t minDisp) {
    std::vector<uint8_t> out = {0x10, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>((n >> 8) & 0xFF),
                                static_cast<uint8_t>((n >> 16) & 0xFF)};
    if (n == 0) return out;

    struct Token {
        bool reference;
        uint8_t literal;
        int32_t count;
        int32_t field;
    };
    std::vector<Token> group;
    // The first token of a group takes the top flag bit, and unused bits of a short last group
    // stay 0.
    auto flush = [&] {
        uint8_t flags = 0;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i].reference) flags = static_cast<uint8_t>(flags | (0x80 >> i));
        out.push_back(flags);
        for (const Token& t : group) {
            if (t.reference) {
                // A count of 5 at distance 300 has field 299 (0x12B) and becomes the bytes 0x21
                // 0x2B.
                out.push_back(static_cast<uint8_t>(((t.count - 3) << 4) | (t.field >> 8)));
                out.push_back(static_cast<uint8_t>(t.field & 0xFF));
            } else {
                out.push_back(t.literal);
            }
        }
        group.clear();
    };

    int32_t p = 0;
    // No allowed distance fits inside the data yet, so these bytes can only be literals.
    for (; p < minDisp + 1 && p < n; ++p) {
        group.push_back({false, src[p], 0, 0});
        if (group.size() == 8) flush();
    }
    while (p < n) {
        const int32_t limit = std::min(18, n - p);
        // Starting at 2 means only matches of three or more count; with two bytes or fewer left,
        // limit stops the search at once.
        int32_t bestLen = 2;
        int32_t bestDist = 0;
        const int32_t farthest = std::min(p, 4096);
        auto tryDistance = [&](int32_t d) {
            if (src[p - d] != src[p]) return;
            int32_t len = 0;
            while (len < limit && src[p - d + len] == src[p + len]) ++len;
            // Strictly longer, so the nearest of equally long matches wins.
            if (len > bestLen) {
                bestLen = len;
                bestDist = d;
            }
        };
        for (int32_t d = minDisp + 1; d < farthest && bestLen < limit; ++d) tryDistance(d);
        // The farthest distance is tried only if the next nearer one was outside the search or its
        // first byte differs from src[p]. At p = 5 with minDisp 1, distance 5 is skipped when
        // src[1] equals src[5].
        if (bestLen < limit && (farthest - 1 < minDisp + 1 || src[p - farthest + 1] != src[p]))
            tryDistance(farthest);
        if (bestLen >= 3) {
            group.push_back({true, 0, bestLen, bestDist - 1});
            p += bestLen;
        } else {
            group.push_back({false, src[p], 0, 0});
            ++p;
        }
        if (group.size() == 8 || p >= n) flush();
    }
    // Tokens remain here only when the opening literals used up the whole input.
    if (!group.empty()) flush();
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

// On failure, out keeps what was decoded so far and consumed is not set. On success, consumed
// leaves out any padding after the last token.
bool Decode(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed) {
    out.clear();
    if (streamSize < 4 || !kLz77Format.HasType(stream[0])) return false;
    const size_t size = stream[1] | (stream[2] << 8) | (static_cast<size_t>(stream[3]) << 16);
    size_t cursor = 4;
    while (out.size() < size) {
        if (cursor >= streamSize) return false;
        const uint8_t flags = stream[cursor++];
        for (int bit = 7; bit >= 0 && out.size() < size; --bit) {
            if ((flags & (1 << bit)) == 0) {
                if (cursor >= streamSize) return false;
                out.push_back(stream[cursor++]);
            } else {
                if (cursor + 1 >= streamSize) return false;
                const int count = (stream[cursor] >> 4) + 3;
                const size_t distance = (((stream[cursor] & 0x0F) << 8) | stream[cursor + 1]) + 1u;
                cursor += 2;
                if (distance > out.size()) return false;
                // Byte by byte, because a reference may overlap its own output: distance 1 repeats
                // the last byte. A count running past the size is cut off.
                for (int i = 0; i < count && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
            }
        }
    }
    if (consumed) *consumed = cursor;
    return true;
}

void DecodeTrusting(const uint8_t* stream, uint8_t* out) {
    const size_t size = stream[1] | size_t{stream[2]} << 8 | size_t{stream[3]} << 16;
    const uint8_t* in = stream + 4;
    size_t pos = 0;
    while (pos < size) {
        unsigned flags = *in++;
        // Shifting brings each token's bit to position 7; bits pushed above it are not tested.
        for (int bit = 0; bit < 8 && pos < size; ++bit, flags <<= 1) {
            if (flags & 0x80) {
                const size_t count = (in[0] >> 4) + 3u;
                const size_t distance = ((in[0] & 0x0Fu) << 8 | in[1]) + 1;
                in += 2;
                for (size_t k = 0; k < count && pos < size; ++k, ++pos) out[pos] = out[pos - distance];
            } else {
                out[pos++] = *in++;
            }
        }
    }
}

PlainWalk Walk(const uint8_t* stream, size_t streamSize, size_t beforeSize) {
    PlainWalk walk;
    if (streamSize < 4 || stream[0] != 0x10) return walk;
    const size_t size = stream[1] | size_t{stream[2]} << 8 | size_t{stream[3]} << 16;
    size_t cursor = 4;
    while (walk.length < size && cursor < streamSize) {
        const uint8_t flags = stream[cursor++];
        for (int bit = 7; bit >= 0 && walk.length < size && cursor < streamSize; --bit) {
            if (!(flags >> bit & 1)) {
                ++cursor;
                ++walk.length;
                continue;
            }
            // A reference cut off after its first byte ends both loops, with the whole stream
            // counted as consumed.
            if (cursor + 2 > streamSize) {
                cursor = streamSize;
                break;
            }
            const size_t distance = ((stream[cursor] & 0x0Fu) << 8 | stream[cursor + 1]) + 1;
            const size_t count = (stream[cursor] >> 4) + 3u;
            cursor += 2;
            // With length 2, distance 3 is too far for a beforeSize of 0 but passes for 1. The
            // offending token's two bytes count as consumed, its output does not.
            if (distance > walk.length + beforeSize) {
                walk.reachesBefore = true;
                walk.consumed = cursor;
                return walk;
            }
            walk.length = std::min(size, walk.length + count);
        }
    }
    // Judged by length, so a stream ending exactly with its last token is complete.
    walk.complete = walk.length == size;
    walk.consumed = cursor;
    return walk;
}

}  // namespace tovane::reference
