// tovane-cli palette, --palette-file, --remap, --metatile, the 16-colour index rule, "-",
// FIFOs, --quiet and the width limit, through the real program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "gfx/render.h"
#include "scan/index_files.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

// Even if nothing compressed, this block would take 4 + 2048 + 256 bytes (header, data, one flag
// byte per eight literals) and end at 0xB04, well short of the palette at 0x1000.
constexpr uint32_t kImage = 0x200;    // 2048 bytes: 64 16-colour tiles
constexpr uint32_t kPal16 = 0x1000;   // a 32-byte LZ77 palette block
// Bare words without a block header: export needs --raw to read them, and one refusal below relies
// on these bytes not passing for an LZ77 block.
constexpr uint32_t kRawWords = 0x1800;

std::string Fixture(const std::string& name) { return std::string(TOVANE_SOURCE_DIR) + "/tests/fixtures/" + name; }

std::string Cli() { return std::getenv("TOVANE_CLI"); }

// Runs a shell pipeline; "$CLI" is the program under test.
test::CliResult Shell(const std::string& script) {
    // The program's path travels in the environment, so scripts can quote "$CLI" like any
    // variable. The status of a pipeline is that of its last command; a failure further up shows
    // only in the data that arrives.
    return test::RunProgram("/bin/sh", {"-c", script}, {}, {"CLI=" + Cli()});
}

// A ROM in its own temporary folder, with the plain contents of each block kept beside it, so
// tests can compare what a command gives back with what was put in.
struct Rom {
    test::TempDir dir;
    std::vector<uint8_t> image = test::TileLikeBytes(2048, 4);
    std::vector<uint8_t> pal16 = test::RandomBytes(32, 6);
    std::vector<uint8_t> raw = test::RandomBytes(64, 9);
    std::string rom;

    Rom() {
        // Odd bytes are the high halves of the little-endian words. Clearing their top bit turns
        // 0xFF into 0x7F, so that a word survives a trip through formats that store only red,
        // green and blue. The raw words keep theirs, to show that export drops it.
        for (size_t i = 1; i < pal16.size(); i += 2) pal16[i] &= 0x7F;
        test::RomBuilder builder(0x8000);
        builder.Title("PALTEST");
        builder.Block(kImage, image);
        builder.Block(kPal16, pal16);
        builder.Bytes(kRawWords, raw);
        // Commands that go by the pointer scan, such as extract, reach the image and the palette
        // through these two pointers. Nothing points to the raw words.
        builder.Pointer(0x100, kImage).Pointer(0x104, kPal16);
        rom = builder.WriteTo(dir.File("game.gba"));
    }
};

// The expected bytes of a palette that tiles or write has stored, built with the program's own
// encoder from colours read out of a palette file.
std::vector<uint8_t> Words(const std::vector<ColorEntry>& colours) {
    return EncodePaletteFile(PaletteFormat::gbapal, colours);
}

TEST(PaletteCli, ExportAndConvertKeepTheWords) {
    Rom f;
    auto r = RunCli({"palette", "export", f.rom, "1000", f.dir.File("a.pal")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16 colours"), std::string::npos) << r.out;
    // .pal -> .gpl -> .act -> .gbapal: the block's words come back.
    for (const auto& [from, to] : {std::pair{"a.pal", "a.gpl"}, {"a.gpl", "a.act"}, {"a.act", "a.gbapal"}}) {
        // Each step reads the file the step before it wrote, so the order of the pairs matters. A
        // lost entry or a wrongly rounded 5-bit level anywhere in the chain shows in the final
        // comparison.
        r = RunCli({"palette", "convert", f.dir.File(from), f.dir.File(to)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("a.gbapal")), f.pal16);

    // The offset may also be given as a cartridge address: 0x08001800 is ROM offset 0x1800. The
    // count is decimal, unlike offsets: 20 colours make 40 bytes, where 0x20 would make 64.
    r = RunCli({"palette", "export", f.rom, "0x08001800", f.dir.File("raw.gbapal"), "--raw", "--count", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> want(f.raw.begin(), f.raw.begin() + 40);
    for (size_t i = 1; i < want.size(); i += 2) want[i] &= 0x7F;  // bit 15 is no colour
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("raw.gbapal")), want);

    test::WriteFileBytes(f.dir.File("bad.pal"), {'J', 'A', 'S', 'C', '-', 'P', 'A', 'L', '\n', '0', '1', '0', '0', '\n',
                                                 '2', '\n', '1', ' ', '2', ' ', '3', '\n'});
    // Status 2 marks what the arguments alone show to be wrong, an unknown extension or an output
    // that is an index file; status 1 needs a look at the data. At 7FF0 only 16 bytes are left in
    // the 0x8000-byte ROM, room for 8 colours.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refusals[] = {
        {{"palette", "convert", f.dir.File("bad.pal"), f.dir.File("x.gpl")}, 1, f.dir.File("bad.pal") + ", line 5"},
        {{"palette", "convert", f.dir.File("a.pal"), f.dir.File("x.txt")}, 2, ".gbapal"},
        {{"palette", "export", f.rom, "1000", PaletteIndexPath(f.rom)}, 2, "index file"},
        {{"palette", "export", f.rom, "7FF0", f.dir.File("x.pal"), "--raw"}, 1, "past the end"},
        {{"palette", "export", f.rom, "1000", f.dir.File("x.pal"), "--count", "17"}, 1, "fewer than --count 17"},
        {{"palette", "export", f.rom, "1800", f.dir.File("x.pal")}, 1, "no LZ77 block"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.err);
        r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(test::FileExists(f.dir.File("x.gpl")) || test::FileExists(f.dir.File("x.pal")));
    }
}

// An 8-bit picture of 48 colours in 16-colour mode: tiles of the indices modulo 16, and
// a line on stderr; a 4-bit grey PNG: index 15 - level.
TEST(PaletteCli, TilesTakeIndicesModuloSixteenAndGreyInverted) {
    test::TempDir dir;
    auto r = RunCli({"tiles", Fixture("high_indices.png"), dir.File("t.bin"), dir.File("p.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pixels have indices of 16 or more"), std::string::npos) << r.err;
    CIndexedBitmap source;
    ASSERT_EQ(LoadPicture(Fixture("high_indices.png"), source), LoadResult::loaded);
    const std::vector<uint8_t> tiles = test::ReadFileBytes(dir.File("t.bin"));
    CIndexedBitmap back;
    // The tiles are drawn two to a row, 16 pixels wide like the picture, so that x and y mean the
    // same in both.
    RenderTiles(tiles.data(), back, 2, static_cast<int>(tiles.size()), ColorMode::bpp4);
    // Pixel (10, 7) has index 65 % 48 = 17 in the picture, which 16-colour mode stores as 1.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(back.GetPixelIndex(x, y), (x * 3 + y * 5) % 48 % 16) << x << "," << y;

    r = RunCli({"tiles", Fixture("grey4.png"), dir.File("g.bin"), dir.File("gp.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four-bit samples cannot reach 16, so the line about high indices must not appear here.
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> grey = test::ReadFileBytes(dir.File("g.bin"));
    RenderTiles(grey.data(), back, 1, static_cast<int>(grey.size()), ColorMode::bpp4);
    // Pixel (7, 7) has grey level 21 % 16 = 5 and becomes index 10; the brightest level, 15,
    // becomes index 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(back.GetPixelIndex(x, y), 15 - (x + 2 * y) % 16) << x << "," << y;
    // Entry 0 is white.
    const std::vector<uint8_t> words = test::ReadFileBytes(dir.File("gp.bin"));
    // Words are stored low byte first. 0x7FFF has all three 5-bit channels at 31.
    EXPECT_EQ(words[0] | words[1] << 8, 0x7FFF);
}

TEST(PaletteCli, PaletteFileAndRemapInTiles) {
    test::TempDir dir;
    const PaletteRead palette = ReadPaletteFile(Fixture("sixteen.pal"));
    ASSERT_EQ(palette.result, PaletteFileResult::read);
    // The pixels still come from the picture; only the palette written out is replaced by the one
    // in the file.
    auto r = RunCli({"tiles", Fixture("grey4.png"), dir.File("t.bin"), dir.File("p.bin"), "--palette-file",
                     Fixture("sixteen.pal")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("p.bin")), Words(palette.colours));

    r = RunCli({"tiles", Fixture("truecolour.png"), dir.File("t.bin"), dir.File("p.bin"), "--remap", "--palette-file",
                Fixture("sixteen.pal")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": 1 of "), std::string::npos) << r.err;  // the one far colour
    const std::vector<uint8_t> tiles = test::ReadFileBytes(dir.File("t.bin"));
    CIndexedBitmap back;
    RenderTiles(tiles.data(), back, 2, static_cast<int>(tiles.size()), ColorMode::bpp4);
    // Pixel (0, 0) is left out of the comparison. The other 127 must match an entry by colour:
    // (15, 7), for instance, becomes 22 % 16 = 6.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            if (x || y) {
                ASSERT_EQ(back.GetPixelIndex(x, y), (x + y) % 16) << x << "," << y;
            }
    EXPECT_EQ(test::ReadFileBytes(dir.File("p.bin")), Words(palette.colours));

    // Without a palette file a truecolour picture has nothing to map onto; a broken
    // palette file names itself.
    r = RunCli({"tiles", Fixture("truecolour.png"), dir.File("x.bin"), dir.File("y.bin"), "--remap"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs --palette-file"), std::string::npos) << r.err;
    // Three bytes are one and a half BGR555 words. This is a fault in a file and gives status 1,
    // while the missing option above is one of usage and gives 2.
    test::WriteFileBytes(dir.File("odd.gbapal"), {1, 2, 3});
    r = RunCli({"tiles", Fixture("grey4.png"), dir.File("x.bin"), dir.File("y.bin"), "--palette-file", dir.File("odd.gbapal")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.File("odd.gbapal") + ": BGR555 words take 2 bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(test::FileExists(dir.File("x.bin")));
}

// render --metatile then tiles --metatile gives back the block; the sheet really is in
// another order than the plain one.
TEST(PaletteCli, MetatileRoundTrip) {
    Rom f;
    // The block's 64 tiles in rows of 8 make a sheet of 8 by 8 tiles, which each of these shapes
    // divides evenly.
    for (const std::string metatile : {"2x2", "1x2", "4x2"}) {
        SCOPED_TRACE(metatile);
        auto r = RunCli({"render", f.rom, "200", f.dir.File("m.png"), "--metatile", metatile, "--palette", "gray",
                         "--width", "8"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunCli({"tiles", f.dir.File("m.png"), f.dir.File("t.bin"), f.dir.File("p.bin"), "--metatile", metatile});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::ReadFileBytes(f.dir.File("t.bin")), f.image);
        // Reading the same sheet without the option has to give other bytes. Otherwise the round
        // trip above would also pass if both commands ignored --metatile.
        r = RunCli({"tiles", f.dir.File("m.png"), f.dir.File("t.bin"), f.dir.File("p.bin")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(test::ReadFileBytes(f.dir.File("t.bin")), f.image);
    }
    // extract lays its pictures out the same way.
    auto r = RunCli({"extract", f.rom, f.dir.File("out"), "--metatile", "2x2", "--palette-file", Fixture("sixteen.pal")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Extract names a picture after the offset of its block in eight hexadecimal digits.
    r = RunCli({"tiles", f.dir.File("out/00000200.png"), f.dir.File("t.bin"), f.dir.File("p.bin"), "--metatile", "2x2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("t.bin")), f.image);
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("p.bin")), Words(ReadPaletteFile(Fixture("sixteen.pal")).colours));

    r = RunCli({"render", f.rom, "200", f.dir.File("x.png"), "--metatile", "3x3", "--width", "8"});
    EXPECT_EQ(r.status, 2);
    r = RunCli({"render", f.rom, "200", f.dir.File("x.png"), "--metatile", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("WxH"), std::string::npos);
    // Whether a picture divides into metatiles is known only once it has been read, so this is
    // status 1, unlike the two option values above.
    r = RunCli({"tiles", Fixture("grey4.png"), f.dir.File("x.bin"), f.dir.File("y.bin"), "--metatile", "2x1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not whole metatiles"), std::string::npos) << r.err;
}

TEST(PaletteCli, RenderShowsThePaletteFileAndRefusesWidthsImportCannotRead) {
    Rom f;
    auto r = RunCli({"render", f.rom, "200", f.dir.File("c.png"), "--palette-file", Fixture("sixteen.pal")});
    ASSERT_EQ(r.status, 0) << r.err;
    CIndexedBitmap picture;
    ASSERT_EQ(LoadPicture(f.dir.File("c.png"), picture), LoadResult::loaded);
    const PaletteRead palette = ReadPaletteFile(Fixture("sixteen.pal"));
    // Indexed PNGs carry their colours along, so the loaded picture's table shows which palette
    // render used.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(picture.ColorTable()[i], palette.colours[static_cast<size_t>(i)]) << i;

    // Tiles are 8 pixels wide: 1024 of them make exactly the 8192 pixels named in the message, and
    // 1025 would make 8200.
    r = RunCli({"render", f.rom, "200", f.dir.File("w.png"), "--width", "1025"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("1 to 1024"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("8192 pixels"), std::string::npos) << r.err;
    EXPECT_FALSE(test::FileExists(f.dir.File("w.png")));
    // The widest one that is drawn still imports.
    r = RunCli({"render", f.rom, "200", f.dir.File("w.png"), "--width", "1024", "--mode", "256"});
    EXPECT_EQ(r.status, 1);  // 32 tiles do not fill a row of 1024 256-colour tiles
    // All 64 tiles fit in exactly one row, a picture of 512 by 8 pixels.
    r = RunCli({"render", f.rom, "200", f.dir.File("w.png"), "--width", "64"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoadPicture(f.dir.File("w.png"), picture), LoadResult::loaded);
}

TEST(PaletteCli, DashAndFifosCarryPipelines) {
    Rom f;
    // dump - | lz77 compress - - | lz77 decompress - OUT gives back the block.
    auto r = Shell("\"$CLI\" dump '" + f.rom + "' 200 - | \"$CLI\" lz77 compress - - | \"$CLI\" lz77 decompress - '" +
                   f.dir.File("back.bin") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("back.bin")), f.image);
    // The last command writes to a named file, so its summary may go to stdout. In the two before
    // it stdout is the data, and a summary there would corrupt the stream.
    EXPECT_NE(r.out.find("-> 2048 bytes"), std::string::npos) << r.out;

    // render - gives a PNG on stdout, tiles - reads it back.
    r = Shell("\"$CLI\" render '" + f.rom + "' 200 - --palette gray | \"$CLI\" tiles - - '" + f.dir.File("p.bin") +
              "' > '" + f.dir.File("t.bin") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("t.bin")), f.image);
    EXPECT_EQ(r.out, "");  // the summaries went to stderr, beside the data

    // FIFOs as the input and the output of one command.
    const std::string in = f.dir.File("in.fifo"), out = f.dir.File("out.fifo");
    // Opening a FIFO blocks until the other end is opened too, so the script starts both cat
    // processes in the background before the program. The final wait lets got.bin be complete
    // before it is read.
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    test::WriteFileBytes(f.dir.File("plain.bin"), f.image);
    r = Shell("cat '" + f.dir.File("plain.bin") + "' > '" + in + "' & cat '" + out + "' > '" + f.dir.File("got.bin") +
              "' & \"$CLI\" lz77 compress '" + in + "' '" + out + "'; wait");
    ASSERT_EQ(r.status, 0) << r.err;
    // A wait without operands returns 0 whatever happened before it, so the status above says
    // little about the compression itself; this round trip is what proves it.
    r = RunCli({"lz77", "decompress", f.dir.File("got.bin"), f.dir.File("again.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("again.bin")), f.image);
    // A ROM stays a regular file only.
    r = RunCli({"dump", in, "200", f.dir.File("x.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Access to"), std::string::npos) << r.err;
}

TEST(PaletteCli, QuietLeavesStdoutToData) {
    Rom f;
    auto r = RunCli({"dump", f.rom, "200", f.dir.File("d.bin"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("d.bin")), f.image);
    // The option is also taken before the command. With "-" stdout must hold the block and not one
    // byte more; building the string from iterators keeps zero bytes in the comparison.
    r = RunCli({"--quiet", "dump", f.rom, "200", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(f.image.begin(), f.image.end()));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", f.rom, "--quiet"}, {"render", f.rom, "200", f.dir.File("q.png"), "--quiet"},
          {"palette", "export", f.rom, "1000", f.dir.File("q.pal"), "--quiet"},
          {"extract", f.rom, f.dir.File("q"), "--quiet"}}) {
        SCOPED_TRACE(args[0]);
        r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Errors still reach stderr.
    r = RunCli({"dump", f.rom, "300", f.dir.File("e.bin"), "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no LZ77 block"), std::string::npos) << r.err;
    // Extract shows no progress when stderr is not a terminal.
    r = RunCli({"extract", f.rom, f.dir.File("q2")});
    // The runner captures stderr, so here it is never a terminal.
    EXPECT_EQ(r.err.find("extract:"), std::string::npos) << r.err;
}

TEST(PaletteCli, WriteTakesThePaletteFileAndRemaps) {
    Rom f;
    const PaletteRead palette = ReadPaletteFile(Fixture("sixteen.pal"));
    test::WriteFileBytes(f.dir.File("high.png"), test::ReadFileBytes(Fixture("high_indices.png")));
    // A picture of 2 tiles over a block of 64 changes its size: only with --resize.
    auto r = RunCli({"write", f.rom, f.dir.File("high.png"), "--at", "200", "--palette-at", "1000", "--palette",
                     "--palette-file", Fixture("sixteen.pal"), "--force"});
    // In 16-colour mode a tile takes 32 bytes: the picture's 2 tiles are 0x40 bytes, the block's
    // 0x800 bytes are 64 tiles.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The picture holds 2 tiles (0x40 bytes); the image block at 0x00000200 decodes to 0x800 "
                         "bytes (64 tiles in 16-colour mode). Nothing was written for it: give --resize"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(RunCli({"lz77", "decompress", f.rom, f.dir.File("kept.bin"), "--offset", "200"}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("kept.bin")).size(), 0x800u) << "the image block stays as it was";
    r = RunCli({"write", f.rom, f.dir.File("high.png"), "--at", "200", "--palette-at", "1000", "--palette",
                "--palette-file", Fixture("sixteen.pal"), "--force", "--resize"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("modulo 16"), std::string::npos) << r.err;
    // The remapped write further down takes its colours from this block, so the steps of this test
    // cannot be reordered.
    r = RunCli({"lz77", "decompress", f.rom, f.dir.File("pal.bin"), "--offset", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("pal.bin")), Words(palette.colours));

    // Remapped onto the palette now in the ROM (the file's): the tiles of the fixture.
    r = RunCli({"write", f.rom, Fixture("truecolour.png"), "--at", "200", "--palette-at", "1000", "--remap", "--force",
                "--resize"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 of "), std::string::npos) << r.err;
    r = RunCli({"lz77", "decompress", f.rom, f.dir.File("img.bin"), "--offset", "200"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> tiles = test::ReadFileBytes(f.dir.File("img.bin"));
    // The size is asserted before drawing because the pixel checks below need both tiles to be
    // there.
    ASSERT_EQ(tiles.size(), 2u * 32);
    CIndexedBitmap back;
    RenderTiles(tiles.data(), back, 2, static_cast<int>(tiles.size()), ColorMode::bpp4);
    // One pixel from each tile: (5, 3) lies in the first and must be 8, (15, 7) lies in the second
    // and must be 22 % 16 = 6.
    EXPECT_EQ(back.GetPixelIndex(5, 3), (5 + 3) % 16);
    EXPECT_EQ(back.GetPixelIndex(15, 7), (15 + 7) % 16);
}

}  // namespace
}  // namespace tovane
