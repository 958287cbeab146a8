#include "formats/lz77.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "formats/workspace.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PlainDecode, StatusTable) {
    const Bytes before = {'u', 'v', 'w'};
    struct Case {
        const char* name;
        Bytes stream;
        Bytes before;
        size_t outSize;
        lz77::DecodeStatus status;
        Bytes output;
        int32_t consumed;
    } cases[] = {
        {"clean literals and a reference", {0x10, 8, 0, 0, 0x20, 'a', 'b', 0x30, 0x01}, {}, 64,
         lz77::DecodeStatus::clean, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}, 9},
        {"size 0", {0x10, 0, 0, 0}, {}, 0, lz77::DecodeStatus::clean, {}, 4},
        {"header cut short", {0x10, 8}, {}, 64, lz77::DecodeStatus::truncated, {}, 2},
        {"ends before the flag byte", {0x10, 8, 0, 0}, {}, 64, lz77::DecodeStatus::truncated, {}, 4},
        {"ends inside the literals", {0x10, 8, 0, 0, 0x00, 1, 2, 3}, {}, 64, lz77::DecodeStatus::truncated, {1, 2, 3}, 8},
        {"ends inside a reference", {0x10, 8, 0, 0, 0x40, 'x', 0xF0}, {}, 64, lz77::DecodeStatus::truncated, {'x'}, 7},
        {"reference at the first byte", {0x10, 4, 0, 0, 0x80, 0x10, 0x00}, {}, 64,
         lz77::DecodeStatus::reachesBeforeStart, {}, 7},
        {"reference two bytes back after one", {0x10, 4, 0, 0, 0x40, 'q', 0x00, 0x01}, {}, 64,
         lz77::DecodeStatus::reachesBeforeStart, {'q'}, 8},
        // With bytes before the output the same reference reads their tail, then itself.
        {"reference into `before`", {0x10, 5, 0, 0, 0x40, 'q', 0x20, 0x01}, before, 64, lz77::DecodeStatus::clean,
         {'q', 'w', 'q', 'w', 'q'}, 8},
        {"reference past all of `before`", {0x10, 5, 0, 0, 0x40, 'q', 0x00, 0x04}, before, 64,
         lz77::DecodeStatus::reachesBeforeStart, {'q'}, 8},
        {"type byte not 0x10", {0x11, 1, 0, 0, 0x00, 'a'}, {}, 64, lz77::DecodeStatus::badHeader, {}, 4},
        {"size above 65536", {0x10, 0x01, 0x00, 0x01, 0x00, 'a'}, {}, 70000, lz77::DecodeStatus::badHeader, {}, 4},
        {"output too small", {0x10, 3, 0, 0, 0x00, 'a', 'b', 'c'}, {}, 2, lz77::DecodeStatus::outputTooSmall, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker past the expected output shows any byte written beyond it.
        Bytes out(c.outSize, 0xEE);
        const lz77::DecodeResult result = lz77::Decode(c.stream, out, c.before);
        EXPECT_EQ(result.status, c.status) << lz77::DecodeStatusMessage(result.status);
        EXPECT_EQ(result.consumed, c.consumed);
        ASSERT_EQ(result.length, static_cast<int32_t>(c.output.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + result.length), c.output);
        for (size_t i = c.output.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
    }
}

TEST(PlainDecode, EveryStatusHasItsOwnMessage) {
    const lz77::DecodeStatus all[] = {lz77::DecodeStatus::clean, lz77::DecodeStatus::truncated,
                                      lz77::DecodeStatus::reachesBeforeStart, lz77::DecodeStatus::badHeader,
                                      lz77::DecodeStatus::outputTooSmall};
    for (const auto a : all) {
        EXPECT_GT(std::string(lz77::DecodeStatusMessage(a)).size(), 10u);
        for (const auto b : all) {
            if (a == b) continue;
            EXPECT_STRNE(lz77::DecodeStatusMessage(a), lz77::DecodeStatusMessage(b));
        }
    }
}

TEST(PlainDecode, EveryCutOfAStreamIsTruncatedAndStaysInside) {
    const Bytes data = reference::TileLikeBytes(2048, 9);
    const Bytes stream = lz77::Encode(data, {1, false});
    // The exact bytes of the stream in a vector of their own, so that a read past the cut
    // is seen by the sanitizers.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes out(data.size());
        const lz77::DecodeResult result = lz77::Decode(part, out);
        // The zero padding after the last token is not needed.
        if (result.status == lz77::DecodeStatus::clean) {
            EXPECT_EQ(out, data);
            continue;
        }
        ASSERT_EQ(result.status, lz77::DecodeStatus::truncated) << cut;
        EXPECT_EQ(result.consumed, static_cast<int32_t>(cut));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + result.length, data.begin())) << cut;
    }
}

// The format read byte by byte, with `before` as the history in front of the output: the
// output up to where a decode stops, whatever the reason.
Bytes ByteLoop(const Bytes& stream, const Bytes& before) {
    Bytes all = before;
    const size_t size = lz77::DeclaredSize(stream);
    const auto done = [&] { return all.size() - before.size() >= size; };
    size_t cursor = lz77::kHeaderSize;
    while (!done() && cursor < stream.size()) {
        const uint8_t flags = stream[cursor++];
        for (int bit = 7; bit >= 0 && !done(); --bit) {
            if ((flags >> bit & 1) == 0) {
                if (cursor >= stream.size()) break;
                all.push_back(stream[cursor++]);
                continue;
            }
            if (cursor + 2 > stream.size()) break;
            const size_t count = (stream[cursor] >> 4) + 3u;
            const size_t distance = ((stream[cursor] & 0x0Fu) << 8 | stream[cursor + 1]) + 1;
            cursor += 2;
            if (distance > all.size()) return Bytes(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
            for (size_t k = 0; k < count && !done(); ++k) all.push_back(all[all.size() - distance]);
        }
    }
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(before.size()), all.end());
}

// A stream of `size` bytes of every kind of token: literals, groups of eight literals,
// references at the distances where the decoder copies differently (a run of one byte,
// of two, of four, the others under 8, 8 and more, far back) and runs of one byte one
// after another. References reach at most `history` bytes before the output, except one
// placed at `outside` (when not 0), which reaches one byte further.
Bytes MixedStream(uint32_t seed, uint32_t size, size_t history, size_t outside = 0) {
    std::mt19937 rng(seed);
    Bytes s = {0x10, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16)};
    const size_t distances[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 32, 100, 1000, 4096};
    size_t pos = 0;
    bool planted = outside == 0;
    while (pos < size) {
        const uint32_t kind = rng() % 10;
        size_t flagAt = s.size();
        s.push_back(0);
        for (int token = 0; token < 8; ++token) {
            size_t distance = kind == 0 ? 1 : distances[rng() % std::size(distances)];
            const bool literal = kind == 1 || (kind > 1 && rng() % 3 == 0) || distance > pos + history;
            if (!planted && pos >= outside) {
                distance = pos + history + 1;
                planted = true;
                if (distance > lz77::kMaxDistance) return {};
            } else if (literal) {
                s.push_back(static_cast<uint8_t>(rng()));
                ++pos;
                continue;
            }
            const size_t count = 3 + rng() % 16;
            s[flagAt] = static_cast<uint8_t>(s[flagAt] | 0x80 >> token);
            s.push_back(static_cast<uint8_t>((count - 3) << 4 | (distance - 1) >> 8));
            s.push_back(static_cast<uint8_t>(distance - 1));
            pos += count;
        }
    }
    return s;
}

// Groups of eight literals up to `literals` bytes, then a group of eight references of 18
// bytes that ends the block, then bytes of whatever follows the block in a ROM.
Bytes EndsOnAGroupOfLongestReferences(size_t literals) {
    const size_t size = literals + 8 * 18;
    Bytes s = {0x10, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16)};
    const Bytes data = reference::RandomBytes(literals, 8);
    for (size_t i = 0; i < literals; ++i) {
        if (i % 8 == 0) s.push_back(0x00);
        s.push_back(data[i]);
    }
    s.push_back(0xFF);
    for (int token = 0; token < 8; ++token) {
        s.push_back(0xF0);
        s.push_back(0x1F);
    }
    s.insert(s.end(), 40, 0x00);
    return s;
}

// Long streams, where whole groups decode without checks of their own: the bytes of the
// byte loop, cut anywhere or ended by a reference before the start, with the status,
// length and stream bytes of the walk, and not a byte written past the decoded length.
TEST(PlainDecode, LongStreamsDecodeAsTheByteLoopWhereverTheyEnd) {
    const Bytes history = reference::RandomBytes(3000, 5);
    struct Case {
        const char* name;
        Bytes stream;
        Bytes before;
        lz77::DecodeStatus status;
        size_t stopsAfter;
    } cases[] = {
        {"every kind of token", MixedStream(1, 9000, 0), {}, lz77::DecodeStatus::clean, 9000},
        // The last group ends the block exactly where unchecked groups may still run.
        {"a last group that fills the block exactly", EndsOnAGroupOfLongestReferences(4096), {},
         lz77::DecodeStatus::clean, 4096 + 8 * 18},
        {"references into `before`", MixedStream(2, 9000, history.size()), history, lz77::DecodeStatus::clean, 9000},
        {"a reference before the start early", MixedStream(3, 9000, 0, 300), {}, lz77::DecodeStatus::reachesBeforeStart,
         300},
        {"one past `before` early", MixedStream(4, 9000, 100, 700), Bytes(history.begin(), history.begin() + 100),
         lz77::DecodeStatus::reachesBeforeStart, 700},
        {"a reference before the start as late as one can be", MixedStream(5, 9000, 0, 4078), {},
         lz77::DecodeStatus::reachesBeforeStart, 4078},
        {"past `before` as late as one can be", MixedStream(6, 9000, 2000, 2078),
         Bytes(history.begin(), history.begin() + 2000), lz77::DecodeStatus::reachesBeforeStart, 2078},
    };
    constexpr size_t kMarked = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain = ByteLoop(c.stream, c.before);
        ASSERT_FALSE(c.stream.empty()) << "no room for that reference";
        const size_t size = lz77::DeclaredSize(c.stream);
        ASSERT_GE(plain.size(), c.stopsAfter);
        // The whole stream first, then every cut of it.
        for (size_t cut = c.stream.size(); cut >= lz77::kHeaderSize; --cut) {
            const Bytes part(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut));
            Bytes out(size + kMarked, 0xEE);
            const lz77::DecodeResult result = lz77::Decode(part, std::span(out).first(size), c.before);
            const lz77::DecodeResult walked = lz77::Walk(part, c.before.size());
            if (cut == c.stream.size()) {
                ASSERT_EQ(result.status, c.status) << lz77::DecodeStatusMessage(result.status);
            }
            ASSERT_EQ(result.status, walked.status) << "cut at " << cut;
            ASSERT_EQ(result.length, walked.length) << "cut at " << cut;
            ASSERT_EQ(result.consumed, walked.consumed) << "cut at " << cut;
            const auto length = static_cast<std::ptrdiff_t>(result.length);
            ASSERT_LE(static_cast<size_t>(length), plain.size()) << "cut at " << cut;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + length, plain.begin())) << "cut at " << cut;
            ASSERT_TRUE(std::all_of(out.begin() + length, out.end(), [](uint8_t b) { return b == 0xEE; }))
                << "a byte written past the decoded length, cut at " << cut;
        }
    }
}

// The token walk must agree with the decoder on every stream: real ones cut anywhere,
// and random bytes behind a header, with and without room before the output.
TEST(PlainWalk, AgreesWithTheDecoderWithoutWritingOutput) {
    std::vector<Bytes> streams;
    const Bytes data = reference::TileLikeBytes(4096, 3);
    const Bytes stream = lz77::Encode(data, {1, false});
    for (size_t cut = 0; cut <= stream.size(); cut += 7) streams.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Bytes random = reference::RandomBytes(64 + seed * 13 % 500, seed);
        random[0] = seed % 17 == 0 ? 0x11 : 0x10;
        random[1] = static_cast<uint8_t>(seed * 37);
        random[2] = static_cast<uint8_t>(seed % 3);
        random[3] = seed % 29 == 0 ? 0x02 : 0x00;
        streams.push_back(random);
    }
    const Bytes before(4096, 0xAA);
    for (const Bytes& s : streams) {
        for (const size_t room : {size_t{0}, size_t{4096}}) {
            Bytes out(lz77::kMaxDecodedSize);
            const lz77::DecodeResult decoded = lz77::Decode(s, out, std::span(before).last(room));
            const lz77::DecodeResult walked = lz77::Walk(s, room);
            EXPECT_EQ(walked.status, decoded.status) << s.size();
            EXPECT_EQ(walked.length, decoded.length) << s.size();
            EXPECT_EQ(walked.consumed, decoded.consumed) << s.size();
        }
    }
}

TEST(PlainEncode, EqualsTheWorkspaceForBothEncoders) {
    auto ws = std::make_unique<CLzWorkspace>();
    const std::vector<Bytes> inputs = {{},
                                       {7},
                                       Bytes(100, 0x33),
                                       reference::RandomBytes(777, 4),
                                       reference::TileLikeBytes(32768, 2)};
    for (const Bytes& input : inputs) {
        for (const int32_t minDisp : {0, 1, 5}) {
            for (const bool optimal : {false, true}) {
                SCOPED_TRACE(testing::Message() << input.size() << " bytes, minDisp " << minDisp << ", optimal " << optimal);
                const Bytes plain = lz77::Encode(input, {minDisp, optimal});
                if (optimal) {
                    ws->EncodeBest(input.data(), static_cast<int32_t>(input.size()), minDisp);
                } else {
                    ws->Encode(input.data(), static_cast<int32_t>(input.size()), minDisp);
                }
                EXPECT_EQ(plain, Bytes(ws->m_packed, ws->m_packed + ws->m_nPackedLength));
                EXPECT_EQ(plain.size() % 4, 0u);
                ASSERT_LE(plain.size(), lz77::EncodedCapacity(input.size()));
                Bytes back(input.size());
                const lz77::DecodeResult result = lz77::Decode(plain, back);
                EXPECT_EQ(result.status, lz77::DecodeStatus::clean);
                EXPECT_EQ(back, input);
            }
        }
    }
}

TEST(PlainEncode, RefusesWhatItCannotEncode) {
    const Bytes big(static_cast<size_t>(lz77::kMaxEncodeSize) + 1, 0);
    EXPECT_TRUE(lz77::Encode(big, {1, false}).empty());
    EXPECT_TRUE(lz77::Encode(Bytes(16, 1), {-1, false}).empty());
    EXPECT_TRUE(lz77::Encode(Bytes(16, 1), {lz77::kMaxDistance + 1, true}).empty());
    // An output one byte short of the capacity is refused before anything is written.
    auto scratch = std::make_unique<lz77::EncoderScratch>();
    const Bytes input(64, 5);
    Bytes out(lz77::EncodedCapacity(input.size()) - 1, 0xEE);
    EXPECT_EQ(lz77::Encode(input, {1, false}, *scratch, out), 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
}

}  // namespace
}  // namespace tovane
