// ExtractImages on many threads: each picture reaches the file of its own name whatever
// thread encoded it, and a file that cannot be made stops the run with exactly the
// pictures before it (in the index's order) left in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/reference/gfx_reference.h"
#include "exchange/extract.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

Files FolderFiles(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
    return files;
}

class ExtractThreads : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFileBytes(rom, reference::MakeGraphicsRom(120, 7)); }
    test::TempDir dir;
    std::string rom = dir.File("game.gba");
};

TEST_F(ExtractThreads, EveryThreadCountLeavesTheSameFiles) {
    ExtractOptions one;
    one.threads = 1;
    const std::vector<ExtractedImage> listed = ExtractImages(rom, dir.File("one"), one);
    const Files expected = FolderFiles(dir.File("one"));
    ASSERT_GE(expected.size(), 100u);
    for (const unsigned threads : {2u, 4u, 8u, 0u}) {
        SCOPED_TRACE(threads);
        ExtractOptions options;
        options.threads = threads;
        size_t lastDone = 0;
        bool backwards = false;
        options.progress = [&](size_t done, size_t total) {
            backwards = backwards || done < lastDone || done > total;
            lastDone = done;
        };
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

// A folder where one picture's file should go (one early, one late in the order).
TEST_F(ExtractThreads, AFileThatCannotBeMadeLeavesThePicturesBeforeIt) {
    ExtractOptions first;
    first.threads = 1;
    const std::vector<ExtractedImage> listed = ExtractImages(rom, dir.File("all"), first);
    for (const size_t blocked : {size_t{3}, listed.size() - 2}) {
        for (const unsigned threads : {1u, 4u}) {
            // Built in steps: GCC 12 warns (-Wrestrict) on one long concatenation here.
            std::string label = std::to_string(blocked);
            label += '-';
            label += std::to_string(threads);
            SCOPED_TRACE(label);
            const std::string out = dir.File(label);
            ASSERT_FALSE(listed[blocked].file.empty());
            std::filesystem::create_directories(out + "/" + listed[blocked].file);
            ExtractOptions options;
            options.threads = threads;
            try {
                ExtractImages(rom, out, options);
                ADD_FAILURE() << "no error";
            } catch (const CFileException& e) {
                EXPECT_NE(std::string(e.what()).find(listed[blocked].file), std::string::npos) << e.what();
            }
            std::vector<std::string> left;
            for (const auto& [name, bytes] : FolderFiles(out))
                if (name != listed[blocked].file) left.push_back(name);
            std::vector<std::string> before;
            for (size_t i = 0; i < blocked; ++i)
                if (!listed[i].file.empty()) before.push_back(listed[i].file);
            std::sort(before.begin(), before.end());
            EXPECT_EQ(left, before);
            EXPECT_TRUE(test::Temporaries(out).empty());
        }
    }
}

}  // namespace
}  // namespace tovane
