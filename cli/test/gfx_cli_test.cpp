// tovane-cli render, extract, dump and tiles on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "scan/index_files.h"
#include "tests/cli_runner.h"
#include "tests/picture_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

// Gaps between these offsets leave room for the stored blocks. Even if nothing compressed, the
// 2048 bytes at 0x200 would take 4 header bytes, 2048 literals and 256 flag bytes, 2308 in all,
// and 3584 are free before 0x1000. The extract test spells these offsets in decimal inside its
// expected JSON (512, 4096, 5120, 4352), so moving a block means changing that text too.
constexpr uint32_t kImage = 0x200;      // 2048 bytes: 64 16-colour tiles, 32 256-colour tiles
constexpr uint32_t kSecond = 0x1400;    // 1024 bytes
constexpr uint32_t kPal16 = 0x1000;     // 32-byte palette
constexpr uint32_t kPal256 = 0x1100;    // 512-byte palette

// Each test builds its own copy, so index files that a command writes beside the ROM never carry
// over into another test. The vectors keep the plain bytes, which is what decoded output is
// compared with.
struct Fixture {
    test::TempDir dir;
    std::vector<uint8_t> image = test::TileLikeBytes(2048, 4);
    std::vector<uint8_t> second = test::TileLikeBytes(1024, 5);
    std::vector<uint8_t> pal16 = test::RandomBytes(32, 6);
    std::vector<uint8_t> pal256 = test::RandomBytes(512, 7);
    std::string rom;

    Fixture() {
        test::RomBuilder builder(0x2000);
        builder.Title("GFXTEST");
        builder.Block(kImage, image);
        builder.Block(kSecond, second);
        builder.Block(kPal16, pal16);
        builder.Block(kPal256, pal256);
        // The image listing rests on a pointer scan, so the blocks need pointers to be found as
        // images. Four consecutive words, 0x100 to 0x10F, hold them, clear of the first block at
        // 0x200.
        builder.Pointer(0x100, kImage).Pointer(0x104, kPal16).Pointer(0x108, kPal256).Pointer(0x10C, kSecond);
        rom = builder.WriteTo(dir.File("game.gba"));
    }
};

// The check is an EXPECT, so a failed load is reported and the picture is still returned; the size
// checks in ExpectSamePicture then stop the comparison.
CIndexedBitmap Load(const std::string& path) {
    CIndexedBitmap picture;
    EXPECT_EQ(LoadPicture(path, picture), LoadResult::loaded) << path;
    return picture;
}

// The picture the window shows for these bytes, with this palette area (or grey).
CIndexedBitmap Expected(const std::vector<uint8_t>& data, int tilesPerRow, int mode, const std::vector<uint8_t>* pal) {
    CIndexedBitmap picture;
    // The renderer is called directly, without the command line, so a comparison with this picture
    // tests which width, mode and palette the command picked rather than the tile drawing itself.
    RenderTiles(data.data(), picture, tilesPerRow, static_cast<int>(data.size()), ColorModeFromDialog(mode));
    if (pal) {
        // ApplyPaletteArea gets a 512-byte area whatever the palette's size. A 32-byte palette
        // fills colours 0 to 15, two bytes each, and the rest stays zero. The copy has no bound of
        // its own, so the palette must not exceed 512 bytes.
        std::vector<uint8_t> area(512, 0);
        std::copy(pal->begin(), pal->end(), area.begin());
        ApplyPaletteArea(picture, area.data());
    }
    return picture;
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but carries
// on with its next line.
void ExpectSamePicture(const CIndexedBitmap& got, const CIndexedBitmap& want) {
    // Sizes come first because the pixel loop runs over the wanted picture's size and reads the
    // other at the same coordinates.
    ASSERT_EQ(got.GetWidth(), want.GetWidth());
    ASSERT_EQ(got.GetHeight(), want.GetHeight());
    for (int y = 0; y < want.GetHeight(); ++y)
        for (int x = 0; x < want.GetWidth(); ++x) ASSERT_EQ(got.GetPixelIndex(x, y), want.GetPixelIndex(x, y));
    // The minimum keeps the index inside the colour table when a picture has fewer than 16
    // entries.
    const int entries = std::min(got.GetMaxColorTableEntries(), 16);
    for (int i = 0; i < entries; ++i) {
        EXPECT_EQ(got.ColorTable()[i].red, want.ColorTable()[i].red) << i;
        EXPECT_EQ(got.ColorTable()[i].green, want.ColorTable()[i].green) << i;
        EXPECT_EQ(got.ColorTable()[i].blue, want.ColorTable()[i].blue) << i;
    }
}

TEST(GfxCli, RenderChoosesWidthAndPaletteAsTheWindowDoes) {
    Fixture f;
    struct Case {
        std::vector<std::string> extra;
        int tilesPerRow, mode;
        const std::vector<uint8_t>* palette;
    };
    // A null palette stands for grey. The options appear both as two arguments and joined by an
    // equals sign, so both spellings are exercised.
    const std::vector<Case> cases = {
        {{}, 8, 0, &f.pal16},                                // start width 8 divides 64 tiles
        {{"--mode", "256"}, 8, 1, &f.pal256},                // 32 tiles, first 256-colour palette
        {{"--palette", "gray"}, 8, 0, nullptr},
        {{"--palette", "0x08001100"}, 8, 0, &f.pal256},
        {{"--width", "16"}, 16, 0, &f.pal16},                // 64 tiles, 16 per row
        {{"--mode=256", "--width=4"}, 4, 1, &f.pal256},      // 32 tiles, 4 per row
    };
    for (const Case& c : cases) {
        // Both spellings name the same block: a bare number is read as hexadecimal, and the
        // cartridge is mapped at 0x08000000, so 0x08000200 minus that base is 0x200.
        for (const std::string offset : {"200", "0x08000200"}) {
            std::vector<std::string> args = {"render", f.rom, offset, f.dir.File("out.png")};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const auto result = RunCli(args);
            ASSERT_EQ(result.status, 0) << result.err;
            SCOPED_TRACE(result.out);
            ExpectSamePicture(Load(f.dir.File("out.png")), Expected(f.image, c.tilesPerRow, c.mode, c.palette));
        }
    }
    // The palette index was built on the way.
    EXPECT_TRUE(test::FileExists(PaletteIndexPath(f.rom)));
    EXPECT_TRUE(test::FileExists(ImageIndexPath(f.rom)));

    // GIF by extension, whatever the case.
    ASSERT_EQ(RunCli({"render", f.rom, "200", f.dir.File("out.GIF")}).status, 0);
    const auto gif = test::ReadFileBytes(f.dir.File("out.GIF"));
    // This must stop the test on a short file, since the next line reads three bytes from the
    // start without checking.
    ASSERT_GE(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 3), "GIF");
}

// A width that does not divide the tile count would drop the last row (256 colours) or
// pad it (16 colours), and writing the picture back would change the block's size: it is
// refused with the widths that keep every tile, and each of those gives the block's
// bytes back through tiles.
TEST(GfxCli, RenderKeepsEveryTileOrRefusesTheWidth) {
    Fixture f;
    // Both colour modes use the same 2048 bytes: 64 tiles of 32 bytes or 32 tiles of 64 bytes.
    // Width 5 leaves 64 / 5 = 12.8 rows and width 3 leaves 32 / 3, so neither fills whole rows.
    // With 2 x 2 metatiles the width and the row count must both be even, which rules out 1 (odd)
    // and 64 (a single row).
    const struct {
        const char* mode;
        const char* width;
        const char* metatile;
        const char* widths;  // the ones the refusal lists
    } cases[] = {
        {"16", "5", nullptr, "1, 2, 4, 8, 16, 32, 64"},
        {"256", "3", nullptr, "1, 2, 4, 8, 16, 32"},
        {"16", "6", "2x2", "2, 4, 8, 16, 32"},  // whole rows of 2 x 2 metatiles: 64 / w even
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " colours, width " + c.width);
        const std::string out = f.dir.File("w.png");
        std::vector<std::string> args = {"render", f.rom, "200", out, "--mode", c.mode, "--width", c.width};
        if (c.metatile) args.insert(args.end(), {"--metatile", c.metatile});
        const auto refused = RunCli(args);
        EXPECT_EQ(refused.status, 1);
        // The line break at the end pins the end of the list. Without it, "1, 2, 4, 8, 16, 32"
        // would also match a message that goes on with 64.
        EXPECT_NE(refused.err.find("Widths that keep every tile: " + std::string(c.widths) + "\n"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(test::FileExists(out));

        const std::string widths = c.widths;
        // Walks the list by its two-character separators. For "2, 4, 8" the first find gives 1, so
        // the width is "2" and the next start is 3. At the last entry find returns npos, the
        // minimum turns that into the string's length, and the step of 2 ends the loop.
        for (size_t at = 0; at < widths.size();) {
            const size_t end = std::min(widths.find(", ", at), widths.size());
            const std::string width = widths.substr(at, end - at);
            at = end + 2;
            // Index 7 is the value after --width: render, ROM, offset, output, --mode and its
            // value come before the option. Metatile arguments are appended behind it, so the
            // index holds for them too; inserting an argument earlier would break it.
            args[7] = width;
            ASSERT_EQ(RunCli(args).status, 0) << width;
            // The way back needs the same mode and metatile shape as the render, because they
            // decide the order in which tiles are read from the picture.
            std::vector<std::string> back = {"tiles", out, f.dir.File("t.bin"), f.dir.File("p.bin"), "--mode", c.mode};
            if (c.metatile) back.insert(back.end(), {"--metatile", c.metatile});
            const auto tiles = RunCli(back);
            ASSERT_EQ(tiles.status, 0) << width << ": " << tiles.err;
            EXPECT_EQ(test::ReadFileBytes(f.dir.File("t.bin")), f.image) << width;
            // The cases share one output path, and the next one checks that its refused render
            // left no file there.
            std::filesystem::remove(out);
        }
    }
}

TEST(GfxCli, RenderRefusesBadArgumentsAndBlocks) {
    Fixture f;
    const std::string out = f.dir.File("bad.png");
    // Status 2 goes with arguments rejected for what they say, status 1 with well-formed requests
    // that the files cannot satisfy. So 0x2000000, the first offset past the 32 MiB cartridge
    // range, gives 2, while 5000 is a possible offset with no block and gives 1. The last case
    // points at the 32-byte palette block, too short for even one 64-byte tile in 256 colours.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"render", f.rom, "0x2000000", out}, 2, "ROM address"},
        {{"render", f.rom, "0x0A000000", out}, 2, "ROM address"},
        {{"render", f.rom, "xyz", out}, 2, "OFFSET"},
        {{"render", f.rom, "200", f.dir.File("bad.bmp")}, 2, ".png or .gif"},
        {{"render", f.rom, "200", out, "--mode", "8"}, 2, "--mode"},
        {{"render", f.rom, "200", out, "--width", "0"}, 2, "--width"},
        {{"render", f.rom, "200", out, "--palette", "purple"}, 2, "--palette"},
        {{"render", f.rom, "204", out}, 1, "no LZ77 block at 00000204"},
        {{"render", f.rom, "5000", out}, 1, "no LZ77 block"},
        {{"render", f.rom, "200", out, "--palette", "300"}, 1, "no palette block at 00000300"},
        {{"render", f.dir.File("missing.gba"), "200", out}, 1, "was not found"},
        {{"render", f.rom, "1000", out, "--mode", "256"}, 1, "no whole row"},
    };
    for (const Case& c : cases) {
        const auto result = RunCli(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[2] << " " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(test::FileExists(out)) << c.args[2];
    }
    EXPECT_EQ(RunCli({"render", "--help"}).status, 0);
}

TEST(GfxCli, ExtractWritesEveryImageAndAnIndex) {
    Fixture f;
    // Neither level of this folder exists yet, so the command has to create both.
    const std::string dir = f.dir.File("pictures/all");
    const auto result = RunCli({"extract", f.rom, dir});
    ASSERT_EQ(result.status, 0) << result.err;
    // Images of the pointer scan: the two image blocks and the 512-byte palette.
    ExpectSamePicture(Load(dir + "/00000200.png"), Expected(f.image, 8, 0, &f.pal16));
    // The picture has 16 colours but its palette block holds 256, so its pixels use just the first
    // 16 of them.
    ExpectSamePicture(Load(dir + "/00001400.png"), Expected(f.second, 8, 0, &f.pal256));
    EXPECT_TRUE(test::FileExists(dir + "/00001100.png"));
    const auto json = test::ReadFileBytes(dir + "/index.json");
    const std::string text(json.begin(), json.end());
    // The match is on exact text, so key order and spacing count. Numbers are decimal: 512 is
    // 0x200 and 4096 is 0x1000, the 32-byte palette.
    EXPECT_NE(text.find("{\"offset\": 512, \"size\": 2048, \"palette\": 4096, \"tilesPerRow\": 8, \"file\": "
                        "\"00000200.png\", \"clean\": true, \"format\": \"lz77\"}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"offset\": 5120, \"size\": 1024, \"palette\": 4352"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mode\": 16"), std::string::npos);

    // Rendering one of them alone gives the same file.
    ASSERT_EQ(RunCli({"render", f.rom, "1400", f.dir.File("one.png")}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("one.png")), test::ReadFileBytes(dir + "/00001400.png"));

    // Extracts into the same folder again, replacing the 16-colour pictures. It has to follow the
    // comparison with one.png above, which needs the 16-colour file.
    const auto in256 = RunCli({"extract", f.rom, dir, "--mode", "256"});
    ASSERT_EQ(in256.status, 0) << in256.err;
    ExpectSamePicture(Load(dir + "/00000200.png"), Expected(f.image, 8, 1, &f.pal256));

    // A file where the folder should be.
    test::WriteFileBytes(f.dir.File("taken"), {1});
    EXPECT_EQ(RunCli({"extract", f.rom, f.dir.File("taken")}).status, 1);
}

TEST(GfxCli, DumpWritesTheDecodedBytesOnly) {
    Fixture f;
    const auto result = RunCli({"dump", f.rom, "0x08000200", f.dir.File("block.raw")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("block.raw")), f.image);
    // No block there: refused, nothing written.
    const auto none = RunCli({"dump", f.rom, "201", f.dir.File("none.raw")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no LZ77 block"), std::string::npos) << none.err;
    EXPECT_FALSE(test::FileExists(f.dir.File("none.raw")));
    EXPECT_EQ(RunCli({"dump", f.rom, "3000000", f.dir.File("none.raw")}).status, 2);

    // A block above 32768 bytes is dumped whole, as the window's decoder reads it.
    const auto large = test::TileLikeBytes(40000, 8);
    // No pointer to this block is planted: dump works from the offset alone.
    test::RomBuilder big(0x100);
    big.Block(0x100, large);
    const std::string bigRom = big.WriteTo(f.dir.File("big.gba"));
    ASSERT_EQ(RunCli({"dump", bigRom, "100", f.dir.File("large.raw")}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("large.raw")), large);
}

TEST(GfxCli, TilesGiveBackTheBlockAndItsPalette) {
    Fixture f;
    // Naming std::pair lets both string literals decay to const char*, so the two elements share
    // one type and can form a list.
    for (const auto& [mode, palette] : {std::pair{"16", &f.pal16}, std::pair{"256", &f.pal256}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(RunCli({"render", f.rom, "200", f.dir.File("art.png"), "--mode", mode}).status, 0);
        const auto result =
            RunCli({"tiles", f.dir.File("art.png"), f.dir.File("t.bin"), f.dir.File("p.bin"), "--mode", mode});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(test::ReadFileBytes(f.dir.File("t.bin")), f.image);
        std::vector<uint8_t> words = *palette;
        // Colours are little-endian 16-bit words, so odd indexes are the high bytes. A stored FF
        // FF is expected back as FF 7F.
        for (size_t i = 1; i < words.size(); i += 2) words[i] &= 0x7F;  // bit 15 carries no colour
        EXPECT_EQ(test::ReadFileBytes(f.dir.File("p.bin")), words);
    }
}

TEST(GfxCli, TilesRefusesPicturesItCannotEncode) {
    Fixture f;
    test::PngLayout rgb;
    // PNG colour type 2 is truecolour: three bytes per pixel and no palette indexes, hence 8 * 8 *
    // 3 samples.
    rgb.colorType = 2;
    rgb.samples.assign(8 * 8 * 3, 9);
    test::WriteFileBytes(f.dir.File("rgb.png"), test::MakePng(rgb));
    test::WriteFileBytes(f.dir.File("text.png"), {'h', 'i'});
    CIndexedBitmap big;
    // 264 x 256 pixels is 33 x 32 = 1056 tiles. Both sides are multiples of 8, so the tile count
    // is the only thing to refuse.
    ASSERT_TRUE(big.Create(264, 256, 4));
    ASSERT_EQ(SavePicture(big, f.dir.File("big.png")), SaveResult::written);
    CIndexedBitmap tiny;
    // One pixel short of a tile's width, while the height of 16 would hold two tiles.
    ASSERT_TRUE(tiny.Create(7, 16, 4));
    ASSERT_EQ(SavePicture(tiny, f.dir.File("tiny.png")), SaveResult::written);

    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case c : {Case{"rgb.png", "Error: Image is not Indexed"}, Case{"text.png", "cannot be read"},
                         Case{"missing.png", "was not found"}, Case{"big.png", "1056 tiles; a block holds at most 1024"},
                         Case{"tiny.png", "no whole 8 x 8 tile"}}) {
        const auto result = RunCli({"tiles", f.dir.File(c.file), f.dir.File("t.bin"), f.dir.File("p.bin")});
        EXPECT_EQ(result.status, 1) << c.file;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // All cases share these two output paths, so a file written by one refused run would also
        // fail the checks of those after it.
        EXPECT_FALSE(test::FileExists(f.dir.File("t.bin"))) << c.file;
        EXPECT_FALSE(test::FileExists(f.dir.File("p.bin"))) << c.file;
    }
}

}  // namespace
}  // namespace tovane
