// The LZ77 encoders beside the greedy one, and finding which of them made a block.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "formats/encoder_match.h"
#include "formats/lz77.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kGreedy = static_cast<int32_t>(lz77::Encoder::greedy);
constexpr int32_t kGbagfx = static_cast<int32_t>(lz77::Encoder::gbagfx);
constexpr int32_t kOptimal = static_cast<int32_t>(lz77::Encoder::optimal);
constexpr int32_t kGrit = static_cast<int32_t>(lz77::Encoder::grit);

Bytes ReadData(const std::string& name) {
    const std::string path = std::string(TOVANE_SOURCE_DIR) + "/formats/test/data/lz77/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes EncodeWith(int32_t encoder, const Bytes& data) { return lz77::Encode(data, {.minDisp = 1, .encoder = encoder}); }

Bytes Decoded(const Bytes& stream) {
    Bytes out(lz77::DeclaredSize(stream));
    EXPECT_EQ(lz77::Decode(stream, out).status, BlockStatus::clean);
    return out;
}

// Tile-like bytes: runs of a few values and repeats from up to 5000 bytes back, where the
// encoders differ in the distances they pick.
Bytes TileLike(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes data;
    const uint8_t values[] = {0x01, 0x12, 0x21, 0x23, 0x32, 0x44, 0x10};
    while (data.size() < n) {
        const uint32_t kind = rng() % 4;
        if (kind == 0) {
            data.insert(data.end(), 4 + rng() % 60, static_cast<uint8_t>(0x11 * (rng() % 3)));
        } else if (kind <= 2 && data.size() > 8) {
            const size_t from = data.size() - 1 - rng() % std::min<size_t>(data.size() - 1, 5000);
            const size_t count = std::min<size_t>(3 + rng() % 21, data.size() - from);
            for (size_t i = 0; i < count; ++i) data.push_back(data[from + i]);
        } else {
            for (uint32_t i = 1 + rng() % 11; i > 0; --i) data.push_back(values[rng() % std::size(values)]);
        }
    }
    data.resize(n);
    return data;
}

// The converters' own streams, made by running them (formats/test/data/lz77/README.md):
// ours are the same bytes, and the block tells which converter made it.
TEST(EncoderVariants, ReproduceTheConvertersStreams) {
    for (const std::string name : {"tiles", "sheet"}) {
        const Bytes data = ReadData(name + ".bin");
        for (const auto& [tool, encoder] : {std::pair{"gbagfx", kGbagfx}, std::pair{"grit", kGrit}}) {
            SCOPED_TRACE(name + " by " + tool);
            const Bytes theirs = ReadData(name + "." + tool + ".lz");
            EXPECT_EQ(Decoded(theirs), data);
            EXPECT_EQ(EncodeWith(encoder, data), theirs);
            EXPECT_EQ(FindBlockEncoder(theirs), encoder);
        }
    }
}

// Each encoder's stream is put down to the first encoder (in the table's order) that
// makes the same bytes, whatever follows the block; over these inputs every encoder is
// found at least once, so the order is really tried. Every stream decodes to its input.
TEST(EncoderVariants, FindsTheFirstEncoderOfEachStream) {
    std::vector<Bytes> inputs;
    for (uint32_t seed = 0; seed < 40; ++seed) inputs.push_back(TileLike(seed, 64 * (1 + seed * 7 % 100)));
    // The greedy encoder passes over the match at the farthest distance when the byte one
    // nearer equals the one to code; gbagfx takes it.
    inputs.push_back({1, 1, 2, 3, 7, 8, 9, 1, 1, 2, 3, 0});
    int found[4] = {};
    for (size_t k = 0; k < inputs.size(); ++k) {
        const Bytes& data = inputs[k];
        Bytes streams[4];
        for (int32_t e = 0; e < 4; ++e) {
            streams[e] = EncodeWith(e, data);
            ASSERT_EQ(Decoded(streams[e]), data) << "encoder " << e << " input " << k;
        }
        EXPECT_LE(streams[kOptimal].size(), streams[kGreedy].size());
        for (int32_t e = 0; e < 4; ++e) {
            int32_t first = 0;
            while (streams[first] != streams[e]) ++first;
            Bytes block = streams[e];
            block.insert(block.end(), {0xFF, 0x10, 0x00});  // the next block's bytes
            const int32_t encoder = FindBlockEncoder(block);
            EXPECT_EQ(encoder, first) << "encoder " << e << " input " << k;
            if (encoder == e) ++found[e];
        }
    }
    for (int32_t e = 0; e < 4; ++e) {
        EXPECT_GT(found[e], 0) << lz77::kEncoderNames[e];
        EXPECT_STREQ(EncoderName(kLz77Format, e), lz77::kEncoderNames[e]);
    }
}

// Where no encoder reproduces the block, or it does not decode clean, there is none.
TEST(EncoderVariants, NoEncoderForOtherStreams) {
    const Bytes data = TileLike(3, 512);
    const Bytes greedy = EncodeWith(kGreedy, data);
    // A stream of literals only: valid, but made by none of them.
    Bytes literals = {0x10, 0x00, 0x02, 0x00};
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0) literals.push_back(0);
        literals.push_back(data[i]);
    }
    ASSERT_EQ(Decoded(literals), data);
    const Bytes truncated(greedy.begin(), greedy.begin() + static_cast<ptrdiff_t>(greedy.size() / 2));
    Bytes badType = greedy;
    badType[0] = 0x11;
    // A reference before the first byte.
    const Bytes before = {0x10, 0x04, 0x00, 0x00, 0x80, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (const Bytes& block : {literals, truncated, badType, before, Bytes{}, Bytes{0x10, 0x00}}) {
        EXPECT_EQ(FindBlockEncoder(block), -1);
    }
    EXPECT_EQ(EncoderName(kLz77Format, -1), nullptr);
    EXPECT_EQ(EncoderName(kLz77Format, 4), nullptr);
    EXPECT_EQ(EncoderIndex(kLz77Format, "grit"), kGrit);
    EXPECT_EQ(EncoderIndex(kLz77Format, "Grit"), -1);
}

// A stream of `data` made by a random parse: at each position the longest nearest match,
// a literal, or any match of any length at a random distance, so that it agrees with
// some encoder for a while and then departs from it. Never a reference nearer than
// minDisp + 1. Padded as the encoders pad, and with the unused flag bits set when `dirty`.
Bytes RandomParse(const Bytes& data, int32_t minDisp, std::mt19937& rng, bool dirty) {
    const auto n = static_cast<int32_t>(data.size());
    Bytes out = {0x10, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
    size_t flagAt = 0;
    int tokens = 8;
    const auto token = [&](bool reference) {
        if (tokens == 8) {
            flagAt = out.size();
            out.push_back(0);
            tokens = 0;
        }
        if (reference) out[flagAt] = static_cast<uint8_t>(out[flagAt] | (0x80 >> tokens));
        ++tokens;
    };
    for (int32_t p = 0; p < n;) {
        std::vector<std::pair<int32_t, int32_t>> matches;  // distance, longest length
        int32_t best = 0, bestDistance = 0;
        for (int32_t d = minDisp + 1; d <= std::min(p, 4096); ++d) {
            int32_t len = 0;
            while (len < 18 && p + len < n && data[static_cast<size_t>(p + len - d)] == data[static_cast<size_t>(p + len)])
                ++len;
            if (len < 3) continue;
            matches.emplace_back(d, len);
            if (len > best) best = len, bestDistance = d;
        }
        const uint32_t pick = rng() % 8;
        int32_t count = 0, distance = 0;
        if (!matches.empty() && pick < 5) {
            count = best, distance = bestDistance;
        } else if (!matches.empty() && pick < 7) {
            const auto [d, len] = matches[rng() % matches.size()];
            count = 3 + static_cast<int32_t>(rng() % static_cast<uint32_t>(len - 2)), distance = d;
        }
        if (count == 0) {
            token(false);
            out.push_back(data[static_cast<size_t>(p++)]);
            continue;
        }
        token(true);
        out.push_back(static_cast<uint8_t>(((count - 3) << 4) | ((distance - 1) >> 8)));
        out.push_back(static_cast<uint8_t>((distance - 1) & 0xFF));
        p += count;
    }
    if (dirty && tokens < 8) out[flagAt] = static_cast<uint8_t>(out[flagAt] | (0xFF >> tokens));
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

// Checking an encoder against a block stops at the first token that differs; the answer
// must be the one a whole encode and a byte compare give, for the blocks each encoder
// made, the converters' own streams, and streams that decode to the same bytes but
// depart from every encoder somewhere (random parses, a flipped byte of the stream).
TEST(EncoderVariants, EarlyStopAgreesWithAWholeEncode) {
    struct Block {
        Bytes data;
        Bytes stream;
        int32_t minDisp;
    };
    std::vector<Block> blocks;
    const auto add = [&](const Bytes& stream, int32_t minDisp) {
        Bytes out(lz77::DeclaredSize(stream));
        const BlockDecode decoded = lz77::Decode(stream, out);
        if (decoded.status != BlockStatus::clean) return;
        blocks.push_back({out, Bytes(stream.begin(), stream.begin() + decoded.consumed), minDisp});
    };
    for (const std::string name : {"tiles", "sheet"}) {
        for (const std::string tool : {"gbagfx", "grit"}) {
            Bytes stream = ReadData(name + "." + tool + ".lz");
            add(stream, 1);
            stream.insert(stream.end(), {0xFF, 0x10, 0x00});  // the next block's bytes after it
            add(stream, 1);
        }
    }
    std::mt19937 rng(22);
    for (uint32_t seed = 0; seed < 24; ++seed) {
        const Bytes data = TileLike(100 + seed, 32 * (1 + seed * 13 % 64));
        for (const int32_t minDisp : {0, 1, 3}) {
            for (int32_t e = 0; e < 4; ++e) {
                const Bytes stream = lz77::Encode(data, {.minDisp = minDisp, .encoder = e});
                add(stream, minDisp);
                // One byte changed: a different token, or one that no longer decodes.
                Bytes changed = stream;
                changed[4 + rng() % (changed.size() - 4)] ^= static_cast<uint8_t>(1 + rng() % 255);
                add(changed, minDisp);
            }
            for (int k = 0; k < 4; ++k) add(RandomParse(data, minDisp, rng, k == 3), minDisp);
        }
    }
    // The smallest blocks, and flag bits set after the last token.
    add({0x10, 0x00, 0x00, 0x00}, 1);
    add({0x10, 0x02, 0x00, 0x00, 0x00, 0x05, 0x06, 0x00}, 1);
    add({0x10, 0x02, 0x00, 0x00, 0x01, 0x05, 0x06, 0x00}, 1);

    int agreed[4] = {}, departed[4] = {};
    const std::unique_ptr<lz77::EncoderScratch> scratch(new lz77::EncoderScratch);
    for (const Block& block : blocks) {
        int32_t first = -1;
        for (int32_t e = 0; e < 4; ++e) {
            const Bytes whole = lz77::Encode(block.data, {.minDisp = block.minDisp, .encoder = e});
            const bool same = whole.size() >= block.stream.size() &&
                              std::equal(block.stream.begin(), block.stream.end(), whole.begin());
            EXPECT_EQ(lz77::EncodesTo(block.data, {.minDisp = block.minDisp, .encoder = e}, *scratch, block.stream), same)
                << lz77::kEncoderNames[e] << ", block of " << block.data.size() << " bytes, minDisp " << block.minDisp;
            ++(same ? agreed : departed)[e];
            if (same && first < 0) first = e;
        }
        if (block.minDisp == 1) {
            EXPECT_EQ(FindBlockEncoder(block.stream), first);
        }
    }
    for (int32_t e = 0; e < 4; ++e) {
        EXPECT_GT(agreed[e], 10) << lz77::kEncoderNames[e];
        EXPECT_GT(departed[e], 100) << lz77::kEncoderNames[e];
    }
}

// The tree encoder at its limits: references reach at most 4078 bytes back, never the
// byte just written with minDisp 1, and runs and ends of data come out whole.
TEST(EncoderVariants, TreeEncoderLimits) {
    struct Case {
        const char* what;
        Bytes data;
    };
    std::mt19937 rng(7);
    Bytes noise(8192);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    std::vector<Case> cases = {{"empty", {}}, {"one byte", {7}}, {"zeros", Bytes(32768, 0)}, {"noise", noise}};
    for (const int32_t gap : {4077, 4078, 4079, 4096}) {
        Bytes far = noise;
        far.resize(static_cast<size_t>(gap) + 8);
        std::copy_n(far.begin(), 8, far.begin() + gap);
        cases.push_back({"repeat far back", far});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(c.data.size()));
        const Bytes stream = EncodeWith(kGrit, c.data);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(stream.size() % 4, 0u);
        EXPECT_EQ(Decoded(stream), c.data);
        // Walk the tokens for the distances used.
        size_t at = 4, out = 0;
        int32_t farthest = 0, nearest = 1 << 20;
        while (out < c.data.size()) {
            const uint8_t flags = stream[at++];
            for (int bit = 7; bit >= 0 && out < c.data.size(); --bit) {
                if (flags & (1 << bit)) {
                    const int32_t distance = ((stream[at] & 0x0F) << 8 | stream[at + 1]) + 1;
                    farthest = std::max(farthest, distance);
                    nearest = std::min(nearest, distance);
                    out += static_cast<size_t>((stream[at] >> 4) + 3);
                    at += 2;
                } else {
                    ++at;
                    ++out;
                }
            }
        }
        EXPECT_LE(farthest, 4078);
        EXPECT_GE(nearest, 2);
    }
    EXPECT_TRUE(lz77::Encode(Bytes(32769), {.encoder = kGrit}).empty());
    EXPECT_TRUE(lz77::Encode(Bytes(16), {.encoder = 4}).empty());
}

}  // namespace
}  // namespace tovane
