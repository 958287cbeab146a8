// ExtractImages on many threads: each picture reaches the file of its own name whatever
// thread made it, the list keeps the index's order, and progress only goes forward.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/reference/gfx_reference.h"
#include "exchange/extract.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

// The map sorts by file name, so two folders compare equal whatever order the directory is walked
// in, and one EXPECT_EQ checks names and contents together. Subfolders are left out.
Files FolderFiles(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
    return files;
}

class ExtractThreads : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFileBytes(rom, reference::MakeGraphicsRom(120, 7)); }
    // Declared before rom, whose initialiser calls dir.File: members are built in this order.
    test::TempDir dir;
    std::string rom = dir.File("game.gba");
};

// The single-threaded run is the reference. The other runs must match it in their files and in the
// order of the returned list.
TEST_F(ExtractThreads, EveryThreadCountLeavesTheSameFiles) {
    ExtractOptions one;
    one.threads = 1;
    const std::vector<ExtractedImage> listed = ExtractImages(rom, dir.File("one"), one);
    const Files expected = FolderFiles(dir.File("one"));
    // Without this floor, two nearly empty folders would compare equal and prove little.
    ASSERT_GE(expected.size(), 100u);
    for (const unsigned threads : {2u, 4u, 8u, 0u}) {
        SCOPED_TRACE(threads);
        ExtractOptions options;
        options.threads = threads;
        size_t lastDone = 0;
        // The callback writes plain locals with no lock, so the test counts on calls that do not
        // overlap. A repeated done value passes; only a drop, or a done above total, sets the
        // flag.
        bool backwards = false;
        options.progress = [&](size_t done, size_t total) {
            backwards = backwards || done < lastDone || done > total;
            lastDone = done;
        };
        // A folder of its own for each count, so a file left by an earlier run cannot stand in for
        // a missing one.
        const std::string out = dir.File(std::to_string(threads) + "threads");
        const std::vector<ExtractedImage> images = ExtractImages(rom, out, options);
        EXPECT_EQ(FolderFiles(out), expected);
        ASSERT_EQ(images.size(), listed.size());
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].offset, listed[i].offset);
            EXPECT_EQ(images[i].file, listed[i].file);
            EXPECT_EQ(images[i].tilesPerRow, listed[i].tilesPerRow);
        }
        EXPECT_FALSE(backwards);
        EXPECT_EQ(lastDone, images.size());
    }
}

}  // namespace
}  // namespace tovane
