// Through the real program: the cartridge header is never free space, fix-pointers
// checks NEW as a write target is checked, and file and picture errors name their real
// cause (a read-only folder, a folder that takes no files, a picture over the size limit,
// a palette file with a byte-order mark).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/index_files.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/picture_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::RunCli;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

constexpr uint32_t kImage = 0x1000;
constexpr uint32_t kPalette = 0x1800;
constexpr uint32_t kRomSize = 0x2000;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A ROM whose header is all zeros (as a header's unused bytes are) and the only filler in
// it, so a block "to free" has nowhere to go but the end; with a picture of the image
// block's tiles.
struct Fixture {
    test::TempDir dir;
    std::string rom = dir.File("game.gba");
    std::string picture = dir.File("art.png");
    Bytes bytes;

    Fixture() {
        test::RomBuilder builder(kRomSize, 0x00);
        Bytes code(kRomSize - kCartridgeHeader);
        for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i % 200 + 1);  // never 0x00 or 0xFF
        builder.Bytes(kCartridgeHeader, code);
        builder.Block(kImage, test::TileLikeBytes(256, 41));
        builder.Block(kPalette, test::RandomBytes(32, 42));
        builder.Pointer(0x200, kImage).Pointer(0x204, kPalette);
        bytes = builder.Data();
        builder.WriteTo(rom);
        test::PngLayout layout;
        layout.width = 32;
        layout.height = 16;
        layout.bitDepth = 4;
        for (int i = 0; i < 16; ++i) layout.palette.push_back({0, static_cast<uint8_t>(16 * i), 0});
        for (int i = 0; i < 32 * 16; ++i) layout.samples.push_back(static_cast<uint16_t>(i * 3 % 16));
        WriteFileBytes(picture, test::MakePng(layout));
    }
    static constexpr uint32_t kCartridgeHeader = 0xC0;
};

// The header's zeros are no free run; a block asked "to free" goes past the blocks, and
// an explicit target in the header is refused naming it, unless --overwrite.
TEST(TargetsCli, TheCartridgeHeaderIsNeverFreeSpace) {
    Fixture f;
    const test::CliResult free = RunCli({"free", f.rom, "16", "--json"});
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_FALSE(Has(free.out, "{\"offset\": 0,")) << free.out;

    for (const Args& toFree : {Args{"--image-to", "free"}, Args{"--no-image", "--palette", "--palette-to", "free"}}) {
        SCOPED_TRACE(toFree.back());
        Args args = {"write", f.rom, f.picture, "--at", "1000", "--palette-at", "1800", "--fix-pointers"};
        args.insert(args.end(), toFree.begin(), toFree.end());
        const test::CliResult moved = RunCli(args);
        ASSERT_EQ(moved.status, 0) << moved.err;
        const Bytes after = ReadFileBytes(f.rom);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + Fixture::kCartridgeHeader, f.bytes.begin()));
        EXPECT_GE(after.size(), kRomSize + 0x20);  // the end of the ROM was the only place
        ASSERT_EQ(RunCli({"undo", f.rom}).status, 0);
        ASSERT_EQ(ReadFileBytes(f.rom), f.bytes);
    }

    for (const char* to : {"14", "BC"}) {
        SCOPED_TRACE(to);
        const test::CliResult refused = RunCli({"write", f.rom, f.picture, "--at", "1000", "--image-to", to});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Has(refused.err, "would overwrite the cartridge header (0x00000000 to 0x000000BF)")) << refused.err;
        EXPECT_EQ(ReadFileBytes(f.rom), f.bytes);
    }
    const test::CliResult forced = RunCli({"write", f.rom, f.picture, "--at", "1000", "--image-to", "14", "--overwrite"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(ReadFileBytes(f.rom), f.bytes);
}

TEST(TargetsCli, FixPointersChecksNewAsAWriteTarget) {
    Fixture f;
    const struct {
        const char* newOffset;
        std::string refusal;
    } cases[] = {
        {"1802", "NEW 1802 (0x00001802) is not a multiple of 4"},
        {"0", "NEW 0 (0x00000000) is inside the cartridge header (0x00000000 to 0x000000BF)"},
        {"080000BC", "NEW 080000BC (0x000000BC) is inside the cartridge header"},
        {"2000", "NEW 2000 (0x00002000) is not inside " + f.rom + ", which ends at 0x00002000"},
        {"0x08004000", "NEW 0x08004000 (0x00004000) is not inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newOffset);
        const test::CliResult r = RunCli({"fix-pointers", f.rom, "1000", c.newOffset});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, c.refusal)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFileBytes(f.rom), f.bytes);
        EXPECT_FALSE(FileExists(f.rom + ".undo"));
    }
    // The first offset past the header and the last word of the ROM are targets.
    for (const char* ok : {"C0", "1FFC"}) {
        const test::CliResult r = RunCli({"fix-pointers", f.rom, "1000", ok});
        EXPECT_EQ(r.status, 0) << ok << ": " << r.err;
        EXPECT_TRUE(Has(r.out, "1 pointer changed")) << r.out;
        ASSERT_EQ(RunCli({"undo", f.rom}).status, 0);
    }
}

// A folder that refuses new files is named with the reason, not the file inside it.
TEST(MessagesCli, AFolderThatCannotBeWrittenIsNamed) {
    Fixture f;
    const test::CliResult proc = RunCli({"extract", f.rom, "/proc/self"});
    EXPECT_EQ(proc.status, 1);
    EXPECT_TRUE(Has(proc.err, "The folder /proc/self does not take new files: /proc/self/")) << proc.err;
    EXPECT_FALSE(Has(proc.err, "was not found")) << proc.err;

    if (!test::ChildLimitsSupported(test::Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    try {
        test::RunCliLimited({"--help"}, test::Unprivileged());
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "the unprivileged user cannot run the program from this build folder";
    }
    // The ROM and the picture may be written by anyone; their folder may not.
    ASSERT_EQ(RunCli({"scan", f.rom}).status, 0);
    std::filesystem::create_directory(f.dir.File("out"));
    for (const std::string& path : {f.rom, f.picture}) std::filesystem::permissions(path, std::filesystem::perms(0666));
    std::filesystem::permissions(f.dir.File("out"), std::filesystem::perms(0555));
    std::filesystem::permissions(f.dir.Path(), std::filesystem::perms(0555));
    // A ROM's writers say why its folder matters; an output folder is named as such.
    const std::string romFolder = "The folder " + f.dir.Path() + " cannot be written, though " + f.rom +
                                  " itself could be: the ROM is replaced through a new file in its folder";
    const struct {
        Args args;
        std::string says;
    } cases[] = {
        {{"fix-pointers", f.rom, "1000", "1C00"}, romFolder},
        {{"write", f.rom, f.picture, "--at", "1000"}, romFolder},
        {{"extract", f.rom, f.dir.File("out")},
         "Access to the folder " + f.dir.File("out") + " was denied: " + f.dir.File("out/00001000.png") +
             " cannot be written there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::CliResult r = test::RunCliLimited(c.args, test::Unprivileged());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        EXPECT_EQ(ReadFileBytes(f.rom), f.bytes);
    }
    std::filesystem::permissions(f.dir.Path(), std::filesystem::perms(0755));
}

// A valid picture larger than Import reads says its size, not "broken"; a palette file
// that starts with a UTF-8 byte-order mark reads as without it.
TEST(MessagesCli, PicturesAndPaletteFilesNameTheRealCause) {
    Fixture f;
    test::PngLayout wide;
    wide.width = 8200;
    wide.height = 8;
    wide.bitDepth = 1;
    wide.palette = {{0, 0, 0}, {255, 255, 255}};
    wide.samples.assign(8200 * 8, 1);
    WriteFileBytes(f.dir.File("wide.png"), test::MakePng(wide));
    for (const Args& args : {Args{"tiles", f.dir.File("wide.png"), f.dir.File("t.bin"), f.dir.File("p.bin")},
                             Args{"write", f.rom, f.dir.File("wide.png"), "--at", "1000"}}) {
        SCOPED_TRACE(args[0]);
        const test::CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, "the picture is 8200 x 8 pixels, larger than the 8192 x 8192 limit")) << r.err;
        EXPECT_FALSE(Has(r.err, "broken")) << r.err;
    }

    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"bom.pal", bom + "JASC-PAL\r\n0100\r\n2\r\n8 16 24\r\n255 0 128\r\n"},
        {"bom.gpl", bom + "GIMP Palette\nName: x\n#\n  8  16  24\tone\n255   0 128\ttwo\n"},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(f.dir.File(c.name), Bytes(c.text.begin(), c.text.end()));
        const test::CliResult r = RunCli({"palette", "convert", f.dir.File(c.name), f.dir.File("out.gbapal")});
        ASSERT_EQ(r.status, 0) << r.err;
        // 8,16,24 -> 1,2,3 ; 255,0,128 -> 31,0,16 as BGR555 words.
        EXPECT_EQ(ReadFileBytes(f.dir.File("out.gbapal")), (Bytes{0x41, 0x0C, 0x1F, 0x40}));
    }
}

}  // namespace
}  // namespace tovane

namespace tovane {
namespace {

// A ROM and its index files on a medium the user may not write (here: files and folder
// read-only to an unprivileged user): viewing works, writing is refused and changes nothing.
TEST(ReadOnlyCli, ViewingWorksWhereNothingCanBeWritten) {
    Fixture f;
    ASSERT_EQ(RunCli({"scan", f.rom}).status, 0);
    if (!test::ChildLimitsSupported(test::Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    try {
        test::RunCliLimited({"--help"}, test::Unprivileged());
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "the unprivileged user cannot run the program from this build folder";
    }
    test::TempDir out;
    std::filesystem::permissions(out.Path(), std::filesystem::perms(0777));
    for (const std::string& path : {f.rom, ImageIndexPath(f.rom), PaletteIndexPath(f.rom)})
        std::filesystem::permissions(path, std::filesystem::perms(0444));
    std::filesystem::permissions(f.dir.Path(), std::filesystem::perms(0555));
    const struct {
        Args args;
        std::string says;
    } views[] = {
        {{"list", f.rom}, "00001000"},
        {{"free", f.rom, "16"}, "end of the ROM"},
        {{"render", f.rom, "1000", out.File("shown.png")}, ""},
        {{"extract", f.rom, out.File("all")}, "1 of 1 images"},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.args[0]);
        const test::CliResult r = test::RunCliLimited(v.args, test::Unprivileged());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.out + r.err, v.says)) << r.out << r.err;
    }
    EXPECT_TRUE(FileExists(out.File("shown.png")));
    const test::CliResult write = test::RunCliLimited({"write", f.rom, f.picture, "--at", "1000"},
                                                      test::Unprivileged());
    EXPECT_EQ(write.status, 1);
    EXPECT_EQ(ReadFileBytes(f.rom), f.bytes);
    std::filesystem::permissions(f.dir.Path(), std::filesystem::perms(0755));
}

}  // namespace
}  // namespace tovane
