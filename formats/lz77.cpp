// The checked decoder. A whole group (flag byte and eight two-byte tokens) that lies
// inside the stream is decoded without per-token input checks, so only the last few
// groups of a stream pay for them.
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
    // One group at most: a flag byte and eight references.
    constexpr size_t kLongestGroup = 1 + 8 * 2;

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
        // Eight tokens write at most 8 * 18 bytes: with that much room before the end, no
        // token of the group needs to look for it.
        if (end - pos >= 8 * 18 && pos >= static_cast<size_t>(kMaxDistance)) {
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
