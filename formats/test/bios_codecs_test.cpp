// The Huffman, run-length and difference codecs through their rows: hand-made streams
// read as the BIOS reads them, every encoder's stream decoding to its input, the shortest
// streams, and damaged or hostile streams giving a status without reading or writing
// past their spans.
#include "formats/bios_codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "formats/block_format.h"
#include "tests/bios_test_bytes.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests that loop over this table hold each row to the same contract. A row added here must
// encode 32768 bytes, refuse kMaxEncodeSize + 1, and have a walk that reports the same status and
// consumed count as its decode.
const BlockFormat* const kNewFormats[] = {&kHuffman4Format, &kHuffman8Format, &kRleFormat, &kDiff8Format, &kDiff16Format};

// The buffer holds 65536 bytes, the largest block size the tests here expect to be accepted, so a
// status of outputTooSmall does not arise through this helper. No format is passed: the stream's
// type byte has to pick the row.
Bytes Decoded(const Bytes& stream, BlockDecode* result = nullptr) {
    Bytes out(65536);
    const BlockDecode r = DecodeBlock(stream, out);
    if (result) *result = r;
    // Only the decoded part is kept. A stream that fails half way gives the start of its block,
    // and a rejected header gives an empty vector.
    out.resize(static_cast<size_t>(r.length));
    return out;
}

// The sequence of mt19937 is fixed by the standard and the plain remainder adds nothing
// platform-dependent, so a seed names the same bytes everywhere. The alphabet must be at least 1:
// 1 gives all zeros, 16 leaves every high nibble zero.
Bytes Random(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
    return out;
}

using test::Runs;
using test::Skewed;

struct Input {
    const char* name;
    Bytes bytes;
};

// The order matters: the Huffman test takes element 9, the equally frequent values, by its index.
// Append new inputs at the end, or change that index too.
std::vector<Input> Inputs() {
    Bytes every(256 * 64);
    // 7 is odd, so 256 consecutive indexes give each byte value once and the 16384 bytes hold each
    // value 64 times. Neighbours always differ, so there is no run either.
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i * 7);
    return {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"three bytes", {1, 2, 3}},
        {"zeros 32768", Bytes(32768, 0)},
        {"random 4097", Random(4097, 1)},
        {"random nibbles 999", Random(999, 2, 16)},
        {"runs 20000", Runs(20000, 3)},
        {"run of 130", Bytes(130, 9)},
        {"run of 131", Bytes(131, 9)},
        {"every value equally often", every},
        {"skewed 30001", Skewed(30001, 4)},
    };
}

TEST(BiosCodecs, EveryEncoderStreamDecodesAndWalksToItsInput) {
    for (const BlockFormat* format : kNewFormats) {
        for (const Input& input : Inputs()) {
            SCOPED_TRACE(std::string(format->name) + ", " + input.name);
            const Bytes stream = EncodeBlock(*format, input.bytes, {});
            // A length of 0 is how an encoder refuses, so even the empty input must give
            // something: for run-length it is the bare 4-byte header.
            ASSERT_FALSE(stream.empty());
            EXPECT_EQ(stream.size() % 4, 0u);
            EXPECT_LE(stream.size(), format->encodedCapacity(input.bytes.size()));
            EXPECT_EQ(FormatOf(stream), format);
            EXPECT_EQ(DeclaredBlockSize(stream), input.bytes.size());
            BlockDecode decoded;
            EXPECT_EQ(Decoded(stream, &decoded), input.bytes);
            EXPECT_EQ(decoded.status, BlockStatus::clean);
            // The stream's own length: at most the padding to a word is left unread.
            EXPECT_LE(static_cast<size_t>(decoded.consumed), stream.size());
            // At most three bytes may remain. One run-length byte takes 4 + 2 = 6 bytes, padded to
            // 8, and 6 + 4 > 8 holds; a whole unread word would fail here.
            EXPECT_GT(static_cast<size_t>(decoded.consumed) + 4, stream.size());
            // The walk gets no output buffer, so it has to find the end of the stream from the
            // tokens and the declared size alone.
            const BlockDecode walked = WalkBlock(stream);
            EXPECT_EQ(walked.status, decoded.status);
            EXPECT_EQ(walked.length, decoded.length);
            EXPECT_EQ(walked.consumed, decoded.consumed);
        }
    }
}

TEST(BiosCodecs, EncodersRefuseTooMuchDataAndTooSmallOutput) {
    // All zeros are the easiest input for the run-length encoder (253 runs, 506 token bytes), so
    // its refusal can come only from the size limit and not from a stream that grew too long.
    const Bytes big(static_cast<size_t>(bios::kMaxEncodeSize) + 1, 0);
    for (const BlockFormat* format : kNewFormats) {
        SCOPED_TRACE(format->name);
        EXPECT_TRUE(EncodeBlock(*format, big, {}).empty());
        const Bytes data = Random(100, 5);
        // One byte below the promised capacity must be refused even if this particular stream
        // would fit. The fill value then shows that the check comes before the first write.
        Bytes out(format->encodedCapacity(data.size()) - 1, 0xEE);
        EXPECT_EQ(format->encode(data, {}, out), 0u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

// Streams written by hand, read as the BIOS reads them: the run and literal lengths, a
// literal cut short by the size, 4-bit symbols from the low nibble, a 16-bit filter of
// an odd size.
TEST(BiosCodecs, HandMadeStreamsDecodeAsTheBiosReadsThem) {
    struct Case {
        const char* name;
        Bytes stream;
        Bytes expected;
        int32_t consumed;
    };
    // In the first case 0x81 is a run of 1 + 3 = 4 and 0x01 a literal of 2, but the size 5 leaves
    // room for one byte: 'C' stays unread and consumed is 8 of 9. In diff8, 0x12 + 0xFF wraps to
    // 0x11. In diff16, 0x1234 + 1 = 0x1235 gives only its low byte 0x35, yet both bytes of the
    // difference are consumed.
    const Case cases[] = {
        {"run of 4, literal cut to 1 of 2", {0x30, 5, 0, 0, 0x81, 'A', 0x01, 'B', 'C'}, {'A', 'A', 'A', 'A', 'B'}, 8},
        {"longest run and literal", [] {
             // The size bytes 2, 1, 0 are 0x0102 = 258 = 130 + 128. Flag 0xFF is the longest run
             // (127 + 3) and 0x7F the longest literal (127 + 1).
             Bytes s{0x30, 2, 1, 0, 0xFF, 7, 0x7F};
             for (int i = 0; i < 128; ++i) s.push_back(static_cast<uint8_t>(i));
             return s;
         }(),
         [] {
             Bytes e(130, 7);
             for (int i = 0; i < 128; ++i) e.push_back(static_cast<uint8_t>(i));
             return e;
         }(),
         4 + 2 + 129},
        {"diff8 wraps", {0x81, 4, 0, 0, 0x10, 0x01, 0x01, 0xFF}, {0x10, 0x11, 0x12, 0x11}, 8},
        {"diff16 odd size keeps the low byte", {0x82, 3, 0, 0, 0x34, 0x12, 0x01, 0x00}, {0x34, 0x12, 0x35}, 8},
        // Root C0 with leaves A (0) and B (1); "ABBA" is 0110, MSB first in a LE word.
        {"huffman8 two leaves", {0x28, 4, 0, 0, 0x01, 0xC0, 'A', 'B', 0x00, 0x00, 0x00, 0x60}, {'A', 'B', 'B', 'A'}, 12},
        // Size 1 still reads a whole word's eight symbols: 3 then C is the byte C3.
        {"huffman4 low nibble first", {0x24, 1, 0, 0, 0x01, 0xC0, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x40}, {0xC3}, 12},
        // Root 00: both children inner, at pair 1 (bytes 6, 7). Node 6 (offset 1) has its
        // leaves at 10 and 11, node 7 (offset 2, from 6 as well) at 12 and 13. Codes 00 01 10 11.
        {"huffman8 inner nodes and offsets",
         {0x28, 4, 0, 0, 0x05, 0x00, 0xC1, 0xC2, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0x00, 0x00, 0x00, 0x1B},
         {'a', 'b', 'c', 'd'}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDecode result;
        EXPECT_EQ(Decoded(c.stream, &result), c.expected);
        EXPECT_EQ(result.status, BlockStatus::clean);
        // This is not the stream's length in every case: bytes after the completed block do not
        // count as consumed.
        EXPECT_EQ(result.consumed, c.consumed);
        EXPECT_EQ(WalkBlock(c.stream).consumed, c.consumed);
    }
}

TEST(BiosCodecs, BadHeadersAndSmallOutputsWriteNothing) {
    struct Case {
        const char* name;
        Bytes stream;
        BlockStatus status;
    };
    // A header that contradicts itself or the limits is badHeader; one whose bytes run out is
    // truncated. The size bytes 1, 0, 1 mean 65537, one past the limit. The output below is
    // smaller than that too, so the limit has to be checked before the room in the output.
    const Case cases[] = {
        {"rle size above 65536", {0x30, 1, 0, 1, 0x81, 0}, BlockStatus::badHeader},
        {"diff16 size above 65536", {0x82, 1, 0, 1, 0, 0}, BlockStatus::badHeader},
        {"huffman even tree size", {0x28, 4, 0, 0, 0x02, 0xC0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, BlockStatus::badHeader},
        {"huffman child past the tree", {0x28, 4, 0, 0, 0x01, 0xC1, 1, 2, 0, 0, 0, 0}, BlockStatus::badHeader},
        {"huffman inner child past the tree", {0x28, 4, 0, 0, 0x01, 0x80, 1, 0x3F, 0, 0, 0, 0}, BlockStatus::badHeader},
        {"huffman tree cut short", {0x28, 4, 0, 0, 0x03, 0xC0, 1, 2}, BlockStatus::truncated},
        {"huffman no tree size", {0x24, 4, 0, 0}, BlockStatus::truncated},
        {"three bytes", {0x30, 4, 0}, BlockStatus::truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(65536, 0xEE);
        const BlockDecode result = DecodeBlock(c.stream, out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.length, 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(WalkBlock(c.stream).status, c.status);
    }
    for (const BlockFormat* format : kNewFormats) {
        SCOPED_TRACE(format->name);
        const Bytes stream = EncodeBlock(*format, Random(64, 6), {});
        // One byte short of the block. The decoder must refuse after reading only the 4 header
        // bytes, rather than fill the 63 bytes it has.
        Bytes out(63, 0xEE);
        const BlockDecode result = format->decode(stream, out, {});
        EXPECT_EQ(result.status, BlockStatus::outputTooSmall);
        EXPECT_EQ(result.consumed, 4);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

// Every prefix of a stream is truncated (the whole prefix consumed) until the block is
// complete, and what it decoded is the start of the block. Each prefix is its own
// allocation, so a read past it is caught by the sanitizers.
TEST(BiosCodecs, EveryPrefixOfAStreamIsTruncatedWithTheStartOfTheBlock) {
    const Bytes input = Runs(700, 7);
    for (const BlockFormat* format : kNewFormats) {
        SCOPED_TRACE(format->name);
        const Bytes stream = EncodeBlock(*format, input, {});
        // The loop ends at the consumed length, not at the stream's size: a prefix that lacks only
        // padding already holds the complete block and would decode as clean.
        const auto full = static_cast<size_t>(WalkBlock(stream).consumed);
        for (size_t n = 0; n < full; ++n) {
            const Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n));
            // Exactly the block's size, so that a write past the block leaves the allocation and
            // the sanitizers see it.
            Bytes out(input.size());
            const BlockDecode result = DecodeBlock(prefix, out);
            ASSERT_EQ(result.status, n < 4 ? BlockStatus::truncated : BlockStatus::truncated) << n;
            EXPECT_EQ(result.consumed, static_cast<int32_t>(n));
            // This has to stop the test on failure, because the comparison after it reads that
            // many bytes of the input.
            ASSERT_LE(static_cast<size_t>(result.length), input.size());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + result.length, input.begin())) << n;
            const BlockDecode walked = WalkBlock(prefix);
            EXPECT_EQ(walked.status, result.status);
            EXPECT_EQ(walked.consumed, result.consumed);
        }
    }
}

// Random bytes after each type byte: any status, never past the spans (sanitizers), and
// the walk agrees with the decode.
TEST(BiosCodecs, HostileStreamsGiveAStatusAndTheWalkAgrees) {
    std::mt19937 rng(8);
    for (const BlockFormat* format : kNewFormats) {
        SCOPED_TRACE(format->name);
        for (int i = 0; i < 3000; ++i) {
            Bytes stream = Random(1 + rng() % 600, static_cast<uint32_t>(rng()));
            // The type byte is forced so that the stream reaches this row's decoder instead of
            // being turned away for an unknown type.
            stream[0] = format->types[0];
            // With the top size byte zero the declared size stays below 65536. Left random, it
            // would make nearly every stream a bad header and the token loops would hardly run.
            if (stream.size() > 3) stream[3] = 0;
            // From 1 to 70000 bytes, so the output is sometimes smaller than the declared size and
            // sometimes larger than any block.
            Bytes out(1 + rng() % 70000);
            const BlockDecode decoded = DecodeBlock(stream, out);
            const BlockDecode walked = WalkBlock(stream);
            ASSERT_LE(decoded.consumed, static_cast<int32_t>(stream.size()));
            ASSERT_LE(decoded.length, static_cast<int32_t>(out.size()));
            // A walk has no output that could be too small, so in that one case its result may
            // rightly differ from the decode's.
            if (decoded.status != BlockStatus::outputTooSmall) {
                EXPECT_EQ(walked.status, decoded.status);
                EXPECT_EQ(walked.length, decoded.length);
                EXPECT_EQ(walked.consumed, decoded.consumed);
            }
        }
    }
}

// The shortest run-length stream: every split of the input into tokens tried.
size_t ShortestRle(const Bytes& data) {
    // best[i] is the fewest token bytes for the first i bytes. All smaller prefixes are final when
    // i is reached, so SIZE_MAX is never added to. For A A A B the values are 0, 2, 3, 2, 4: a run
    // of three, then a literal of one.
    std::vector<size_t> best(data.size() + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t i = 1; i <= data.size(); ++i) {
        // A literal costs its flag byte and its len bytes, whatever they are.
        for (size_t len = 1; len <= 128 && len <= i; ++len) best[i] = std::min(best[i], best[i - len] + 1 + len);
        for (size_t len = 3; len <= 130 && len <= i; ++len) {
            // Once a different byte enters the window, every longer window contains it too, so no
            // longer run can end at i. Comparing the newly added byte first spares most of the
            // scans.
            if (data[i - len] != data[i - 1] || !std::all_of(data.begin() + static_cast<ptrdiff_t>(i - len), data.begin() + static_cast<ptrdiff_t>(i),
                                                            [&](uint8_t b) { return b == data[i - 1]; }))
                break;
            best[i] = std::min(best[i], best[i - len] + 2);
        }
    }
    return best.back();
}

TEST(BiosCodecs, RunLengthStreamsAreTheShortest) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const Bytes data = Runs(100 + seed * 37, seed);
        const Bytes stream = EncodeBlock(kRleFormat, data, {});
        // The consumed length leaves out the padding, so a stream only one byte too long is
        // noticed. The 4 is the header, which ShortestRle does not count.
        EXPECT_EQ(static_cast<size_t>(WalkBlock(stream).consumed), 4 + ShortestRle(data)) << "seed " << seed;
    }
}

// The run-length parse as it was first written: one dynamic-programming step per byte over
// 32-bit tables, the latest start on ties, a run only when strictly cheaper. The encoder's
// streams stay byte for byte what this gives.
Bytes PerByteParseRle(const Bytes& data) {
    const auto size = static_cast<int32_t>(data.size());
    // The vectors start as zeros, which sets cost[0] for the empty prefix. cost[i] is the fewest
    // token bytes for i bytes; from[i] is where the last token starts, its top bit set for a run.
    std::vector<uint32_t> cost(data.size() + 1), from(data.size() + 1);
    int32_t lit = 0, litValue = 0, run = -1, runValue = 0, runLength = 0;
    for (int32_t i = 1; i <= size; ++i) {
        // A literal from j to i costs cost[j] + 1 + i - j. The part that depends on j is cost[j] -
        // j, so one kept minimum serves every later i until its start leaves the window.
        const int32_t newest = static_cast<int32_t>(cost[static_cast<size_t>(i - 1)]) - (i - 1);
        if (newest <= litValue) {
            lit = i - 1;
            litValue = newest;
        } else if (lit < i - 128) {
            // The kept start would need a literal of more than 128 bytes. The scan begins at the
            // oldest start still allowed and takes the latest of equal ones, as the step above
            // does.
            lit = i - 128;
            litValue = static_cast<int32_t>(cost[static_cast<size_t>(lit)]) - lit;
            for (int32_t j = lit + 1; j < i; ++j) {
                const int32_t value = static_cast<int32_t>(cost[static_cast<size_t>(j)]) - j;
                if (value <= litValue) {
                    lit = j;
                    litValue = value;
                }
            }
        }
        uint32_t bestCost = static_cast<uint32_t>(litValue + i + 1);
        uint32_t bestFrom = static_cast<uint32_t>(lit);
        // The count of equal bytes that end at i; the test of i keeps the first byte from looking
        // before the data.
        runLength = i >= 2 && data[static_cast<size_t>(i - 1)] == data[static_cast<size_t>(i - 2)] ? runLength + 1 : 1;
        if (runLength >= 3) {
            const int32_t start = i - 3;
            const auto startCost = static_cast<int32_t>(cost[static_cast<size_t>(start)]);
            // At a length of exactly 3 a new run begins, and the kept start belongs to an earlier
            // run of other bytes, so it must be replaced even if it was cheaper.
            if (runLength == 3 || startCost <= runValue) {
                run = start;
                runValue = startCost;
            } else if (run < i - 130) {
                // The kept start lies inside the present run and i - 130 is later, so every start
                // scanned from here on is inside the run as well.
                run = i - 130;
                runValue = static_cast<int32_t>(cost[static_cast<size_t>(run)]);
                for (int32_t j = run + 1; j <= start; ++j) {
                    if (static_cast<int32_t>(cost[static_cast<size_t>(j)]) <= runValue) {
                        run = j;
                        runValue = static_cast<int32_t>(cost[static_cast<size_t>(j)]);
                    }
                }
            }
            // On a tie the literal stays. For 131 equal bytes, a run of 130 and a literal of one
            // cost 2 + 2 = 4, and so does a literal of one before a run of 130; the strict
            // comparison picks the first form.
            if (static_cast<uint32_t>(runValue) + 2 < bestCost) {
                bestCost = static_cast<uint32_t>(runValue) + 2;
                bestFrom = static_cast<uint32_t>(run) | 0x80000000u;
            }
        }
        cost[static_cast<size_t>(i)] = bestCost;
        from[static_cast<size_t>(i)] = bestFrom;
    }
    Bytes tokens;
    // The table links each position to the start of its last token, so the tokens come out last to
    // first and each is put in front of those already found.
    for (size_t i = data.size(); i > 0;) {
        const size_t j = from[i] & 0x7FFFFFFFu;
        Bytes token;
        if (from[i] & 0x80000000u) {
            token = {static_cast<uint8_t>(0x80 | (i - j - 3)), data[j]};
        } else {
            token = {static_cast<uint8_t>(i - j - 1)};
            token.insert(token.end(), data.begin() + static_cast<ptrdiff_t>(j), data.begin() + static_cast<ptrdiff_t>(i));
        }
        tokens.insert(tokens.begin(), token.begin(), token.end());
        i = j;
    }
    Bytes stream = {0x30, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size() >> 16)};
    stream.insert(stream.end(), tokens.begin(), tokens.end());
    // Zeros up to the next multiple of 4, since whole streams are compared and the encoder pads
    // too: 9 bytes become 12.
    stream.resize((stream.size() + 3) / 4 * 4, 0);
    return stream;
}

// Lengths cycling through `lengths`, each run a new value (two alternate when `values` is 2).
Bytes Cycled(size_t n, const std::vector<size_t>& lengths, int values) {
    Bytes out;
    // Whole pieces are added until n is reached. The lengths must not be empty or all zero, or the
    // loop fails or never ends, and values must be at least 1. With 2 or more values up to 256,
    // neighbouring pieces differ.
    for (size_t k = 0; out.size() < n; ++k)
        out.insert(out.end(), lengths[k % lengths.size()], static_cast<uint8_t>(k % static_cast<size_t>(values)));
    // The last piece may reach past n and is cut, so the input can end in the middle of a run.
    out.resize(n);
    return out;
}

TEST(BiosCodecs, RunLengthStreamsAreThoseOfThePerByteParse) {
    Bytes distinct(32768);
    // Neighbours differ by 7, or by 8 where i >> 8 steps, so only literals are possible. 256 full
    // literals cost 32768 + 256 = 33024 bytes, a value that fits an unsigned 16-bit cost but not a
    // signed one.
    for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    Bytes tileLike;
    for (uint32_t seed = 0; tileLike.size() < 32768; ++seed) {
        // Every third part is 32 equal bytes, which puts solid stretches between pieces of mixed
        // runs.
        const Bytes part = seed % 3 == 0 ? Bytes(32, static_cast<uint8_t>(seed * 17)) : Runs(32, seed);
        tileLike.insert(tileLike.end(), part.begin(), part.end());
    }
    Bytes literalsBetweenRuns;
    for (size_t literal = 127; literal <= 131; ++literal) {
        // The bytes between the runs are 0 to at most 130, each different, so none of them
        // lengthens a run of 0xFF. A stretch of 128 fits one literal, 129 needs a second flag.
        literalsBetweenRuns.insert(literalsBetweenRuns.end(), 5, 0xFF);
        for (size_t k = 0; k < literal; ++k) literalsBetweenRuns.push_back(static_cast<uint8_t>(k));
    }
    // Runs and literals at every limit: 128 and 129 distinct bytes, runs of 2, 3, 130 and
    // 131, a run right at the start and the end, and word-sized steps around them.
    std::vector<Input> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"two equal", {7, 7}},
        {"three equal", {7, 7, 7}},
        {"run then one", {7, 7, 7, 8}},
        {"one then run", {8, 7, 7, 7}},
        {"all distinct 32768", distinct},
        {"all equal 32768", Bytes(32768, 0xAA)},
        {"runs of 2 and 3 alternating", Cycled(32768, {2, 3}, 2)},
        {"runs of 2 and 3, new values", Cycled(32768, {2, 3}, 256)},
        {"runs of 3 and 1", Cycled(5000, {3, 1}, 3)},
        {"runs of 130, 131, 129, 1", Cycled(9000, {130, 131, 129, 1}, 2)},
        {"long runs after short ones", Cycled(32768, {1, 1, 2, 1, 1000, 3, 1, 2, 700, 2, 2, 391, 1, 521}, 5)},
        {"literals of 127 to 131 between runs", literalsBetweenRuns},
        {"tile-like 32768", tileLike},
        {"skewed 32768", Skewed(32768, 5)},
        {"skewed 5000", Skewed(5000, 6)},
    };
    // 210 placements of one run in 20 bytes. The encoder searches eight positions at a time and
    // finishes byte by byte; at this length runs start and end in both parts and across their
    // border.
    for (size_t length = 1; length <= 20; ++length)
        for (size_t at = 0; at + length <= 20; ++at) {
            // The offset stays below 31, so each pair of length and offset has a seed of its own.
            Bytes data = Random(20, static_cast<uint32_t>(length * 31 + at));
            std::fill(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + length), 0xEE);
            cases.push_back({"a run in 20 random bytes", data});
        }
    for (uint32_t seed = 0; seed < 300; ++seed) {
        std::mt19937 rng(seed);
        // Every tenth seed may reach 32768, the most the encoder accepts; one byte more would be
        // refused and give an empty stream.
        const size_t n = 1 + rng() % (seed % 10 == 0 ? 32768 : 2000);
        cases.push_back({"random runs", Runs(n, seed)});
        // One to four values: a single value is one long run, and the others give many short runs
        // where several parses cost the same.
        cases.push_back({"random few values", Random(n, seed, 1 + static_cast<int>(seed % 4))});
        cases.push_back({"random skewed", Skewed(n, seed)});
    }
    for (const Input& input : cases) {
        SCOPED_TRACE(std::string(input.name) + ", " + std::to_string(input.bytes.size()) + " bytes");
        const Bytes stream = EncodeBlock(kRleFormat, input.bytes, {});
        // Equal bytes ask for more than equal length: the encoder must also settle ties between
        // equally short parses as the per-byte parse does.
        ASSERT_EQ(stream, PerByteParseRle(input.bytes));
        ASSERT_EQ(Decoded(stream), input.bytes);
    }
}

// The bits of an optimal code: the sum of the weights of all merges.
uint64_t OptimalBits(const Bytes& data, int bits) {
    std::vector<uint64_t> counts(size_t{1} << bits);
    for (const uint8_t b : data) {
        if (bits == 8) {
            ++counts[b];
        } else {
            // With 4-bit symbols each byte counts twice, once for each nibble.
            ++counts[b & 15];
            ++counts[b >> 4];
        }
    }
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
    for (const uint64_t c : counts)
        if (c) queue.push(c);
    // A lone symbol has nothing to merge with, but each occurrence still takes one bit, so the
    // answer is its count.
    if (queue.size() == 1) return queue.top();
    uint64_t total = 0;
    while (queue.size() > 1) {
        const uint64_t a = queue.top();
        queue.pop();
        const uint64_t b = queue.top();
        queue.pop();
        // A merge puts every symbol below it one bit deeper, which costs the merged weight. Counts
        // 1, 1, 2 give 2 + 4 = 6 bits: two symbols of two bits and one, used twice, of one bit.
        total += a + b;
        queue.push(a + b);
    }
    return total;
}

// The bit stream is exactly as long as an optimal code makes it (the data a multiple of
// 4, so no padding symbols), also for trees of more than 63 inner nodes.
TEST(BiosCodecs, HuffmanStreamsHaveAnOptimalCode) {
    const Input inputs[] = {
        {"random", Random(4096, 9)},
        {"skewed", Skewed(32768, 10)},
        {"tile nibbles", Random(2048, 11, 16)},
        {"every value", Inputs()[9].bytes},
    };
    for (const Input& input : inputs) {
        for (const int bits : {4, 8}) {
            SCOPED_TRACE(std::string(input.name) + ", " + std::to_string(bits));
            const Bytes stream = EncodeBlock(bits == 4 ? kHuffman4Format : kHuffman8Format, input.bytes, {});
            // The byte after the header gives the tree's length, itself included: 1 means 4 bytes,
            // 5 means 12. All 256 values need 255 inner nodes, 256 leaves and this byte, 512 in
            // all, which is the most it can express.
            const size_t tree = 2 * (size_t{stream[4]} + 1);
            // The code bits are rounded up to whole 32-bit words. The tree's length is taken from
            // the stream as it is, so this line judges the code and not the layout of the tree.
            EXPECT_EQ(stream.size(), 4 + tree + (OptimalBits(input.bytes, bits) + 31) / 32 * 4);
            EXPECT_EQ(Decoded(stream), input.bytes);
        }
    }
}

}  // namespace
}  // namespace tovane
