// AdoptIndexFiles: the window takes up index files that a scan on another thread wrote,
// as the end of Deep Scan does, and refuses them without a ROM or without the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "scan/scanner.h"
#include "scan/index_files.h"
#include "tests/dlg_fixture.h"

namespace tovane::test {
namespace {

namespace fs = std::filesystem;

class AdoptIndexFiles : public ::testing::Test, protected DlgFixture {};

// No pointer leads to the blocks: the pointer scan of Open File finds nothing, the deep
// scan finds the image at 0x100 and the palette at 0x400.
struct UnpointedRom {
    std::vector<uint8_t> image = TileLikeBytes(1024, 3);
    std::vector<uint8_t> palette = PaletteBytes({0x001F, 0x7C00}, 32);
    RomBuilder rom{0x1000};
    UnpointedRom() {
        rom.Block(0x100, image);
        rom.Block(0x800, palette);
    }
};

TEST_F(AdoptIndexFiles, ShowsTheFirstImageOfTheNewFilesAsDeepScanDoes) {
    UnpointedRom fixture;
    const std::string path = WriteRom(fixture.rom);
    Open(path);
    ASSERT_FALSE(dlg->Doc().Picture().HasBitmap());
    dlg->Doc().SetImageIndex(3);

    BuildIndexFiles(path, true);
    ClearRecords();
    EXPECT_TRUE(dlg->AdoptIndexFiles());
    EXPECT_TRUE(host.messages.empty()) << "no narration: the scan has run already";
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x100u);
    EXPECT_EQ(host.main.GetText(id::kImageLabel), ImageLabel(0x100));
    EXPECT_EQ(dlg->Doc().ImageIndex(), 0);
    EXPECT_EQ(ImageCursor(), 4u);
    // 32 tiles from the start width 5, searched upward as Deep Scan does: 8.
    EXPECT_EQ(dlg->Doc().TilesPerRow(), 8);
    EXPECT_TRUE(SamePixels(dlg->Doc().Picture(), Rendered(fixture.image, 8, 0)));
    EXPECT_EQ(dlg->Doc().PaletteOffset(), 0x800u);
    EXPECT_EQ(ColorTable(dlg->Doc().Picture()), PaletteColors(fixture.palette));
    EXPECT_GE(host.invalidations, 1);
}

TEST_F(AdoptIndexFiles, WithoutARomOrItsFilesTheWindowStaysAsItWas) {
    EXPECT_FALSE(dlg->AdoptIndexFiles()) << "no ROM open";
    EXPECT_TRUE(host.messages.empty());

    UnpointedRom fixture;
    const std::string path = WriteRom(fixture.rom, {ImageAt(0x100)}, {Pal16At(0x800)});
    Open(path);
    ASSERT_EQ(dlg->Doc().ImageOffset(), 0x100u);
    Command(id::kNext);  // past the last entry: the cursor stays at its end
    const uint64_t cursor = ImageCursor();
    fs::remove(PaletteIndexPath(path));
    ClearRecords();
    EXPECT_FALSE(dlg->AdoptIndexFiles());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ImageCursor(), cursor) << "the open index files are kept";
    EXPECT_EQ(dlg->Doc().ImageOffset(), 0x100u);
}

}  // namespace
}  // namespace tovane::test
