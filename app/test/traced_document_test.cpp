// The document with the trace beside the ROM: a block a run of the game drew is shown
// with its colour mode, palette (a block or raw words), bank and object width; other
// blocks as without a trace; the trace is read again when it changes and left out, with
// the reason, when it does not read.
#include <gtest/gtest.h>

#include <string>

#include "app/document/document.h"
#include "emu/uses_file.h"
#include "gfx/palette.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

constexpr uint32_t kObjTiles = 0x1000;  // drawn as 32x16 objects in bank 5 of the 256 colours
constexpr uint32_t kBgTiles = 0x2000;   // a 256-colour layer with raw colours
constexpr uint32_t kPlain = 0x3000;     // never seen
constexpr uint32_t kPalette16 = 0x4000;
constexpr uint32_t kPalette256 = 0x5000;
constexpr uint32_t kRawColours = 0x6000;
constexpr uint32_t kRawTiles = 0x7000;  // tiles a copy took as they lie

std::vector<uint8_t> Words(size_t count, uint16_t step) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        const auto word = static_cast<uint16_t>((i * step + 0x0421) & 0x7FFF);
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

emu::BlockUse Use(emu::UseKind kind, uint16_t colors, std::optional<uint8_t> bank, emu::SourceRef palette, uint32_t start) {
    emu::BlockUse use;
    use.kind = kind;
    use.colors = colors;
    use.bank = bank;
    use.palette = emu::PaletteUse{palette, start};
    use.frames = 30;
    use.lastFrame = 29;
    return use;
}

emu::TraceFile Trace(uint8_t objBank) {
    emu::TraceFile trace;
    trace.frames = trace.runs = 1;
    emu::TracedBlock obj;
    obj.source = {emu::SourceFormat::lz77, kObjTiles, 0x400};
    obj.uses = {Use(emu::UseKind::objTiles, 16, objBank, {emu::SourceFormat::lz77, kPalette256, 512}, objBank * 32u)};
    obj.uses[0].objSizes = {{32, 16}};
    emu::TracedBlock bg;
    bg.source = {emu::SourceFormat::lz77, kBgTiles, 0x800};
    bg.uses = {Use(emu::UseKind::bgTiles, 256, {}, {emu::SourceFormat::raw, kRawColours, 512}, 0)};
    bg.uses[0].layer = 1;
    emu::TracedBlock raw;
    raw.source = {emu::SourceFormat::raw, kRawTiles, 0x200};
    raw.uses = {Use(emu::UseKind::bgTiles, 16, 2, {emu::SourceFormat::raw, kRawColours, 512}, 64)};
    trace.blocks = {obj, bg, raw};
    return trace;
}

struct TracedDocument : ::testing::Test {
    TracedDocument() {
        RomBuilder rom(0x8000, 0xFF);
        rom.Title("TRACED");
        rom.Block(kObjTiles, TileLikeBytes(0x400, 1));
        rom.Block(kBgTiles, TileLikeBytes(0x800, 2));
        rom.Block(kPlain, TileLikeBytes(0x400, 3));
        rom.Block(kPalette16, Words(16, 0x111));
        rom.Block(kPalette256, Words(256, 0x0A5));
        rom.Bytes(kRawColours, Words(256, 0x0C3));
        rom.Bytes(kRawTiles, TileLikeBytes(0x200, 4));
        path = rom.WriteTo(dir.File("game.gba"));
        WriteIndexFiles(path, {ImageEntry(kObjTiles), ImageEntry(kBgTiles), ImageEntry(kPlain)},
                        {PaletteEntry(kPalette16, false), PaletteEntry(kPalette256, true)});
        emu::WriteTraceFile(path, Trace(5));
    }
    TempDir dir;
    std::string path;
};

TEST_F(TracedDocument, ShowsATracedBlockAsTheGameDrewIt) {
    Document doc;
    doc.SetUseTrace(true);
    doc.Open(path);
    // The objects' tiles: bank 5 of the 256 colours, four tiles a row (32 pixels).
    EXPECT_EQ(doc.ImageOffset(), kObjTiles);
    EXPECT_EQ(doc.Mode(), ColorMode::bpp4);
    EXPECT_EQ(doc.PaletteOffset(), kPalette256);
    EXPECT_FALSE(doc.RawPalette());
    EXPECT_EQ(doc.Bank(), 5);
    EXPECT_TRUE(doc.BankShown());
    EXPECT_EQ(doc.PaletteIndex(), 1) << "the palette walk stands at the traced palette";
    EXPECT_EQ(doc.TilesPerRow(), 4);
    EXPECT_TRUE(doc.PaletteFromTrace());
    const std::vector<uint8_t> palette256 = Words(256, 0x0A5);
    EXPECT_EQ(doc.Picture().ColorTable()[1], BankEntries(palette256.data(), 5)[1]);

    // Another bank chosen by hand is no longer the trace's.
    doc.SetBank(6);
    doc.ApplyPalette();
    EXPECT_FALSE(doc.PaletteFromTrace());

    // The 256-colour layer: raw colours, the start width.
    ASSERT_TRUE(doc.Next());
    EXPECT_EQ(doc.Mode(), ColorMode::bpp8);
    EXPECT_TRUE(doc.RawPalette());
    EXPECT_EQ(doc.PaletteOffset(), kRawColours);
    EXPECT_EQ(doc.TilesPerRow(), 8);
    EXPECT_TRUE(doc.PaletteFromTrace());

    // Raw tiles a copy took: a raw page of their length, in bank 2 of the raw colours.
    ASSERT_TRUE(doc.ShowTracedBlock(kRawTiles));
    EXPECT_TRUE(doc.RawTiles());
    EXPECT_EQ(doc.ImageOffset(), kRawTiles);
    EXPECT_EQ(doc.DataLength(), 0x200);
    EXPECT_EQ(doc.Mode(), ColorMode::bpp4);
    EXPECT_EQ(doc.PaletteOffset(), kRawColours);
    EXPECT_EQ(doc.Bank(), 2);
    EXPECT_TRUE(doc.PaletteFromTrace());
    ASSERT_TRUE(doc.ShowTracedBlock(kObjTiles));
    EXPECT_EQ(doc.Source(), PictureSource::indexEntry);
    EXPECT_EQ(doc.Bank(), 5);
}

TEST_F(TracedDocument, AnUntracedBlockAndATraceLeftOutAreShownAsWithoutATrace) {
    Document traced, plain;
    traced.SetUseTrace(true);
    traced.Open(path);
    plain.Open(path);
    EXPECT_FALSE(plain.PaletteFromTrace());
    EXPECT_EQ(plain.PaletteOffset(), kPalette16) << "off, the trace is never read";
    auto expectAlike = [&] {
        EXPECT_EQ(traced.ImageOffset(), plain.ImageOffset());
        EXPECT_EQ(traced.Mode(), plain.Mode());
        EXPECT_EQ(traced.PaletteOffset(), plain.PaletteOffset());
        EXPECT_EQ(traced.PaletteIndex(), plain.PaletteIndex());
        EXPECT_EQ(traced.Palettes().Position(), plain.Palettes().Position());
        EXPECT_EQ(traced.TilesPerRow(), plain.TilesPerRow());
        EXPECT_EQ(traced.Picture().GetWidth(), plain.Picture().GetWidth());
        EXPECT_EQ(traced.Picture().ColorTable()[1], plain.Picture().ColorTable()[1]);
        EXPECT_FALSE(traced.PaletteFromTrace());
    };
    // The bank stays from block to block as the mode does: the one the traced block left.
    plain.SetBank(traced.Bank());
    for (Document* doc : {&traced, &plain}) {
        doc->SetMode(ColorMode::bpp8);
        doc->SetImageIndex(2);
        ASSERT_TRUE(doc->Goto());
    }
    expectAlike();

    // The trace changed on disk: read again, and the block shown takes it.
    traced.SetImageIndex(0);
    ASSERT_TRUE(traced.Goto());
    emu::WriteTraceFile(path, Trace(7));
    EXPECT_EQ(traced.RefreshFromDisk(), "The trace of the ROM changed on disk: read again.");
    EXPECT_EQ(traced.Bank(), 7);
    EXPECT_TRUE(traced.PaletteFromTrace());

    // Broken: said, naming the file, and left out.
    WriteFileBytes(emu::TracePath(path), {'{', '"'});
    const std::optional<std::string> said = traced.RefreshFromDisk();
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("left out: " + emu::TracePath(path) + " is not a trace Tovane can read"), std::string::npos)
        << *said;
    EXPECT_NE(traced.TraceProblem().find(emu::TracePath(path)), std::string::npos);
    plain.SetMode(ColorMode::bpp4);
    plain.SetBank(traced.Bank());
    plain.SetImageIndex(0);
    ASSERT_TRUE(plain.Goto());
    expectAlike();
    EXPECT_EQ(traced.RefreshFromDisk(), std::nullopt) << "the same broken file is said once";

    // Off again: the trace is forgotten.
    emu::WriteTraceFile(path, Trace(5));
    traced.SetUseTrace(false);
    ASSERT_TRUE(traced.Goto());
    expectAlike();
    EXPECT_EQ(traced.TraceProblem(), "");
}

}  // namespace
}  // namespace tovane::test
