// The decompilation toolchain's habits the command line follows: a tileset cut to its
// first tiles (--num-tiles) and JASC palettes written as its converter writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

constexpr uint32_t kImage = 0x200;  // 64 16-colour tiles
constexpr uint32_t kPalette = 0x1000;

// The picture is the program's own render of a known block, so the tile bytes the tests expect are
// those of image. dir stays ahead of picture, whose initialiser already uses it.
struct TilesetRom {
    test::TempDir dir;
    std::vector<uint8_t> image = test::TileLikeBytes(64 * 32, 11);
    std::string rom;
    std::string picture = dir.File("set.png");

    TilesetRom() {
        test::RomBuilder builder(0x2000, 0xFF);
        builder.Block(kImage, image);
        builder.Block(kPalette, test::RandomBytes(32, 12));
        builder.Pointer(0x100, kImage).Pointer(0x104, kPalette);
        rom = builder.WriteTo(dir.File("game.gba"));
        // Eight tiles a row lay the 64 tiles out as an 8 x 8 sheet in block order, so the first n
        // tiles of the picture are the first n of image. ASSERT_EQ cannot be used in a
        // constructor, so a failed render is recorded and the test runs on.
        const auto rendered = RunCli({"render", rom, "200", picture, "--width", "8", "--palette", "1000"});
        EXPECT_EQ(rendered.status, 0) << rendered.err;
    }
    // A 16-colour tile is 8 x 8 pixels of 4 bits, 32 bytes, so First(40) is 1280 bytes. tiles must
    // not pass 64, the end of image.
    std::vector<uint8_t> First(size_t tiles) const { return {image.begin(), image.begin() + static_cast<ptrdiff_t>(tiles * 32)}; }
};

TEST(ToolchainCli, TilesKeepsTheFirstNumTilesTiles) {
    TilesetRom f;
    const std::string out = f.dir.File("t.bin"), pal = f.dir.File("p.bin");
    // 10 ends inside the second row of 8, so a cut by whole rows would show; 64 drops nothing and
    // is still reported as a cut.
    for (const size_t n : {1u, 10u, 63u, 64u}) {
        SCOPED_TRACE(n);
        const auto r = RunCli({"tiles", f.picture, out, pal, "--num-tiles", std::to_string(n)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::ReadFileBytes(out), f.First(n));
        EXPECT_NE(r.out.find("8 x 8 tiles, the first " + std::to_string(n) + " -> "), std::string::npos) << r.out;
    }
    // Cut after the metatile order: the first tiles of the sheet as the game reads it.
    ASSERT_EQ(RunCli({"tiles", f.picture, out, pal, "--metatile", "2x2"}).status, 0);
    const std::vector<uint8_t> sheet = test::ReadFileBytes(out);
    // In a sheet 8 tiles wide the first 2x2 metatile covers tiles 0, 1, 8 and 9, so a cut made
    // before the reordering would lose 8 and 9. Six tiles also end inside the second metatile.
    ASSERT_EQ(RunCli({"tiles", f.picture, out, pal, "--metatile", "2x2", "--num-tiles", "6"}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(out), std::vector<uint8_t>(sheet.begin(), sheet.begin() + 6 * 32));

    // The earlier runs left this file; it has to go before its absence can show that the refused
    // run wrote none.
    std::filesystem::remove(out);
    const auto tooMany = RunCli({"tiles", f.picture, out, pal, "--num-tiles", "65"});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.err.find("--num-tiles 65 is more than the 64 tiles of the picture"), std::string::npos) << tooMany.err;
    EXPECT_FALSE(test::FileExists(out));
    // Status 2, not 1: these values are wrong whatever the picture holds, while 65 fails only
    // against its 64 tiles.
    for (const char* bad : {"0", "-3", "x", ""}) {
        const auto refused = RunCli({"tiles", f.picture, out, pal, "--num-tiles", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--num-tiles is a number of tiles from 1 up"), std::string::npos) << refused.err;
    }
}

TEST(ToolchainCli, WriteKeepsTheFirstNumTilesTiles) {
    TilesetRom f;
    const std::vector<uint8_t> before = test::ReadFileBytes(f.rom);
    // Fewer tiles change the block's decoded size: asked as any other size change.
    const auto asked = RunCli({"write", f.rom, f.picture, "--at", "200", "--num-tiles", "40"});
    // 40 tiles decode to 40 * 32 = 0x500 bytes against the block's 0x800, and without --resize
    // that is refused.
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("The picture holds 40 tiles (0x500 bytes)"), std::string::npos) << asked.err;
    EXPECT_EQ(test::ReadFileBytes(f.rom), before);

    const auto tooMany = RunCli({"write", f.rom, f.picture, "--at", "200", "--num-tiles", "65"});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.err.find("is more than the 64 tiles of the picture: nothing was written"), std::string::npos)
        << tooMany.err;
    EXPECT_EQ(test::ReadFileBytes(f.rom), before);

    const auto written = RunCli({"write", f.rom, f.picture, "--at", "200", "--num-tiles", "40", "--resize"});
    ASSERT_EQ(written.status, 0) << written.err;
    // dump gives decoded bytes, so the comparison covers the new length and the tiles without
    // depending on how the stream was packed.
    const auto dumped = RunCli({"dump", f.rom, "200", f.dir.File("d.bin")});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("d.bin")), f.First(40));
}

// A tree's JASC files, as the toolchain's converter wrote them from words, converted to
// words and back come out byte for byte: its scaling and its count of 16 or 256 lines.
TEST(ToolchainCli, JascFilesSurviveAWordRoundTrip) {
    test::TempDir dir;
    // The channels are 5-bit values v scaled as v * 255 / 31, rounded down: 20 gives 164, 17 gives
    // 139, 30 gives 246. Numbers off this scale would not come back the same, since a word keeps 5
    // bits a channel.
    const std::string sixteen =
        "JASC-PAL\r\n0100\r\n16\r\n0 0 0\r\n255 255 255\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n8 0 0\r\n8 8 8\r\n"
        "164 139 32\r\n131 131 131\r\n65 65 65\r\n172 172 172\r\n131 0 0\r\n139 0 0\r\n246 0 0\r\n"
        "246 246 246\r\n123 123 123\r\n";
    std::string full = "JASC-PAL\r\n0100\r\n256\r\n";
    for (int i = 0; i < 256; ++i) {
        // The greys run from 0 to 19 * 255 / 31 = 156. Being more than 16 they need the 256-line
        // form, and the 236 black lines after them must come back too.
        const int c = i < 20 ? i * 255 / 31 : 0;  // 20 greys, then the converter's black
        full += std::to_string(c) + " " + std::to_string(c) + " " + std::to_string(c) + "\r\n";
    }
    for (const auto& [name, text] : {std::pair{"sixteen", sixteen}, std::pair{"full", full}}) {
        SCOPED_TRACE(name);
        const std::string pal = dir.File(std::string(name) + ".pal"), words = dir.File(std::string(name) + ".gbapal"),
                          back = dir.File(std::string(name) + ".back.pal");
        test::WriteFileBytes(pal, std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(RunCli({"palette", "convert", pal, words}).status, 0);
        const auto r = RunCli({"palette", "convert", words, back});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> again = test::ReadFileBytes(back);
        EXPECT_EQ(std::string(again.begin(), again.end()), text);
    }
}

}  // namespace
}  // namespace tovane
