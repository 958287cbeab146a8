// tovane-cli screen render and screen write on a ROM laid out like a game: every map that
// list --json offers comes back byte for byte, an edited screen is written as one undoable
// transaction, and what cannot be written is refused before anything is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "formats/block_format.h"
#include "screen/screen.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

// Low byte first, as the GBA stores its words: 0x1234 becomes 34 12. A map therefore takes two
// bytes per entry.
std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (const uint16_t w : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)});
    return bytes;
}

// Entries over `tiles` tiles with all four flip states and banks 0 to banks - 1.
std::vector<uint8_t> MapOf(size_t entries, int tiles, int banks, uint32_t seed) {
    // The fixed seed gives the same map on each run. Plain % is used on the generator's output
    // because the standard fixes what mt19937 yields but not what its distributions make of it.
    std::mt19937 rng(seed);
    std::vector<uint16_t> words;
    // The two low bits of i step through the four flip pairs every four entries; tile and bank are
    // drawn at random below their limits.
    for (size_t i = 0; i < entries; ++i)
        words.push_back(EncodeScreenEntry({static_cast<uint16_t>(rng() % static_cast<uint32_t>(tiles)), (i & 1) != 0,
                                           (i & 2) != 0, static_cast<uint8_t>(rng() % static_cast<uint32_t>(banks))}));
    return Words(words);
}

// The block's header gives the output size, and the input runs on to the ROM's end, so offset must
// be the start of a block. Tests compare blocks through this when the compressed stream itself may
// differ.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& rom, uint32_t offset) {
    std::vector<uint8_t> out(DeclaredBlockSize(std::span<const uint8_t>(rom).subspan(offset)));
    DecodeBlock(std::span<const uint8_t>(rom).subspan(offset), out);
    return out;
}

// Reads a pointer stored low byte first: 00 04 00 08 gives 0x08000400. at + 3 must lie inside the
// ROM.
uint32_t WordAt(const std::vector<uint8_t>& rom, uint32_t at) {
    return static_cast<uint32_t>(rom[at] | rom[at + 1] << 8 | rom[at + 2] << 16 | rom[at + 3] << 24);
}

// Blocks back to back from 0x400, each 4-aligned, a pointer table at 0x200, 0xFF filler.
struct GameRom {
    test::TempDir dir;
    std::string rom = dir.File("game.gba");
    // 0 is the palette, 1 tileset A, 2 its map, 3 tileset B, and 4, 5 and 6 the maps over B. The
    // tests use these numbers throughout, so a new block belongs at the end.
    std::vector<uint32_t> offsets;  // in the pointer table's order
    static constexpr uint32_t kTable = 0x200;

    GameRom() {
        // The blocks take up only the front of the 256 KiB; the 0xFF filler behind them is the
        // room for blocks that are moved to free space.
        test::RomBuilder builder(0x40000, 0xFF);
        builder.Title("SCREENS");
        std::vector<uint8_t> palette(512);
        std::mt19937 rng(3);
        for (uint8_t& b : palette) b = static_cast<uint8_t>(rng());
        // Clears the top bit of each word's high byte, since a GBA colour uses 15 bits.
        for (size_t i = 1; i < palette.size(); i += 2) palette[i] &= 0x7F;
        const std::vector<std::vector<uint8_t>> blocks = {
            palette,
            test::TileLikeBytes(80 * 32, 11),   // tileset A: 80 tiles
            MapOf(1024, 80, 4, 12),             // 32 x 32 over A, four banks
            test::TileLikeBytes(200 * 32, 13),  // tileset B
            MapOf(2048, 200, 3, 14),            // 64 x 32 over B
            MapOf(4096, 150, 2, 15),            // 64 x 64 over B
            MapOf(640, 190, 1, 16),             // 32 x 20, rows, over B
        };
        // Each block starts where the one before ended, rounded up to 4: a stream of 1001 bytes
        // takes 1004. No slack is left between blocks, which is why a tileset that grows cannot
        // stay in place.
        uint32_t at = 0x400;
        for (size_t i = 0; i < blocks.size(); ++i) {
            offsets.push_back(at);
            builder.Pointer(kTable + 4 * static_cast<uint32_t>(i), at);
            at += (builder.Block(at, blocks[i]) + 3) / 4 * 4;
        }
        builder.WriteTo(rom);
        // The scan comes after the file is written and leaves the index files that list and the
        // screen commands find later.
        EXPECT_EQ(RunCli({"scan", rom}).status, 0);
    }
    // Reads the file anew on each call, so a result kept from before a command can be compared
    // with the ROM after it.
    std::vector<uint8_t> Bytes() const { return test::ReadFileBytes(rom); }
    std::string Hex(uint32_t offset) const {
        char text[16];
        std::snprintf(text, sizeof text, "%X", offset);
        return text;
    }
};

// Both are ROM offsets; tileset is 0 when the listed line names none.
struct MapRow {
    uint32_t map, tileset;
};
// Reads the JSON line by line without a parser, so it depends on list printing each entry on a
// line of its own with a space after the colon.
std::vector<MapRow> ListedMaps(const std::string& rom) {
    const test::CliResult list = RunCli({"list", rom, "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<MapRow> rows;
    // The 4 stands for two quotes, the colon and the space around the key: the number after
    // \"offset\": starts 6 + 4 = 10 characters on. std::stoul stops at the first character that is
    // no digit.
    const auto number = [](const std::string& line, const std::string& key) {
        const size_t at = line.find("\"" + key + "\": ");
        return at == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(line.substr(at + key.size() + 4)));
    };
    size_t start = 0;
    for (size_t end; (end = list.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = list.out.substr(start, end - start);
        if (line.find("\"kind\": \"map\"") != std::string::npos) rows.push_back({number(line, "offset"), number(line, "tileset")});
    }
    return rows;
}

CIndexedBitmap Load(const std::string& path) {
    CIndexedBitmap picture;
    EXPECT_EQ(LoadPicture(path, picture), LoadResult::loaded) << path;
    return picture;
}

TEST(ScreenCliTest, EveryOfferedMapRendersAndWritesBackByteForByte) {
    GameRom g;
    const std::vector<MapRow> maps = ListedMaps(g.rom);
    // The four maps, each with its own tileset; nothing else is taken for a map.
    const std::vector<uint32_t>& o = g.offsets;
    // Must be an ASSERT, because the loops below index maps by these four places.
    ASSERT_EQ(maps.size(), 4u) << RunCli({"list", g.rom, "--json"}).out;
    const MapRow want[] = {{o[2], o[1]}, {o[4], o[3]}, {o[5], o[3]}, {o[6], o[3]}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(maps[i].map, want[i].map) << i;
        EXPECT_EQ(maps[i].tileset, want[i].tileset) << i;
    }
    const std::vector<uint8_t> before = g.Bytes();
    // Width and height in cells of 8 pixels, worked out by the program from the map's size alone:
    // 4096 bytes are 2048 entries, 64 x 32, so 512 x 256 pixels.
    const int sides[][2] = {{32, 32}, {64, 32}, {64, 64}, {32, 20}};
    for (size_t i = 0; i < maps.size(); ++i) {
        const std::string png = g.dir.File("screen" + std::to_string(i) + ".png");
        const test::CliResult render = RunCli({"screen", "render", g.rom, g.Hex(maps[i].map), png});
        ASSERT_EQ(render.status, 0) << render.err;
        const CIndexedBitmap picture = Load(png);
        EXPECT_EQ(picture.GetWidth(), sides[i][0] * 8) << render.out;
        EXPECT_EQ(picture.GetHeight(), sides[i][1] * 8) << render.out;
        // The pixels are the model's own render of the blocks (bank x 16 + colour).
        const ShapeResult shape = ScreenShapeFor(ScreenKind::text, ColorMode::bpp4,
                                                 static_cast<int32_t>(Decoded(before, maps[i].map).size()), 0);
        CIndexedBitmap expected;
        ASSERT_TRUE(RenderScreen(*shape.shape, Decoded(before, maps[i].tileset), Decoded(before, maps[i].map),
                                 ScreenColours({}), expected));
        for (int y = 0; y < expected.GetHeight(); ++y)
            ASSERT_EQ(std::memcmp(expected.Row(y), picture.Row(y), static_cast<size_t>(expected.GetWidth())), 0) << y;

        const test::CliResult write = RunCli({"screen", "write", g.rom, png, g.Hex(maps[i].map)});
        ASSERT_EQ(write.status, 0) << write.err;
        // An untouched picture must find its tiles again in the tileset, flipped ones included,
        // and end without a write. The ROM is compared inside the loop, so a map that comes back
        // wrong stops the test before the next one is tried.
        EXPECT_NE(write.out.find("0 new tiles"), std::string::npos) << write.out;
        EXPECT_NE(write.out.find("Nothing changed"), std::string::npos) << write.out;
        ASSERT_EQ(g.Bytes(), before) << "map " << i;
    }
    // The same blocks seen as a 256-colour screen and as an affine one come back too.
    const std::vector<std::vector<std::string>> views = {
        {g.Hex(o[2]), "--tiles", g.Hex(o[3]), "--mode", "256"},
        {g.Hex(o[4]), "--tiles", g.Hex(o[3]), "--affine"},
        {g.Hex(o[5]), "--tiles", g.Hex(o[1]), "--width", "40"},
    };
    // view[0] is the map and the rest are options, given alike to render and write, because the
    // picture can only be cut back into entries under the same shape. The third view is the
    // awkward one: its tile numbers run up to 149 over a tileset of 80, and 4096 entries in rows
    // of 40 leave 16 over.
    for (const std::vector<std::string>& view : views) {
        const std::string png = g.dir.File("view.png");
        std::vector<std::string> render = {"screen", "render", g.rom, view[0], png};
        render.insert(render.end(), view.begin() + 1, view.end());
        const test::CliResult drawn = RunCli(render);
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        std::vector<std::string> write = {"screen", "write", g.rom, png, view[0]};
        write.insert(write.end(), view.begin() + 1, view.end());
        const test::CliResult written = RunCli(write);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(g.Bytes(), before) << drawn.out;
    }
    // Written with its tileset named and the optimal encoder, the same.
    const test::CliResult write = RunCli({"screen", "write", g.rom, g.dir.File("screen0.png"), g.Hex(o[2]), "--tiles",
                                          g.Hex(o[1]), "--best"});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(g.Bytes(), before);
    // Covers all the writes above: one that changes nothing must not leave an empty record to
    // undo.
    EXPECT_EQ(RunCli({"undo", g.rom}).status, 1) << "nothing was recorded";
}

TEST(ScreenCliTest, AnEditedScreenIsOneUndoableWrite) {
    GameRom g;
    const std::vector<uint32_t>& o = g.offsets;
    const std::vector<uint8_t> before = g.Bytes();
    const std::string png = g.dir.File("title.png");
    // The palette only colours the picture here. The later write names none, so only the tileset,
    // the map and their pointers are at stake.
    ASSERT_EQ(RunCli({"screen", "render", g.rom, g.Hex(o[2]), png, "--palette", g.Hex(o[0])}).status, 0);
    CIndexedBitmap picture = Load(png);
    // "Text": two new cells drawn in bank 2, and one cell copied mirrored from another.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) picture.SetPixelIndex(8 + x, 16 + y, static_cast<uint8_t>(32 + ((x * y) % 7 == 0 ? 1 : 9)));
    // The cell at column 5, row 5 takes its pixels from the one at column 1, row 2, read right to
    // left. It can share that cell's tile, so the edit needs two new tiles and not three.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) picture.SetPixelIndex(40 + x, 40 + y, picture.GetPixelIndex(8 + 7 - x, 16 + y));
    ASSERT_EQ(SavePicture(picture, png), SaveResult::written);

    // The grown tileset does not fit in place: refused, nothing written.
    const test::CliResult refused = RunCli({"screen", "write", g.rom, png, g.Hex(o[2])});
    // 82 tiles need a longer stream than 80, and the map begins right behind the old one. The
    // refusal must come before the first byte is written.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("does not fit in place"), std::string::npos) << refused.err;
    EXPECT_EQ(g.Bytes(), before);

    const test::CliResult written =
        RunCli({"screen", "write", g.rom, png, g.Hex(o[2]), "--tiles-to", "free", "--map-to", "free", "--fix-pointers"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("2 new tiles"), std::string::npos) << written.out;
    const std::vector<uint8_t> after = g.Bytes();
    // The mask turns an address into an offset: 0x08000400 & 0x1FFFFFF = 0x400. Slot 1 of the
    // table pointed at the tileset and slot 2 at the map, so with --fix-pointers they tell where
    // the two have gone.
    const uint32_t tiles = WordAt(after, GameRom::kTable + 4) & 0x1FFFFFF;
    const uint32_t map = WordAt(after, GameRom::kTable + 8) & 0x1FFFFFF;
    EXPECT_NE(tiles, o[1]);
    EXPECT_NE(map, o[2]);
    EXPECT_EQ(tiles % 4, 0u);
    // The 80 old tiles and the 2 new ones, 32 bytes each.
    EXPECT_EQ(Decoded(after, tiles).size(), 82u * 32);
    // The screen at its new place is the picture written.
    const std::string again = g.dir.File("again.png");
    ASSERT_EQ(RunCli({"screen", "render", g.rom, g.Hex(map), again, "--tiles", g.Hex(tiles)}).status, 0);
    const CIndexedBitmap shown = Load(again);
    // Compares palette indices only, 32 cells x 8 = 256 a row; this render names no palette, so
    // the colours may differ.
    for (int y = 0; y < 256; ++y) ASSERT_EQ(std::memcmp(shown.Row(y), picture.Row(y), 256), 0) << y;
    // The moved map is offered with its moved tileset.
    bool offered = false;
    // No scan is run in between, and list takes existing index files as they are, so the moved
    // blocks can only show up if the write saw to those files too.
    for (const MapRow& row : ListedMaps(g.rom)) offered = offered || (row.map == map && row.tileset == tiles);
    EXPECT_TRUE(offered);

    const test::CliResult undo = RunCli({"undo", g.rom});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(g.Bytes(), before) << "one record took back the tileset, the map and the pointers";
}

TEST(ScreenCliTest, ThePaletteIsWrittenWithTheScreenWhenAsked) {
    GameRom g;
    const std::vector<uint32_t>& o = g.offsets;
    const std::vector<uint8_t> before = g.Bytes();
    const std::string png = g.dir.File("colours.png");
    ASSERT_EQ(RunCli({"screen", "render", g.rom, g.Hex(o[4]), png, "--palette", g.Hex(o[0])}).status, 0);
    CIndexedBitmap picture = Load(png);
    // The fields run blue, green, red. Red 248 is 31 x 8, the highest 5-bit value, so it turns
    // into the word 0x001F without rounding.
    const ColorEntry red{0, 0, 248, 255};
    picture.SetColorTable(37, 1, &red);  // bank 2, colour 5
    ASSERT_EQ(SavePicture(picture, png), SaveResult::written);
    const test::CliResult write = RunCli({"screen", "write", g.rom, png, g.Hex(o[4]), "--palette", g.Hex(o[0])});
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_NE(write.out.find("Tileset at " + std::string("0x")), std::string::npos) << write.out;
    std::vector<uint8_t> words = Decoded(before, o[0]);
    // Entry 37 is bank 2 x 16 + 5 and starts at byte 74; 0x001F is stored low byte first.
    words[74] = 0x1F;
    words[75] = 0x00;
    const std::vector<uint8_t> after = g.Bytes();
    // Compares decoded words, since changing one colour may alter the compressed stream in more
    // places than one.
    EXPECT_EQ(Decoded(after, o[0]), words) << "one word changed, the other 255 kept as they were";
    EXPECT_EQ(Decoded(after, o[3]), Decoded(before, o[3]));
    EXPECT_EQ(Decoded(after, o[4]), Decoded(before, o[4]));
    ASSERT_EQ(RunCli({"undo", g.rom}).status, 0);
    EXPECT_EQ(g.Bytes(), before);
}

TEST(ScreenCliTest, RefusalsNameWhatIsWrong) {
    GameRom g;
    const std::vector<uint32_t>& o = g.offsets;
    const std::vector<uint8_t> before = g.Bytes();
    const std::string png = g.dir.File("s.png");
    ASSERT_EQ(RunCli({"screen", "render", g.rom, g.Hex(o[2]), png}).status, 0);
    CIndexedBitmap picture = Load(png);
    // Moves one pixel of the cell at column 3, row 4 into the bank after that of the cell's first
    // pixel. A screen entry holds a single bank, so the cell cannot be stored; % 256 keeps the
    // index within a byte.
    picture.SetPixelIndex(8 * 3 + 1, 8 * 4 + 2, static_cast<uint8_t>((picture.GetPixelIndex(8 * 3, 8 * 4) + 16) % 256));
    const std::string twoBanks = g.dir.File("two.png");
    ASSERT_EQ(SavePicture(picture, twoBanks), SaveResult::written);
    struct Case {
        std::vector<std::string> args;
        int status;
        // An empty text is found in any output, so for the two cases that succeed only the status
        // and the untouched ROM count.
        std::string says;
    };
    // Status 2 is for arguments wrong in themselves, 1 for those that do not suit the ROM or the
    // picture. With --width 64 the screen would be 512 pixels wide, which the 256-pixel picture is
    // not. Giving the ROM itself as OUT is refused by its ending, so render cannot write a picture
    // over it.
    const Case cases[] = {
        {{"screen", "write", g.rom, twoBanks, g.Hex(o[2])}, 1, "column 3, row 4"},
        {{"screen", "render", g.rom, g.Hex(o[1]), g.dir.File("x.png")}, 1, "name the tileset with --tiles"},
        {{"screen", "render", g.rom, g.Hex(o[2]), g.dir.File("x.png"), "--width", "0"}, 2, "--width"},
        {{"screen", "render", g.rom, g.Hex(o[2]), g.dir.File("x.png"), "--affine", "--tiles", g.Hex(o[1])}, 0, ""},
        {{"screen", "render", g.rom, g.Hex(o[2]), g.rom + ".png", "--tiles", g.Hex(o[1]), "--width", "48"}, 0, ""},
        {{"screen", "render", g.rom, g.Hex(o[2]), g.rom}, 2, "OUT must end in .png"},
        {{"screen", "write", g.rom, png, g.Hex(o[2]), "--width", "64"}, 1, "The picture is 256 x 256 pixels"},
        {{"screen", "write", g.rom, png, g.Hex(o[2]), "--map-to", "3"}, 1, "multiple of 4"},
    };
    for (const Case& c : cases) {
        const test::CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[1] << " " << c.args.back() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Holds for the renders that succeed as well, since they write only their picture.
        EXPECT_EQ(g.Bytes(), before);
    }
}

}  // namespace
}  // namespace tovane
