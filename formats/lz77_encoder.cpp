// Both LZ77 encoders. Matches are found through hash chains, one per match length k
// from 3 to 18, each linking the earlier positions by their first k bytes, nearest
// first. The nearest position on chain k that really matches k bytes is the nearest
// of all positions matching k bytes or more; jumping to the chain of one byte more
// than the best length so far therefore finds the longest match, and the nearest of
// the longest, in a few steps: exactly what an exhaustive nearest-first search finds.
#include <algorithm>
#include <iterator>
#include <cstring>
#include <memory>

#include "formats/lz77.h"
#include "formats/lz77_group_writer.h"
#include "formats/lz77_stream_match.h"

namespace tovane::lz77 {

namespace {

inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
    int32_t len = 0;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

}  // namespace

class MatchChains {
public:
    MatchChains(EncoderScratch& ws, const uint8_t* src, int32_t n) : m_ws(ws), m_src(src), m_n(n) {
        // Fewer buckets for small inputs keep the clearing cheap.
        while (m_bits < EncoderScratch::kChainHashBits && (1 << m_bits) < 2 * n) ++m_bits;
        for (auto& head : m_ws.m_chainHead) std::fill_n(head, 1 << m_bits, int16_t{-1});
    }

    // The bucket of the first k bytes at pos, for every k from 3 to 18 that fits.
    int32_t Buckets(int32_t pos, uint32_t* buckets) const {
        const int32_t levels = std::min(kMaxCount, m_n - pos) - kMinCount + 1;
        const int shift = 64 - m_bits;
        if (pos + 24 <= m_n) {
            // Independent hashes of the masked prefixes, so the sixteen can overlap.
            uint64_t w[3];
            std::memcpy(w, m_src + pos, sizeof w);
            for (int32_t k = kMinCount; k <= 8; ++k)
                buckets[k - kMinCount] = static_cast<uint32_t>(((w[0] & (~0ull >> (64 - 8 * k))) * kMul[k]) >> shift);
            const uint64_t first = w[0] * kMul[0];
            for (int32_t k = 9; k <= 16; ++k)
                buckets[k - kMinCount] = static_cast<uint32_t>(((first ^ (w[1] & (~0ull >> (128 - 8 * k)))) * kMul[k]) >> shift);
            const uint64_t second = first ^ (w[1] * kMul[1]);
            for (int32_t k = 17; k <= kMaxCount; ++k)
                buckets[k - kMinCount] = static_cast<uint32_t>(((second ^ (w[2] & (~0ull >> (192 - 8 * k)))) * kMul[k]) >> shift);
            return levels;
        }
        uint64_t w[3] = {0, 0, 0};
        std::memcpy(w, m_src + pos, static_cast<size_t>(std::min(24, m_n - pos)));
        for (int32_t k = kMinCount; k < kMinCount + levels; ++k) {
            uint64_t h;
            if (k <= 8) {
                h = w[0] & (~0ull >> (64 - 8 * k));
            } else if (k <= 16) {
                h = (w[0] * kMul[0]) ^ (w[1] & (~0ull >> (128 - 8 * k)));
            } else {
                h = (w[0] * kMul[0]) ^ (w[1] * kMul[1]) ^ (w[2] & (~0ull >> (192 - 8 * k)));
            }
            buckets[k - kMinCount] = static_cast<uint32_t>((h * kMul[k]) >> shift);
        }
        return levels;
    }

    // Makes every position below p a candidate.
    void InsertUpTo(int32_t p) {
        uint32_t buckets[EncoderScratch::kChainLevels];
        for (; m_inserted < p; ++m_inserted) {
            const int32_t levels = Buckets(m_inserted, buckets);
            for (int32_t level = 0; level < levels; ++level) {
                int16_t& head = m_ws.m_chainHead[level][buckets[level]];
                m_ws.m_chainPrev[m_inserted & (kMaxDistance - 1)][level] = head;
                head = static_cast<int16_t>(m_inserted);
            }
        }
    }

    // The nearest position q in [lowest, highest] that matches at least k bytes at p
    // (but never more than limit), skipping q == lowest when the farthest is excluded.
    // Returns the match length, 0 when there is none.
    int32_t Nearest(int32_t p, int32_t k, uint32_t bucket, int32_t lowest, int32_t highest, bool farthestAllowed,
                    int32_t limit, int32_t* distance) const {
        const int32_t level = k - kMinCount;
        for (int32_t q = m_ws.m_chainHead[level][bucket]; q >= lowest; q = m_ws.m_chainPrev[q & (kMaxDistance - 1)][level]) {
            if (q > highest || (q == lowest && !farthestAllowed)) continue;
            const int32_t len = MatchLength(m_src + q, m_src + p, limit);
            if (len >= k) {
                *distance = p - q;
                return len;
            }
        }
        return 0;
    }

    // Longest match at p over distances minDisp + 1 .. min(p, 4096), nearest of the
    // longest; best/bestDist may carry a known match to start from.
    void Longest(int32_t p, int32_t minDisp, bool farthestAllowed, int32_t limit, int32_t* best,
                 int32_t* bestDist) {
        InsertUpTo(p);
        uint32_t buckets[EncoderScratch::kChainLevels];
        Buckets(p, buckets);
        const int32_t lowest = p - std::min(p, kMaxDistance);
        const int32_t highest = p - minDisp - 1;
        while (*best < limit) {
            const int32_t k = std::max(*best + 1, kMinCount);
            int32_t distance = 0;
            const int32_t len =
                Nearest(p, k, buckets[k - kMinCount], lowest, highest, farthestAllowed, limit, &distance);
            if (len == 0) break;
            *best = len;
            *bestDist = distance;
        }
    }

private:
    // Odd 64-bit multipliers, one per prefix length (and two to fold whole words).
    static constexpr uint64_t kMul[kMaxCount + 1] = {
        0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
        0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull,
        0x1D8E4E27C47D124Full, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x87C37B91114253D5ull,
        0x4CF5AD432745937Full, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull,
        0x9FB21C651E98DF25ull, 0xD1B54A32D192ED03ull, 0xAEF17502108EF2D9ull};
    EncoderScratch& m_ws;
    const uint8_t* m_src;
    int32_t m_n;
    int32_t m_bits = 6;
    int32_t m_inserted = 0;
};

namespace {

// The encoders give their tokens to a GroupWriter, or to a StreamMatcher, which stops
// them at the first token that differs.
template <class Writer>
void EncodeGreedy(EncoderScratch& scratch, const uint8_t* src, int32_t n, int32_t minDisp, bool farthestRule,
                  Writer& writer) {
    writer.Header(n);
    if (n <= 0) return;
    const int32_t start = std::min(minDisp + 1, n);
    for (int32_t i = 0; i < start; ++i) writer.Literal(src[i]);

    MatchChains chains(scratch, src, n);
    int32_t p = start;
    while (p < n && !writer.Differs()) {
        const int32_t limit = std::min(kMaxCount, n - p);
        int32_t bestLen = 2;
        int32_t bestDist = 0;
        if (limit >= kMinCount) {
            // The farthest distance is tried only when the byte one nearer differs from
            // src[p] (or when it is the only distance there is).
            const int32_t farthest = std::min(p, kMaxDistance);
            const bool farthestAllowed =
                !farthestRule || farthest - 1 < minDisp + 1 || src[p - farthest + 1] != src[p];
            chains.Longest(p, minDisp, farthestAllowed, limit, &bestLen, &bestDist);
        }
        if (bestLen >= kMinCount) {
            writer.Reference(bestLen, bestDist);
            p += bestLen;
        } else {
            writer.Literal(src[p]);
            ++p;
        }
    }
}

template <class Writer>
void EncodeOptimal(EncoderScratch& scratch, const uint8_t* src, int32_t n, int32_t minDisp, Writer& writer,
                   uint32_t* bestCost, uint16_t* bestLength, uint16_t* bestDistance) {
    writer.Header(n);
    if (n <= 0) return;
    const int32_t start = std::min(minDisp + 1, n);

    // Forward: the longest match at every position, over all distances minDisp + 1 to
    // min(p, 4096). A match of length l at p - 1 still gives l - 1 at p from the same
    // distance, a good start for the search.
    MatchChains chains(scratch, src, n);
    int32_t carriedLen = 0;
    int32_t carriedDist = 0;
    for (int32_t p = 0; p < n; ++p) {
        bestLength[p] = 0;
        bestDistance[p] = 0;
        const int32_t limit = std::min(kMaxCount, n - p);
        if (p < start || limit < kMinCount) {
            if (!writer.Forward(p, 0, 0)) return;
            continue;
        }
        int32_t bestLen = 2;
        int32_t bestDist = 0;
        if (carriedLen - 1 >= kMinCount) {
            const int32_t len = MatchLength(src + p - carriedDist, src + p, limit);
            if (len >= kMinCount) {
                bestLen = len;
                bestDist = carriedDist;
            }
        }
        chains.Longest(p, minDisp, true, limit, &bestLen, &bestDist);
        if (bestLen >= kMinCount) {
            bestLength[p] = static_cast<uint16_t>(bestLen);
            bestDistance[p] = static_cast<uint16_t>(bestDist);
        }
        carriedLen = bestLen >= kMinCount ? bestLen : 0;
        carriedDist = bestDist;
        if (!writer.Forward(p, bestLength[p], bestDistance[p])) return;
    }

    // Backward: the fewest bits from every position to the end; a literal costs 9 bits
    // and a reference 17, flag bits included. Fewer bits never means more bytes, so the
    // stream is never longer than the greedy one. bestLength then holds the step taken.
    constexpr uint32_t kLiteralBits = 9;
    constexpr uint32_t kReferenceBits = 17;
    bestCost[n] = 0;
    for (int32_t p = n - 1; p >= 0; --p) {
        uint32_t cost = kLiteralBits + bestCost[p + 1];
        int32_t step = 1;
        for (int32_t len = bestLength[p]; len >= kMinCount; --len) {
            const uint32_t viaRef = kReferenceBits + bestCost[p + len];
            if (viaRef < cost) {
                cost = viaRef;
                step = len;
            }
        }
        bestCost[p] = cost;
        bestLength[p] = static_cast<uint16_t>(step);
    }

    for (int32_t p = 0; p < n && !writer.Differs();) {
        const int32_t step = bestLength[p];
        if (step >= kMinCount) {
            writer.Reference(step, bestDistance[p]);
        } else {
            writer.Literal(src[p]);
        }
        p += step;
    }
}

bool Refused(std::span<const uint8_t> data, const EncodeOptions& options) {
    constexpr auto kEncoders = static_cast<int32_t>(std::size(kEncoderNames));
    return data.size() > static_cast<size_t>(kMaxEncodeSize) || options.minDisp < 0 ||
           options.minDisp > kMaxDistance || options.encoder < -1 || options.encoder >= kEncoders;
}

Encoder Chosen(const EncodeOptions& options) {
    return options.encoder >= 0 ? static_cast<Encoder>(options.encoder)
           : options.optimal    ? Encoder::optimal
                                : Encoder::greedy;
}

}  // namespace

// Both encoders over one kind of writer; the tree encoder has its own entry points.
template <class Writer>
void EncodeWith(std::span<const uint8_t> data, Encoder encoder, int32_t minDisp, EncoderScratch& scratch,
                Writer& writer) {
    const auto n = static_cast<int32_t>(data.size());
    if (encoder == Encoder::optimal)
        EncodeOptimal(scratch, data.data(), n, minDisp, writer, scratch.m_bestCost, scratch.m_bestLength,
                      scratch.m_bestDistance);
    else
        EncodeGreedy(scratch, data.data(), n, minDisp, encoder == Encoder::greedy, writer);
}

size_t Encode(std::span<const uint8_t> data, const EncodeOptions& options, EncoderScratch& scratch,
              std::span<uint8_t> out) {
    if (Refused(data, options) || out.size() < EncodedCapacity(data.size())) return 0;
    const Encoder encoder = Chosen(options);
    if (encoder == Encoder::grit) return EncodeTree(data, options.minDisp, out);
    GroupWriter writer(out.data());
    EncodeWith(data, encoder, options.minDisp, scratch, writer);
    return static_cast<size_t>(writer.Finish());
}

bool EncodesTo(std::span<const uint8_t> data, const EncodeOptions& options, EncoderScratch& scratch,
               std::span<const uint8_t> stream) {
    if (Refused(data, options)) return false;
    const Encoder encoder = Chosen(options);
    if (encoder == Encoder::grit) return TreeEncodesTo(data, options.minDisp, stream);
    if (encoder != Encoder::optimal) {
        const Verdict verdict = GreedyEncodesTo(data, options.minDisp, encoder == Encoder::greedy, scratch, stream);
        if (verdict != Verdict::undecided) return verdict == Verdict::encodes;
    }
    StreamMatcher matcher(stream);
    EncodeWith(data, encoder, options.minDisp, scratch, matcher);
    return matcher.Finish();
}

std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options) {
    // Left uninitialised: the encoders write every entry they read.
    const std::unique_ptr<EncoderScratch> scratch(new EncoderScratch);
    std::vector<uint8_t> out(EncodedCapacity(data.size()));
    out.resize(Encode(data, options, *scratch, out));
    return out;
}

}  // namespace tovane::lz77
