// The checked decoder. Far from both ends of the stream and of the output, a group (flag
// byte and up to eight tokens) is decoded without per-token bounds checks and without a
// branch on each flag bit: every literal and most references store a fixed 24 bytes and
// move on by their own length, so the bytes past them are rewritten by the tokens after.
// Nearer the ends whole groups check only the output, and the last few check every byte.
#include "formats/lz77.h"

#include <algorithm>
#include <cstring>

namespace tovane::lz77 {

uint32_t DeclaredSize(std::span<const uint8_t> stream) {
    if (stream.size() < kHeaderSize) return 0;
    return uint32_t{stream[1]} | uint32_t{stream[2]} << 8 | uint32_t{stream[3]} << 16;
}

namespace {

// A back-reference that starts `distance - pos` bytes before the output; gives the new pos.
size_t CopyFromBefore(std::span<const uint8_t> before, uint8_t* dst, size_t pos, size_t count, size_t distance,
                      size_t end) {
    const size_t back = distance - pos;
    const uint8_t* const history = before.data() + (before.size() - back);
    const size_t start = pos;
    for (size_t i = 0; i < count && pos < end; ++i) dst[pos++] = i < back ? history[i] : dst[start + i - distance];
    return pos;
}

// A reference's count bytes from distance back, as a copy byte by byte gives them (a
// reference may overlap the bytes it writes): one byte back is a run of it; otherwise
// pieces no longer than the distance, so that each reads only bytes already written.
// Byte by byte, each byte waits for the one stored just before it.
inline void CopyReference(uint8_t* to, const uint8_t* from, size_t count, size_t distance) {
    size_t i = 0;
    if (distance == 1) {
        const uint8_t value = from[0];
        for (; i < count; ++i) to[i] = value;
        return;
    }
    if (distance >= 8) {
        for (; i + 8 <= count; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance >= 4) {
        for (; i + 4 <= count; i += 4) std::memcpy(to + i, from + i, 4);
    }
    for (; i < count; ++i) to[i] = from[i];
}

// What a token of the fast groups stores from its first output byte: at least the 18 of
// the longest reference.
constexpr size_t kSpill = 24;
// One group at most: a flag byte and eight references.
constexpr size_t kLongestGroup = 1 + 8 * 2;
// Output room for a fast group: its last token starts at most 7 * 18 bytes in and stores
// kSpill bytes, all before the end of the block.
constexpr size_t kFastOutput = 7 * kMaxCount + kSpill;
// Input for a fast group: its own bytes and a literal's kSpill bytes read from the stream,
// and three whole groups after it. Those write at least 24 bytes unless the block ends
// first, so a stream cut short later never leaves a spilled byte past the decoded length.
constexpr size_t kFastInput = kLongestGroup + 3 * kLongestGroup;
static_assert(3 * 8 >= kSpill && kFastInput >= 1 + 8 * 2 + kSpill);

inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

// A literal (from the stream) or a reference at least 8 bytes back: in steps of 8, each
// reading only bytes stored before it.
inline void Spill(uint8_t* to, const uint8_t* from) {
    Copy8(to, from);
    Copy8(to + 8, from + 8);
    Copy8(to + 16, from + 16);
}

inline void SpillPattern(uint8_t* to, uint64_t pattern) {
    std::memcpy(to, &pattern, 8);
    std::memcpy(to + 8, &pattern, 8);
    std::memcpy(to + 16, &pattern, 8);
}

// A reference 2 to 7 bytes back: the runs of two and four bytes as whole words of their
// pattern (kSpill bytes), the other distances byte by byte (count bytes).
inline void SpillNear(uint8_t* to, size_t count, size_t distance) {
    const uint8_t* const from = to - distance;
    uint64_t pattern;
    if (distance == 2) {
        uint16_t v;
        std::memcpy(&v, from, 2);
        pattern = v * uint64_t{0x0001000100010001};
    } else if (distance == 4) {
        uint32_t v;
        std::memcpy(&v, from, 4);
        pattern = v * uint64_t{0x0000000100000001};
    } else {
        for (size_t i = 0; i < count; ++i) to[i] = from[i];
        return;
    }
    SpillPattern(to, pattern);
}

}  // namespace

DecodeResult Decode(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t> before) {
    DecodeResult result;
    if (stream.size() < kHeaderSize) {
        result.status = DecodeStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
        return result;
    }
    const uint32_t size = DeclaredSize(stream);
    result.consumed = static_cast<int32_t>(kHeaderSize);
    if (stream[0] != kType || size > static_cast<uint32_t>(kMaxDecodedSize)) {
        result.status = DecodeStatus::badHeader;
        return result;
    }
    if (size > out.size()) {
        result.status = DecodeStatus::outputTooSmall;
        return result;
    }
    if (size == 0) return result;

    const uint8_t* const in = stream.data();
    const size_t inSize = stream.size();
    uint8_t* const dst = out.data();
    const size_t end = size;
    size_t cursor = kHeaderSize;
    size_t pos = 0;

    // A reference before the start ends the decode with nothing past it written, but the
    // fast groups may have spilled there already: the output's first bytes (as far as
    // such a reference can occur) are kept to be put back then.
    uint8_t kept[kMaxDistance + kSpill];
    size_t keptSize = 0;
    if (before.size() < static_cast<size_t>(kMaxDistance) && end >= kFastOutput && inSize >= kHeaderSize + kFastInput) {
        keptSize = std::min(end, kMaxDistance - before.size() + kSpill);
        std::memcpy(kept, dst, keptSize);
    }

    // A run of one byte right after another keeps its pattern in a register: reading it
    // back from the output would make each such reference wait for the one before.
    uint8_t* runEnd = nullptr;
    uint64_t run = 0;
    if (inSize - cursor >= kFastInput && end - pos >= kFastOutput) {
        // Pointers rather than offsets leave the compiler registers enough for the loop.
        const uint8_t* ip = in + cursor;
        uint8_t* op = dst + pos;
        const uint8_t* const ipLimit = in + (inSize - kFastInput);
        uint8_t* const opLimit = dst + (end - kFastOutput);
        while (ip <= ipLimit && op <= opLimit) {
            unsigned flags = *ip++;
            if (flags == 0) {
                Copy8(op, ip);
                op += 8;
                ip += 8;
                continue;
            }
#pragma GCC unroll 8
            for (int token = 0; token < 8; ++token, flags <<= 1) {
                const size_t reference = flags >> 7 & 1;
                const size_t count = static_cast<size_t>((ip[0] >> 4) + kMinCount);
                const size_t distance = static_cast<size_t>(((ip[0] & 0x0F) << 8) | ip[1]) + 1;
                const size_t done = static_cast<size_t>(op - dst);
                // One branch, rarely taken, instead of one on every flag bit.
                if (reference & (static_cast<size_t>(distance < 8) | static_cast<size_t>(distance > done))) [[unlikely]] {
                    ip += 2;
                    if (distance > done) {
                        if (distance - done > before.size()) {
                            cursor = static_cast<size_t>(ip - in);
                            pos = done;
                            goto before_start;
                        }
                        op = dst + CopyFromBefore(before, dst, done, count, distance, end);
                    } else if (distance == 1) {
                        if (op != runEnd) run = op[-1] * uint64_t{0x0101010101010101};
                        SpillPattern(op, run);
                        op += count;
                        runEnd = op;
                    } else {
                        SpillNear(op, count, distance);
                        op += count;
                    }
                    continue;
                }
                // A literal is a copy from the stream; the source is chosen by a mask, since
                // a compiler would turn a choice between two pointers back into the branch.
                const size_t mask = 0 - reference;
                const auto literal = reinterpret_cast<uintptr_t>(ip);
                const auto back = reinterpret_cast<uintptr_t>(op) - distance;
                Spill(op, reinterpret_cast<const uint8_t*>(literal ^ ((literal ^ back) & mask)));
                ip += 1 + reference;
                op += 1 + ((count - 1) & mask);
            }
        }
        cursor = static_cast<size_t>(ip - in);
        pos = static_cast<size_t>(op - dst);
    }

    // Whole groups inside the stream decode without checks of their own; only the last
    // few check every byte.
    while (inSize - cursor >= kLongestGroup) {
        const uint8_t flags = in[cursor++];
        if (flags == 0) {
            if (end - pos > 8) {
                for (int i = 0; i < 8; ++i) dst[pos + i] = in[cursor + i];
                pos += 8;
                cursor += 8;
                continue;
            }
            for (int i = 0; i < 8; ++i) {
                dst[pos++] = in[cursor++];
                if (pos == end) goto done;
            }
            continue;
        }
        // Eight tokens write at most 8 * 18 bytes: with more room than that before the end,
        // no token of the group needs to look for it, and the block does not end in it.
        if (end - pos > 8 * 18 && pos >= static_cast<size_t>(kMaxDistance)) {
            for (int bit = 7; bit >= 0; --bit) {
                if ((flags & (1u << bit)) == 0) {
                    dst[pos++] = in[cursor++];
                    continue;
                }
                const uint8_t b0 = in[cursor];
                const uint8_t b1 = in[cursor + 1];
                cursor += 2;
                const size_t count = static_cast<size_t>((b0 >> 4) + kMinCount);
                const size_t distance = static_cast<size_t>(((b0 & 0x0F) << 8) | b1) + 1;
                CopyReference(dst + pos, dst + pos - distance, count, distance);
                pos += count;
            }
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            if ((flags & (1u << bit)) == 0) {
                dst[pos++] = in[cursor++];
                if (pos == end) goto done;
                continue;
            }
            const uint8_t b0 = in[cursor];
            const uint8_t b1 = in[cursor + 1];
            cursor += 2;
            const size_t count = static_cast<size_t>((b0 >> 4) + kMinCount);
            const size_t distance = static_cast<size_t>(((b0 & 0x0F) << 8) | b1) + 1;
            if (distance > pos) {
                // Starts before the output: the tail of `before`, then the output itself.
                if (distance - pos > before.size()) goto before_start;
                pos = CopyFromBefore(before, dst, pos, count, distance, end);
                if (pos == end) goto done;
                continue;
            }
            const uint8_t* from = dst + pos - distance;
            if (end - pos > count) {
                CopyReference(dst + pos, from, count, distance);
                pos += count;
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                dst[pos++] = *from++;
                if (pos == end) goto done;
            }
        }
    }
    while (true) {
        if (cursor >= inSize) goto truncated;
        const uint8_t flags = in[cursor++];
        for (int bit = 7; bit >= 0; --bit) {
            if ((flags & (1u << bit)) == 0) {
                if (cursor >= inSize) goto truncated;
                dst[pos++] = in[cursor++];
                if (pos == end) goto done;
                continue;
            }
            if (inSize - cursor < 2) {
                cursor = inSize;
                goto truncated;
            }
            const uint8_t b0 = in[cursor];
            const uint8_t b1 = in[cursor + 1];
            cursor += 2;
            const size_t count = static_cast<size_t>((b0 >> 4) + kMinCount);
            const size_t distance = static_cast<size_t>(((b0 & 0x0F) << 8) | b1) + 1;
            if (distance > pos) {
                // Starts before the output: the tail of `before`, then the output itself.
                if (distance - pos > before.size()) goto before_start;
                pos = CopyFromBefore(before, dst, pos, count, distance, end);
                if (pos == end) goto done;
                continue;
            }
            const uint8_t* from = dst + pos - distance;
            for (size_t i = 0; i < count; ++i) {
                dst[pos++] = *from++;
                if (pos == end) goto done;
            }
        }
    }
before_start:
    if (pos < keptSize) std::memcpy(dst + pos, kept + pos, keptSize - pos);
    result.status = DecodeStatus::reachesBeforeStart;
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
truncated:
    result.status = DecodeStatus::truncated;
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
done:
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
}

DecodeResult Walk(std::span<const uint8_t> stream, size_t beforeSize) {
    DecodeResult result;
    if (stream.size() < kHeaderSize) {
        result.status = DecodeStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
        return result;
    }
    const uint32_t size = DeclaredSize(stream);
    result.consumed = static_cast<int32_t>(kHeaderSize);
    if (stream[0] != kType || size > static_cast<uint32_t>(kMaxDecodedSize)) {
        result.status = DecodeStatus::badHeader;
        return result;
    }
    const size_t end = size;
    const size_t inSize = stream.size();
    size_t cursor = kHeaderSize;
    size_t pos = 0;
    while (pos < end) {
        if (cursor >= inSize) {
            result.status = DecodeStatus::truncated;
            break;
        }
        const uint8_t flags = stream[cursor++];
        for (int bit = 7; bit >= 0 && pos < end; --bit) {
            if ((flags & (1u << bit)) == 0) {
                if (cursor >= inSize) break;
                ++cursor;
                ++pos;
                continue;
            }
            if (inSize - cursor < 2) {
                cursor = inSize;
                break;
            }
            const uint8_t b0 = stream[cursor];
            const uint8_t b1 = stream[cursor + 1];
            cursor += 2;
            const size_t distance = static_cast<size_t>(((b0 & 0x0F) << 8) | b1) + 1;
            if (distance > pos + beforeSize) {
                result.status = DecodeStatus::reachesBeforeStart;
                result.length = static_cast<int32_t>(pos);
                result.consumed = static_cast<int32_t>(cursor);
                return result;
            }
            pos = std::min(end, pos + static_cast<size_t>((b0 >> 4) + kMinCount));
        }
        if (pos < end && cursor >= inSize) result.status = DecodeStatus::truncated;
    }
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
}

}  // namespace tovane::lz77
