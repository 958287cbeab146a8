// compress and decompress for every format, and the commands that read blocks (scan,
// list, dump, render, extract) on a ROM with a block of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/block_format.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CodecCli, CompressAndDecompressEveryFormat) {
    test::TempDir dir;
    // 4099 is odd and no multiple of 4, so each format, the 16-bit one included, must give back
    // the exact length and not a rounded one.
    const auto tiles = test::TileLikeBytes(4099, 3);
    test::WriteFileBytes(dir.File("tiles.bin"), tiles);
    for (const BlockFormat* format : BlockFormats()) {
        SCOPED_TRACE(format->key);
        const auto compressed = RunCli({"compress", dir.File("tiles.bin"), dir.File("block"), "--format", format->key});
        ASSERT_EQ(compressed.status, 0) << compressed.err;
        const auto stream = test::ReadFileBytes(dir.File("block"));
        // The command must add nothing of its own: the file equals the library encoder's output
        // with default options, byte for byte.
        EXPECT_EQ(stream, EncodeBlock(*format, tiles, {}));
        EXPECT_EQ(compressed.out, "4099 bytes -> " + std::to_string(stream.size()) + " bytes\n");
        // Decoded from inside a larger file, at its offset.
        test::RomBuilder rom(0x200 + stream.size() + 64, 0xFF);
        rom.Bytes(0x200, stream);
        rom.WriteTo(dir.File("rom.gba"));
        // The offset is read as hexadecimal, so "200" is 0x200, where the block was placed. The
        // 0xFF filler on both sides means the decoder has to find the end of the block from the
        // block itself.
        const auto decompressed = RunCli({"decompress", dir.File("rom.gba"), dir.File("out.bin"), "--offset", "200"});
        ASSERT_EQ(decompressed.status, 0) << decompressed.err;
        EXPECT_EQ(test::ReadFileBytes(dir.File("out.bin")), tiles);
    }
    // Without --format: LZ77, as lz77 compress writes it.
    ASSERT_EQ(RunCli({"compress", dir.File("tiles.bin"), dir.File("default")}).status, 0);
    ASSERT_EQ(RunCli({"lz77", "compress", dir.File("tiles.bin"), dir.File("lz77")}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(dir.File("default")), test::ReadFileBytes(dir.File("lz77")));
}

TEST(CodecCli, RefusalsNameTheProblemAndWriteNothing) {
    test::TempDir dir;
    test::WriteFileBytes(dir.File("in.bin"), {1, 2, 3, 4});
    test::WriteFileBytes(dir.File("big.bin"), std::vector<uint8_t>(32769, 1));
    test::WriteFileBytes(dir.File("nothing.bin"), {0x11, 0x20, 0, 0, 0, 0, 0, 0});
    // The three bytes after the type byte hold the size, lowest first: 01 00 01 is 0x010001, or
    // 65537, one more than the largest block.
    test::WriteFileBytes(dir.File("hugerle.bin"), {0x30, 0x01, 0x00, 0x01, 0x81, 0});
    test::WriteFileBytes(dir.File("badtree.bin"), {0x28, 4, 0, 0, 0x01, 0xC1, 1, 2, 0, 0, 0, 0});
    // The size field promises 0x40, or 64, decoded bytes, but the file ends three bytes after the
    // header.
    test::WriteFileBytes(dir.File("cut.bin"), {0x30, 0x40, 0, 0, 0x05, 1, 2});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // A bad option value is a usage mistake and exits with 2; input that cannot be encoded or
    // decoded exits with 1. The decompress cases give no offset, which means offset 0, as the last
    // message shows.
    const Case cases[] = {
        {{"compress", dir.File("in.bin"), dir.File("out"), "--format", "lzss"}, 2,
         "--format needs one of lz77, huffman4, huffman8, rle, diff8 or diff16, not 'lzss'"},
        {{"compress", dir.File("big.bin"), dir.File("out"), "--format", "rle"}, 1, "holds 32769 bytes"},
        {{"decompress", dir.File("nothing.bin"), dir.File("out")}, 1, "the type byte 0x11 is that of no format"},
        {{"decompress", dir.File("hugerle.bin"), dir.File("out")}, 1,
         "its size field 65537 is above the largest block, 65536 bytes"},
        {{"decompress", dir.File("badtree.bin"), dir.File("out")}, 1, "the header is not that of a Huffman 8-bit block"},
        {{"decompress", dir.File("cut.bin"), dir.File("out")}, 1, "run-length block at offset 0 of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        // All cases name the same output, so a file left by one case would also fail those after
        // it.
        EXPECT_FALSE(test::FileExists(dir.File("out")));
    }
}

// One block of every format, each behind a pointer: only the scan with every format
// lists the new ones, each row names its format, and dump and render read them.
TEST(CodecCli, BlocksOfEveryFormatAreScannedListedDumpedAndRendered) {
    test::TempDir dir;
    test::RomBuilder rom(0x10000, 0);
    std::vector<std::vector<uint8_t>> data;
    uint32_t at = 0x1000;
    for (size_t i = 0; i < BlockFormats().size(); ++i) {
        // A different seed for each block gives it its own content, so a dump taken from the wrong
        // offset cannot pass.
        data.push_back(test::TileLikeBytes(1024, static_cast<uint32_t>(i + 1)));
        const auto stream = EncodeBlock(*BlockFormats()[i], data.back(), {});
        rom.Bytes(at, stream);
        rom.Pointer(0x200 + 4 * static_cast<uint32_t>(i), at);
        // Rounds up to the next multiple of 4, since the following block is the target of a
        // pointer: a 5-byte stream at 0x1000 puts the next block at 0x1008.
        at = (at + static_cast<uint32_t>(stream.size()) + 3) & ~3u;
    }
    const std::string path = rom.WriteTo(dir.File("rom.gba"));

    // The plain scan has to come first: it must find the LZ77 block alone, before the second scan
    // adds the other formats to the index.
    ASSERT_EQ(RunCli({"scan", path}).status, 0);
    const auto lz77Only = RunCli({"list", path});
    EXPECT_TRUE(Has(lz77Only.out, ": 1 image\n")) << lz77Only.out;

    const auto scan = RunCli({"scan", path, "--all-formats"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // The count is written out, so adding a format to BlockFormats() means changing this 6 as
    // well.
    EXPECT_TRUE(Has(scan.out, "images:   6 ")) << scan.out;
    const auto text = RunCli({"list", path});
    // The block at ROM offset 0x1000 is listed with its address in the console's memory, where the
    // cartridge starts at 0x08000000, then its offset and its decoded size.
    EXPECT_TRUE(Has(text.out, "  08001000  00001000       1024")) << text.out;
    for (const BlockFormat* format : BlockFormats()) {
        // The LZ77 row is left out of this check; its format name is checked in the JSON below.
        if (format == &kLz77Format) continue;
        EXPECT_TRUE(Has(text.out, std::string("  ") + format->key + "\n")) << text.out;
    }
    const auto json = RunCli({"list", path, "--json"});
    // An encoder is named for LZ77 alone; the other formats must show null, not leave the field
    // out.
    for (const BlockFormat* format : BlockFormats())
        EXPECT_TRUE(Has(json.out, std::string("\"clean\": true, \"format\": \"") + format->key + "\", \"encoder\": " +
                                      (format == &kLz77Format ? "\"greedy\"}" : "null}")))
            << json.out;

    // Walks the same offsets again by encoding each block anew and rounding as above. This holds
    // only while EncodeBlock gives the same bytes for the same input and the rounding matches the
    // first loop.
    at = 0x1000;
    for (size_t i = 0; i < BlockFormats().size(); ++i) {
        SCOPED_TRACE(BlockFormats()[i]->key);
        char offset[16];
        std::snprintf(offset, sizeof offset, "%X", at);
        ASSERT_EQ(RunCli({"dump", path, offset, dir.File("dump.bin")}).status, 0);
        EXPECT_EQ(test::ReadFileBytes(dir.File("dump.bin")), data[i]);
        const auto render = RunCli({"render", path, offset, dir.File("block.png")});
        EXPECT_EQ(render.status, 0) << render.err;
        at = (at + static_cast<uint32_t>(EncodeBlock(*BlockFormats()[i], data[i], {}).size()) + 3) & ~3u;
    }
    const auto extract = RunCli({"extract", path, dir.File("pictures")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const auto index = test::ReadFileBytes(dir.File("pictures/index.json"));
    const std::string indexText(index.begin(), index.end());
    // Here the closing brace follows the format directly: unlike the list output, index.json
    // carries no encoder field after it.
    for (const BlockFormat* format : BlockFormats())
        EXPECT_TRUE(Has(indexText, std::string("\"clean\": true, \"format\": \"") + format->key + "\"}")) << indexText;
}

}  // namespace
}  // namespace tovane
