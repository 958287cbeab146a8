// Whether a greedy encoder (greedy or gbagfx) gives a stream, without running it. At each
// token it takes the longest match over its distances, capped at 18 bytes and the end of
// the data, and the nearest of the longest (formats/lz77_encoder.cpp). A stream's token at
// p is therefore its choice exactly when:
// - a literal: no distance matches three bytes;
// - a reference of L bytes from d: d is one of its distances and matches exactly L bytes
//   (L when capped), no nearer distance matches L bytes, and, below the cap, no distance
//   matches L + 1.
// Each "matches k bytes" question is asked of one chain of the positions by their first
// three bytes, built as the check goes: every distance matching k bytes at p matches each
// three of them, so one chain among those of p .. p + k - 3 holds every candidate. That
// costs a fraction of the encoder's sixteen chains per position. Data of few distinct
// bytes, whose chains of three grow long, also gets a chain by six bytes for the longer
// matches; a block whose walks grow long still is left to the encoder (Verdict::undecided).
#include <algorithm>
#include <bit>
#include <cstring>

#include "formats/lz77.h"
#include "formats/lz77_stream_match.h"

namespace tovane::lz77 {

namespace {

constexpr uint16_t kNone = 0xFFFF;

// How many of the first `limit` (at most 18) bytes at a and b agree, a < b; three words at
// a time where the data holds 24 bytes from b.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t limit, bool wide) {
    if (wide) {
        for (int32_t i = 0; i < 24; i += 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (const uint64_t diff = x ^ y; diff != 0)
                return std::min(limit, i + static_cast<int32_t>(std::countr_zero(diff)) / 8);
        }
        return limit;
    }
    int32_t len = 0;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// The stream's header and tokens one after the other, and at the end whether the encoder's
// stream, padded, would start with every byte of it (as StreamMatcher::Finish tells).
class TokenReader {
public:
    explicit TokenReader(std::span<const uint8_t> stream) : m_want(stream.data()), m_size(stream.size()) {}

    bool Header(int32_t n) const {
        return m_size >= kHeaderSize && m_want[0] == kType && m_want[1] == static_cast<uint8_t>(n & 0xFF) &&
               m_want[2] == static_cast<uint8_t>((n >> 8) & 0xFF) &&
               m_want[3] == static_cast<uint8_t>((n >> 16) & 0xFF);
    }

    // count 0 for a literal, whose byte goes to *value; false once the bytes cannot hold
    // the next token.
    bool Next(int32_t* count, int32_t* distance, uint8_t* value) {
        if (m_tokens == 8 || m_flagPos == kNoFlag) {
            if (m_pos >= m_size) return false;
            m_flagPos = m_pos++;
            m_tokens = 0;
        }
        const bool reference = (m_want[m_flagPos] & (0x80u >> m_tokens)) != 0;
        ++m_tokens;
        if (!reference) {
            if (m_pos >= m_size) return false;
            *value = m_want[m_pos++];
            *count = 0;
            return true;
        }
        if (m_pos + 2 > m_size) return false;
        *count = (m_want[m_pos] >> 4) + kMinCount;
        *distance = (((m_want[m_pos] & 0x0F) << 8) | m_want[m_pos + 1]) + 1;
        m_pos += 2;
        return true;
    }

    // After the last token: its group's unused flag bits clear, and nothing but the zeros
    // that pad to a multiple of 4 after it.
    bool Finish() const {
        if (m_flagPos != kNoFlag && m_tokens < 8 && (m_want[m_flagPos] & (0xFFu >> m_tokens)) != 0) return false;
        if ((m_pos + 3) / 4 * 4 < m_size) return false;
        for (size_t i = m_pos; i < m_size; ++i)
            if (m_want[i] != 0) return false;
        return true;
    }

private:
    static constexpr size_t kNoFlag = ~size_t{0};
    const uint8_t* m_want;
    size_t m_size;
    size_t m_pos = kHeaderSize;
    size_t m_flagPos = kNoFlag;
    int m_tokens = 0;
};

}  // namespace

class GreedyCheck {
public:
    GreedyCheck(EncoderScratch& ws, const uint8_t* src, int32_t n)
        : m_src(src),
          m_n(n),
          m_short{ws.m_checkHead, ws.m_checkPrev, 3},
          m_long{ws.m_checkLongHead, ws.m_checkLongPrev, kLongGram} {
        while (m_bits < EncoderScratch::kCheckHashBits && (1 << m_bits) < 2 * n) ++m_bits;
        std::fill_n(m_short.head, 1 << m_bits, kNone);
        // Past the steps of a few walks per token, the encoder's own chains are cheaper.
        m_budget = 8 * static_cast<int64_t>(n) + 256;
        m_longFrom = 4 * static_cast<int64_t>(n);
    }

    // After each token: false once the walks cost more than the encoder would. Data of few
    // distinct bytes makes long chains of three bytes: once the walks have cost four steps
    // a byte, matches of six bytes or more are asked of a chain by six.
    bool WithinBudget() {
        if (m_steps <= m_longFrom) return true;
        if (!m_useLong) {
            std::fill_n(m_long.head, 1 << m_bits, kNone);
            m_useLong = true;
        }
        return m_steps <= m_budget;
    }

    // Whether some distance in [lo, hi] matches at least k bytes at p (3 <= k, p + k <= n).
    bool Occurs(int32_t p, int32_t k, int32_t lo, int32_t hi) {
        if (lo > hi) return false;
        Chain& chain = m_useLong && k >= kLongGram ? m_long : m_short;
        const int32_t last = k - chain.gram;
        if (p + last >= chain.inserted) InsertUpTo(chain, p + last);
        // A match at distance d has every `gram` bytes of the k also d back, so it is on
        // the chain of each of them: the nearest position of a chain past hi rules out
        // every match, and the chain whose nearest is farthest back is walked. (No
        // position on a chain makes an unsigned distance above any hi.)
        // From the last bytes down, as those of a longer match than the stream's take
        // the byte where the stream's match ends and are the rarest most often.
        const uint16_t* prev = chain.prev;
        uint32_t farthest = 0;
        int32_t anchor = 0;
        for (int32_t j = last; j >= 0; --j) {
            const auto nearest = static_cast<uint32_t>(p + j - prev[p + j]);
            if (nearest > static_cast<uint32_t>(hi)) return false;
            if (nearest > farthest) {
                farthest = nearest;
                anchor = j;
            }
        }
        // The positions r before p + anchor on its chain, nearest first; the candidate
        // is r - anchor, at distance p + anchor - r.
        const bool wide = p + 24 <= m_n;
        for (uint32_t r = prev[p + anchor]; r != kNone; r = prev[r]) {
            ++m_steps;
            const int32_t distance = p + anchor - static_cast<int32_t>(r);
            if (distance < lo) continue;
            if (distance > hi) break;
            if (MatchLength(m_src + p - distance, m_src + p, k, wide) == k) return true;
        }
        return false;
    }

private:
    static constexpr int32_t kLongGram = 6;

    // The positions by their first `gram` bytes (3 or kLongGram): the newest of each
    // bucket, and each position's next older one.
    struct Chain {
        uint16_t* head;
        uint16_t* prev;
        int32_t gram;
        int32_t inserted = 0;
    };

    // Every position up to `last` goes on the chain, and a few hundred more (whose
    // bytes fit) in the same tight loop.
    void InsertUpTo(Chain& chain, int32_t last) {
        const int32_t end = std::min(std::max(last + 1, chain.inserted + 256), m_n - chain.gram + 1);
        if (chain.gram == 3) {
            const int shift = 32 - m_bits;
            for (int32_t i = chain.inserted; i < end; ++i) {
                uint32_t key;
                if (i + 4 <= m_n) {
                    std::memcpy(&key, m_src + i, 4);
                    key &= 0xFFFFFFu;  // the three bytes on a little-endian machine
                } else {
                    key = m_src[i] | uint32_t{m_src[i + 1]} << 8 | uint32_t{m_src[i + 2]} << 16;
                }
                const uint32_t bucket = (key * 0x9E3779B1u) >> shift;
                chain.prev[i] = chain.head[bucket];
                chain.head[bucket] = static_cast<uint16_t>(i);
            }
        } else {
            const int shift = 64 - m_bits;
            for (int32_t i = chain.inserted; i < end; ++i) {
                uint64_t key = 0;
                if (i + 8 <= m_n) {
                    std::memcpy(&key, m_src + i, 8);
                    key &= 0xFFFFFFFFFFFFull;  // the six bytes on a little-endian machine
                } else {
                    for (int b = 0; b < kLongGram; ++b) key |= uint64_t{m_src[i + b]} << (8 * b);
                }
                const auto bucket = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
                chain.prev[i] = chain.head[bucket];
                chain.head[bucket] = static_cast<uint16_t>(i);
            }
        }
        chain.inserted = std::max(chain.inserted, end);
    }

    const uint8_t* m_src;
    int32_t m_n;
    int32_t m_bits = 6;
    Chain m_short;
    Chain m_long;
    bool m_useLong = false;
    int64_t m_steps = 0;
    int64_t m_budget = 0;
    int64_t m_longFrom = 0;
};

Verdict GreedyEncodesTo(std::span<const uint8_t> data, int32_t minDisp, bool farthestRule, EncoderScratch& scratch,
                        std::span<const uint8_t> stream) {
    const auto n = static_cast<int32_t>(data.size());
    const uint8_t* src = data.data();
    TokenReader reader(stream);
    if (!reader.Header(n)) return Verdict::differs;
    GreedyCheck check(scratch, src, n);
    const int32_t start = std::min(minDisp + 1, n);
    // A token found to be the encoder's is its bytes too: the two bytes of a reference
    // give back its count and distance.
    for (int32_t p = 0; p < n;) {
        int32_t count = 0;
        int32_t distance = 0;
        uint8_t value = 0;
        if (!reader.Next(&count, &distance, &value)) return Verdict::differs;
        const int32_t limit = std::min(kMaxCount, n - p);
        if (p < start || limit < kMinCount) {
            if (count != 0 || value != src[p]) return Verdict::differs;
            ++p;
            continue;
        }
        // The distances the encoder tries: minDisp + 1 up to the farthest, which the
        // greedy rule passes over when the byte one nearer equals the one to code.
        const int32_t farthest = std::min(p, kMaxDistance);
        const bool farthestAllowed =
            !farthestRule || farthest - 1 < minDisp + 1 || src[p - farthest + 1] != src[p];
        const int32_t lo = minDisp + 1;
        const int32_t hi = farthestAllowed ? farthest : farthest - 1;
        if (count == 0) {
            if (value != src[p] || check.Occurs(p, kMinCount, lo, hi)) return Verdict::differs;
            ++p;
        } else {
            if (distance < lo || distance > hi || count > limit) return Verdict::differs;
            if (MatchLength(src + p - distance, src + p, limit, p + 24 <= n) != count) return Verdict::differs;
            if (check.Occurs(p, count, lo, distance - 1)) return Verdict::differs;
            if (count < limit && check.Occurs(p, count + 1, distance + 1, hi)) return Verdict::differs;
            p += count;
        }
        if (!check.WithinBudget()) return Verdict::undecided;
    }
    return reader.Finish() ? Verdict::encodes : Verdict::differs;
}

}  // namespace tovane::lz77
