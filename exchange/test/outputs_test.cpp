// Every writer of an output file in the library goes through AtomicFile: links planted in
// the output's folder under the names its temporary may take are never followed, and
// the output is still written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "exchange/raw.h"
#include "formats/workspace.h"
#include "gfx/render.h"
#include "platform/atomic_file.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// Deterministic temporary names for one test; the system's random source again after.
class PredictableNames {
public:
    // Hands out name0, name1 and so on. The lambda holds this, so the object must neither move nor
    // be copied, and the source has to be reset before it goes.
    PredictableNames() {
        SetTemporaryNameSourceForTesting([this] { return "name" + std::to_string(m_next++); });
    }
    ~PredictableNames() { SetTemporaryNameSourceForTesting({}); }
    PredictableNames(const PredictableNames&) = delete;
    PredictableNames& operator=(const PredictableNames&) = delete;
    // Puts a name between the prefix and suffix AtomicFile uses, so the test can plant a link
    // exactly where the writer will look.
    static std::string Temporary(int i) { return kTemporaryPrefix + ("name" + std::to_string(i)) + kTemporarySuffix; }
    // Names handed out so far, counting those the writer had to give up because something was
    // already there.
    int Used() const { return m_next; }

private:
    int m_next = 0;
};

// Runs each writer against a folder where its first three temporary names are taken by links, then
// checks that the output is right and the links and their targets are untouched.
TEST(OutputWriters, LinksPlantedUnderTemporaryNamesAreNotFollowed) {
    const Bytes block = test::TileLikeBytes(2048, 51);
    CIndexedBitmap picture;
    // 2048 bytes are 64 tiles of 32 bytes, drawn 8 to a row. The same bytes serve as the block
    // that DumpBlock has to give back.
    RenderTiles(block.data(), picture, 8, static_cast<int32_t>(block.size()), ColorMode::bpp4);
    ASSERT_TRUE(picture.HasBitmap());
    const Bytes raw = test::RandomBytes(300, 52);
    const struct {
        const char* what;
        const char* name;
        // One signature for all writers; only DumpBlock uses the ROM. The others capture picture
        // and raw by reference, which outlive the table.
        std::function<void(const std::string& rom, const std::string& out)> write;
        Bytes expected;
    } cases[] = {
        {"SavePicture, PNG", "picture.png", [&](auto, auto out) { SavePicture(picture, out); },
         EncodePicture(picture, PictureFormat::png)},
        {"SavePicture, GIF", "picture.gif", [&](auto, auto out) { SavePicture(picture, out); },
         EncodePicture(picture, PictureFormat::gif)},
        {"WriteWholeFile", "tiles.bin", [&](auto, auto out) { WriteWholeFile(out, raw.data(), raw.size()); }, raw},
        {"DumpBlock", "block.raw",
         [](auto rom, auto out) { std::make_unique<CBlockWorkspace>()->DumpBlock(0x100, rom, out); }, block},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::RomBuilder builder(0x100);
        builder.Block(0x100, block);
        const std::string rom = builder.WriteTo(dir.File("game.gba"));
        const Bytes victimBytes = {'v', 'i', 'c', 't', 'i', 'm'};
        WriteFileBytes(dir.File("victim"), victimBytes);
        const std::string out = dir.File(c.name);
        // The output exists beforehand, so the case covers replacing a file and not just making
        // one.
        WriteFileBytes(out, {'o', 'l', 'd'});

        // Installed after the fixture files are written, so only the writer under test draws
        // names. Being declared after dir, it is also destroyed before the folder.
        PredictableNames names;
        // The first names a run tries: links to the victim, and one to nothing yet.
        std::filesystem::create_symlink(dir.File("victim"), dir.File(PredictableNames::Temporary(0)));
        std::filesystem::create_symlink(dir.File("victim"), dir.File(PredictableNames::Temporary(1)));
        // This link has no target. Opening it for creation and following it would make the file
        // "nowhere", whose absence is checked below.
        std::filesystem::create_symlink(dir.File("nowhere"), dir.File(PredictableNames::Temporary(2)));
        c.write(rom, out);

        EXPECT_TRUE(ReadFileBytes(out) == c.expected);
        EXPECT_TRUE(ReadFileBytes(dir.File("victim")) == victimBytes);
        EXPECT_FALSE(FileExists(dir.File("nowhere")));
        // Names 0, 1 and 2 are taken by the links and the fourth, name3, succeeds. Fewer would
        // mean a link was used, more that a free name was passed over.
        EXPECT_EQ(names.Used(), 4);
        // The temporary that worked has become the output, so nothing may remain under its own
        // name.
        EXPECT_FALSE(FileExists(dir.File(PredictableNames::Temporary(3))));
        // is_symlink looks at the link itself, so the one without a target still counts as
        // present.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::is_symlink(dir.File(PredictableNames::Temporary(i))));
    }
}

}  // namespace
}  // namespace tovane
