// Write-back checked on the console: a page of the demo ROM is exported as a picture by
// tovane-cli render, edited (pixels and colours), and written back with tovane-cli write
// in place, at new offsets with its pointers fixed, and with the optimal encoder. Run in the
// emulator, the page's video and palette memory then hold exactly the edited tiles and
// colours, everything else there is as the unchanged ROM left it, and the ROM file
// differs from the original only by the new blocks and the moved pointers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "bench/reference/lz77_reference.h"
#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "platform/format.h"
#include "samples/test/demo_rom.h"
#include "samples/test/emulator_runner.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"
#include "writeback/pointer_fixer.h"

namespace tovane::test {
namespace {

uint16_t Word5(uint8_t r, uint8_t g, uint8_t b) { return EntryToPaletteWord(ColorEntry{b, g, r, 0}); }

std::vector<uint8_t> Overlay(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
    if (bytes.size() < at + part.size()) bytes.resize(at + part.size(), 0);
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    return bytes;
}

void SetTilePixel(std::vector<uint8_t>& tiles, int tilesPerRow, int mode, int x, int y, uint8_t index) {
    const size_t tile = static_cast<size_t>(y / 8 * tilesPerRow + x / 8);
    if (mode == 0) {
        uint8_t& byte = tiles[tile * 32 + static_cast<size_t>(y % 8 * 4 + x % 8 / 2)];
        byte = x % 2 ? static_cast<uint8_t>((byte & 0x0F) | index << 4) : static_cast<uint8_t>((byte & 0xF0) | index);
    } else {
        tiles[tile * 64 + static_cast<size_t>(y % 8 * 8 + x % 8)] = index;
    }
}

std::vector<uint8_t> Decoded(CBlockWorkspace& lz, const std::string& rom, uint32_t offset) {
    lz.DecodeAt(offset, rom);
    return std::vector<uint8_t>(lz.m_output, lz.m_output + lz.m_nLength);
}

std::vector<uint8_t> Compressed(CBlockWorkspace& lz, const std::vector<uint8_t>& data, bool best) {
    if (best) {
        lz.Encode(kLz77Format, data.data(), static_cast<int32_t>(data.size()), {1, true});
        return std::vector<uint8_t>(lz.m_packed, lz.m_packed + lz.m_nPackedLength);
    }
    return reference::Encode(data.data(), static_cast<int32_t>(data.size()), 1);
}

// Every file offset at which the ROM holds the pointer to target.
std::vector<uint32_t> PointersTo(const std::vector<uint8_t>& rom, uint32_t target) {
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i + 4 <= rom.size(); ++i)
        if (ReadLe32(rom, i) == (0x08000000u | target)) at.push_back(i);
    return at;
}

struct WriteCase {
    const char* name;
    int page;
    bool moved;  // to new offsets past the ROM's end, with --fix-pointers
    bool best;
    // In place past the size check: the old blocks are padded to a multiple of 4, which
    // the check does not count, and the new streams fill that padding.
    bool force;
};

class WritebackOnConsole : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WritebackOnConsole, TheEditedPageIsWhatTheConsoleShows) {
    const WriteCase& c = GetParam();
    const int mode = kDemoPages[c.page].colorMode;
    TempDir dir;
    const std::string rom = dir.File("demo.gba");
    std::filesystem::copy_file(TOVANE_DEMO_ROM, rom);
    const std::vector<uint8_t> original = ReadFileBytes(rom);
    const DemoDirectory directory = ReadDemoDirectory(original);
    const DemoPage& page = directory.pages[static_cast<size_t>(c.page)];
    const uint32_t frame = directory.MidPageFrame(static_cast<size_t>(c.page));
    TempDir runs;
    const ConsoleState shownBefore = CaptureConsole(runs, rom, frame);

    // Exported as the page shows it: its width, its palette.
    const std::string exported = dir.File("page.png");
    const CliResult render = RunCli({"render", rom, HexDigits(page.tilesOffset, 1), exported, "--mode", mode == 0 ? "16" : "256",
                                     "--palette", HexDigits(page.paletteOffset, 1), "--width", std::to_string(page.widthTiles)});
    ASSERT_EQ(render.status, 0) << render.err;

    // Edited elsewhere: the first row of tiles in one colour, a pixel of the last tile,
    // and two colours.
    CIndexedBitmap picture;
    ASSERT_EQ(LoadPicture(exported, picture), LoadResult::loaded);
    const int tilesPerRow = picture.GetWidth() / 8;
    ASSERT_EQ(tilesPerRow, page.widthTiles);
    ASSERT_EQ(picture.GetHeight(), page.heightTiles * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < picture.GetWidth(); ++x) picture.SetPixelIndex(x, y, 3);
    picture.SetPixelIndex(picture.GetWidth() - 1, picture.GetHeight() - 1, 1);
    const ColorEntry colours[2] = {{.blue = 40, .green = 248, .red = 16}, {.blue = 200, .green = 8, .red = 240}};
    picture.SetColorTable(1, 2, colours);
    ASSERT_EQ(SavePicture(picture, dir.File("edited.png")), SaveResult::written);

    auto lz = std::make_unique<CBlockWorkspace>();
    std::vector<uint8_t> tiles = Decoded(*lz, rom, page.tilesOffset);
    std::vector<uint8_t> palette = Decoded(*lz, rom, page.paletteOffset);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < picture.GetWidth(); ++x) SetTilePixel(tiles, tilesPerRow, mode, x, y, 3);
    SetTilePixel(tiles, tilesPerRow, mode, picture.GetWidth() - 1, picture.GetHeight() - 1, 1);
    for (const auto& [i, word] : {std::pair{1, Word5(16, 248, 40)}, std::pair{2, Word5(240, 8, 200)}}) {
        PutPaletteWord(palette.data() + 2 * i, word);
    }
    const std::vector<uint8_t> tileStream = Compressed(*lz, tiles, c.best);
    const std::vector<uint8_t> paletteStream = Compressed(*lz, palette, c.best);

    // Written back by the command line.
    std::vector<std::string> args = {"write", rom, dir.File("edited.png"), "--mode", mode == 0 ? "16" : "256",
                                     "--at", HexDigits(page.tilesOffset, 1), "--palette-at", HexSize(0x08000000u | page.paletteOffset),
                                     "--palette"};
    std::vector<uint8_t> expected = original;
    std::string expectedOut;
    uint32_t tilesAt = page.tilesOffset, paletteAt = page.paletteOffset;
    if (c.moved) {
        tilesAt = static_cast<uint32_t>(original.size() + 0xFF) & ~0xFFu;
        paletteAt = (tilesAt + static_cast<uint32_t>(tileStream.size()) + 3) & ~3u;
        args.insert(args.end(), {"--image-to", HexDigits(tilesAt, 1), "--palette-to", HexDigits(0x08000000u | paletteAt, 1), "--fix-pointers"});
        for (const auto& [from, to] : {std::pair{page.tilesOffset, tilesAt}, std::pair{page.paletteOffset, paletteAt}}) {
            const std::vector<uint32_t> pointers = PointersTo(expected, from);
            ASSERT_FALSE(pointers.empty());
            for (const uint32_t at : pointers) {
                expectedOut += PointerChangedMessage(at) + "\n";
                for (int k = 0; k < 4; ++k) expected[at + static_cast<uint32_t>(k)] = static_cast<uint8_t>((0x08000000u | to) >> (8 * k));
            }
        }
    }
    if (c.best) args.push_back("--best");
    if (c.force) {
        args.push_back("--force");
        for (const auto& [at, length] : {std::pair{page.tilesOffset, tileStream.size()}, std::pair{page.paletteOffset, paletteStream.size()}}) {
            lz->DecodeAt(at, rom);
            ASSERT_EQ(at % 4, 0u);
            ASSERT_LE(length, (static_cast<size_t>(lz->m_nCursor) + 3) & ~size_t{3}) << "the new stream would spill";
        }
    }
    expected = Overlay(Overlay(expected, tilesAt, tileStream), paletteAt, paletteStream);
    // The demo's blocks are greedy streams, so the write keeps that encoder unless asked for the best.
    const std::string coding = c.best ? "LZ77 by the optimal encoder" : "LZ77 by the greedy encoder, the block's own";
    expectedOut += "The image block at " + Hex0x8(tilesAt) + ": " + coding + "\n";
    expectedOut += "The palette block at " + Hex0x8(paletteAt) + ": " + coding + "\n";
    expectedOut += "Wrote " + rom + "\n";

    const CliResult written = RunCli(args);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, expectedOut);
    const std::vector<uint8_t> after = ReadFileBytes(rom);
    ASSERT_EQ(after, expected) << "the ROM changed elsewhere";
    if (c.moved) {
        const DemoDirectory moved = ReadDemoDirectory(after);
        EXPECT_EQ(moved.pages[static_cast<size_t>(c.page)].tilesOffset, tilesAt);
        EXPECT_EQ(moved.pages[static_cast<size_t>(c.page)].paletteOffset, paletteAt);
    }

    // On the console: the edited tiles after the blank tile 0, the edited colours, and
    // every other byte of video and palette memory as before.
    TempDir runsAfter;
    const ConsoleState shown = CaptureConsole(runsAfter, rom, frame);
    const size_t tileSize = mode == 0 ? 32 : 64;
    EXPECT_TRUE(shown.vram == Overlay(shownBefore.vram, tileSize, tiles)) << "video memory";
    EXPECT_TRUE(shown.palette == Overlay(shownBefore.palette, 0, palette)) << "palette memory";
    EXPECT_NE(shown.screen, shownBefore.screen);
}

// Each page exported and written back unedited, in place with its palette: every block
// fits its own place, so the ROM stays byte for byte the same and the console shows the
// same page.
TEST(UneditedWriteback, EveryPageWrittenBackInPlaceChangesNothing) {
    TempDir dir;
    const std::string rom = dir.File("demo.gba");
    std::filesystem::copy_file(TOVANE_DEMO_ROM, rom);
    const std::vector<uint8_t> original = ReadFileBytes(rom);
    const DemoDirectory directory = ReadDemoDirectory(original);
    for (size_t i = 0; i < directory.pages.size(); ++i) {
        SCOPED_TRACE(i);
        const DemoPage& page = directory.pages[i];
        const int mode = kDemoPages[i].colorMode;
        const std::string exported = dir.File("page.png");
        const CliResult render = RunCli({"render", rom, HexDigits(page.tilesOffset, 1), exported, "--mode", mode == 0 ? "16" : "256",
                                         "--palette", HexDigits(page.paletteOffset, 1), "--width", std::to_string(page.widthTiles)});
        ASSERT_EQ(render.status, 0) << render.err;
        const CliResult written = RunCli({"write", rom, exported, "--mode", mode == 0 ? "16" : "256", "--at",
                                          HexDigits(page.tilesOffset, 1), "--palette-at", HexDigits(page.paletteOffset, 1), "--palette"});
        ASSERT_EQ(written.status, 0) << written.err;
        ASSERT_EQ(ReadFileBytes(rom), original);
    }
    TempDir runs;
    const uint32_t frame = directory.MidPageFrame(0);
    EXPECT_EQ(CaptureConsole(runs, rom, frame).screen, CaptureConsole(runs, TOVANE_DEMO_ROM, frame).screen);
}

INSTANTIATE_TEST_SUITE_P(DemoPages, WritebackOnConsole,
                         ::testing::Values(WriteCase{"TitleInPlace", 0, false, false, false},
                                           WriteCase{"SunsetMovedWithPointers", 4, true, false, false},
                                           WriteCase{"ShapesInPlaceBest", 1, false, true, true},
                                           WriteCase{"SphereMovedBest", 5, true, true, false}),
                         [](const ::testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tovane::test
