// The screen session without a window: what it refuses to open, the palette the trace
// places, an import written with its colours, and a ROM changed under an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/document/screen_session.h"
#include "emu/uses_file.h"
#include "exchange/extract.h"
#include "gfx/palette.h"
#include "platform/user_error.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

std::vector<uint8_t> MapBytes(size_t entries, int tiles, int banks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < entries; ++i) {
        const uint16_t word = EncodeScreenEntry({static_cast<uint16_t>(rng() % static_cast<uint32_t>(tiles)), (i & 1) != 0,
                                                 (i & 2) != 0, static_cast<uint8_t>(2 + rng() % static_cast<uint32_t>(banks))});
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

// A tileset, its 32x32 map over banks 2 and 3, and a palette of 32 colours the game loads
// at bank 2; the trace beside the ROM says so.
struct ScreenRom {
    test::TempDir dir;
    std::string rom = dir.File("screen.gba");
    static constexpr uint32_t kTiles = 0x400, kMap = 0x2000, kPalette = 0x3000;
    std::vector<uint8_t> palette = std::vector<uint8_t>(64);
    explicit ScreenRom(uint32_t mapSeed = 7) {
        for (size_t i = 0; i < palette.size(); i += 2) palette[i] = static_cast<uint8_t>(i + 3);
        test::RomBuilder builder(0x8000, 0xFF);
        builder.Title("SESSION").Pointer(0x200, kTiles).Pointer(0x204, kMap).Pointer(0x208, kPalette);
        builder.Block(kTiles, test::TileLikeBytes(48 * 32, 8));
        builder.Block(kMap, MapBytes(1024, 48, 2, mapSeed));
        builder.Block(kPalette, palette);
        builder.WriteTo(rom);
        BuildIndexFiles(rom, false);
    }
    // With a place, the map was seen in that screen block over tiles from that char base.
    void Trace(std::optional<VramPlacement> place = std::nullopt) const {
        emu::TraceFile trace;
        emu::TracedBlock tiles;
        tiles.source = {emu::SourceFormat::lz77, kTiles, 48 * 32};
        emu::BlockUse use;
        use.kind = emu::UseKind::bgTiles;
        use.layer = 2;
        use.bank = 2;
        use.palette = emu::PaletteUse{{emu::SourceFormat::lz77, kPalette, 64}, 0};
        use.maps = {kMap};
        use.frames = 3;
        tiles.uses.push_back(use);
        emu::TracedBlock map;
        map.source = {emu::SourceFormat::lz77, kMap, 2048};
        emu::BlockUse shown;
        shown.kind = emu::UseKind::bgScreen;
        shown.layer = 2;
        shown.frames = 3;
        if (place) {
            shown.screens = {static_cast<uint8_t>(place->screenBlock)};
            shown.charBases = {static_cast<uint8_t>(place->charBase)};
        }
        map.uses.push_back(shown);
        trace.blocks = {tiles, map};
        emu::WriteTraceFile(rom, trace);
    }
};

TEST(ScreenSessionTest, SettingsThatMakeNoScreenAreRefusedNamingWhy) {
    ScreenRom r;
    const auto with = [](auto change) {
        ScreenSettings s;
        s.map.offset = ScreenRom::kMap;
        s.tiles.offset = ScreenRom::kTiles;
        change(s);
        return s;
    };
    struct Case {
        ScreenSettings settings;
        const char* says;
    };
    const Case cases[] = {
        {with([](ScreenSettings& s) { s.map.offset = 0x6000; }), "No map at 0x00006000"},
        {with([](ScreenSettings& s) { s.tiles.offset = 0x6004; }), "No tileset at 0x00006004"},
        {with([](ScreenSettings& s) { s.map.rawLength = 0x8000; }), "The raw map at 0x00002000 (0x8000 bytes) is not inside the ROM."},
        {with([](ScreenSettings& s) { s.tiles.rawLength = 0; }), "The raw tileset at 0x00000400 (0x0 bytes) is not inside the ROM."},
        {with([](ScreenSettings& s) { s.map.rawLength = 3; }), "The map at 0x00002000: "},
        {with([](ScreenSettings& s) {
             s.colours = ScreenColourSource::block;
             s.paletteOffset = 0x6008;
         }),
         "No palette at 0x00006008"},
        {with([](ScreenSettings& s) {
             s.colours = ScreenColourSource::raw;
             s.paletteOffset = 0x9000;
         }),
         "The ROM ends before 0x00009000"},
    };
    for (const Case& c : cases) {
        ScreenSession session;
        try {
            session.Open(r.rom, c.settings);
            ADD_FAILURE() << "opened: " << c.says;
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(session.IsOpen());
    }
    ScreenSession session;
    EXPECT_THROW(session.PlanWrite({}), UserError);  // nothing open, nothing imported
}

TEST(ScreenSessionTest, TheTracesPaletteIsPlacedAndWrittenWhereTheGameLoadsIt) {
    ScreenRom r;
    // Without a trace: the guess's tileset, the index's palette from slot 0.
    std::optional<ScreenGuess> guess = GuessScreen(r.rom, ScreenRom::kMap);
    ASSERT_TRUE(guess);
    EXPECT_FALSE(guess->traced);
    EXPECT_EQ(guess->settings.tiles.offset, ScreenRom::kTiles);
    r.Trace();
    guess = GuessScreen(r.rom, ScreenRom::kMap);
    ASSERT_TRUE(guess);
    EXPECT_TRUE(guess->traced);
    EXPECT_EQ(guess->settings.colours, ScreenColourSource::block);
    EXPECT_EQ(guess->settings.paletteOffset, ScreenRom::kPalette);
    EXPECT_EQ(guess->settings.firstColour, 32);

    ScreenSession session;
    session.Open(r.rom, guess->settings);
    const ColorEntry* table = session.Picture().ColorTable();
    EXPECT_EQ(table[32].red, PaletteWordToEntry(r.palette[0]).red);
    EXPECT_EQ(table[47].red, PaletteWordToEntry(r.palette[30]).red);
    EXPECT_EQ(table[31].red, 0);
    EXPECT_EQ(session.HoverText(0, 0).substr(0, 16), "Entry 0 (0, 0): ");

    // The unedited picture with colour 33 changed: only the palette's second word is
    // written, the tileset and map are left alone.
    CIndexedBitmap picture = session.Picture();
    ColorEntry colour = table[33];
    colour.green = static_cast<uint8_t>(colour.green ^ 0x40);
    picture.SetColorTable(33, 1, &colour);
    session.Import(picture);
    ScreenWritePlan plan = session.PlanWrite({.palette = true});
    ASSERT_FALSE(plan.Refused());
    ASSERT_EQ(plan.blocks.size(), 3u);
    EXPECT_TRUE(plan.blocks[0].unchanged);
    EXPECT_TRUE(plan.blocks[1].unchanged);
    EXPECT_FALSE(plan.blocks[2].unchanged);
    session.Commit(plan);
    std::vector<uint8_t> words;
    ASSERT_EQ(DecodeBlock(test::ReadFileBytes(r.rom), ScreenRom::kPalette, words), BlockResult::decoded);
    std::vector<uint8_t> expected = r.palette;
    PutPaletteWord(expected.data() + 2, EntryToPaletteWord(colour));
    EXPECT_EQ(words, expected);
    EXPECT_FALSE(session.ImportPending());
}

// The trace puts the map at screen block 1 over char base 0: 64 tiles before it. An
// import that needs 68 is refused naming that room, the screen left as it was; the same
// picture over a trace without the place imports.
TEST(ScreenSessionTest, AnImportPastTheRoomBeforeTheTracedScreenBlockIsRefused) {
    ScreenRom r;
    r.Trace(VramPlacement{.charBase = 0, .screenBlock = 1});
    ASSERT_EQ(TracedPlacement(r.rom, ScreenRom::kMap, ScreenRom::kTiles), (VramPlacement{0, 1}));
    EXPECT_FALSE(TracedPlacement(r.rom, ScreenRom::kMap, 0x1000));  // another tileset: not the traced place
    ScreenSession session;
    session.Open(r.rom, GuessScreen(r.rom, ScreenRom::kMap)->settings);
    CIndexedBitmap picture = session.Picture();
    // 20 tiles of their own in bank 2, none a flip of another: a checkerboard of colours 3
    // and 9 (a flip of one axis swaps them) with colour 15 at a place of each's own.
    for (int k = 0; k < 20; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.SetPixelIndex(k * 8 + x, y,
                                      static_cast<uint8_t>(0x20 | (x == k % 8 && y == k / 8 ? 15 : (x + y) % 2 ? 3 : 9)));
    try {
        session.Import(picture);
        ADD_FAILURE() << "imported past the room";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The tileset needs 68 tiles; the room before the screen block at 0x06000800 holds 64. Nothing was imported.");
    }
    EXPECT_FALSE(session.ImportPending());
    r.Trace();
    session.Open(r.rom, GuessScreen(r.rom, ScreenRom::kMap)->settings);
    EXPECT_EQ(session.Import(picture).appended, 20);
}

TEST(ScreenSessionTest, AnImportOverAMapAnotherProgramChangedIsToldApart) {
    ScreenRom r;
    ScreenSession session;
    session.Open(r.rom, GuessScreen(r.rom, ScreenRom::kMap)->settings);
    session.Import(session.Picture());
    EXPECT_FALSE(session.ChangedOnDisk());
    ScreenRom other(99);
    std::filesystem::copy_file(other.rom, r.rom, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(session.ChangedOnDisk());
}

}  // namespace
}  // namespace tovane
