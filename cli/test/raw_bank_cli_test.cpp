// tovane-cli render --raw, --bank and --palette raw:HEX, and extract --palette raw:HEX, on
// real files through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/picture.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

constexpr uint32_t kImage = 0x200;    // LZ77 block, 1024 bytes
constexpr uint32_t kPal256 = 0x1000;  // LZ77 block, 512 bytes
constexpr uint32_t kRaw = 0x2000;     // uncompressed tiles and colours to the end
constexpr uint32_t kRomSize = 0x3000;

// Keeps the ROM both as the file the program reads and as bytes in memory, so the expected tiles
// and colours come from what was put in and not from the program's output. Pointers are set for
// the two compressed blocks, none for the raw area.
struct Fixture {
    test::TempDir dir;
    std::vector<uint8_t> image = test::TileLikeBytes(1024, 11);
    std::vector<uint8_t> pal256 = test::RandomBytes(512, 12);
    std::vector<uint8_t> rom;
    std::string path;

    Fixture() {
        test::RomBuilder builder(kRomSize);
        builder.Title("RAWCLI");
        builder.Block(kImage, image);
        builder.Block(kPal256, pal256);
        builder.Bytes(kRaw, test::RandomBytes(kRomSize - kRaw, 13));
        builder.Pointer(0x100, kImage).Pointer(0x104, kPal256);
        rom = builder.Data();
        path = builder.WriteTo(dir.File("game.gba"));
    }
    // Copies [at, at + count) without a bounds check, so at + count must not pass kRomSize:
    // Bytes(0x2FF0, 16) stops exactly at 0x3000.
    std::vector<uint8_t> Bytes(size_t at, size_t count) const {
        return {rom.begin() + static_cast<std::ptrdiff_t>(at), rom.begin() + static_cast<std::ptrdiff_t>(at + count)};
    }
};

// A saved picture's entries have no fourth byte; the palette's have 255.
ColorEntry Opaque(ColorEntry e) {
    e.reserved = 255;
    return e;
}

// Uses EXPECT because the ASSERT macros need a function that returns void; after a failed load the
// caller still gets a picture and its own comparisons go on.
CIndexedBitmap Load(const std::string& path) {
    CIndexedBitmap picture;
    EXPECT_EQ(LoadPicture(path, picture), LoadResult::loaded) << path;
    return picture;
}

// Pixels equal, and the first `colours` entries those of words [first, first + colours)
// of the area (zeros past its bytes).
void ExpectPicture(const CIndexedBitmap& got, const std::vector<uint8_t>& tiles, int tilesPerRow, ColorMode mode,
                   std::vector<uint8_t> area, size_t first) {
    CIndexedBitmap want;
    RenderTiles(tiles.data(), want, tilesPerRow, static_cast<int>(tiles.size()), mode);
    // Sizes are compared first, since the loops below read got at positions taken from want.
    ASSERT_EQ(got.GetWidth(), want.GetWidth());
    ASSERT_EQ(got.GetHeight(), want.GetHeight());
    for (int y = 0; y < want.GetHeight(); ++y)
        for (int x = 0; x < want.GetWidth(); ++x) ASSERT_EQ(got.GetPixelIndex(x, y), want.GetPixelIndex(x, y));
    // The conversion gets a full area of 256 words, so a shorter one is filled up: the 16 bytes
    // left at the ROM's end become 8 colours and 248 black ones.
    area.resize(512, 0);
    const auto entries = PaletteAreaToEntries(area.data());
    // In bpp4 only the 16 entries of the chosen bank are compared, and first + i reaches at most
    // 240 + 15 = 255.
    const size_t colours = mode == ColorMode::bpp4 ? 16 : 256;
    for (size_t i = 0; i < colours; ++i) {
        ASSERT_EQ(Opaque(got.ColorTable()[i]), entries[first + i]) << i;
    }
}

TEST(RawBankCli, RenderRawTilesBanksAndRawColours) {
    Fixture f;
    struct Case {
        std::vector<std::string> args;  // after ROM
        std::vector<uint8_t> tiles;
        int tilesPerRow;
        ColorMode mode;
        std::vector<uint8_t> area;
        // Bank x 16, the word where the bank's colours start: bank 3 gives 48.
        size_t first;
    };
    // Offsets are hex with or without 0x, and the address 0x08002000 means offset 0x2000; the
    // --raw length is decimal unless it starts with 0x, so 1024 and 0x400 are the same. In the
    // last case 0x2F00 leaves 0x100 of the 8192 bytes asked for, which is 8 tiles.
    const std::vector<Case> cases = {
        // Raw tiles with the palette block's bank 0, 3 and 15.
        {{"2000", "--raw", "1024", "--palette", "1000", "--width", "4"}, f.Bytes(0x2000, 1024), 4, ColorMode::bpp4,
         f.pal256, 0},
        {{"0x08002000", "--raw", "0x400", "--palette", "1000", "--bank", "3", "--width", "4"}, f.Bytes(0x2000, 1024), 4,
         ColorMode::bpp4, f.pal256, 48},
        // A compressed block with a bank of the palette chosen from the index.
        {{"200", "--bank", "15", "--width", "8"}, f.image, 8, ColorMode::bpp4, f.pal256, 240},
        // Raw colours at an odd offset, in both modes; a bank of them.
        {{"200", "--palette", "raw:2001", "--width", "8"}, f.image, 8, ColorMode::bpp4, f.Bytes(0x2001, 512), 0},
        {{"200", "--palette", "raw:0x08002001", "--bank", "2", "--width", "8"}, f.image, 8, ColorMode::bpp4,
         f.Bytes(0x2001, 512), 32},
        {{"200", "--mode", "256", "--palette", "raw:2001", "--width", "4"}, f.image, 4, ColorMode::bpp8,
         f.Bytes(0x2001, 512), 0},
        // The ROM's end: fewer raw tiles, and fewer words (the rest black).
        {{"2F00", "--raw", "8192", "--palette", "raw:2FF0", "--width", "2"}, f.Bytes(0x2F00, 0x100), 2,
         ColorMode::bpp4, f.Bytes(0x2FF0, 16), 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", f.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // c.args starts with the offset, so index 3 is the place right behind it: render, ROM,
        // offset, OUT, options.
        args.insert(args.begin() + 3, f.dir.File("out.png"));
        const auto result = RunCli(args);
        // Set after the run so that the trace can carry the program's output. An ASSERT in
        // ExpectPicture leaves only that function, and the trace tells which case it was.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + result.out);
        ASSERT_EQ(result.status, 0) << result.err;
        ExpectPicture(Load(f.dir.File("out.png")), c.tiles, c.tilesPerRow, c.mode, c.area, c.first);
    }
}

// Status 2 is for arguments wrong in themselves, status 1 for well-formed ones this ROM cannot
// meet: raw:2000000 is 32 MiB and refused outright, while raw:3000 is a possible offset that lies
// right at this ROM's end. For --raw, 31 is one byte short of a 4-bit tile; from 0x2FF0 only 16
// bytes are left.
TEST(RawBankCli, RenderRefusesBadRawArguments) {
    Fixture f;
    const std::string out = f.dir.File("bad.png");
    struct Case {
        std::vector<std::string> args;  // after ROM OFFSET OUT
        std::string offset;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--raw", "0"}, "2000", 2, "--raw"},
        {{"--raw", "31"}, "2000", 2, "--raw"},
        {{"--raw", "65537"}, "2000", 2, "--raw"},
        {{"--raw", "lots"}, "2000", 2, "--raw"},
        {{"--raw", "1024"}, "3000", 1, "fewer than 32 bytes"},
        {{"--raw", "1024"}, "2FF0", 1, "fewer than 32 bytes"},
        {{"--bank", "16"}, "200", 2, "--bank"},
        {{"--bank", "x"}, "200", 2, "--bank"},
        {{"--bank", "1", "--mode", "256"}, "200", 2, "--mode 16"},
        {{"--palette", "raw:"}, "200", 2, "--palette raw:"},
        {{"--palette", "raw:2000000"}, "200", 2, "--palette raw:"},
        {{"--palette", "raw:3000"}, "200", 1, "ends before 00003000"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", f.path, c.offset, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunCli(args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1] << " " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // OUT is shared by the cases, so a picture left by one would also fail those after it.
        EXPECT_FALSE(test::FileExists(out));
    }
}

// No scan is run first, so extract has to come by the blocks itself. The picture is named after
// the block's offset in eight hex digits.
TEST(RawBankCli, ExtractColoursEveryImageWithRawWords) {
    Fixture f;
    const std::string dir = f.dir.File("pictures");
    const auto result = RunCli({"extract", f.path, dir, "--palette", "raw:2002"});
    ASSERT_EQ(result.status, 0) << result.err;
    const CIndexedBitmap picture = Load(dir + "/00000200.png");
    const auto entries = [&] {
        std::vector<uint8_t> area = f.Bytes(0x2002, 512);
        return PaletteAreaToEntries(area.data());
    }();
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(Opaque(picture.ColorTable()[i]), entries[i]) << i;
    }
    const auto json = test::ReadFileBytes(dir + "/index.json");
    // The index gives offsets in decimal: 0x200 is 512 and 0x2002 is 8194.
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"offset\": 512, \"size\": 1024, \"palette\": 8194"),
              std::string::npos);

    // Unlike render, extract takes no plain offset as the palette: 2000 without raw: is a usage
    // error, just like unreadable hex.
    for (const std::string bad : {"2000", "raw:zz"}) EXPECT_EQ(RunCli({"extract", f.path, dir, "--palette", bad}).status, 2);
    const auto past = RunCli({"extract", f.path, dir, "--palette", "raw:3000"});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("ends before 00003000"), std::string::npos) << past.err;
}

}  // namespace
}  // namespace tovane
