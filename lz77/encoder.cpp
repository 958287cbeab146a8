// Both LZ77 encoders. Candidates are found through hash chains over the first three
// bytes of every earlier position, visited nearest first: only a match of three bytes
// or more can ever win, so this visits exactly the distances that can matter, in the
// order an exhaustive nearest-first search would try them.
#include <algorithm>
#include <cstring>

#include "lz77/workspace.h"

namespace tovane {

namespace {

constexpr int32_t kCountLimit = CLzWorkspace::kMaxCount;

// Collects tokens into groups of eight behind their flag byte, as the stream wants them.
class GroupWriter {
public:
    explicit GroupWriter(uint8_t* out) : m_out(out) {}

    void Header(int32_t n) {
        m_out[0] = CLzWorkspace::kTypeLz77;
        m_out[1] = static_cast<uint8_t>(n & 0xFF);
        m_out[2] = static_cast<uint8_t>((n >> 8) & 0xFF);
        m_out[3] = static_cast<uint8_t>((n >> 16) & 0xFF);
        m_pos = 4;
    }
    void Literal(uint8_t value) {
        StartToken(false);
        m_out[m_pos++] = value;
    }
    void Reference(int32_t count, int32_t distance) {
        StartToken(true);
        const int32_t field = distance - 1;
        m_out[m_pos++] = static_cast<uint8_t>(((count - 3) << 4) | (field >> 8));
        m_out[m_pos++] = static_cast<uint8_t>(field & 0xFF);
    }
    // Pads with zeros to a multiple of 4 and gives the stream's length.
    int32_t Finish() {
        while (m_pos % 4 != 0) m_out[m_pos++] = 0;
        return m_pos;
    }

private:
    void StartToken(bool reference) {
        if (m_tokens == 8 || m_flagPos < 0) {
            m_flagPos = m_pos++;
            m_out[m_flagPos] = 0;
            m_tokens = 0;
        }
        if (reference) m_out[m_flagPos] = static_cast<uint8_t>(m_out[m_flagPos] | (0x80u >> m_tokens));
        ++m_tokens;
    }

    uint8_t* m_out;
    int32_t m_pos = 0;
    int32_t m_flagPos = -1;
    int m_tokens = 0;
};

inline uint32_t Hash3(const uint8_t* p) {
    const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    return (key * 2654435761u) >> 18;  // 14 bits
}

inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t len = 0;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

}  // namespace

// Hash chains over positions 0..n-3, kept in the workspace's fixed scratch arrays.
class LzEncoderScratch {
public:
    LzEncoderScratch(CLzWorkspace& ws, const uint8_t* src, int32_t n)
        : m_head(ws.m_hashHead), m_prev(ws.m_hashPrev), m_src(src), m_n(n) {
        std::fill(m_head, m_head + CLzWorkspace::kHashSize, -1);
    }
    // Makes every position below p a candidate.
    void InsertUpTo(int32_t p) {
        const int32_t last = std::min(p, m_n - 2);
        for (; m_inserted < last; ++m_inserted) {
            const uint32_t h = Hash3(m_src + m_inserted);
            m_prev[m_inserted] = m_head[h];
            m_head[h] = m_inserted;
        }
    }
    // The first candidate for a match at p: the nearest earlier position in p's chain.
    int32_t First(int32_t p) const { return m_head[Hash3(m_src + p)]; }
    int32_t Next(int32_t q) const { return m_prev[q]; }

private:
    int32_t* m_head;
    int32_t* m_prev;
    const uint8_t* m_src;
    int32_t m_n;
    int32_t m_inserted = 0;
};

void CLzWorkspace::Encode(const uint8_t* src, int32_t n, int32_t minDisp) {
    GroupWriter writer(m_packed);
    writer.Header(n);
    if (n <= 0) {
        m_nPackedLength = writer.Finish();
        return;
    }
    const int32_t start = std::min(minDisp + 1, n);
    for (int32_t i = 0; i < start; ++i) writer.Literal(src[i]);

    LzEncoderScratch chains(*this, src, n);
    int32_t p = start;
    while (p < n) {
        const int32_t limit = std::min(kCountLimit, n - p);
        int32_t bestLen = 2;
        int32_t bestDist = 0;
        if (limit >= kMinCount) {
            chains.InsertUpTo(p);
            const int32_t farthest = std::min(p, kMaxDistance);
            const int32_t lowest = p - farthest;
            const int32_t highest = p - minDisp - 1;
            // The farthest distance is tried only when the byte one nearer differs from
            // src[p] (or when it is the only distance there is).
            const bool tryFarthest = farthest - 1 < minDisp + 1 || src[p - farthest + 1] != src[p];
            for (int32_t q = chains.First(p); q >= lowest; q = chains.Next(q)) {
                if (q > highest) continue;
                if (q == lowest && !tryFarthest) continue;
                if (src[q + bestLen] != src[p + bestLen]) continue;
                const int32_t len = MatchLength(src + q, src + p, limit);
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = p - q;
                    if (len == limit) break;
                }
            }
        }
        if (bestLen >= kMinCount) {
            writer.Reference(bestLen, bestDist);
            p += bestLen;
        } else {
            writer.Literal(src[p]);
            ++p;
        }
    }
    m_nPackedLength = writer.Finish();
}

void CLzWorkspace::EncodeBest(const uint8_t* src, int32_t n, int32_t minDisp) {
    GroupWriter writer(m_packed);
    writer.Header(n);
    if (n <= 0) {
        m_nPackedLength = writer.Finish();
        return;
    }
    const int32_t start = std::min(minDisp + 1, n);

    // Forward: the longest match at every position, over all distances minDisp + 1 to
    // min(p, 4096). A match at p - 1 of length l at distance d still gives l - 1 at p,
    // which lets most candidates be dismissed by one byte.
    LzEncoderScratch chains(*this, src, n);
    int32_t carriedLen = 0;
    int32_t carriedDist = 0;
    for (int32_t p = 0; p < n; ++p) {
        m_bestLength[p] = 0;
        m_bestDistance[p] = 0;
        if (p < start) continue;
        const int32_t limit = std::min(kCountLimit, n - p);
        if (limit < kMinCount) continue;
        chains.InsertUpTo(p);
        int32_t bestLen = 2;
        int32_t bestDist = 0;
        if (carriedLen - 1 >= kMinCount) {
            bestDist = carriedDist;
            bestLen = MatchLength(src + p - bestDist, src + p, limit);
        }
        if (bestLen < limit) {
            const int32_t lowest = p - std::min(p, kMaxDistance);
            const int32_t highest = p - minDisp - 1;
            for (int32_t q = chains.First(p); q >= lowest; q = chains.Next(q)) {
                if (q > highest) continue;
                if (src[q + bestLen] != src[p + bestLen]) continue;
                const int32_t len = MatchLength(src + q, src + p, limit);
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = p - q;
                    if (len == limit) break;
                }
            }
        }
        if (bestLen >= kMinCount) {
            m_bestLength[p] = static_cast<uint16_t>(bestLen);
            m_bestDistance[p] = static_cast<uint16_t>(bestDist);
            carriedLen = bestLen;
            carriedDist = bestDist;
        } else {
            carriedLen = 0;
        }
    }

    // Backward: the fewest bits from every position to the end; a literal costs 9 bits
    // and a reference 17, flag bits included. m_bestLength then holds the chosen step.
    constexpr uint32_t kLiteralBits = 9;
    constexpr uint32_t kReferenceBits = 17;
    m_bestCost[n] = 0;
    for (int32_t p = n - 1; p >= 0; --p) {
        uint32_t cost = kLiteralBits + m_bestCost[p + 1];
        int32_t step = 1;
        for (int32_t len = m_bestLength[p]; len >= kMinCount; --len) {
            const uint32_t viaRef = kReferenceBits + m_bestCost[p + len];
            if (viaRef < cost) {
                cost = viaRef;
                step = len;
            }
        }
        m_bestCost[p] = cost;
        m_bestLength[p] = static_cast<uint16_t>(step);
    }

    for (int32_t p = 0; p < n;) {
        const int32_t step = m_bestLength[p];
        if (step >= kMinCount) {
            writer.Reference(step, m_bestDistance[p]);
        } else {
            writer.Literal(src[p]);
        }
        p += step;
    }
    m_nPackedLength = writer.Finish();
}

}  // namespace tovane
