/*
 * Runs the lz77 commands of tovane-cli as a separate program and judges them by exit status,
 * printed text and the files left behind. Each file-based test works in its own temporary folder:
 * inputs are written there, the command runs on them, and the result is read back for comparison.
 * Successful compressions are proved by decompressing them again. Refusals return 1 when a file is
 * at fault and 2 when the command line is.
 */
#include <gtest/gtest.h>

#include "bench/reference/lz77_reference.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

TEST(Lz77CliTest, CompressAndDecompressRoundTrip) {
    test::TempDir dir;
    const auto tiles = test::TileLikeBytes(4096, 11);
    test::WriteFileBytes(dir.File("tiles.bin"), tiles);

    for (const bool best : {false, true}) {
        std::vector<std::string> args = {"lz77", "compress", dir.File("tiles.bin"), dir.File("tiles.lz")};
        if (best) args.push_back("--best");
        const auto compressed = RunCli(args);
        ASSERT_EQ(compressed.status, 0) << compressed.err;
        const auto stream = test::ReadFileBytes(dir.File("tiles.lz"));
        // Only the default stream is pinned byte for byte to the reference encoder; with --best
        // just the round trip below has to hold, so its parsing may change freely.
        if (!best) {
            EXPECT_EQ(stream, reference::Encode(tiles.data(), 4096, 1));
        }

        const auto decompressed = RunCli({"lz77", "decompress", dir.File("tiles.lz"), dir.File("tiles.out")});
        ASSERT_EQ(decompressed.status, 0) << decompressed.err;
        EXPECT_EQ(test::ReadFileBytes(dir.File("tiles.out")), tiles);
    }
}

TEST(Lz77CliTest, DecompressAtAnOffsetInEitherHexForm) {
    test::TempDir dir;
    const auto data = test::RandomBytes(300, 2);
    test::RomBuilder rom(0x400);
    // The block starts at 416 and the ROM goes on to 1024, so decompression has to stop at the 300
    // bytes the header declares and ignore what follows.
    rom.Block(0x1A0, data);
    rom.WriteTo(dir.File("rom.gba"));
    for (const char* offset : {"1A0", "0x1a0"}) {
        const auto r = RunCli({"lz77", "decompress", dir.File("rom.gba"), dir.File("out.bin"), "--offset", offset});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::ReadFileBytes(dir.File("out.bin")), data);
    }
}

TEST(Lz77CliTest, RefusalsNameTheFileAndWriteNothing) {
    test::TempDir dir;
    test::WriteFileBytes(dir.File("big.bin"), std::vector<uint8_t>(32769, 1));
    test::WriteFileBytes(dir.File("notablock.bin"), {0x11, 0x20, 0, 0, 0, 0, 0, 0});
    // The size is the three bytes after the type, low byte first: 01 00 01 is 0x010001, or 65537
    // bytes. The header alone is enough for the refusal.
    test::WriteFileBytes(dir.File("huge.bin"), {0x10, 0x01, 0x00, 0x01, 0});
    test::WriteFileBytes(dir.File("cut.bin"), {0x10, 0x40, 0, 0, 0x00, 1, 2, 3});  // 64 bytes promised, 3 given
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"lz77", "compress", dir.File("big.bin"), dir.File("x")}, 1, dir.File("big.bin") + " holds 32769 bytes"},
        {{"lz77", "compress", dir.File("missing.bin"), dir.File("x")}, 1, dir.File("missing.bin") + " was not found."},
        {{"lz77", "decompress", dir.File("notablock.bin"), dir.File("x")}, 1, "the type byte is not 0x10"},
        {{"lz77", "decompress", dir.File("huge.bin"), dir.File("x")}, 1, "above the largest block"},
        {{"lz77", "decompress", dir.File("cut.bin"), dir.File("x")}, 1, "runs past the end of the file"},
        {{"lz77", "decompress", dir.File("cut.bin"), dir.File("x"), "--offset", "100"}, 1, "holds only 8 bytes"},
        {{"lz77", "decompress", dir.File("cut.bin"), dir.File("x"), "--offset", "zz"}, 2, "hexadecimal"},
        {{"lz77", "compress", dir.File("cut.bin")}, 2, "expected 2 arguments"},
        {{"lz77", "squash"}, 2, "unknown lz77 command"},
        {{"nonsense"}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The cases share one folder, so a file x left by one of them would also fail the cases
        // after it.
        EXPECT_FALSE(test::FileExists(dir.File("x")));
    }
}

TEST(Lz77CliTest, HelpOnEveryLevel) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"lz77", "--help"}, {"lz77", "compress", "--help"}, {"lz77", "decompress", "--help"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: tovane-cli"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace tovane
