/*
 * Checks the workspace's two LZ77 encoders, the greedy Encode and the optimal EncodeBest. Greedy
 * output is compared byte for byte with fixed streams and with a slow reference encoder, while the
 * optimal one is judged by its cost in bits against a dynamic program. Both are also decoded
 * again, and their references are checked for legal distances and ends. The two encoders leave
 * their result in the same packed buffer of the workspace, so a test copies the stream or reads
 * its length before it encodes again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench/reference/lz77_reference.h"
#include "formats/workspace.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Packed(const CLzWorkspace& ws) { return Bytes(ws.m_packed, ws.m_packed + ws.m_nPackedLength); }

// One step of a stream. A literal has count 1 and distance 0, so adding up the counts gives the
// output length for both kinds.
struct Token {
    bool reference;
    int32_t position;  // output position where the token starts
    int32_t count;
    int32_t distance;
};

// Splits a stream into its tokens, checking that each reference stays inside the output.
std::vector<Token> Tokens(const Bytes& stream) {
    std::vector<Token> tokens;
    // The size is 24 bits, low byte first, after the type byte. These reads are unchecked and need
    // a full header, while the at() calls below throw if the stream ends too soon.
    const int32_t size = stream[1] | stream[2] << 8 | stream[3] << 16;
    size_t cursor = 4;
    int32_t out = 0;
    while (out < size) {
        const uint8_t flags = stream.at(cursor++);
        // Flags are read from the high bit down. Stopping at the declared size leaves the unused
        // flag bits and the zero padding unread.
        for (int bit = 7; bit >= 0 && out < size; --bit) {
            if (flags & (1 << bit)) {
                // The bytes 0xF0 0x01 give a count of 15 + 3 = 18 and a distance of 1 + 1 = 2.
                const int32_t count = (stream.at(cursor) >> 4) + 3;
                const int32_t distance = ((stream.at(cursor) & 0x0F) << 8 | stream.at(cursor + 1)) + 1;
                cursor += 2;
                tokens.push_back({true, out, count, distance});
                out += count;
            } else {
                ++cursor;
                tokens.push_back({false, out, 1, 0});
                ++out;
            }
        }
    }
    return tokens;
}

class EncoderTest : public ::testing::Test {
protected:
    std::unique_ptr<CLzWorkspace> ws = std::make_unique<CLzWorkspace>();
};

// The streams of the greedy encoder are fixed byte for byte.
TEST_F(EncoderTest, GreedyStreamsAreExact) {
    Bytes ascending(32);
    for (int i = 0; i < 32; ++i) ascending[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    Bytes ascendingStream = {0x10, 0x20, 0, 0};
    for (int g = 0; g < 4; ++g) {
        ascendingStream.push_back(0);
        for (int i = 0; i < 8; ++i) ascendingStream.push_back(static_cast<uint8_t>(8 * g + i));
    }
    // In "32 zeros", flags 0x30 mean two literals and then two references. minDisp 1 makes 2 the
    // smallest distance, hence the two literals first; the references add 18 and 12 bytes, and 2 +
    // 18 + 12 = 32. One zero then pads the 11 bytes to 12.
    const struct {
        const char* name;
        Bytes input;
        Bytes stream;
    } cases[] = {
        {"empty", {}, {0x10, 0, 0, 0}},
        {"32 zeros", Bytes(32, 0), {0x10, 0x20, 0, 0, 0x30, 0, 0, 0xF0, 0x01, 0x90, 0x01, 0}},
        {"ten 0x41", Bytes(10, 0x41), {0x10, 0x0A, 0, 0, 0x20, 0x41, 0x41, 0x50, 0x01, 0, 0, 0}},
        {"no repeats", ascending, ascendingStream},
        {"nearest of equal matches",
         {1, 2, 3, 9, 1, 2, 3, 8, 1, 2, 3, 7},
         {0x10, 0x0C, 0, 0, 0x0A, 1, 2, 3, 9, 0x00, 0x03, 8, 0x00, 0x03, 7, 0}},
        {"farthest distance skipped",
         {0, 0, 0, 1, 0, 0, 0, 0},
         {0x10, 0x08, 0, 0, 0x00, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws->Encode(c.input.data(), static_cast<int32_t>(c.input.size()), 1);
        EXPECT_EQ(Packed(*ws), c.stream);
        // The reference encoder must produce the same fixed streams, because the differential test
        // below relies on it as the standard.
        EXPECT_EQ(reference::Encode(c.input.data(), static_cast<int32_t>(c.input.size()), 1), c.stream);
    }
}

// The inputs of the differential and round-trip tests: every kind of data the encoders meet.
std::vector<std::pair<std::string, Bytes>> Corpus() {
    std::vector<std::pair<std::string, Bytes>> corpus;
    // The sizes around 4096 straddle the greatest distance. A reference covers at least three
    // bytes, so distance 4096 is first usable in an input of 4099 bytes.
    const size_t sizes[] = {3, 4, 5, 31, 32, 33, 100, 512, 4095, 4096, 4097, 4098, 4200, 9000, 32768};
    uint32_t seed = 1;
    for (const size_t n : sizes) {
        corpus.emplace_back("random " + std::to_string(n), test::RandomBytes(n, seed++));
        corpus.emplace_back("tiles " + std::to_string(n), test::TileLikeBytes(n, seed++));
        Bytes small = test::RandomBytes(n, seed++);
        for (auto& b : small) b &= 0x03;  // few distinct bytes: many ties and long chains
        corpus.emplace_back("4 values " + std::to_string(n), small);
    }
    Bytes runs;
    // Run lengths cycle from 1 to 40, so many exceed the 18 bytes one reference can cover. The
    // last run may overshoot, and the resize cuts it.
    for (int i = 0; runs.size() < 32768; ++i) runs.insert(runs.end(), static_cast<size_t>(1 + i % 40), static_cast<uint8_t>(i % 3));
    runs.resize(32768);
    corpus.emplace_back("runs", runs);
    Bytes tile = test::RandomBytes(32, 99);
    Bytes repeated;
    while (repeated.size() < 32768) repeated.insert(repeated.end(), tile.begin(), tile.end());
    corpus.emplace_back("one tile repeated", repeated);
    // A pattern that repeats exactly 4096 bytes back, where the farthest-distance rule decides.
    Bytes period = test::RandomBytes(4096, 5);
    Bytes far = period;
    far.insert(far.end(), period.begin(), period.end());
    corpus.emplace_back("period 4096", far);
    corpus.emplace_back("zeros", Bytes(32768, 0));
    return corpus;
}

TEST_F(EncoderTest, GreedyEncoderEqualsTheExhaustiveSearch) {
    for (const auto& [name, input] : Corpus()) {
        for (int32_t minDisp = 0; minDisp <= 3; ++minDisp) {
            const auto n = static_cast<int32_t>(input.size());
            // With so few bytes no position has minDisp + 1 bytes before it, so no reference would
            // be possible.
            if (n <= minDisp + 1) continue;
            // The largest random inputs take the exhaustive search long; one distance suffices for them.
            if (n >= 9000 && name.rfind("random", 0) == 0 && minDisp != 1) continue;
            SCOPED_TRACE(name + ", minDisp " + std::to_string(minDisp));
            ws->Encode(input.data(), n, minDisp);
            ASSERT_EQ(Packed(*ws), reference::Encode(input.data(), n, minDisp));
        }
    }
}

TEST_F(EncoderTest, BothEncodersRoundTripWithinTheirDistances) {
    for (const auto& [name, input] : Corpus()) {
        for (int32_t minDisp : {0, 1, 2}) {
            const auto n = static_cast<int32_t>(input.size());
            SCOPED_TRACE(name + ", minDisp " + std::to_string(minDisp));
            ws->Encode(input.data(), n, minDisp);
            const Bytes greedy = Packed(*ws);
            ws->EncodeBest(input.data(), n, minDisp);
            const Bytes best = Packed(*ws);
            EXPECT_LE(best.size(), greedy.size());
            EXPECT_EQ(best.size() % 4, 0u);
            for (const Bytes* stream : {&greedy, &best}) {
                Bytes decoded;
                ASSERT_TRUE(reference::Decode(stream->data(), stream->size(), decoded));
                ASSERT_TRUE(decoded == input);
                for (const Token& t : Tokens(*stream)) {
                    if (!t.reference) continue;
                    ASSERT_GE(t.distance, minDisp + 1);
                    ASSERT_LE(t.distance, std::min(t.position, 4096));
                    // Tokens stops quietly once the size is reached, so a last reference running
                    // past the input would only show here.
                    ASSERT_LE(t.position + t.count, n);
                }
            }
        }
    }
}

// The fewest bits any stream can take, by a plain dynamic program over every distance.
uint32_t OptimalBits(const Bytes& in, int32_t minDisp) {
    const auto n = static_cast<int32_t>(in.size());
    // cost[p] is the fewest bits that encode the input from p to its end; cost[n] stays 0. Filling
    // it backwards means each cost a token leads to is already known.
    std::vector<uint32_t> cost(static_cast<size_t>(n) + 1, 0);
    for (int32_t p = n - 1; p >= 0; --p) {
        // A literal costs a flag bit and 8 bits, a reference a flag bit and 16.
        uint32_t best = 9 + cost[static_cast<size_t>(p) + 1];
        for (int32_t d = minDisp + 1; d <= std::min(p, 4096); ++d) {
            // Every length from 3 up is priced, not just the longest, since a shorter reference
            // can leave a cheaper rest. The source may overlap the bytes being produced. For five
            // equal bytes and minDisp 0, one literal and a reference of 4 cost 9 + 17 = 26 bits.
            for (int32_t len = 0; len < std::min(18, n - p) && in[static_cast<size_t>(p - d + len)] == in[static_cast<size_t>(p + len)];) {
                ++len;
                if (len >= 3) best = std::min(best, 17 + cost[static_cast<size_t>(p + len)]);
            }
        }
        cost[static_cast<size_t>(p)] = best;
    }
    return cost[0];
}

TEST_F(EncoderTest, BestEncoderIsOptimal) {
    uint32_t seed = 100;
    for (int round = 0; round < 60; ++round) {
        // Lengths run from 3 to 416, which keeps the search over every distance short.
        const size_t n = 3 + static_cast<size_t>(round) * 7;
        Bytes input = round % 2 ? test::TileLikeBytes(n, seed++) : test::RandomBytes(n, seed++);
        if (round % 3 == 0)
            for (auto& b : input) b &= 0x01;
        for (int32_t minDisp : {0, 1, 3}) {
            if (static_cast<int32_t>(n) <= minDisp + 1) continue;
            SCOPED_TRACE("round " + std::to_string(round) + ", minDisp " + std::to_string(minDisp));
            ws->EncodeBest(input.data(), static_cast<int32_t>(n), minDisp);
            uint32_t bits = 0;
            // Bits are compared because padding hides differences in bytes: three literals (27
            // bits) and one reference (17 bits) both fill 8 bytes with the header.
            for (const Token& t : Tokens(Packed(*ws))) bits += t.reference ? 17 : 9;
            EXPECT_EQ(bits, OptimalBits(input, minDisp));
        }
    }
}

TEST_F(EncoderTest, BestEncoderSavesBytesOnTileData) {
    size_t greedy = 0, best = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const Bytes tiles = test::TileLikeBytes(8192, seed);
        ws->Encode(tiles.data(), 8192, 1);
        greedy += static_cast<size_t>(ws->m_nPackedLength);
        ws->EncodeBest(tiles.data(), 8192, 1);
        best += static_cast<size_t>(ws->m_nPackedLength);
    }
    // The totals must differ strictly, though a single buffer may tie.
    EXPECT_LT(best, greedy);
}

TEST_F(EncoderTest, EncodingLeavesTheRestOfTheWorkspaceAlone) {
    // The fills and the two odd numbers act as markers, checked only after both encoders have run.
    std::memset(ws->m_display, 0x11, CLzWorkspace::kDisplaySize);
    std::memset(ws->m_palette, 0x22, CLzWorkspace::kPaletteSize);
    ws->m_nLength = 1234;
    ws->m_nCursor = 77;
    const Bytes input = test::TileLikeBytes(32768, 3);
    ws->Encode(input.data(), 32768, 1);
    ws->EncodeBest(input.data(), 32768, 1);
    EXPECT_EQ(ws->m_nLength, 1234);
    EXPECT_EQ(ws->m_nCursor, 77);
    EXPECT_TRUE(std::all_of(ws->m_display, ws->m_display + CLzWorkspace::kDisplaySize, [](uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(ws->m_palette, ws->m_palette + CLzWorkspace::kPaletteSize, [](uint8_t b) { return b == 0x22; }));
}

}  // namespace
}  // namespace tovane
