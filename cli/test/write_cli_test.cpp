// tovane-cli write and fix-pointers on ROMs built in a temporary folder: the blocks they
// write, the pointers they move and report, their exit statuses and messages, and the
// ROM left byte for byte as it was whenever they fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/reference/lz77_reference.h"
#include "exchange/picture.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/block_fixtures.h"
#include "tests/encoder_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/rom_transaction.h"

namespace tovane::test {
namespace {

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x4000;
constexpr uint32_t kRomSize = 0x8000;

std::vector<uint8_t> Stream(const std::vector<uint8_t>& decoded) {
    return reference::Encode(decoded.data(), static_cast<int32_t>(decoded.size()), 1);
}

std::vector<uint8_t> Overlay(std::vector<uint8_t> rom, uint32_t at, const std::vector<uint8_t>& bytes) {
    if (rom.size() < at + bytes.size()) rom.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), rom.begin() + at);
    return rom;
}

std::vector<uint8_t> DecodedAt(const std::vector<uint8_t>& rom, uint32_t at) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(reference::Decode(rom.data() + at, rom.size() - at, out, nullptr)) << "no block at " << at;
    return out;
}

void PutPointer(std::vector<uint8_t>& rom, uint32_t at, uint32_t target) {
    const uint32_t value = 0x08000000u | target;
    for (int k = 0; k < 4; ++k) rom[at + static_cast<uint32_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

class WriteCli : public ::testing::Test {
protected:
    // The image block, its palette and pointers to both (one of them across a 1024-byte
    // boundary); no index files, so the first run builds them.
    void MakeRom(const std::vector<uint8_t>& tiles, const std::vector<uint8_t>& palette) {
        RomBuilder rom(kRomSize, 0xFF);  // filler, as a game is padded: free space for moves
        rom.Block(kImage, tiles);
        rom.Block(kPalette, palette);
        rom.Pointer(0x400, kImage).Pointer(0x404, kPalette).Pointer(0x409, kImage).Pointer(0x7FE, kImage);
        before = rom.Data();
        rom.WriteTo(romPath);
    }
    // A picture whose tile bytes (in the mode's layout, tilesPerRow tiles a row) are
    // exactly `tiles`, with these colour words.
    std::string Picture(const std::vector<uint8_t>& tiles, int mode, int tilesPerRow, const std::vector<uint8_t>& palette,
                        const std::string& name = "picture.png") {
        const size_t tileSize = mode == 0 ? 32 : 64;
        const int count = static_cast<int>(tiles.size() / tileSize);
        CIndexedBitmap picture;
        EXPECT_TRUE(picture.Create(tilesPerRow * 8, count / tilesPerRow * 8, mode == 0 ? 4 : 8));
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                const size_t tile = static_cast<size_t>(y / 8 * tilesPerRow + x / 8);
                const uint8_t index =
                    mode == 0 ? static_cast<uint8_t>(tiles[tile * 32 + static_cast<size_t>(y % 8 * 4 + x % 8 / 2)] >> (x % 2 * 4) & 0x0F)
                              : tiles[tile * 64 + static_cast<size_t>(y % 8 * 8 + x % 8)];
                picture.SetPixelIndex(x, y, index);
            }
        const std::vector<ColorEntry> colours = PaletteColors(palette);
        picture.SetColorTable(0, static_cast<int>(palette.size() / 2), colours.data());
        const std::string path = dir.File(name);
        EXPECT_EQ(SavePicture(picture, path), SaveResult::written);
        return path;
    }
    std::vector<uint8_t> Rom() const { return ReadFileBytes(romPath); }
    // The ROM as MakeRom left it, without the index files and undo journal of earlier runs.
    void ResetRom() {
        WriteFileBytes(romPath, before);
        for (const std::string& path : {ImageIndexPath(romPath), PaletteIndexPath(romPath), UndoJournalPath(romPath)})
            std::filesystem::remove(path);
    }

    TempDir dir;
    std::string romPath = dir.File("game.gba");
    std::vector<uint8_t> before;
};

// Colour words without repeats: an all-literal stream whose length is a multiple of 4.
std::vector<uint8_t> DistinctPalette(size_t words, uint32_t seed) {
    std::vector<uint8_t> bytes = RandomBytes(words * 2, seed);
    for (size_t i = 0; i < words; ++i) bytes[2 * i + 1] &= 0x7F;
    return bytes;
}

TEST_F(WriteCli, WritesTheEditedPictureInPlace) {
    const std::vector<uint8_t> tiles = RandomBytes(1024, 1), palette = DistinctPalette(16, 2);
    MakeRom(tiles, palette);
    std::vector<uint8_t> edited = tiles;
    std::fill(edited.begin(), edited.begin() + 256, 0x33);
    std::vector<uint8_t> editedPalette = DistinctPalette(16, 3);
    const std::string picture = Picture(edited, 0, 8, editedPalette);

    const CliResult r = RunCli({"write", romPath, picture, "--palette"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Wrote " + romPath), std::string::npos) << r.out;
    EXPECT_EQ(Rom(), Overlay(Overlay(before, kImage, Stream(edited)), kPalette, Stream(editedPalette)));
    EXPECT_TRUE(FileExists(ImageIndexPath(romPath))) << "the index files were built first";
}

// The sprite as an editor saves it after rewriting its colour table in another order:
// index i is colour 15 - i, so the picture looks the same and its indices do not. The
// image alone writes the indices as they are, saying so on stderr; --palette writes the
// colours too and --remap maps the picture back onto the ROM's colours, both silently.
TEST_F(WriteCli, AReorderedPaletteIsToldOfAndPaletteOrRemapChoose) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 30), palette = DistinctPalette(16, 31);
    MakeRom(tiles, palette);
    std::vector<uint8_t> reordered = tiles, reversed(32);
    for (uint8_t& b : reordered) b ^= 0xFF;  // both nibbles n -> 15 - n
    for (size_t i = 0; i < 16; ++i) std::copy_n(palette.begin() + 2 * (15 - i), 2, reversed.begin() + 2 * i);
    const std::string picture = Picture(reordered, 0, 8, reversed);
    const std::string warning = "The picture's colours are its own, not those of the palette at 0x00004000";

    const struct {
        std::vector<std::string> options;
        bool warned;
        std::vector<uint8_t> rom;
    } cases[] = {
        {{}, true, Overlay(before, kImage, Stream(reordered))},
        {{"--palette"}, false, Overlay(Overlay(before, kImage, Stream(reordered)), kPalette, Stream(reversed))},
        {{"--remap"}, false, before},  // the ROM's own indices again, byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        ResetRom();
        std::vector<std::string> args{"write", romPath, picture};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warned) << r.err;
        if (c.warned) {
            EXPECT_NE(r.err.find("give --palette to write the palette too, or --remap"), std::string::npos);
        }
        EXPECT_EQ(Rom(), c.rom);
    }
    // The colours as the ROM has them: nothing to say.
    ResetRom();
    const CliResult same = RunCli({"write", romPath, Picture(tiles, 0, 8, palette, "same.png")});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "");
}

TEST_F(WriteCli, ABiggerBlockInPlaceIsRefusedUnlessForced) {
    const std::vector<uint8_t> zeros(1024, 0), tiles = RandomBytes(1024, 4), palette = DistinctPalette(16, 5);
    MakeRom(zeros, palette);
    const std::string picture = Picture(tiles, 0, 8, palette);
    char message[80];
    std::snprintf(message, sizeof message, "Compressed size is: %X. Which is to big. Aborting",
                  static_cast<unsigned>(Stream(tiles).size()));

    for (const char* at : {"1000", "0x08001000"}) {
        const CliResult refused = RunCli({"write", romPath, picture, "--at", at});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out.find("Wrote"), std::string::npos) << refused.out;
        EXPECT_EQ(Rom(), before);
    }

    const CliResult forced = RunCli({"write", romPath, picture, "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Rom(), Overlay(before, kImage, Stream(tiles)));
}

TEST_F(WriteCli, ANewOffsetWithFixPointersMovesAndReportsEveryPointer) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 6), palette = DistinctPalette(16, 7);
    MakeRom(tiles, palette);
    const std::string picture = Picture(tiles, 0, 8, palette);
    for (const char* to : {"6000", "0x08006000"}) {
        SCOPED_TRACE(to);
        ResetRom();
        const CliResult r = RunCli({"write", romPath, picture, "--image-to", to, "--fix-pointers"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Ptr found at 00000400. Changed.\nPtr found at 00000409. Changed.\n"
                         "Ptr found at 000007FE. Changed.\n"
                         "The image block at 0x00006000: LZ77 by the greedy encoder, the block's own\nWrote " + romPath + "\n");
        std::vector<uint8_t> expected = Overlay(before, 0x6000, Stream(tiles));
        for (const uint32_t at : {0x400u, 0x409u, 0x7FEu}) PutPointer(expected, at, 0x6000);
        EXPECT_EQ(Rom(), expected);
    }

    // Without --fix-pointers only the block is written.
    ResetRom();
    const CliResult plain = RunCli({"write", romPath, picture, "--image-to", "6000"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("Ptr found"), std::string::npos);
    EXPECT_EQ(Rom(), Overlay(before, 0x6000, Stream(tiles)));
}

TEST_F(WriteCli, PaletteOnlyIn256ColourModeWithBestCompression) {
    const std::vector<uint8_t> tiles = RandomBytes(4096, 8), palette = DistinctPalette(256, 9);
    MakeRom(tiles, palette);
    // Colours in runs, as tile graphics have them: the optimal stream is shorter.
    std::vector<uint8_t> editedPalette = TileLikeBytes(512, 18);
    for (size_t i = 1; i < editedPalette.size(); i += 2) editedPalette[i] &= 0x7F;
    const std::string picture = Picture(tiles, 1, 8, editedPalette);
    auto lz = std::make_unique<CBlockWorkspace>();
    lz->Encode(kLz77Format, editedPalette.data(), 512, {1, true});
    const std::vector<uint8_t> best(lz->m_packed, lz->m_packed + lz->m_nPackedLength);
    ASSERT_LT(best.size(), Stream(editedPalette).size()) << "the fixture must tell the two encoders apart";

    const CliResult r = RunCli({"write", romPath, picture, "--mode", "256", "--at", "0x08001000", "--palette-at", "4000",
                                "--no-image", "--palette", "--best"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Rom(), Overlay(before, kPalette, best));
}

TEST_F(WriteCli, BadArgumentsAndFilesAreRefusedAndWriteNothing) {
    MakeRom(RandomBytes(1024, 10), DistinctPalette(16, 11));
    const std::string picture = Picture(RandomBytes(1024, 10), 0, 8, DistinctPalette(16, 11));
    WriteFileBytes(dir.File("broken.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"write", romPath, picture, "--mode", "8"}, 2, "--mode is 16 or 256"},
        {{"write", romPath, picture, "--image-to", "2000000"}, 2, "--image-to needs a file offset"},
        {{"write", romPath, picture, "--palette-to", "0A000000"}, 2, "--palette-to needs a file offset"},
        {{"write", romPath, picture, "--at", "zz"}, 2, "--at needs a file offset"},
        {{"write", romPath, picture, "--palette-at", "123456789"}, 2, "--palette-at needs a file offset"},
        {{"write", romPath}, 2, "expected 2 arguments"},
        {{"write", romPath, picture, "--no-image"}, 2, "--no-image without --palette writes nothing"},
        {{"write", romPath, dir.File("missing.png")}, 1, dir.File("missing.png") + " cannot be read"},
        {{"write", dir.File("missing.gba"), picture}, 1, dir.File("missing.gba") + " was not found."},
        {{"write", romPath, dir.File("missing.png")}, 1, dir.File("missing.png")},
        {{"write", romPath, dir.File("broken.png")}, 1, dir.File("broken.png")},
        {{"fix-pointers", romPath, "1000", "1000"}, 2, "the same block"},
        {{"fix-pointers", romPath, "1000", "08001000"}, 2, "the same block"},
        {{"fix-pointers", romPath, "1000", "2000000"}, 2, "'2000000'"},
        {{"fix-pointers", romPath, "1000"}, 2, "expected 3 arguments"},
        {{"fix-pointers", dir.File("missing.gba"), "1000", "2000"}, 1, dir.File("missing.gba") + " was not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(Rom(), before);
        EXPECT_FALSE(FileExists(dir.File("missing.gba")));
    }
}

TEST_F(WriteCli, FixPointersReportsEachPointerAndTheCount) {
    MakeRom(RandomBytes(1024, 12), DistinctPalette(16, 13));
    const CliResult r = RunCli({"fix-pointers", romPath, "0x08001000", "7000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Ptr found at 00000400. Changed.\nPtr found at 00000409. Changed.\n"
                     "Ptr found at 000007FE. Changed.\n3 pointers changed\n");
    std::vector<uint8_t> expected = before;
    for (const uint32_t at : {0x400u, 0x409u, 0x7FEu}) PutPointer(expected, at, 0x7000);
    EXPECT_EQ(Rom(), expected);

    const CliResult none = RunCli({"fix-pointers", romPath, "1000", "7000"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "0 pointers changed\n");
    EXPECT_EQ(Rom(), expected);
}

TEST_F(WriteCli, WithoutIndexEntriesTheBlocksMustBeNamed) {
    // No pointer leads to the blocks: both index files come out empty, and the current
    // offsets would be 0, the ROM's header.
    RomBuilder rom(kRomSize, 0x5A);
    const std::vector<uint8_t> tiles = RandomBytes(1024, 19), palette = DistinctPalette(16, 20);
    rom.Block(kImage, tiles);
    rom.Block(kPalette, palette);
    before = rom.Data();
    rom.WriteTo(romPath);
    const std::string picture = Picture(tiles, 0, 8, palette);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"write", romPath, picture, "--force"}, ImageIndexPath(romPath) + " lists no image"},
        {{"write", romPath, picture, "--image-to", "6000", "--fix-pointers"}, ImageIndexPath(romPath) + " lists no image"},
        {{"write", romPath, picture, "--no-image", "--palette", "--force"}, PaletteIndexPath(romPath) + " gives no palette"},
        {{"write", romPath, picture, "--at", "1000", "--palette", "--force"}, PaletteIndexPath(romPath) + " gives no palette"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(Rom(), before);
    }
    // Named, they are written.
    const CliResult named = RunCli({"write", romPath, picture, "--at", "1000", "--palette-at", "4000", "--palette"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(Rom(), Overlay(Overlay(before, kImage, Stream(tiles)), kPalette, Stream(palette)));
}

// --- faults: the ROM stays byte for byte as it was and the error names it ---

TEST_F(WriteCli, AReadOnlyRomIsRefused) {
    if (!ChildLimitsSupported(Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    try {
        RunCliLimited({"--help"}, Unprivileged());
    } catch (const std::runtime_error&) {
        // A build inside a folder only its owner may enter (mktemp -d) is out of reach.
        GTEST_SKIP() << "the unprivileged user cannot run the program from this build folder";
    }
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 14), palette = DistinctPalette(16, 15);
    MakeRom(tiles, palette);
    const std::string picture = Picture(tiles, 0, 8, palette);
    WriteFileBytes(ImageIndexPath(romPath), IndexBytes({ImageAt(kImage)}));
    WriteFileBytes(PaletteIndexPath(romPath), IndexBytes({Pal16At(kPalette)}));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(romPath, std::filesystem::perms(0444));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"write", romPath, picture, "--image-to", "6000", "--fix-pointers"},
          {"fix-pointers", romPath, "1000", "6000"}}) {
        SCOPED_TRACE(args[0]);
        const CliResult r = RunCliLimited(args, Unprivileged());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Access to " + romPath + " was denied."), std::string::npos) << r.err;
        EXPECT_EQ(Rom(), before);
    }
}

TEST_F(WriteCli, AWriteThatFailsMidwayLeavesTheRomAsItWas) {
    const std::vector<uint8_t> tiles = TileLikeBytes(4096, 16), palette = DistinctPalette(16, 17);
    MakeRom(tiles, palette);
    const std::string picture = Picture(tiles, 0, 16, palette);
    RunCli({"list", romPath});  // the index files, before the limit
    ASSERT_TRUE(FileExists(ImageIndexPath(romPath)));
    const struct {
        std::vector<std::string> args;
        uint64_t limit;
    } cases[] = {
        // The new block would grow the ROM past the limit.
        {{"write", romPath, picture, "--image-to", "7F00", "--fix-pointers"}, kRomSize + 0x40},
        // The ROM cannot be written whole.
        {{"fix-pointers", romPath, "1000", "6000"}, 0x801},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliResult r = RunCliLimited(c.args, FileSizeLimit(c.limit));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(romPath + " would exceed the file-size limit."), std::string::npos) << r.err;
        // All or nothing: no pointer is changed, and none is reported as changed.
        EXPECT_EQ(Rom(), before);
        EXPECT_EQ(r.out.find("Ptr found"), std::string::npos) << r.out;
        WriteFileBytes(romPath, before);
    }
}

// --- write-back a user can trust ---

// What an unedited picture written back in place does: nothing. The greedy stream is the
// one in the ROM, so every byte stays; a block that only the optimal stream fits is
// written optimally and said so.
TEST_F(WriteCli, AnUneditedPictureInPlaceLeavesTheRomByteIdentical) {
    for (const auto& [mode, tiles] : {std::pair{0, TileLikeBytes(1601, 21)}, std::pair{0, RandomBytes(1024, 22)},
                                      std::pair{1, TileLikeBytes(4096, 23)}}) {
        SCOPED_TRACE(mode);
        const std::vector<uint8_t> palette = DistinctPalette(mode == 0 ? 16 : 256, 24);
        std::vector<uint8_t> whole = tiles;
        whole.resize(tiles.size() / (mode == 0 ? 32 : 64) * (mode == 0 ? 32 : 64));
        MakeRom(whole, palette);
        const std::string picture = Picture(whole, mode, 1, palette);
        const CliResult r = RunCli({"write", romPath, picture, "--mode", mode == 0 ? "16" : "256", "--at", "1000",
                                    "--palette-at", "4000", "--palette"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Rom(), before);
        ResetRom();
    }
}

// Blocks made by every encoder we know, two of them by the converters themselves: list
// --json names each block's encoder, and the unedited picture of each written back in
// place leaves the ROM byte for byte, the summary naming the encoder kept.
TEST_F(WriteCli, BlocksOfEveryEncoderAreNamedAndGoBackByteIdentical) {
    const EncoderRom built = BuildEncoderRom();
    WriteFileBytes(romPath, built.bytes);
    std::vector<uint32_t> images;
    for (const EncodedBlock& block : built.blocks) images.push_back(ImageEntry(block.offset));
    WriteIndexFiles(romPath, images, {PaletteEntry(built.palette, false)});
    const std::vector<uint8_t> palette = DecodedAt(built.bytes, built.palette);

    const CliResult listed = RunCli({"list", romPath, "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const EncodedBlock& block : built.blocks)
        EXPECT_NE(listed.out.find("\"offset\": " + std::to_string(block.offset) + ", \"size\": " +
                                  std::to_string(block.decoded.size())),
                  std::string::npos);
    size_t at = 0;
    for (const EncodedBlock& block : built.blocks) {  // the rows in order, each with its encoder
        at = listed.out.find("\"offset\": " + std::to_string(block.offset) + ",", at);
        ASSERT_NE(at, std::string::npos) << block.offset;
        const size_t end = listed.out.find('}', at);
        EXPECT_NE(listed.out.substr(at, end - at).find("\"encoder\": \"" + block.encoder + "\""), std::string::npos)
            << listed.out.substr(at, end - at);
    }
    EXPECT_NE(listed.out.find("\"colors\": 16, \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}"), std::string::npos) << listed.out;

    for (const EncodedBlock& block : built.blocks) {
        SCOPED_TRACE(block.encoder + " at " + std::to_string(block.offset));
        const std::string picture = Picture(block.decoded, 0, 1, palette);
        const CliResult r = RunCli({"write", romPath, picture, "--at", HexDigits(block.offset, 1)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("The image block at " + Hex0x8(block.offset) + ": LZ77 by the " + block.encoder +
                             " encoder, the block's own\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(Rom(), built.bytes);
    }
    // --format names a row of the table; the block's own format keeps its own encoder.
    const EncodedBlock& grit = built.blocks.back();
    const std::string picture = Picture(grit.decoded, 0, 1, palette);
    const CliResult same = RunCli({"write", romPath, picture, "--at", HexDigits(grit.offset, 1), "--format", "lz77"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("LZ77 by the grit encoder, the block's own"), std::string::npos) << same.out;
    EXPECT_EQ(Rom(), built.bytes);
    const CliResult unknown = RunCli({"write", romPath, picture, "--at", HexDigits(grit.offset, 1), "--format", "LZ77"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--format LZ77: not a format; give one of lz77"), std::string::npos) << unknown.err;
    EXPECT_EQ(Rom(), built.bytes);
}

// --format writes the block in any format of the table; a later write "as found" keeps
// that format, and unedited leaves the ROM byte for byte. The fit rule is the same for
// every format (--force lets a larger stream grow over the filler after it).
TEST_F(WriteCli, EveryFormatIsWrittenAndKeptAsFound) {
    const std::vector<uint8_t> tiles = TileLikeBytes(768, 31), palette = DistinctPalette(16, 32);
    MakeRom(tiles, palette);
    const std::string picture = Picture(tiles, 0, 1, palette);
    for (const BlockFormat* format : BlockFormats()) {
        SCOPED_TRACE(format->key);
        ResetRom();
        const CliResult r = RunCli({"write", romPath, picture, "--at", "1000", "--format", format->key, "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("The image block at 0x00001000: " + std::string(format->name)), std::string::npos) << r.out;
        const std::vector<uint8_t> written = Rom();
        ASSERT_TRUE(format->HasType(written[kImage]));
        const CliResult dumped = RunCli({"dump", romPath, "1000", dir.File("d.bin")});
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(ReadFileBytes(dir.File("d.bin")), tiles);
        const CliResult again = RunCli({"write", romPath, picture, "--at", "1000"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("The image block at 0x00001000: " + std::string(format->name)), std::string::npos)
            << again.out;
        EXPECT_EQ(Rom(), written);
    }
}

TEST_F(WriteCli, NewOffsetsMustBeAlignedAndFreeUnlessOverwriteIsGiven) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 25), palette = DistinctPalette(16, 26);
    MakeRom(tiles, palette);
    const std::string picture = Picture(tiles, 0, 8, palette);
    const struct {
        const char* to;
        bool overwrite;
        int status;
        const char* err;
    } cases[] = {
        {"6001", false, 1, "must be a multiple of 4"},
        {"3F00", false, 1, "would overwrite the palette block at 0x00004000"},
        {"0700", false, 1, "would overwrite non-empty bytes at 0x000007FE"},
        {"0F00", false, 1, "would overwrite the image block at 0x00001000"},
        {"1FFFF00", false, 1, "larger than 32 MiB"},
        {"3F00", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ResetRom();
        std::vector<std::string> args = {"write", romPath, picture, "--image-to", c.to};
        if (c.overwrite) args.push_back("--overwrite");
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(Rom(), Overlay(before, 0x3F00, Stream(tiles)));
        } else {
            const std::vector<uint8_t> now = Rom();
            size_t k = 0;
            while (k < std::min(now.size(), before.size()) && now[k] == before[k]) ++k;
            EXPECT_EQ(now.size(), before.size());
            EXPECT_EQ(k, now.size()) << "first difference at " << k;
        }
    }
}

// free finds the filler after the last block; write --image-to free takes it, the index
// follows the block, and undo puts the ROM and the index back.
TEST_F(WriteCli, FreeSpaceIsFoundTakenAndGivenBackByUndo) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 27), palette = DistinctPalette(16, 28);
    MakeRom(tiles, palette);
    RunCli({"list", romPath});
    const std::vector<uint8_t> imageIndex = ReadFileBytes(ImageIndexPath(romPath));
    const std::string picture = Picture(TileLikeBytes(1024, 29), 0, 8, palette);

    const CliResult free = RunCli({"free", romPath, "256", "--json"});
    ASSERT_EQ(free.status, 0) << free.err;
    const size_t paletteEnd = kPalette + Stream(palette).size();
    EXPECT_NE(free.out.find("{\"offset\": " + std::to_string(paletteEnd) + ", \"length\": " +
                            std::to_string(kRomSize - paletteEnd) + ", \"filler\": 255}"),
              std::string::npos)
        << free.out;
    EXPECT_NE(free.out.find("\"end\": " + std::to_string(kRomSize)), std::string::npos) << free.out;

    const CliResult moved = RunCli({"write", romPath, picture, "--image-to", "free", "--fix-pointers"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    const uint32_t to = static_cast<uint32_t>((paletteEnd + 16 + 3) / 4 * 4);
    const std::vector<uint8_t> after = Rom();
    EXPECT_EQ(DecodedAt(after, to), TileLikeBytes(1024, 29));
    const CliResult list = RunCli({"list", romPath, "--json"});
    EXPECT_NE(list.out.find("\"offset\": " + std::to_string(to)), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("\"offset\": " + std::to_string(kImage) + ","), std::string::npos) << list.out;

    const CliResult undo = RunCli({"undo", romPath});
    ASSERT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Rom(), before);
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(romPath)), imageIndex);
    EXPECT_EQ(RunCli({"undo", romPath}).status, 1);  // nothing left to undo
}

// The image written, the palette refused: the output says which, and the run fails.
TEST_F(WriteCli, APartWrittenAndAPartRefusedIsReportedAsSuch) {
    const std::vector<uint8_t> tiles = TileLikeBytes(1024, 30);
    MakeRom(tiles, PaletteBytes(std::vector<uint16_t>(16, 0x1234), 32));
    const std::string picture = Picture(tiles, 0, 8, DistinctPalette(16, 31));
    const CliResult r = RunCli({"write", romPath, picture, "--palette"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Which is to big"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Wrote the image block at 0x00001000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The palette block was not written."), std::string::npos) << r.out;
    EXPECT_EQ(Rom(), before);  // the unedited image is the same stream
}

// kill -9 at any moment of a write that moves a block and fixes its pointers: the ROM is
// always the old bytes or the new ones.
TEST_F(WriteCli, AKillAtAnyMomentLeavesTheOldRomOrTheNewOne) {
    const std::vector<uint8_t> tiles = TileLikeBytes(4096, 32), palette = DistinctPalette(16, 33);
    RomBuilder rom(0x800000, 0xFF);  // 8 MiB: a commit takes a while
    rom.Block(kImage, tiles);
    rom.Block(kPalette, palette);
    for (uint32_t at = 0x400; at < 0x800; at += 0x40) rom.Pointer(at, kImage);
    before = rom.Data();
    rom.WriteTo(romPath);
    RunCli({"list", romPath});
    const std::string picture = Picture(TileLikeBytes(4096, 34), 0, 8, palette);
    const std::vector<std::string> args = {"write", romPath, picture, "--image-to", "100000", "--fix-pointers"};
    ASSERT_EQ(RunCli(args).status, 0);
    const std::vector<uint8_t> after = Rom();
    ASSERT_NE(after, before);

    const std::string cli = std::getenv("TOVANE_CLI");
    int olds = 0, news = 0;
    for (int i = 0; i < 24; ++i) {
        ResetRom();
        RunCli({"list", romPath});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv = {const_cast<char*>(cli.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(cli.c_str(), argv.data());
            ::_exit(127);
        }
        ::usleep(static_cast<useconds_t>(2000 * (i % 12)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::vector<uint8_t> now = Rom();
        ASSERT_TRUE(now == before || now == after) << "a mix after a kill at step " << i;
        (now == before ? olds : news)++;
    }
    RecordProperty("old", olds);
    RecordProperty("new", news);
}

}  // namespace
}  // namespace tovane::test

namespace tovane::test {
namespace {

TEST_F(WriteCli, ForceOverTheListedBlocksAfterItNeedsOverwriteAndNamesThem) {
    // An image of zeros (a short stream) followed closely by a listed image.
    RomBuilder rom(kRomSize, 0xFF);
    const uint32_t first = rom.Block(kImage, std::vector<uint8_t>(1024, 0));
    const uint32_t second = (kImage + first + 3) / 4 * 4;
    rom.Block(second, RandomBytes(256, 7));
    rom.Block(kPalette, DistinctPalette(16, 8));
    rom.WriteTo(romPath);
    WriteFileBytes(ImageIndexPath(romPath), IndexBytes({ImageAt(kImage), ImageAt(second)}));
    WriteFileBytes(PaletteIndexPath(romPath), IndexBytes({Pal16At(kPalette)}));
    const std::vector<uint8_t> noise = RandomBytes(1024, 9);  // 32 tiles that do not compress
    const std::string picture = Picture(noise, 0, 8, DistinctPalette(16, 8));

    auto r = RunCli({"write", romPath, picture, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite the listed block at " + Hex0x8(second) +
                         ": nothing was written; give --overwrite with --force"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(DecodedAt(Rom(), second), RandomBytes(256, 7)) << "the next block is untouched";

    r = RunCli({"write", romPath, picture, "--force", "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("over the listed block at " + Hex0x8(second)), std::string::npos) << r.out;
    EXPECT_EQ(DecodedAt(Rom(), kImage), noise);
}

}  // namespace
}  // namespace tovane::test
