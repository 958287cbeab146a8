// The run-length codec and its row. The encoder finds the shortest token sequence in one
// pass: the cheapest way to end a literal or a run at each position comes from a sliding
// minimum over the positions it may start at.
#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/bios_codecs.h"

namespace tovane::bios::rle {

namespace {

template <bool kWrite>
BlockDecode Run(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    BlockDecode result;
    if (stream.size() < kBlockHeaderSize) {
        result.status = BlockStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
        return result;
    }
    const uint32_t size = DeclaredSize(stream);
    result.consumed = static_cast<int32_t>(kBlockHeaderSize);
    if (stream[0] != kType || size > static_cast<uint32_t>(kMaxDecodedSize)) {
        result.status = BlockStatus::badHeader;
        return result;
    }
    if (kWrite && size > out.size()) {
        result.status = BlockStatus::outputTooSmall;
        return result;
    }
    const uint8_t* const in = stream.data();
    const size_t inSize = stream.size();
    uint8_t* const dst = out.data();
    size_t cursor = kBlockHeaderSize;
    size_t pos = 0;
    // While the longest token (a flag and 128 literals) lies inside the stream, no read
    // needs a check of its own; only the last tokens pay for them.
    constexpr size_t kLongestToken = 1 + kMaxLiteral;
    while (pos < size && inSize - cursor >= kLongestToken) {
        const uint8_t flag = in[cursor++];
        if (flag & 0x80) {
            const size_t n = std::min<size_t>((flag & 0x7F) + kMinRun, size - pos);
            if (kWrite) {
                // A short token inside the block is written as 16 bytes at once: the
                // tokens after it write the bytes past it again (a stream cut short
                // leaves them past its length, inside the block's size).
                if (n <= 16 && size - pos >= 16) {
                    std::memset(dst + pos, in[cursor], 16);
                } else {
                    std::memset(dst + pos, in[cursor], n);
                }
            }
            ++cursor;
            pos += n;
        } else {
            const size_t n = std::min<size_t>((flag & 0x7F) + 1, size - pos);
            if (kWrite) {
                if (n <= 16 && size - pos >= 16) {
                    std::memcpy(dst + pos, in + cursor, 16);
                } else {
                    std::memcpy(dst + pos, in + cursor, n);
                }
            }
            cursor += n;
            pos += n;
        }
    }
    while (pos < size) {
        if (cursor >= inSize) {
            result.status = BlockStatus::truncated;
            break;
        }
        const uint8_t flag = in[cursor++];
        if (flag & 0x80) {
            if (cursor >= inSize) {
                result.status = BlockStatus::truncated;
                break;
            }
            const size_t n = std::min<size_t>((flag & 0x7F) + kMinRun, size - pos);
            if (kWrite) {
                // Most tokens are short: for them a plain loop beats the call.
                const uint8_t value = in[cursor];
                if (n >= 16) {
                    std::memset(dst + pos, value, n);
                } else {
                    for (size_t k = 0; k < n; ++k) dst[pos + k] = value;
                }
            }
            ++cursor;
            pos += n;
        } else {
            // The BIOS stops reading a literal once the block is complete.
            const size_t want = std::min<size_t>((flag & 0x7F) + 1, size - pos);
            const size_t n = std::min(want, inSize - cursor);
            if (kWrite) {
                if (n >= 16) {
                    std::memcpy(dst + pos, in + cursor, n);
                } else {
                    for (size_t k = 0; k < n; ++k) dst[pos + k] = in[cursor + k];
                }
            }
            cursor += n;
            pos += n;
            if (n < want) {
                result.status = BlockStatus::truncated;
                break;
            }
        }
    }
    result.length = static_cast<int32_t>(pos);
    result.consumed = static_cast<int32_t>(cursor);
    return result;
}

}  // namespace

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) { return Run<true>(stream, out); }
BlockDecode Walk(std::span<const uint8_t> stream) { return Run<false>(stream, {}); }

size_t Encode(std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t n = data.size();
    if (n > static_cast<size_t>(kMaxEncodeSize) || out.size() < EncodedCapacity(n)) return 0;
    // cost[i]: the fewest bytes that encode the first i bytes; from[i]: where the last token
    // starts, with the top bit set for a run. Fixed, so that encoding allocates nothing.
    struct Parse {
        uint32_t cost[kMaxEncodeSize + 1], from[kMaxEncodeSize + 1];
    };
    // Made once for each thread that encodes, so that no other thread carries it.
    thread_local const std::unique_ptr<Parse> parse(new Parse);
    uint32_t* const cost = parse->cost;
    uint32_t* const from = parse->from;
    cost[0] = 0;
    // A literal ending at i starts at j in [i - 128, i - 1] and costs cost[j] + 1 + (i - j):
    // the best j has the smallest cost[j] - j. A run ending at i starts at j in
    // [i - 130, i - 3] inside the run of equal bytes that ends at i, and costs cost[j] + 2.
    // Each best start is kept with its value, the latest on ties, and looked for again only
    // when it falls out of its window; costs grow by about one a byte, so that is rare
    // and the search short.
    const auto size = static_cast<int32_t>(n);
    const uint8_t* const in = data.data();
    int32_t lit = 0, litValue = 0;  // litValue = cost[lit] - lit
    int32_t run = -1, runValue = 0;
    int32_t runLength = 0;          // equal bytes ending at i
    uint32_t previous = 0;          // cost[i - 1], kept out of memory
    for (int32_t i = 1; i <= size; ++i) {
        const int32_t newest = static_cast<int32_t>(previous) - (i - 1);
        if (newest <= litValue) {
            lit = i - 1;
            litValue = newest;
        } else if (lit < i - kMaxLiteral) {
            lit = i - kMaxLiteral;
            litValue = static_cast<int32_t>(cost[lit]) - lit;
            for (int32_t j = lit + 1; j < i; ++j) {
                const int32_t value = static_cast<int32_t>(cost[j]) - j;
                if (value <= litValue) {
                    lit = j;
                    litValue = value;
                }
            }
        }
        uint32_t bestCost = static_cast<uint32_t>(litValue + i + 1);
        uint32_t bestFrom = static_cast<uint32_t>(lit);
        runLength = i >= 2 && in[i - 1] == in[i - 2] ? runLength + 1 : 1;
        if (runLength >= kMinRun) {
            const int32_t start = i - kMinRun;
            if (runLength == kMinRun || static_cast<int32_t>(cost[start]) <= runValue) {
                run = start;
                runValue = static_cast<int32_t>(cost[start]);
            } else if (run < i - kMaxRun) {
                run = i - kMaxRun;
                runValue = static_cast<int32_t>(cost[run]);
                for (int32_t j = run + 1; j <= start; ++j) {
                    if (static_cast<int32_t>(cost[j]) <= runValue) {
                        run = j;
                        runValue = static_cast<int32_t>(cost[j]);
                    }
                }
            }
            if (static_cast<uint32_t>(runValue) + 2 < bestCost) {
                bestCost = static_cast<uint32_t>(runValue) + 2;
                bestFrom = static_cast<uint32_t>(run) | 0x80000000u;
            }
        }
        cost[i] = previous = bestCost;
        from[i] = bestFrom;
    }
    uint8_t* const dst = out.data();
    dst[0] = kType;
    dst[1] = static_cast<uint8_t>(n);
    dst[2] = static_cast<uint8_t>(n >> 8);
    dst[3] = static_cast<uint8_t>(n >> 16);
    const size_t length = kBlockHeaderSize + cost[n];
    // Tokens from the last back to the first, each written at its place.
    size_t end = length;
    for (size_t i = n; i > 0;) {
        const bool isRun = (from[i] & 0x80000000u) != 0;
        const size_t j = from[i] & 0x7FFFFFFFu;
        const size_t count = i - j;
        if (isRun) {
            end -= 2;
            dst[end] = static_cast<uint8_t>(0x80 | (count - kMinRun));
            dst[end + 1] = data[j];
        } else {
            end -= 1 + count;
            dst[end] = static_cast<uint8_t>(count - 1);
            for (size_t k = 0; k < count; ++k) dst[end + 1 + k] = data[j + k];
        }
        i = j;
    }
    const size_t padded = (length + 3) & ~size_t{3};
    std::memset(dst + length, 0, padded - length);
    return padded;
}

}  // namespace tovane::bios::rle

namespace tovane {

namespace {

constexpr uint8_t kRleTypes[] = {bios::rle::kType};

bool RleScanHeader(const uint8_t*) { return true; }
BlockDecode RleDecode(std::span<const uint8_t> stream, std::span<uint8_t> out, std::span<const uint8_t>) {
    return bios::rle::Decode(stream, out);
}
BlockDecode RleWalk(std::span<const uint8_t> stream, size_t) { return bios::rle::Walk(stream); }
size_t RleCapacity(size_t n) { return bios::rle::EncodedCapacity(n); }
size_t RleEncode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::rle::Encode(data, out);
}

// A literal of one byte per output byte (two stream bytes) is the longest.
size_t RleMaxStreamLength(uint32_t n) { return kBlockHeaderSize + 2 * size_t{n}; }

}  // namespace

constinit const BlockFormat kRleFormat{
    .name = "run-length",
    .key = "rle",
    .types = kRleTypes,
    .maxDecodedSize = bios::kMaxDecodedSize,
    .maxEncodeSize = bios::kMaxEncodeSize,
    .maxDistance = 0,
    .scanHeader = RleScanHeader,
    .declaredSize = bios::DeclaredSize,
    .decode = RleDecode,
    .walk = RleWalk,
    .encodedCapacity = RleCapacity,
    .encode = RleEncode,
    .maxStreamLength = RleMaxStreamLength,
};

}  // namespace tovane
