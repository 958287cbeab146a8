// The rules that decide a part of Write to Rom: over the old block in place, at a new
// offset, and raw bytes back in place.
#include "writeback/write_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gba.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

using test::RomBuilder;

// A stream of n literals, padded with zeros to a multiple of 4 as the encoder pads: its own
// length is 4 + n + ceil(n / 8), so the tests pick lengths to the byte.
std::vector<uint8_t> LiteralStream(uint32_t n) {
    std::vector<uint8_t> stream = {0x10, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(n >> 16)};
    for (uint32_t i = 0; i < n; ++i) {
        if (i % 8 == 0) stream.push_back(0x00);  // eight literals follow
        stream.push_back(static_cast<uint8_t>(0x41 + i % 26));
    }
    while (stream.size() % 4 != 0) stream.push_back(0);
    return stream;
}

TEST(WriteRules, LiteralStreamsHaveTheLengthsTheTestsCountOn) {
    EXPECT_EQ(StreamLength(LiteralStream(14)), 20u);
    EXPECT_EQ(StreamLength(LiteralStream(15)), 21u);
    EXPECT_EQ(StreamLength(LiteralStream(16)), 22u);
    EXPECT_EQ(LiteralStream(15).size(), 24u);
    EXPECT_EQ(LiteralStream(20).size(), 28u);
}

TEST(WriteRules, InPlaceFitsByTheStreamsOwnLengths) {
    // At 0x100 an old stream of 21 bytes with its 3 zeros of padding, 0xFF after them; at
    // 0x300 the same stream with a byte right after its end (no padding to cover); a
    // header at 0xFF8 whose stream runs past the end of the ROM.
    RomBuilder builder(0x1000, 0xFF);
    builder.Bytes(0x100, LiteralStream(15)).Bytes(0x300, LiteralStream(15)).Bytes(0x315, {0x77});
    builder.Header(0xFF8, 0x100);
    const std::vector<uint8_t>& rom = builder.Data();

    using V = InPlaceVerdict;
    const InPlaceOptions standard{}, noAbort{.autoAbort = false}, best{.bestCompression = true};
    const struct {
        const char* name;
        uint32_t offset;
        uint32_t given, optimal;  // literals of the stream given and of the optimal one
        InPlaceOptions options;
        V verdict;
        uint32_t length, greedyLength, writeLength;
        int optimalCalls;
        BlockStatus status;
    } cases[] = {
        {"equal length fits, padding over the old padding", 0x100, 15, 15, standard, V::fits, 21, 21, 24, 0,
         BlockStatus::clean},
        {"shorter fits", 0x100, 14, 14, standard, V::fits, 20, 20, 20, 0, BlockStatus::clean},
        {"equal length fits, no padding past a byte that is not zero", 0x300, 15, 15, standard, V::fits, 21, 21, 21,
         0, BlockStatus::clean},
        {"one byte longer is refused", 0x100, 16, 16, standard, V::tooBig, 22, 22, 0, 1, BlockStatus::clean},
        {"only the optimal stream fits: substituted", 0x100, 16, 15, standard, V::fitsOptimal, 21, 22, 24, 1,
         BlockStatus::clean},
        {"auto abort off: a longer stream goes whole", 0x100, 20, 15, noAbort, V::larger, 27, 27, 28, 0,
         BlockStatus::clean},
        {"auto abort off: a stream that fits is still cut to the room", 0x100, 15, 15, noAbort, V::fits, 21, 21, 24,
         0, BlockStatus::clean},
        {"best compression on: no substitution is tried", 0x100, 16, 15, best, V::tooBig, 22, 22, 0, 0,
         BlockStatus::clean},
        {"no block: filler", 0x200, 15, 15, standard, V::noBlock, 21, 21, 0, 0, BlockStatus::badHeader},
        {"no block: past the end", 0x2000, 15, 15, standard, V::noBlock, 21, 21, 0, 0, BlockStatus::truncated},
        {"no block: a stream cut by the end", 0xFF8, 15, 15, standard, V::noBlock, 21, 21, 0, 0,
         BlockStatus::truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const std::vector<uint8_t> given = LiteralStream(c.given), optimal = LiteralStream(c.optimal);
        const InPlaceDecision d = DecideInPlace(
            rom, c.offset, given,
            [&] {
                ++calls;
                return optimal;
            },
            c.options);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.greedyLength, c.greedyLength);
        EXPECT_EQ(d.writeLength, c.writeLength);
        EXPECT_EQ(d.Writes(), c.writeLength != 0);
        EXPECT_EQ(calls, c.optimalCalls);
        EXPECT_EQ(d.stream, c.verdict == V::fitsOptimal ? optimal : given);
        EXPECT_EQ(d.old.streamLength, c.verdict == V::noBlock ? 0u : 21u);
    }
}

TEST(WriteRules, ANewOffsetIsAlignedInside32MiBAndFree) {
    // Code, a listed image block of 0xFF bytes, a run of zeros, eight 0xFF and eight 0x00,
    // and 0xFF filler to the end with a listed palette block in it.
    RomBuilder builder(0x4000, 0xFF);
    for (uint32_t i = 0; i < 0x1000; ++i) builder.Data()[i] = static_cast<uint8_t>(i % 200 + 1);
    builder.Bytes(0x1100, std::vector<uint8_t>(0x100, 0x00)).Bytes(0x1208, std::vector<uint8_t>(8, 0x00));
    const std::vector<uint8_t>& rom = builder.Data();
    const std::vector<BlockExtent> listed = {{0x1000, 0x100, false}, {0x3000, 0x20, true}};

    using V = TargetVerdict;
    const struct {
        uint32_t target, size;
        V verdict;
        const char* overwrites;
    } cases[] = {
        // alignment
        {0x2000, 0x100, V::free, ""},
        {0x2002, 0x100, V::misaligned, ""},
        {0x2001, 0x100, V::misaligned, ""},
        {0x2003, 0x100, V::misaligned, ""},
        {0x200C, 0x100, V::free, ""},
        {0x1FFFFFE, 0x100, V::misaligned, ""},  // alignment is decided first
        // the 32 MiB limit
        {kMaxRomSize - 0x100, 0x100, V::free, ""},
        {kMaxRomSize - 0x100, 0x101, V::beyondLimit, ""},
        {kMaxRomSize - 4, 8, V::beyondLimit, ""},
        {0xFFFFFFFC, 8, V::beyondLimit, ""},  // would wrap to 4 in 32 bits
        // the filler rule
        {0x2000, 0x1000, V::free, ""},  // a run of 0xFF up to the palette block
        {0x1100, 0x100, V::free, ""},   // a run of 0x00, right after the image block
        {0x1200, 0x10, V::overwrites, "non-empty bytes at 0x00001208"},  // 0xFF then 0x00
        {0x11F0, 0x20, V::overwrites, "non-empty bytes at 0x00001200"},  // 0x00 then 0xFF
        {0x0F00, 0x10, V::overwrites, "non-empty bytes at 0x00000F00"},
        {0x1080, 0x10, V::overwrites, "the image block at 0x00001000"},
        {0x0FF0, 0x20, V::overwrites, "the image block at 0x00001000 and non-empty bytes at 0x00000FF0"},
        {0x2FF0, 0x14, V::overwrites, "the palette block at 0x00003000"},
        {0x3F80, 0x100, V::free, ""},  // past the end: only the part inside counts
        {0x8000, 0x100, V::free, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " + " << c.size);
        const TargetDecision d = DecideNewOffset(rom, c.target, c.size, listed);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_EQ(DescribeOverwrite(d.check), c.overwrites);
    }
}

TEST(WriteRules, RawBytesGoBackInPlaceAndNeverLengthenTheRom) {
    using V = RawVerdict;
    const struct {
        size_t romSize;
        uint32_t target, offset;
        size_t length;
        V verdict;
    } cases[] = {
        {0x1000, 0x800, 0x800, 0x100, V::fits},
        {0x1000, 0x800, 0x800, 0x800, V::fits},  // ends at the end of the ROM
        {0x1000, 0x800, 0x800, 0x801, V::pastEnd},
        {0x1000, 0x800, 0x820, 0x20, V::fits},  // a bank inside the raw words
        {0x1000, 0x800, 0xFF0, 0x20, V::pastEnd},
        {0x400, 0x800, 0x800, 0x20, V::pastEnd},  // the ROM shrank below the page
        {0x1000, 0x804, 0x800, 0x20, V::notInPlace},
        {0x1000, 0x801, 0x800, 0x20, V::notInPlace},
        {0x400, 0x900, 0x800, 0x20, V::notInPlace},  // the target is decided first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.romSize << " " << c.target << " " << c.offset << " "
                                        << c.length);
        EXPECT_EQ(DecideRawPart(c.romSize, 0x800, c.target, c.offset, c.length), c.verdict);
        EXPECT_EQ(DecideRawTarget(0x800, c.target), c.verdict == V::notInPlace ? V::notInPlace : V::fits);
    }
}

}  // namespace
}  // namespace tovane
