#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "formats/workspace.h"
#include "platform/file.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint32_t size) {
    return {0x10, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16)};
}

// A stream of only literals, as an encoder writes for bytes without any repeat.
Bytes LiteralStream(const Bytes& data) {
    Bytes s = Header(static_cast<uint32_t>(data.size()));
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0) s.push_back(0);
        s.push_back(data[i]);
    }
    return s;
}

class DecoderTest : public ::testing::Test {
protected:
    void Load(const Bytes& stream) {
        ASSERT_LE(stream.size(), static_cast<size_t>(CBlockWorkspace::kInputSize));
        std::memcpy(ws->m_input, stream.data(), stream.size());
    }
    Bytes Output() const { return Bytes(ws->m_output, ws->m_output + ws->m_nLength); }

    std::unique_ptr<CBlockWorkspace> ws = std::make_unique<CBlockWorkspace>();
};

TEST_F(DecoderTest, StreamTable) {
    struct Case {
        const char* name;
        Bytes stream;
        Bytes output;
        int32_t cursor;
    } cases[] = {
        {"size 0", {0x10, 0, 0, 0}, {}, 4},
        {"flag 0 and eight literals", {0x10, 8, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 13},
        {"displacement 0, count 18 after x", {0x10, 19, 0, 0, 0x40, 'x', 0xF0, 0x00}, Bytes(19, 'x'), 8},
        {"displacement 1 after a, b", {0x10, 8, 0, 0, 0x20, 'a', 'b', 0x30, 0x01}, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}, 9},
        // The last reference could give 18 bytes but only 2 remain; the padding is not counted.
        {"last reference cut short", {0x10, 3, 0, 0, 0x40, 'z', 0xF0, 0x00, 0, 0, 0}, {'z', 'z', 'z'}, 8},
        // Decoding ends inside a group: the remaining flag bits are not read.
        {"ends mid-group", {0x10, 2, 0, 0, 0xFF ^ 0xC0, 'p', 'q', 0xFF, 0xFF}, {'p', 'q'}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        ws->Decode();
        EXPECT_EQ(Output(), c.output);
        EXPECT_EQ(ws->m_nLength, static_cast<int32_t>(c.output.size()));
        EXPECT_EQ(ws->m_nCursor, c.cursor);
    }
}

TEST_F(DecoderTest, HeadersThatRecordNothing) {
    const struct {
        Bytes header;
        int32_t length;
    } cases[] = {
        {{0x11, 0x20, 0, 0}, 0},   // not type 0x10
        {{0x00, 0x00, 0, 0}, 0},
        {{0x10, 0x01, 0x00, 0x01}, 0},  // 65537: above the largest block
        {{0x10, 0xFF, 0xFF, 0xFF}, 0},
        {{0x10, 0x00, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases) {
        std::memset(ws->m_output, 0x5A, 64);
        Load(c.header);
        ws->Decode();
        EXPECT_EQ(ws->m_nLength, c.length);
        EXPECT_EQ(ws->m_nCursor, 4);
        EXPECT_EQ(ws->m_output[0], 0x5A) << "output must stay unchanged";
    }
}

TEST_F(DecoderTest, AReferenceBeforeTheFirstOutputByteReadsTheEndOfTheWindow) {
    ws->m_input[CBlockWorkspace::kInputSize - 2] = 0xAB;
    ws->m_input[CBlockWorkspace::kInputSize - 1] = 0xCD;
    Load({0x10, 6, 0, 0, 0x80, 0x30, 0x01});  // count 6, distance 2
    ws->Decode();
    EXPECT_EQ(Output(), (Bytes{0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}));
}

// Poorly compressible blocks up to the largest size decode to their true content, and
// the cursor is the stream's true length: what Write to Rom's size check relies on.
TEST_F(DecoderTest, IncompressibleBlocksDecodeToTheirTrueContent) {
    for (const size_t size : {32768u, 32769u, 40000u, 65535u, 65536u}) {
        SCOPED_TRACE(size);
        const Bytes data = test::RandomBytes(size, static_cast<uint32_t>(size));
        const Bytes stream = LiteralStream(data);
        Load(stream);
        ws->Decode();
        EXPECT_EQ(ws->m_nLength, static_cast<int32_t>(size));
        EXPECT_EQ(ws->m_nCursor, static_cast<int32_t>(stream.size()));
        EXPECT_TRUE(Output() == data);
    }
}

TEST_F(DecoderTest, TheLongestPossibleStreamFitsTheWindow) {
    // 65535 literals and a last reference that is cut short after one byte: one byte
    // longer than a stream of literals only.
    Bytes data = test::RandomBytes(65535, 7);
    Bytes stream = Header(65536);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0) stream.push_back(i == 65528 ? 0x01 : 0x00);
        stream.push_back(data[i]);
    }
    stream.push_back(0x00);  // count 3, distance 1 (the byte before the last literal)
    stream.push_back(0x01);
    ASSERT_EQ(stream.size(), 4u + 65536 + 8192 + 1);
    data.push_back(data[65534 - 1]);
    Load(stream);
    ws->Decode();
    EXPECT_EQ(ws->m_nCursor, static_cast<int32_t>(stream.size()));
    EXPECT_TRUE(Output() == data);
}

class WorkspaceFileTest : public DecoderTest {
protected:
    test::TempDir dir;
};

TEST_F(WorkspaceFileTest, DecodeToDisplayCopiesTheBlockAndKeepsTheDisplayForNonBlocks) {
    const Bytes tiles = test::TileLikeBytes(2048, 1);
    test::RomBuilder rom(0x4000);
    rom.Block(0x1000, tiles);
    rom.Bytes(0x3000, {0x20, 0x40, 0, 0});  // not a block
    const std::string path = rom.WriteTo(dir.File("game.gba"));

    ws->DecodeToDisplay(0x1000, path);
    EXPECT_EQ(ws->m_nLength, 2048);
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), ws->m_display));

    ws->DecodeToDisplay(0x3000, path);
    EXPECT_EQ(ws->m_nLength, 0);
    EXPECT_EQ(ws->m_nCursor, 4);
    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), ws->m_display));
}

TEST_F(WorkspaceFileTest, ABlockNearTheEndDecodesFromWhatTheWindowHeldBefore) {
    // A first decode fills the whole window with 0x77 bytes.
    test::RomBuilder big(0x20000, 0x77);
    big.Bytes(0, Header(16));
    ws->DecodeAt(0, big.WriteTo(dir.File("big.gba")));

    // Header, flag byte and five literals lie in the last ten bytes of the second ROM.
    test::RomBuilder small(0x100);
    small.Bytes(0xF6, {0x10, 16, 0, 0, 0x00, 0x33, 0x33, 0x33, 0x33, 0x33});
    ws->DecodeAt(0xF6, small.WriteTo(dir.File("small.gba")));
    // The rest comes from the old window: three 0x77 literals, the flag byte 0x77 (a
    // literal, then a reference of 10 bytes from 1912 bytes back, in the window).
    Bytes expected(16, 0x77);
    std::fill_n(expected.begin(), 5, 0x33);
    EXPECT_EQ(Output(), expected);
}

TEST_F(WorkspaceFileTest, ReadPaletteCapsAt512AndZeroFills) {
    test::RomBuilder rom(0x2000);
    const Bytes small = test::RandomBytes(32, 3);
    const Bytes large = test::RandomBytes(600, 4);
    rom.Block(0x100, small);
    rom.Block(0x400, large);
    rom.Bytes(0x1800, {0xFF});
    const std::string path = rom.WriteTo(dir.File("pal.gba"));

    ws->ReadPalette(0x400, path);
    EXPECT_EQ(ws->m_nLength, 512);
    EXPECT_TRUE(std::equal(large.begin(), large.begin() + 512, ws->m_palette));

    ws->ReadPalette(0x100, path);
    EXPECT_EQ(ws->m_nLength, 32);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), ws->m_palette));
    EXPECT_TRUE(std::all_of(ws->m_palette + 32, ws->m_palette + 512, [](uint8_t b) { return b == 0; }));

    ws->ReadPalette(0x1800, path);
    EXPECT_EQ(ws->m_nLength, 0);
    EXPECT_TRUE(std::all_of(ws->m_palette, ws->m_palette + 512, [](uint8_t b) { return b == 0; }));
}

TEST_F(WorkspaceFileTest, DumpBlockWritesExactlyTheDecodedBytes) {
    const Bytes big = test::TileLikeBytes(40000, 9);  // above 32768: decoded in full now
    test::RomBuilder rom(0x100);
    const uint32_t streamLength = rom.Block(0x100, big);
    rom.Bytes(0x100 + streamLength, {0x42, 0x42, 0x42, 0x42});
    const std::string path = rom.WriteTo(dir.File("dump.gba"));

    ws->DumpBlock(0x100, path, dir.File("block.raw"));
    EXPECT_TRUE(test::ReadFileBytes(dir.File("block.raw")) == big);
    // The cursor counts the stream without its padding to a multiple of 4.
    EXPECT_LE(ws->m_nCursor, static_cast<int32_t>(streamLength));
    EXPECT_GT(ws->m_nCursor, static_cast<int32_t>(streamLength) - 4);

    test::WriteFileBytes(dir.File("block.raw"), {1, 2, 3});
    ws->DumpBlock(0x100 + streamLength, path, dir.File("block.raw"));  // 0x42: not a block
    EXPECT_TRUE(test::ReadFileBytes(dir.File("block.raw")).empty());
}

TEST_F(WorkspaceFileTest, FileErrorsReachTheCallerWithThePath) {
    const std::string missing = dir.File("gone.gba");
    try {
        ws->DecodeToDisplay(0, missing);
        FAIL() << "expected a file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), missing + " was not found.");
    }
    test::RomBuilder rom(0x100);
    rom.Block(0, Bytes(64, 5));
    const std::string path = rom.WriteTo(dir.File("ok.gba"));
    try {
        ws->DumpBlock(0, path, dir.File("no/folder/out.raw"));
        FAIL() << "expected a file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), dir.File("no/folder/out.raw") + " was not found.");
    }
    EXPECT_EQ(ws->m_nLength, 64) << "what was decoded before the error stays";
}

}  // namespace
}  // namespace tovane
