// tovane-cli screen with raw tilesets and maps (raw:OFFSET:LENGTH, written in place only)
// and with a trace beside the ROM, which names a map's tileset and palette before the
// listing's guess does.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "emu/uses_file.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "screen/screen.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::vector<uint8_t> MapBytes(size_t entries, int tiles, int banks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < entries; ++i) {
        const uint16_t word = EncodeScreenEntry({static_cast<uint16_t>(rng() % static_cast<uint32_t>(tiles)), (i & 1) != 0,
                                                 (i & 2) != 0, static_cast<uint8_t>(rng() % static_cast<uint32_t>(banks))});
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

CIndexedBitmap Load(const std::string& path) {
    CIndexedBitmap picture;
    EXPECT_EQ(LoadPicture(path, picture), LoadResult::loaded) << path;
    return picture;
}

// A tileset and its 32x32 map as raw bytes, as a game that copies them itself keeps them.
struct RawRom {
    test::TempDir dir;
    std::string rom = dir.File("raw.gba");
    static constexpr uint32_t kTiles = 0x1000, kTileBytes = 64 * 32, kMap = 0x2000, kMapBytes = 0x800;
    std::vector<uint8_t> tiles = test::TileLikeBytes(kTileBytes, 5);
    std::vector<uint8_t> map = MapBytes(1024, 64, 3, 6);
    RawRom() {
        test::RomBuilder builder(0x8000, 0xFF);
        builder.Title("RAWSCREEN").Bytes(kTiles, tiles).Bytes(kMap, map);
        builder.WriteTo(rom);
    }
    std::vector<std::string> Args(const std::string& command, const std::string& picture) const {
        std::vector<std::string> args = {"screen", command, rom};
        if (command == "write") args.push_back(picture);
        args.push_back("raw:" + Hex(kMap) + ":" + Hex(kMapBytes));
        if (command == "render") args.push_back(picture);
        args.insert(args.end(), {"--tiles", "raw:" + Hex(kTiles) + ":" + Hex(kTileBytes)});
        return args;
    }
};

TEST(ScreenRawCliTest, RawPartsRoundTripAndAreWrittenInPlaceOnly) {
    RawRom r;
    const std::vector<uint8_t> before = test::ReadFileBytes(r.rom);
    const std::string png = r.dir.File("screen.png");
    const test::CliResult render = RunCli(r.Args("render", png));
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("map raw 00002000, tileset raw 00001000 (64 tiles)"), std::string::npos) << render.out;

    // Unedited: nothing written.
    const test::CliResult same = RunCli(r.Args("write", png));
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(test::ReadFileBytes(r.rom), before);

    // A cell showing another tile of the tileset flipped changes the map alone, in place.
    CIndexedBitmap picture = Load(png);
    CIndexedBitmap moved = picture;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) moved.SetPixelIndex(x, y, picture.GetPixelIndex(8 + 7 - x, y));
    const std::string flipped = r.dir.File("flipped.png");
    ASSERT_EQ(SavePicture(moved, flipped), SaveResult::written);
    const test::CliResult write = RunCli(r.Args("write", flipped));
    ASSERT_EQ(write.status, 0) << write.err;
    // Only the first entry's word changed (to some tile that shows those pixels), and the
    // screen shows what was imported.
    std::vector<uint8_t> after = test::ReadFileBytes(r.rom);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (i != RawRom::kMap && i != RawRom::kMap + 1) {
            ASSERT_EQ(after[i], before[i]) << "byte " << Hex(static_cast<uint32_t>(i));
        }
    }
    EXPECT_NE(after[RawRom::kMap] | after[RawRom::kMap + 1] << 8, r.map[0] | r.map[1] << 8);
    const std::string again = r.dir.File("again.png");
    ASSERT_EQ(RunCli(r.Args("render", again)).status, 0);
    const CIndexedBitmap shown = Load(again);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(shown.GetPixelIndex(x, y), moved.GetPixelIndex(x, y)) << x << "," << y;
    ASSERT_EQ(RunCli({"undo", r.rom}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(r.rom), before);

    // A new tile would make the raw tileset longer than its bytes: refused, nothing written.
    CIndexedBitmap grown = picture;
    for (int x = 0; x < 8; ++x) grown.SetPixelIndex(x, x, static_cast<uint8_t>((grown.GetPixelIndex(x, x) & 0xF0) | 15));
    for (int x = 0; x < 8; ++x) grown.SetPixelIndex(7 - x, x, static_cast<uint8_t>((grown.GetPixelIndex(7 - x, x) & 0xF0) | 14));
    const std::string longer = r.dir.File("longer.png");
    ASSERT_EQ(SavePicture(grown, longer), SaveResult::written);
    const test::CliResult refused = RunCli(r.Args("write", longer));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The tileset is 0x820 bytes, more than the 0x800 raw bytes at 0x00001000; raw bytes "
                               "are written in place only"),
              std::string::npos)
        << refused.err;
    std::vector<std::string> moveArgs = r.Args("write", longer);
    moveArgs.insert(moveArgs.end(), {"--tiles-to", "free", "--fix-pointers"});
    const test::CliResult notMoved = RunCli(moveArgs);
    EXPECT_EQ(notMoved.status, 1);
    EXPECT_NE(notMoved.err.find("is written in place only; it cannot be moved"), std::string::npos) << notMoved.err;
    EXPECT_EQ(test::ReadFileBytes(r.rom), before);
}

TEST(ScreenRawCliTest, RawArgumentsOutsideTheRomOrMalformedAreRefused) {
    RawRom r;
    const std::string out = r.dir.File("x.png");
    struct Case {
        std::string map;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"raw:2000", 2, "raw:OFFSET:LENGTH needs a hexadecimal length"},
        {"raw:2000:0", 2, "raw:OFFSET:LENGTH needs a hexadecimal length"},
        {"raw:2000:zz", 2, "raw:OFFSET:LENGTH needs a hexadecimal length"},
        {"raw:nowhere:800", 2, "MAP needs a file offset"},
        {"raw:7C00:800", 1, "the ROM ends before the 0x800 raw bytes at 00007C00 do"},
        {"raw:1FFFFFF:FFFFFFFF", 2, "needs a hexadecimal length"},
    };
    for (const Case& c : cases) {
        const test::CliResult run =
            RunCli({"screen", "render", r.rom, c.map, out, "--tiles", "raw:" + Hex(RawRom::kTiles) + ":800"});
        EXPECT_EQ(run.status, c.status) << c.map << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.map << "\n" << run.err;
    }
}

// Two tilesets and a map the listing guesses for the nearer one; the trace says the game
// drew it with the other, and with its palette loaded from bank 2 on.
TEST(ScreenTraceCliTest, TheTraceNamesTheTilesetAndPaletteBeforeTheGuess) {
    test::TempDir dir;
    const std::string rom = dir.File("traced.gba");
    test::RomBuilder builder(0x20000, 0xFF);
    builder.Title("TRACED");
    std::vector<uint8_t> palette(64);  // 32 colours: banks 2 and 3 once loaded
    for (size_t i = 0; i < palette.size(); i += 2) palette[i] = static_cast<uint8_t>(i * 4 + 1);
    const uint32_t other = 0x400, near = 0x2000, map = 0x4000, pal = 0x5000;
    builder.Pointer(0x200, other).Pointer(0x204, near).Pointer(0x208, map).Pointer(0x20C, pal);
    builder.Block(other, test::TileLikeBytes(64 * 32, 21));
    builder.Block(near, test::TileLikeBytes(64 * 32, 22));
    builder.Block(map, MapBytes(1024, 60, 2, 23));
    builder.Block(pal, palette);
    builder.WriteTo(rom);
    ASSERT_EQ(RunCli({"scan", rom}).status, 0);
    const auto listedTileset = [&] {
        const test::CliResult list = RunCli({"list", rom, "--json"});
        const size_t row = list.out.find("\"offset\": " + std::to_string(map) + ",");
        const size_t key = list.out.find("\"tileset\": ", row);
        return row == std::string::npos || key == std::string::npos ? std::string("none")
                                                                    : list.out.substr(key + 11, list.out.find_first_of(",}", key) - key - 11);
    };
    ASSERT_EQ(listedTileset(), std::to_string(near));

    // What a run of the game would have written: the tiles drawn in banks 2 and 3 of the
    // palette block loaded at bank 2, from the map's entries on layer 0.
    emu::TraceFile trace;
    trace.frames = 10;
    trace.runs = 1;
    const emu::SourceRef palRef{emu::SourceFormat::lz77, pal, 64};
    emu::TracedBlock tiles;
    tiles.source = {emu::SourceFormat::lz77, other, 64 * 32};
    tiles.loadedBy = emu::kLoadedByBios;
    for (const uint8_t bank : {3, 2}) {
        emu::BlockUse use;
        use.kind = emu::UseKind::bgTiles;
        use.layer = 0;
        use.bank = bank;
        use.palette = emu::PaletteUse{palRef, static_cast<uint32_t>((bank - 2) * 32)};
        use.maps = {map};
        use.frames = 10;
        tiles.uses.push_back(use);
    }
    emu::TracedBlock screen;
    screen.source = {emu::SourceFormat::lz77, map, 2048};
    screen.loadedBy = emu::kLoadedByBios;
    emu::BlockUse shown;
    shown.kind = emu::UseKind::bgScreen;
    shown.layer = 0;
    shown.screens = {31};
    shown.frames = 10;
    screen.uses.push_back(shown);
    trace.blocks = {tiles, screen};
    emu::WriteTraceFile(rom, trace);

    EXPECT_EQ(listedTileset(), std::to_string(other));
    const std::string png = dir.File("s.png");
    const test::CliResult render = RunCli({"screen", "render", rom, Hex(map), png});
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.out.find("tileset 00000400"), std::string::npos) << render.out;
    EXPECT_NE(render.out.find("palette 00005000 from colour 32"), std::string::npos) << render.out;
    // The palette's first colour sits at slot 32, its last at 63; the banks before are black.
    const CIndexedBitmap picture = Load(png);
    EXPECT_EQ(picture.ColorTable()[32].red, PaletteWordToEntry(palette[0]).red);
    EXPECT_EQ(picture.ColorTable()[33].red, PaletteWordToEntry(palette[2]).red);
    EXPECT_EQ(picture.ColorTable()[63].red, PaletteWordToEntry(palette[62]).red);
    EXPECT_EQ(picture.ColorTable()[31].red, 0);

    // A damaged trace is passed over: the guess again.
    test::WriteFileBytes(emu::TracePath(rom), {'{', 'x'});
    EXPECT_EQ(listedTileset(), std::to_string(near));
}

// The trace saw the map in screen block 1 over tiles from character base 0: 64 tiles fit
// before the map in video memory. A picture that needs a 65th is refused and nothing is
// written; the same picture is written when the trace knows no character base (a trace
// from before it was recorded).
TEST(ScreenTraceCliTest, ATilesetGrownIntoTheTracedScreenBlockIsRefused) {
    test::TempDir dir;
    const std::string rom = dir.File("room.gba");
    constexpr uint32_t kTiles = 0x400, kMap = 0x2000;
    test::RomBuilder builder(0x20000, 0xFF);
    builder.Title("ROOM");
    builder.Pointer(0x200, kTiles).Pointer(0x204, kMap);
    builder.Block(kTiles, test::TileLikeBytes(64 * 32, 31));
    builder.Block(kMap, MapBytes(1024, 64, 2, 32));
    builder.WriteTo(rom);
    ASSERT_EQ(RunCli({"scan", rom}).status, 0);
    const auto traceWith = [&](std::set<uint8_t> charBases) {
        emu::TraceFile trace;
        trace.frames = trace.runs = 1;
        emu::TracedBlock tiles;
        tiles.source = {emu::SourceFormat::lz77, kTiles, 64 * 32};
        emu::BlockUse drawn;
        drawn.kind = emu::UseKind::bgTiles;
        drawn.layer = 0;
        drawn.colors = 16;
        drawn.bank = 0;
        drawn.maps = {kMap};
        drawn.screens = {1};
        drawn.charBases = charBases;
        drawn.frames = 1;
        tiles.uses = {drawn};
        emu::TracedBlock map;
        map.source = {emu::SourceFormat::lz77, kMap, 2048};
        emu::BlockUse shown;
        shown.kind = emu::UseKind::bgScreen;
        shown.layer = 0;
        shown.colors = 16;
        shown.screens = {1};
        shown.charBases = charBases;
        shown.frames = 1;
        map.uses = {shown};
        trace.blocks = {tiles, map};
        emu::WriteTraceFile(rom, trace);
    };
    traceWith({0});
    const std::string png = dir.File("screen.png");
    ASSERT_EQ(RunCli({"screen", "render", rom, Hex(kMap), png}).status, 0);
    const std::vector<uint8_t> before = test::ReadFileBytes(rom);
    const test::CliResult same = RunCli({"screen", "write", rom, png, Hex(kMap)});
    ASSERT_EQ(same.status, 0) << same.err;  // 64 tiles: they fit as they are
    EXPECT_EQ(test::ReadFileBytes(rom), before);

    CIndexedBitmap grown = Load(png);
    for (int x = 0; x < 8; ++x) grown.SetPixelIndex(x, x, static_cast<uint8_t>((grown.GetPixelIndex(x, x) & 0xF0) | 15));
    for (int x = 0; x < 8; ++x) grown.SetPixelIndex(7 - x, x, static_cast<uint8_t>((grown.GetPixelIndex(7 - x, x) & 0xF0) | 14));
    const std::string edited = dir.File("edited.png");
    ASSERT_EQ(SavePicture(grown, edited), SaveResult::written);
    const test::CliResult refused = RunCli({"screen", "write", rom, edited, Hex(kMap), "--tiles-to", "free"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The tileset needs 65 tiles; the room before the screen block at 0x06000800 holds 64"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(test::ReadFileBytes(rom), before);

    traceWith({});
    const test::CliResult written = RunCli({"screen", "write", rom, edited, Hex(kMap), "--tiles-to", "free"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_NE(test::ReadFileBytes(rom), before);
}

}  // namespace
}  // namespace tovane
