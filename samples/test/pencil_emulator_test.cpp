// A pencil edit made in the window, checked on the console: a page of the demo ROM is
// shown through the image index, a stroke is drawn with the document's pencil, and Write
// to Rom puts it back in place. Run in the emulator, video memory then holds the page's
// tiles with exactly the stroke's pixels changed, and the screen shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bench/reference/lz77_reference.h"
#include "gfx/pixel_tools.h"
#include "samples/test/demo_rom.h"
#include "samples/test/emulator_runner.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

// Sets pixel (x, y) of 16-colour tiles laid out tilesPerRow wide, as the console reads them.
void SetTilePixel(std::vector<uint8_t>& tiles, int tilesPerRow, int x, int y, uint8_t index) {
    uint8_t& byte = tiles[static_cast<size_t>((y / 8 * tilesPerRow + x / 8) * 32 + y % 8 * 4 + x % 8 / 2)];
    byte = x % 2 ? static_cast<uint8_t>((byte & 0x0F) | index << 4) : static_cast<uint8_t>((byte & 0xF0) | index);
}

std::vector<uint8_t> Overlay(std::vector<uint8_t> bytes, size_t at, const std::vector<uint8_t>& part) {
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    return bytes;
}

class PencilOnConsole : public ::testing::Test, protected DlgFixture {};

TEST_F(PencilOnConsole, AStrokeWrittenBackIsWhatTheConsoleShows) {
    constexpr int kPage = 0;  // the title: 16 colours
    ASSERT_EQ(kDemoPages[kPage].colorMode, 0);
    const std::string rom = PathOf("demo.gba");
    std::filesystem::copy_file(TOVANE_DEMO_ROM, rom);
    const std::vector<uint8_t> original = ReadFileBytes(rom);
    const DemoDirectory directory = ReadDemoDirectory(original);
    const DemoPage& page = directory.pages[kPage];
    const uint32_t frame = directory.MidPageFrame(kPage);
    TempDir runs;
    const ConsoleState before = CaptureConsole(runs, rom, frame);

    // The page as the walk shows it.
    Open(rom);
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(rom));
    const auto entry = std::find(images.begin(), images.end(), ImageAt(page.tilesOffset));
    ASSERT_NE(entry, images.end());
    Type(id::kImageIndex, std::to_string(entry - images.begin()));
    Command(id::kGoto);
    Document& doc = dlg->Doc();
    ASSERT_EQ(doc.ImageOffset(), page.tilesOffset);
    ASSERT_TRUE(doc.Picture().HasBitmap());
    const int tilesPerRow = doc.Picture().GetWidth() / 8;

    // One stroke back and forth over the first tile of many colours, in one colour: the
    // tile becomes plain, so that the block still fits its place.
    const auto plain = [&](int tx, int ty) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (doc.PickColour({8 * tx + x, 8 * ty + y}) != doc.PickColour({8 * tx, 8 * ty})) return false;
        return true;
    };
    int tile = 0;
    while (tile < tilesPerRow && plain(tile, 0)) ++tile;
    ASSERT_LT(tile, tilesPerRow);
    std::vector<PixelPoint> stroke;
    for (int y = 0; y < 8; ++y) {
        const PixelPoint from{8 * tile + (y % 2 ? 7 : 0), y}, to{8 * tile + (y % 2 ? 0 : 7), y};
        for (const PixelPoint& p : LinePixels(from, to)) stroke.push_back(p);
    }
    const uint8_t ink = static_cast<uint8_t>((doc.PickColour({8 * tile, 0}).value() + 1) % 16);
    doc.DrawPixels(std::span(stroke).first(1), ink, Document::Stroke::begin);
    for (size_t i = 1; i < stroke.size(); ++i) doc.DrawPixels(std::span(stroke).subspan(i, 1), ink, Document::Stroke::extend);
    ASSERT_EQ(doc.UndoSteps(), 1u);
    ASSERT_TRUE(dlg->ImportUnwritten());

    std::vector<uint8_t> tiles;
    ASSERT_TRUE(reference::Decode(original.data() + page.tilesOffset, original.size() - page.tilesOffset, tiles, nullptr));
    for (const PixelPoint& p : stroke) SetTilePixel(tiles, tilesPerRow, p.x, p.y, ink);

    // Write to Rom with the image only, in place, the size check on.
    host.exportScript = [](ScriptedControls& c, int attempt) {
        if (attempt > 0) return false;
        c.SetCheck(id::kExportImage, true);
        c.SetCheck(id::kExportPalette, false);
        c.SetCheck(id::kAutoAbort, true);
        return true;
    };
    ClearRecords();
    Command(id::kWriteToRom);
    for (const std::string& text : MessageTexts()) ADD_FAILURE() << text;
    ASSERT_EQ(doc.LastWrite().size(), 1u);
    ASSERT_TRUE(doc.LastWrite()[0].written);
    EXPECT_EQ(doc.LastWrite()[0].offset, page.tilesOffset);
    EXPECT_FALSE(dlg->ImportUnwritten());

    // The console: the page's tiles after the blank tile 0, with the stroke; nothing else.
    TempDir runsAfter;
    const ConsoleState after = CaptureConsole(runsAfter, rom, frame);
    EXPECT_TRUE(after.vram == Overlay(before.vram, 32, tiles)) << "video memory";
    EXPECT_NE(after.vram, before.vram);
    EXPECT_TRUE(after.palette == before.palette) << "palette memory";
    EXPECT_NE(after.screen, before.screen);
}

}  // namespace
}  // namespace tovane::test
