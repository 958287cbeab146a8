// The check of a greedy or gbagfx stream from its own tokens (formats/lz77_greedy_check.cpp)
// against the plain answer: the encoder's whole stream compared byte for byte. The streams
// that matter are the ones that agree with the encoder up to one token and then take
// another choice that decodes to the same bytes: an equally long match at another
// distance, a shorter one, literals where a match was; and blocks of few distinct bytes,
// whose chains grow long.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "formats/lz77.h"
#include "formats/lz77_stream_match.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

struct Token {
    int32_t count;  // 0: a literal
    int32_t distance;
};

std::vector<Token> Tokens(const Bytes& stream, size_t n) {
    std::vector<Token> tokens;
    size_t at = lz77::kHeaderSize;
    size_t out = 0;
    while (out < n) {
        const uint8_t flags = stream[at++];
        for (int bit = 7; bit >= 0 && out < n; --bit) {
            if ((flags & (1 << bit)) != 0) {
                const Token token{(stream[at] >> 4) + 3, ((stream[at] & 0x0F) << 8 | stream[at + 1]) + 1};
                tokens.push_back(token);
                out += static_cast<size_t>(token.count);
                at += 2;
            } else {
                tokens.push_back({0, 0});
                ++at;
                ++out;
            }
        }
    }
    return tokens;
}

// With `dirty`, the last group's unused flag bits set and the padding not zero.
Bytes Stream(const Bytes& data, const std::vector<Token>& tokens, bool dirty = false) {
    const size_t n = data.size();
    Bytes out = {lz77::kType, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
    size_t flagAt = 0;
    int inGroup = 8;
    size_t p = 0;
    for (const Token& token : tokens) {
        if (inGroup == 8) {
            flagAt = out.size();
            out.push_back(0);
            inGroup = 0;
        }
        if (token.count == 0) {
            out.push_back(data[p++]);
        } else {
            out[flagAt] = static_cast<uint8_t>(out[flagAt] | (0x80 >> inGroup));
            out.push_back(static_cast<uint8_t>(((token.count - 3) << 4) | ((token.distance - 1) >> 8)));
            out.push_back(static_cast<uint8_t>((token.distance - 1) & 0xFF));
            p += static_cast<size_t>(token.count);
        }
        ++inGroup;
    }
    if (dirty && inGroup < 8) out[flagAt] = static_cast<uint8_t>(out[flagAt] | (0xFF >> inGroup));
    while (out.size() % 4 != 0) out.push_back(dirty ? 0x10 : 0);
    return out;
}

int32_t Matching(const Bytes& data, size_t p, int32_t distance) {
    int32_t len = 0;
    while (len < 18 && p + static_cast<size_t>(len) < data.size() &&
           data[p + static_cast<size_t>(len) - static_cast<size_t>(distance)] == data[p + static_cast<size_t>(len)])
        ++len;
    return len;
}

// Streams that decode to `data` and depart from `stream` at one token each.
std::vector<Bytes> Departures(const Bytes& data, const Bytes& stream, int32_t minDisp, std::mt19937& rng) {
    const std::vector<Token> tokens = Tokens(stream, data.size());
    std::vector<Bytes> out;
    std::vector<size_t> starts;
    size_t p = 0;
    for (const Token& token : tokens) {
        starts.push_back(p);
        p += token.count == 0 ? 1 : static_cast<size_t>(token.count);
    }
    for (int tries = 0; tries < 12 && !tokens.empty(); ++tries) {
        const size_t t = rng() % tokens.size();
        const Token token = tokens[t];
        const size_t at = starts[t];
        std::vector<Token> changed(tokens.begin(), tokens.begin() + static_cast<ptrdiff_t>(t));
        const auto rest = [&] {
            changed.insert(changed.end(), tokens.begin() + static_cast<ptrdiff_t>(t) + 1, tokens.end());
        };
        const auto farthest = static_cast<int32_t>(std::min<size_t>(at, 4096));
        if (token.count == 0) {
            // A match of three bytes where the stream has three literals.
            if (t + 2 >= tokens.size() || tokens[t + 1].count != 0 || tokens[t + 2].count != 0) continue;
            for (int32_t d = minDisp + 1; d <= farthest; ++d) {
                if (Matching(data, at, d) >= 3) {
                    changed.push_back({3, d});
                    changed.insert(changed.end(), tokens.begin() + static_cast<ptrdiff_t>(t) + 3, tokens.end());
                    out.push_back(Stream(data, changed));
                    break;
                }
            }
            continue;
        }
        const uint32_t kind = rng() % 3;
        if (kind == 0) {
            // As long a match at another distance, nearer or farther.
            std::vector<int32_t> others;
            for (int32_t d = minDisp + 1; d <= farthest; ++d)
                if (d != token.distance && Matching(data, at, d) >= token.count) others.push_back(d);
            if (others.empty()) continue;
            changed.push_back({token.count, others[rng() % others.size()]});
        } else if (kind == 1 && token.count > 3) {
            // A shorter match from the same distance, the rest as literals.
            const int32_t shorter = 3 + static_cast<int32_t>(rng() % static_cast<uint32_t>(token.count - 3));
            changed.push_back({shorter, token.distance});
            for (int32_t i = shorter; i < token.count; ++i) changed.push_back({0, 0});
        } else {
            for (int32_t i = 0; i < token.count; ++i) changed.push_back({0, 0});
        }
        rest();
        out.push_back(Stream(data, changed));
    }
    return out;
}

Bytes SmallAlphabet(size_t n, uint32_t symbols, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(n);
    for (uint8_t& b : data) b = static_cast<uint8_t>(0x11 * (rng() % symbols));
    return data;
}

// A block of noise with copies placed right at the window's edge (4096 back) and one
// byte inside it, where the farthest distance is or is not passed over.
Bytes EdgeCopies(uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(4200 + rng() % 600);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 6);
    for (const size_t gap : {4096u, 4095u, 4097u}) {
        const size_t from = rng() % 64;
        for (size_t i = 0; i < 12 && from + gap + i < data.size(); ++i) data[from + gap + i] = data[from + i];
    }
    // The greedy rule looks at the byte one nearer than the farthest distance.
    data[1] = data[2];
    return data;
}

TEST(GreedyCheck, GivesTheAnswerOfAWholeEncode) {
    std::vector<Bytes> inputs;
    for (uint32_t seed = 1; seed <= 24; ++seed)
        inputs.push_back(reference::TileLikeBytes(64 * (1 + seed * 11 % 90), seed));
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        inputs.push_back(SmallAlphabet(500 + 1500 * seed, 2 + seed % 3, seed));
        inputs.push_back(EdgeCopies(seed));
    }
    inputs.push_back(Bytes(9000, 0x22));
    inputs.push_back({1, 1, 2, 3, 7, 8, 9, 1, 1, 2, 3, 0});
    inputs.push_back({5, 5, 5});
    inputs.push_back({});

    std::mt19937 rng(23);
    const std::unique_ptr<lz77::EncoderScratch> scratch(new lz77::EncoderScratch);
    int verdicts[3] = {};
    for (size_t k = 0; k < inputs.size(); ++k) {
        const Bytes& data = inputs[k];
        for (const int32_t minDisp : {0, 1, 3}) {
            std::vector<Bytes> streams;
            for (int32_t e = 0; e < 4; ++e) {
                streams.push_back(lz77::Encode(data, {.minDisp = minDisp, .encoder = e}));
                if (e < 2) {
                    const std::vector<Bytes> departed = Departures(data, streams.back(), minDisp, rng);
                    streams.insert(streams.end(), departed.begin(), departed.end());
                }
            }
            // Flag bits set after the last token or padding that is not zero, and a stream
            // cut short.
            streams.push_back(Stream(data, Tokens(streams[0], data.size()), true));
            const auto half = static_cast<ptrdiff_t>(streams[0].size() / 2);
            streams.push_back(Bytes(streams[0].begin(), streams[0].begin() + half));
            for (const Bytes& full : streams) {
                // What a listing hands over: the bytes a clean decode consumed.
                Bytes decoded(lz77::DeclaredSize(full));
                const BlockDecode own = lz77::Decode(full, decoded);
                const Bytes stream = own.status == BlockStatus::clean
                                         ? Bytes(full.begin(), full.begin() + own.consumed)
                                         : full;
                if (own.status == BlockStatus::clean) {
                    ASSERT_EQ(decoded, data) << "input " << k;
                }
                for (int32_t e = 0; e < 2; ++e) {
                    const Bytes whole = lz77::Encode(data, {.minDisp = minDisp, .encoder = e});
                    // A stream cut short is no encoder's: its tokens end before the data.
                    const bool same = own.status == BlockStatus::clean && whole.size() >= stream.size() &&
                                      std::equal(stream.begin(), stream.end(), whole.begin());
                    const lz77::Verdict verdict = lz77::GreedyEncodesTo(data, minDisp, e == 0, *scratch, stream);
                    ++verdicts[static_cast<int>(verdict)];
                    const std::string what = std::string(lz77::kEncoderNames[e]) + ", input " + std::to_string(k) +
                                             " of " + std::to_string(data.size()) +
                                             ", minDisp " + std::to_string(minDisp);
                    if (verdict != lz77::Verdict::undecided) {
                        EXPECT_EQ(verdict == lz77::Verdict::encodes, same) << what;
                    }
                    EXPECT_EQ(lz77::EncodesTo(data, {.minDisp = minDisp, .encoder = e}, *scratch, stream), same)
                        << what;
                }
            }
        }
    }
    EXPECT_GT(verdicts[static_cast<int>(lz77::Verdict::encodes)], 100);
    EXPECT_GT(verdicts[static_cast<int>(lz77::Verdict::differs)], 1000);
}

// 32 KiB of two byte values make chains that even the chain by six bytes cannot keep
// short: the check gives up and the encoder answers, the same as a whole encode.
TEST(GreedyCheck, LeavesToTheEncoderWhatItCannotCheckCheaply) {
    const Bytes data = SmallAlphabet(32768, 2, 5);
    std::mt19937 rng(5);
    const std::unique_ptr<lz77::EncoderScratch> scratch(new lz77::EncoderScratch);
    int undecided = 0;
    for (int32_t made = 0; made < 2; ++made) {
        const Bytes own = lz77::Encode(data, {.minDisp = 1, .encoder = made});
        std::vector<Bytes> streams = Departures(data, own, 1, rng);
        streams.resize(std::min<size_t>(streams.size(), 2));
        streams.push_back(own);
        for (const Bytes& full : streams) {
            Bytes decoded(data.size());
            const BlockDecode decode = lz77::Decode(full, decoded);
            ASSERT_EQ(decode.status, BlockStatus::clean);
            const Bytes stream(full.begin(), full.begin() + decode.consumed);
            for (int32_t e = 0; e < 2; ++e) {
                const Bytes whole = lz77::Encode(data, {.minDisp = 1, .encoder = e});
                const bool same =
                    whole.size() >= stream.size() && std::equal(stream.begin(), stream.end(), whole.begin());
                const lz77::Verdict verdict = lz77::GreedyEncodesTo(data, 1, e == 0, *scratch, stream);
                if (verdict == lz77::Verdict::undecided) {
                    ++undecided;
                } else {
                    EXPECT_EQ(verdict == lz77::Verdict::encodes, same) << lz77::kEncoderNames[e];
                }
                EXPECT_EQ(lz77::EncodesTo(data, {.minDisp = 1, .encoder = e}, *scratch, stream), same)
                    << lz77::kEncoderNames[e];
            }
        }
    }
    EXPECT_GT(undecided, 0);
}

}  // namespace
}  // namespace tovane
