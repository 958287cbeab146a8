// What a trace says about a block in the viewers' terms: its main use, the palette and
// bank a viewer shows it with, the width, the "use" key of list --json, and the trace
// beside a ROM read, read again when it changes, and left out with a reason when broken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "emu/trace_use.h"
#include "platform/file.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane::emu {
namespace {

// Builds a use of whichever kind is asked for, the palette and bitmap kinds too. The last frame
// follows from the first and the count, both ends included: first 7 and 50 frames give last 56. A
// count of 0 from frame 0 would wrap around to the largest number, so callers pass at least 1.
BlockUse Tiles(UseKind kind, uint16_t colors, std::optional<uint8_t> bank, std::optional<PaletteUse> palette,
               uint32_t frames = 10, uint32_t firstFrame = 0) {
    BlockUse use;
    use.kind = kind;
    use.colors = colors;
    use.bank = bank;
    use.palette = palette;
    use.frames = frames;
    use.firstFrame = firstFrame;
    use.lastFrame = firstFrame + frames - 1;
    return use;
}

// The third number is where colour 0 of the bank lies, in bytes counted from the start of the
// palette's block. It is unsigned, so a place before the block is passed as uint32_t(-32) and
// ShownPaletteOf turns it back into a signed number.
PaletteUse Lz(uint32_t offset, uint32_t length, uint32_t start) { return {{SourceFormat::lz77, offset, length}, start}; }
PaletteUse Raw(uint32_t offset, uint32_t length, uint32_t start) { return {{SourceFormat::raw, offset, length}, start}; }

TEST(TraceUse, ThePaletteAViewerShowsIsTheBankTheGameDrewWith) {
    using enum UseKind;
    // The expected bank is the one inside the palette's block, not the one the console drew with.
    // The first row draws with bank 5 from a 32-byte block and expects 0, while start 160 in a
    // 512-byte block gives 160 / 32 = 5. Raw words starting before the block move the offset
    // instead: 0x800 - 2 = 0x7FE, and from offset 0 the same step leaves the ROM, so nothing is
    // shown.
    const struct {
        const char* what;
        BlockUse use;
        std::optional<ShownPalette> shown;
    } cases[] = {
        {"a 16-colour block in its bank", Tiles(bgTiles, 16, 5, Lz(0x400, 32, 0)), ShownPalette{false, 0x400, 0}},
        {"bank 5 of a 256-colour block", Tiles(objTiles, 16, 5, Lz(0x400, 512, 160)), ShownPalette{false, 0x400, 5}},
        {"256-colour tiles, the whole block", Tiles(bgTiles, 256, {}, Lz(0x400, 512, 0)), ShownPalette{false, 0x400, 0}},
        {"the second bank of a 64-byte block: no viewer shows it", Tiles(bgTiles, 16, 3, Lz(0x400, 64, 32)), std::nullopt},
        {"256-colour tiles over a block loaded from colour 16", Tiles(bgTiles, 256, {}, Lz(0x400, 480, uint32_t(-32))),
         std::nullopt},
        {"raw words, bank 2 of them", Tiles(bgTiles, 16, 9, Raw(0x800, 512, 64)), ShownPalette{true, 0x800, 2}},
        {"raw words filling a bank from colour 1", Tiles(bgTiles, 16, 9, Raw(0x800, 30, uint32_t(-2))),
         ShownPalette{true, 0x7FE, 0}},
        {"raw words before the ROM's start", Tiles(bgTiles, 16, 9, Raw(0, 30, uint32_t(-2))), std::nullopt},
        {"256-colour raw words", Tiles(objTiles, 256, {}, Raw(0x800, 512, 0)), ShownPalette{true, 0x800, 0}},
        {"no palette seen", Tiles(bgTiles, 16, 0, std::nullopt), std::nullopt},
        {"a palette's own use", Tiles(bgPalette, 16, 4, std::nullopt), std::nullopt},
    };
    // A failing row is named by its text, since the loop reports the same source line for each of
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownPaletteOf(c.use), c.shown);
    }
}

TEST(TraceUse, TheMainUseIsTheOneSeenMostAndGivesTheUseKey) {
    TracedBlock block;
    block.source = {SourceFormat::lz77, 0x1000, 1024};
    // Start 128 is bank 4 of the block and the use's own bank is 4 as well, but the "bank" key
    // below comes from the use's field.
    BlockUse obj = Tiles(UseKind::objTiles, 16, 4, Lz(0x400, 512, 128), 50, 7);
    obj.objSizes = {{16, 16}, {32, 16}, {16, 32}};  // the largest: 32x16 and 16x32; the wider wins
    BlockUse bg = Tiles(UseKind::bgTiles, 256, {}, Raw(0x800, 512, 0), 40, 2);
    bg.layer = 2;
    // With 900 frames this one would win by far if MainUse did not skip bitmaps of 0 colours.
    BlockUse bitmap = Tiles(UseKind::bgBitmap, 0, {}, std::nullopt, 900, 0);  // direct colours: left out
    block.uses = {bg, bitmap, obj};
    // MainUse gives a pointer into the block's own list, so the addresses are compared. 50 frames
    // beat 40, though the winner stands last in the list.
    EXPECT_EQ(MainUse(block), &block.uses[2]);
    // Offsets are written in decimal, 0x400 as 1024. Both 32x16 and 16x32 cover 512 pixels, so the
    // wider one counts and the width is 32 / 8 = 4 tiles.
    EXPECT_EQ(UseJson(&block), "{\"palette\": 1024, \"palette_raw\": null, \"bank\": 4, \"colors\": 16, \"width\": 4, "
                               "\"layer\": \"obj\", \"first_frame\": 7}");
    block.uses[0].frames = 50;  // a tie: the one seen first
    // Both have 50 frames now, and first frame 2 comes before 7.
    EXPECT_EQ(MainUse(block), &block.uses[0]);
    EXPECT_EQ(UseJson(&block), "{\"palette\": null, \"palette_raw\": [2048, 512], \"bank\": null, \"colors\": 256, "
                               "\"width\": null, \"layer\": \"bg2\", \"first_frame\": 2}");

    // The 48 colours are more than one bank holds, so the key gives the whole side, 256.
    TracedBlock palette;
    palette.uses = {Tiles(UseKind::objPalette, 48, 3, std::nullopt)};
    EXPECT_EQ(UseJson(&palette), "{\"palette\": null, \"palette_raw\": null, \"bank\": 3, \"colors\": 256, "
                                 "\"width\": null, \"layer\": \"obj\", \"first_frame\": 0}");
    EXPECT_EQ(UseJson(nullptr), "null");
    // With only the skipped bitmap left there is no main use, and the text is the same as for no
    // block at all.
    block.uses = {bitmap};
    EXPECT_EQ(UseJson(&block), "null");
}

TEST(TraceUse, TheTraceBesideTheRomIsReadAgainWhenItChangesAndLeftOutWhenBroken) {
    test::TempDir dir;
    const std::string rom = dir.File("game.gba");
    test::WriteFileBytes(rom, std::vector<uint8_t>(0x2000, 0xFF));
    // One object goes through the whole test, because Refresh compares the file with what the last
    // Load saw.
    TraceUses uses;
    uses.Load(rom);
    EXPECT_TRUE(uses.Empty());
    EXPECT_EQ(uses.Trace(), nullptr);
    // A ROM without a trace is an ordinary case: nothing is loaded and no reason is given.
    EXPECT_EQ(uses.Problem(), "");

    TraceFile trace;
    trace.frames = trace.runs = 1;
    TracedBlock tiles;
    tiles.source = {SourceFormat::lz77, 0x1000, 1024};
    tiles.uses = {Tiles(UseKind::objTiles, 256, {}, Lz(0x400, 512, 0))};
    tiles.uses[0].objSizes = {{64, 32}};
    // The same offset is given a second block in another format, so a lookup has to tell the two
    // apart by its raw argument.
    TracedBlock raw = tiles;
    raw.source = {SourceFormat::raw, 0x1000, 96};
    raw.uses = {Tiles(UseKind::bgTiles, 16, 2, Raw(0x800, 32, 0))};
    // In offset order with raw after lz77, the order Block's search depends on.
    trace.blocks = {tiles, raw};
    WriteTraceFile(rom, trace);
    EXPECT_TRUE(uses.Refresh()) << "a trace that appeared is read";
    ASSERT_NE(uses.Block(0x1000), nullptr);
    EXPECT_EQ(uses.Block(0x1000)->source.format, SourceFormat::lz77);
    EXPECT_EQ(uses.Block(0x1000, true)->source.format, SourceFormat::raw);
    EXPECT_EQ(uses.Block(0x1004), nullptr);
    const std::optional<TracedPicture> picture = uses.Picture(0x1000);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->mode, ColorMode::bpp8);
    // The object is 64 pixels wide, so 64 / 8 = 8 tiles.
    EXPECT_EQ(picture->width, 8);
    EXPECT_EQ(picture->palette, (ShownPalette{false, 0x400, 0}));
    EXPECT_EQ(uses.Picture(0x1000, true)->mode, ColorMode::bpp4);
    EXPECT_FALSE(uses.Refresh()) << "the same file";

    // Replaced: read again. Broken: no trace, and the reason names the file.
    trace.blocks = {raw};
    WriteTraceFile(rom, trace);
    EXPECT_TRUE(uses.Refresh());
    // Only the raw block is left at this offset, and a lookup for a compressed one must not fall
    // back to it.
    EXPECT_EQ(uses.Block(0x1000), nullptr);
    test::WriteFileBytes(TracePath(rom), {'[', '1'});
    // True says that the file was read again, not that the reading gave a trace.
    EXPECT_TRUE(uses.Refresh());
    EXPECT_TRUE(uses.Empty());
    EXPECT_FALSE(uses.Picture(0x1000, true));
    EXPECT_NE(uses.Problem().find(TracePath(rom) + " is not a trace Tovane can read"), std::string::npos)
        << uses.Problem();
    // A link where the trace belongs is not followed.
    std::filesystem::remove(TracePath(rom));
    // The link leads to a trace that reads well, so an empty result can only come from refusing
    // the link itself.
    WriteTraceFile(dir.File("elsewhere.gba"), trace);
    ASSERT_EQ(::symlink(TracePath(dir.File("elsewhere.gba")).c_str(), TracePath(rom).c_str()), 0);
    uses.Load(rom);
    EXPECT_TRUE(uses.Empty());
    EXPECT_NE(uses.Problem().find(TracePath(rom)), std::string::npos) << uses.Problem();
    // Gone: no trace and nothing to say.
    std::filesystem::remove(TracePath(rom));
    // A file that has gone differs from the one remembered, so this loads again and drops the old
    // reason with the old trace.
    EXPECT_TRUE(uses.Refresh());
    EXPECT_TRUE(uses.Empty());
    EXPECT_EQ(uses.Problem(), "");
}

// A trace of another build of the game: a block that is not at its offset any more is not
// drawn from it, and a palette that is not there is not taken.
TEST(TraceUse, BlocksAndPalettesTheRomDoesNotHoldAreLeftOut) {
    test::TempDir dir;
    const std::string path = dir.File("game.gba");
    // The ROM ends at 0x1000, which the rows below lean on: raw bytes from 0xFE0 for 32 end
    // exactly there and fit, while from 0xFF0 they would end at 0x1010. A header at 0xFFE has only
    // 2 bytes left.
    test::RomBuilder builder(0x1000, 0xFF);
    builder.Block(0x200, std::vector<uint8_t>(0x400, 0x11));
    builder.Block(0x800, std::vector<uint8_t>(512, 0x22));
    const std::string rom = builder.WriteTo(path);
    const std::vector<uint8_t> bytes = test::ReadFileBytes(rom);
    // The tiles decide whether there is a picture at all. When they are missing, the palette is
    // gone with it even if it lies in the ROM; when only the palette is missing, the picture stays
    // without one.
    const struct {
        const char* what;
        SourceRef tiles;
        PaletteUse palette;
        bool drawn, withPalette;
    } cases[] = {
        {"both there", {SourceFormat::lz77, 0x200, 0x400}, Lz(0x800, 512, 0), true, true},
        {"tiles of another length", {SourceFormat::lz77, 0x200, 0x800}, Lz(0x800, 512, 0), false, false},
        {"no block at the tiles' offset", {SourceFormat::lz77, 0x204, 0x400}, Lz(0x800, 512, 0), false, false},
        {"a palette of another length", {SourceFormat::lz77, 0x200, 0x400}, Lz(0x800, 32, 0), true, false},
        {"raw colours past the end", {SourceFormat::lz77, 0x200, 0x400}, Raw(0xFF0, 32, 0), true, false},
        {"raw tiles inside the ROM", {SourceFormat::raw, 0x100, 0x100}, Raw(0xFE0, 32, 0), true, true},
        {"raw tiles past the end", {SourceFormat::raw, 0xF00, 0x200}, Raw(0xFE0, 32, 0), false, false},
        {"a palette header cut by the ROM's end", {SourceFormat::lz77, 0x200, 0x400}, Lz(0xFFE, 32, 0), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraceFile trace;
        TracedBlock block;
        block.source = c.tiles;
        block.uses = {Tiles(UseKind::bgTiles, 16, 1, c.palette)};
        trace.blocks = {block};
        WriteTraceFile(rom, trace);
        // A new object for each row, so nothing remembered from the row before can decide whether
        // the file is read.
        TraceUses uses;
        uses.Load(rom);
        const bool raw = c.tiles.format == SourceFormat::raw;
        ASSERT_TRUE(uses.Picture(c.tiles.offset, raw)) << "without the ROM, the trace as it is";
        const std::optional<TracedPicture> picture = uses.Picture(bytes, c.tiles.offset, raw);
        EXPECT_EQ(picture.has_value(), c.drawn);
        EXPECT_EQ(picture && picture->palette.has_value(), c.withPalette);
        // Read where it looks, the ROM gives the same answer from the headers alone.
        std::vector<uint32_t> asked;
        // Stands in for a ROM read from disk: it notes each offset asked for and cuts the bytes at
        // the ROM's end. The subtraction needs an offset inside the ROM, which is checked before a
        // header is asked for.
        const auto headerAt = [&](uint32_t at) {
            asked.push_back(at);
            const size_t n = std::min<size_t>(4, bytes.size() - at);
            return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        };
        const std::optional<TracedPicture> read = uses.Picture(bytes.size(), headerAt, c.tiles.offset, raw);
        EXPECT_EQ(read.has_value(), c.drawn);
        EXPECT_EQ(read && read->palette.has_value(), c.withPalette);
        // Headers may be read at the tiles' offset and at the palette's and nowhere else. Raw
        // sources need none, so the list can be empty.
        for (const uint32_t at : asked) EXPECT_TRUE(at == c.tiles.offset || at == c.palette.source.offset) << at;
    }
}

}  // namespace
}  // namespace tovane::emu
