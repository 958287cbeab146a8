// The run-length codec and its row. The encoder finds the shortest token sequence in one
// pass: the cheapest way to end a literal or a run at each position comes from a sliding
// minimum over the positions it may start at.
#include <algorithm>
#include <cstring>
#include <vector>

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
            if (kWrite) std::memset(dst + pos, in[cursor], n);
            ++cursor;
            pos += n;
        } else {
            // The BIOS stops reading a literal once the block is complete.
            const size_t want = std::min<size_t>((flag & 0x7F) + 1, size - pos);
            const size_t n = std::min(want, inSize - cursor);
            if (kWrite) std::memcpy(dst + pos, in + cursor, n);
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

// Positions with their costs, the smallest first, over a window that moves forward.
class SlidingMinimum {
public:
    explicit SlidingMinimum(size_t capacity) : m_at(capacity), m_cost(capacity) {}
    void Clear() { m_front = m_back = 0; }
    void Push(uint32_t at, int64_t cost) {
        while (m_back > m_front && m_cost[m_back - 1] >= cost) --m_back;
        m_at[m_back] = at;
        m_cost[m_back++] = cost;
    }
    // Drops the positions before `first`; false when none is left.
    bool Front(uint32_t first, uint32_t& at, int64_t& cost) {
        while (m_front < m_back && m_at[m_front] < first) ++m_front;
        if (m_front == m_back) return false;
        at = m_at[m_front];
        cost = m_cost[m_front];
        return true;
    }

private:
    std::vector<uint32_t> m_at;
    std::vector<int64_t> m_cost;
    size_t m_front = 0, m_back = 0;
};

}  // namespace

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) { return Run<true>(stream, out); }
BlockDecode Walk(std::span<const uint8_t> stream) { return Run<false>(stream, {}); }

size_t Encode(std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t n = data.size();
    if (n > static_cast<size_t>(kMaxEncodeSize) || out.size() < EncodedCapacity(n)) return 0;
    // cost[i]: the fewest bytes that encode the first i bytes; from[i]: where the last token
    // starts, with the top bit set for a run.
    thread_local std::vector<uint32_t> cost, from;
    cost.resize(n + 1);
    from.resize(n + 1);
    SlidingMinimum literals(n + 1), runs(n + 1);
    cost[0] = 0;
    size_t runStart = 0;
    for (size_t i = 1; i <= n; ++i) {
        // A literal ending at i starts at j in [i - 128, i - 1] and costs cost[j] + 1 + (i - j).
        literals.Push(static_cast<uint32_t>(i - 1), int64_t{cost[i - 1]} - static_cast<int64_t>(i - 1));
        uint32_t at = 0;
        int64_t best = 0;
        literals.Front(static_cast<uint32_t>(i > kMaxLiteral ? i - kMaxLiteral : 0), at, best);
        uint32_t bestCost = static_cast<uint32_t>(best + static_cast<int64_t>(i) + 1);
        uint32_t bestFrom = at;
        // A run ending at i starts at j in [i - 130, i - 3], inside the run of equal bytes.
        if (i == 1 || data[i - 1] != data[i - 2]) {
            runStart = i - 1;
            runs.Clear();
        }
        if (i >= runStart + kMinRun) {
            runs.Push(static_cast<uint32_t>(i - kMinRun), cost[i - kMinRun]);
            const size_t first = std::max(runStart, i > kMaxRun ? i - kMaxRun : size_t{0});
            if (runs.Front(static_cast<uint32_t>(first), at, best) && best + 2 < bestCost) {
                bestCost = static_cast<uint32_t>(best + 2);
                bestFrom = at | 0x80000000u;
            }
        }
        cost[i] = bestCost;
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
        const bool run = (from[i] & 0x80000000u) != 0;
        const size_t j = from[i] & 0x7FFFFFFFu;
        const size_t count = i - j;
        if (run) {
            end -= 2;
            dst[end] = static_cast<uint8_t>(0x80 | (count - kMinRun));
            dst[end + 1] = data[j];
        } else {
            end -= 1 + count;
            dst[end] = static_cast<uint8_t>(count - 1);
            std::memcpy(dst + end + 1, data.data() + j, count);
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
};

}  // namespace tovane
