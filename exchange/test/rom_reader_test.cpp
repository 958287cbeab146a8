// RomReader reads a block's window from the file instead of the whole ROM: its decodes and
// messages must be DecodeBlock's and BlockMessage's over the whole file's bytes, wherever
// the block lies (the window cut by the ROM's end, references before the block's start
// that read the window's end, no block, a size that does not decode, past the end).
#include "exchange/rom_reader.h"

#include <gtest/gtest.h>

#include "bench/reference/scan_reference.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

TEST(RomReader, DecodesAsTheWholeRomDoes) {
    TempDir dir;
    // Bytes of a game (blocks, headers, pointers), with blocks placed near the end so that
    // their window is cut short, and one whose first token refers before its start.
    RomBuilder rom(0x30000);
    rom.Data() = reference::MakeScanRom(0x30000, 5);
    rom.Block(0x1000, TileLikeBytes(0x4000, 1));
    rom.Block(0x2FF00, TileLikeBytes(0x80, 2));
    rom.Bytes(0x20000, {0x10, 0x40, 0x00, 0x00, 0x80, 0x00, 0x10, 0x11, 0x22});  // reference 0x11 back
    // References before the start whose window's end lies inside the ROM: the farthest
    // one (4096 back) reads the window's last bytes, which a reader of the stream alone
    // would not have; and one whose stream the ROM's end cuts while its window's end is
    // past it.
    rom.Bytes(0x8000, {0x10, 0x40, 0x00, 0x00, 0x80, 0x0F, 0xFF, 0x11, 0x22});
    rom.Bytes(0x9000, {0x10, 0x40, 0x00, 0x00, 0x40, 0x33, 0x0F, 0xFF, 0x44});
    rom.Bytes(0x2FFF8, {0x10, 0x40, 0x00, 0x00, 0x00, 0x55, 0x66});
    rom.Header(0x2FFFC, 0x20);
    rom.Header(0x28000, 0);
    const std::string path = rom.WriteTo(dir.File("game.gba"));
    const std::vector<uint8_t>& bytes = rom.Data();
    RomReader reader(path);
    EXPECT_EQ(reader.Size(), bytes.size());
    // One reader for all: what a decode left in the window must not show in the next.
    for (const uint32_t offset : {0x1000u, 0x2FF00u, 0x20000u, 0x8000u, 0x9000u, 0x2FFF8u, 0x2FFFCu, 0x28000u, 0x1001u,
                                  0x2FFFFu, 0x30000u, 0x40000u, 0x0u, 0x8000u}) {
        std::vector<uint8_t> want, got;
        const BlockResult expected = DecodeBlock(bytes, offset, want);
        std::string message;
        EXPECT_EQ(reader.Decode(offset, got, &message), expected) << offset;
        EXPECT_EQ(got, want) << offset;
        if (expected != BlockResult::decoded) {
            EXPECT_EQ(message, BlockMessage(expected, bytes, offset)) << offset;
        }
    }
    // Bytes: fewer at the end, none past it.
    const auto size = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(reader.Bytes(size - 16, 512), std::vector<uint8_t>(bytes.end() - 16, bytes.end()));
    EXPECT_TRUE(reader.Bytes(size, 4).empty());
}

}  // namespace
}  // namespace tovane::test
