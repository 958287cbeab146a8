// Block writes into a ROM: the block lands whole, in place or past the end, and a write
// that fails on the way (the file-size limit of a child process standing in for a full
// disk) leaves the file byte for byte and length for length as it was.
#include "writeback/safe_write.h"

#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(SafeWrite, WritesTheBlockInPlaceOrPastTheEnd) {
    const struct {
        const char* what;
        uint32_t offset;
        uint32_t size;
    } cases[] = {
        {"inside", 0x100, 0x80},
        {"up to the end", 0x3C0, 0x40},
        {"across the end", 0x3F0, 0x40},
        {"past the end", 0x1000, 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<uint8_t> before = test::RandomBytes(0x400, 3);
        const std::vector<uint8_t> block = test::RandomBytes(c.size, 4);
        const std::string path = dir.File("rom.gba");
        WriteFileBytes(path, before);
        CFile file(path, CFile::Mode::readWrite);
        WriteBlockSafely(file, c.offset, block.data(), c.size);
        file.Close();

        std::vector<uint8_t> expected = before;
        if (expected.size() < c.offset + c.size) expected.resize(c.offset + c.size, 0);  // the gap reads as zeros
        std::copy(block.begin(), block.end(), expected.begin() + c.offset);
        EXPECT_EQ(ReadFileBytes(path), expected);
    }
}

TEST(SafeWrite, AWriteThatFailsMidwayLeavesTheFileAsItWas) {
    const struct {
        const char* what;
        uint32_t limit;
        uint32_t offset;
        uint32_t size;
    } cases[] = {
        {"growing the file past the limit", 0x480, 0x3F0, 0x100},
        {"appended past the limit", 0x480, 0x800, 0x100},
        {"starting at the limit", 0x480, 0x480, 0x10},
        {"in place across a limit inside the file", 0x200, 0x1F0, 0x40},
        {"in place past a limit inside the file", 0x200, 0x300, 0x40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<uint8_t> before = test::RandomBytes(0x400, 5);
        const std::vector<uint8_t> block = test::RandomBytes(c.size, 6);
        const std::string path = dir.File("rom.gba");
        WriteFileBytes(path, before);

        const std::string outcome = test::RunInChild(test::FileSizeLimit(c.limit), [&] {
            CFile file(path, CFile::Mode::readWrite);
            try {
                WriteBlockSafely(file, c.offset, block.data(), c.size);
            } catch (const CFileException& e) {
                return e.GetMessage();
            }
            return std::string("written");
        });
        EXPECT_EQ(outcome, "Disk full while accessing " + path + ".");
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

}  // namespace
}  // namespace tovane
