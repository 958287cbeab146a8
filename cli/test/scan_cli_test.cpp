/*
 * Runs scan, list and extract through the real program on a small generated ROM and checks exit
 * status, printed text, JSON, index files and pictures. Expected values come from elsewhere than
 * the program's output: the scanner functions called directly, a reference decoder for stream
 * lengths, and entries written by hand. The two index files of a ROM are the state that passes
 * from one run to the next, since scan writes them and list reads them, so the order of runs
 * inside a test matters. The last two tests cover refusals and help and need no such ROM.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench/reference/lz77_reference.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::RunCli;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Real blocks: an image of 1024 bytes, a 16-colour and a 256-colour palette reached by
// pointers, and an image of 2048 bytes that no pointer reaches.
struct Fixture {
    test::TempDir dir;
    // Must stay below dir: members are initialised in the order they are declared, and this
    // initialiser already calls dir.File.
    std::string rom = dir.File("game.gba");
    size_t imageStream = 0, largeStream = 0;  // bytes the decoder reads, padding excluded

    // The pointers are out of order and 0x1000 has two of them, yet the lists expected below are
    // in ascending order and name each block once. Streams are measured on the builder's bytes,
    // the same ones written to the file.
    Fixture() {
        test::RomBuilder builder(0x4000);
        builder.Block(0x1000, test::TileLikeBytes(1024, 1));
        builder.Block(0x1800, test::RandomBytes(32, 2));
        builder.Block(0x2000, test::RandomBytes(512, 3));
        builder.Block(0x3000, test::TileLikeBytes(2048, 4));
        builder.Pointer(0x200, 0x2000).Pointer(0x204, 0x1000).Pointer(0x208, 0x1800).Pointer(0x20C, 0x1000);
        builder.WriteTo(rom);
        imageStream = Consumed(builder.Data(), 0x1000);
        largeStream = Consumed(builder.Data(), 0x2000);
    }

    // Hands the decoder everything from offset to the ROM's end, so the block's own header decides
    // where the stream stops. The decoded bytes are dropped; only the count of bytes read matters.
    // EXPECT is used because the function returns a value.
    static size_t Consumed(const std::vector<uint8_t>& bytes, size_t offset) {
        std::vector<uint8_t> out;
        size_t consumed = 0;
        EXPECT_TRUE(reference::Decode(bytes.data() + offset, bytes.size() - offset, out, &consumed));
        return consumed;
    }
};

TEST(ScanCliTest, ScanBuildsTheIndexFilesAndCountsTheFinds) {
    Fixture f;
    const auto bytes = test::ReadFileBytes(f.rom);

    const auto pointer = RunCli({"scan", f.rom});
    ASSERT_EQ(pointer.status, 0) << pointer.err;
    // The time taken differs from run to run, so the line is checked only up to it and from the
    // unit on.
    EXPECT_TRUE(Has(pointer.out, "Pointer scan of " + f.rom + " in ")) << pointer.out;
    EXPECT_TRUE(Has(pointer.out, " ms\n")) << pointer.out;
    // The 512-byte block at 0x2000 counts twice, as an image here and as the 256-colour palette
    // below; the 32-byte block at 0x1800 is listed as a palette only.
    EXPECT_TRUE(Has(pointer.out, "images:   2 -> " + ImageIndexPath(f.rom))) << pointer.out;
    EXPECT_TRUE(Has(pointer.out, "palettes: 2 (1 of 16 colors, 1 of 256 colors) -> " + PaletteIndexPath(f.rom))) << pointer.out;
    const ScanLists byPointers = PointerScan(bytes.data(), bytes.size());
    // The scanner is run here on the same bytes, so the files must hold just what it returns, in
    // the same order.
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(f.rom)), byPointers.images);
    EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(f.rom)), byPointers.palettes);

    // The deep scan replaces them and also finds the block no pointer reaches.
    const auto deep = RunCli({"scan", f.rom, "--deep"});
    ASSERT_EQ(deep.status, 0) << deep.err;
    EXPECT_TRUE(Has(deep.out, "Deep scan of " + f.rom)) << deep.out;
    const ScanLists everywhere = DeepScan(bytes.data(), bytes.size());
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(f.rom)), everywhere.images);
    EXPECT_EQ(ReadIndexEntries(PaletteIndexPath(f.rom)), everywhere.palettes);
    const auto& images = everywhere.images;
    // Looks for the one entry the pointer scan could not give, which also shows that the deep
    // scan's list is not the earlier one over again.
    EXPECT_NE(std::find(images.begin(), images.end(), ImageEntry(0x3000)), images.end());
}

TEST(ScanCliTest, ListPrintsTheEntriesAsTextAndJson) {
    Fixture f;
    ASSERT_EQ(RunCli({"scan", f.rom}).status, 0);

    const auto json = RunCli({"list", f.rom, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // An entry is the block's address in the ROM's memory area: 0x08000000 + 0x1000 = 134221824. A
    // 256-colour palette also has 0x10000000 set, so offset 0x2000 becomes 0x18002000 = 402661376.
    // Stream lengths are taken from the fixture, since they depend on how well the test data
    // compresses.
    const std::string expected =
        "{\n"
        "  \"images\": [\n"
        "    {\"entry\": 134221824, \"offset\": 4096, \"size\": 1024, \"compressed\": " +
        std::to_string(f.imageStream) +
        ", \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"},\n"
        "    {\"entry\": 134225920, \"offset\": 8192, \"size\": 512, \"compressed\": " +
        std::to_string(f.largeStream) +
        ", \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}\n"
        "  ],\n"
        "  \"palettes\": [\n"
        "    {\"entry\": 134223872, \"offset\": 6144, \"colors\": 16, \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"},\n"
        "    {\"entry\": 402661376, \"offset\": 8192, \"colors\": 256, \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(json.out, expected);

    const auto text = RunCli({"list", f.rom});
    ASSERT_EQ(text.status, 0) << text.err;
    char row[96];
    // The length is right-aligned in ten columns as in the program's table, so the whole row with
    // its line end can be searched for.
    std::snprintf(row, sizeof row, "  08001000  00001000       1024  %10zu\n", f.imageStream);
    EXPECT_TRUE(Has(text.out, ImageIndexPath(f.rom) + ": 2 images\n")) << text.out;
    EXPECT_TRUE(Has(text.out, row)) << text.out;
    EXPECT_TRUE(Has(text.out, PaletteIndexPath(f.rom) + ": 2 palettes\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "  08001800  00001800      16\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "  18002000  00002000     256\n")) << text.out;
    // The scan above has already made both files, so list must not say that it built them.
    EXPECT_FALSE(Has(text.out, "built them")) << text.out;
}

TEST(ScanCliTest, ListBuildsMissingIndexFilesAndTrustsExistingOnes) {
    Fixture f;
    const auto built = RunCli({"list", f.rom});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(Has(built.out, "built them with the pointer scan")) << built.out;
    EXPECT_TRUE(Has(built.out, ": 2 images\n")) << built.out;

    // Both there: listed as they are, even entries that lead nowhere and a cut last entry.
    test::WriteFileBytes(ImageIndexPath(f.rom), {0x00, 0x39, 0x00, 0x08, 0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x01});
    // An empty file still counts as a present index: it lists no palettes and does not set off a
    // new scan.
    test::WriteFileBytes(PaletteIndexPath(f.rom), {});
    const auto stale = RunCli({"list", f.rom, "--json"});
    ASSERT_EQ(stale.status, 0) << stale.err;
    // Entries are four bytes, lowest first: 00 39 00 08 is 0x08003900, offset 14592. An entry that
    // leads to no block is still listed, with size 0 and no format. The image file's thirteenth
    // byte begins a fourth entry that is cut short, and the run must end with status 0 all the
    // same.
    EXPECT_TRUE(Has(stale.out, "{\"entry\": 134232320, \"offset\": 14592, \"size\": 0, \"compressed\": 4, \"clean\": false, \"format\": null, \"encoder\": null}")) << stale.out;
    EXPECT_TRUE(Has(stale.out, "{\"entry\": 134221824, \"offset\": 4096, \"size\": 1024, \"compressed\": " +
                                   std::to_string(f.imageStream) + ", \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}"))
        << stale.out;
    // 0x09000000 is offset 16 MiB, far past this 16 KiB ROM; it too is listed and is no error.
    EXPECT_TRUE(Has(stale.out, "{\"entry\": 150994944, \"offset\": 16777216, \"size\": 0, \"compressed\": 4, \"clean\": false, \"format\": null, \"encoder\": null}")) << stale.out;
    EXPECT_TRUE(Has(stale.out, "\"palettes\": []")) << stale.out;

    // The palette index gone: both are made anew.
    std::filesystem::remove(PaletteIndexPath(f.rom));
    // One missing file is enough to rebuild the pair. The image index, still there with its
    // made-up entries, must be replaced as well.
    const auto rebuilt = RunCli({"list", f.rom});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_TRUE(Has(rebuilt.out, "built them")) << rebuilt.out;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(f.rom)), (std::vector<uint32_t>{ImageEntry(0x1000), ImageEntry(0x2000)}));
}

TEST(ScanCliTest, UncleanFindsAreMarkedAndExtractCanLeaveThemOut) {
    Fixture f;
    // Two finds that do not decode from the ROM alone: a reference before the block's
    // start (9 bytes through it), and a block the ROM's end cuts off.
    auto bytes = test::ReadFileBytes(f.rom);
    // Header 0x10 with size 0x40 = 64, then flag byte 0x20: two literals and a reference. 00 02
    // means 3 bytes from 2 + 1 = 3 back, but only two bytes are out by then, so it reaches one
    // byte before the start. Header 4, flag 1, literals 2 and reference 2 make the 9 bytes.
    const std::vector<uint8_t> before = {0x10, 0x40, 0x00, 0x00, 0x20, 'a', 'b', 0x00, 0x02};
    // Also declares 64 bytes; flag byte 0x00 announces eight literals, of which only three are
    // there. Its 8 bytes go to 0x3FF8, so the last one is also the last of the ROM.
    const std::vector<uint8_t> cut = {0x10, 0x40, 0x00, 0x00, 0x00, 1, 2, 3};
    std::copy(before.begin(), before.end(), bytes.begin() + 0x2800);
    std::copy(cut.begin(), cut.end(), bytes.end() - 8);
    test::WriteFileBytes(f.rom, bytes);
    // The index files are written by hand, so no scan decides what is listed. 0x3000 is put in
    // although no pointer reaches it, and 0x2000 is left out.
    WriteIndexFiles(f.rom, {ImageEntry(0x1000), ImageEntry(0x2800), ImageEntry(0x3000), ImageEntry(0x3FF8)},
                    {PaletteEntry(0x1800, false), PaletteEntry(0x3FF8, false)});

    const auto json = RunCli({"list", f.rom, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"offset\": 4096, \"size\": 1024, \"compressed\": " + std::to_string(f.imageStream) +
                                  ", \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}"))
        << json.out;
    EXPECT_TRUE(Has(json.out, "\"offset\": 10240, \"size\": 64, \"compressed\": 9, \"clean\": false, \"format\": \"lz77\", \"encoder\": null}")) << json.out;
    // The length is counted on past the ROM's end, as if zeros followed: 4 header bytes, 64
    // literals and 8 flag bytes make 76, though only 8 bytes exist.
    EXPECT_TRUE(Has(json.out, "\"offset\": 16376, \"size\": 64, \"compressed\": 76, \"clean\": false, \"format\": \"lz77\", \"encoder\": null}")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"offset\": 6144, \"colors\": 16, \"clean\": true, \"format\": \"lz77\", \"encoder\": \"greedy\"}")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"offset\": 16376, \"colors\": 16, \"clean\": false, \"format\": \"lz77\", \"encoder\": null}")) << json.out;

    const auto text = RunCli({"list", f.rom});
    ASSERT_EQ(text.status, 0) << text.err;
    char clean[96];
    // Clean rows carry no mark. The line end right after the length is what proves that here.
    std::snprintf(clean, sizeof clean, "  08001000  00001000       1024  %10zu\n", f.imageStream);
    EXPECT_TRUE(Has(text.out, clean)) << text.out;
    EXPECT_TRUE(Has(text.out, "  08002800  00002800         64           9  unclean\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "  08003FF8  00003FF8         64          76  unclean\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "  08001800  00001800      16\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "  08003FF8  00003FF8      16  unclean\n")) << text.out;

    // Without --clean every find is tried, and the index tells which are clean.
    const std::string all = f.dir.File("all"), only = f.dir.File("clean");
    const auto everything = RunCli({"extract", f.rom, all});
    ASSERT_EQ(everything.status, 0) << everything.err;
    EXPECT_TRUE(test::FileExists(all + "/00002800.png"));
    const auto allIndex = test::ReadFileBytes(all + "/index.json");
    const std::string allJson(allIndex.begin(), allIndex.end());
    EXPECT_TRUE(Has(allJson, "\"file\": \"00001000.png\", \"clean\": true, \"format\": \"lz77\"}")) << allJson;
    EXPECT_TRUE(Has(allJson, "\"file\": \"00002800.png\", \"clean\": false, \"format\": \"lz77\"}")) << allJson;
    // The cut block does not fail the whole run: extract still ends with 0, and the index gives
    // the reason beside the find.
    EXPECT_TRUE(Has(allJson, "runs past the end of the ROM\", \"clean\": false, \"format\": \"lz77\"}")) << allJson;

    const auto cleanOnly = RunCli({"extract", f.rom, only, "--clean"});
    ASSERT_EQ(cleanOnly.status, 0) << cleanOnly.err;
    EXPECT_TRUE(Has(cleanOnly.out, "2 of 4 images -> " + only)) << cleanOnly.out;
    // Finds dropped by --clean are counted apart from those that were tried and failed, so the
    // word skipped must not appear.
    EXPECT_TRUE(Has(cleanOnly.out, "  left out: 2 finds not clean\n")) << cleanOnly.out;
    EXPECT_FALSE(Has(cleanOnly.out, "skipped")) << cleanOnly.out;
    EXPECT_TRUE(test::FileExists(only + "/00001000.png"));
    EXPECT_TRUE(test::FileExists(only + "/00003000.png"));
    EXPECT_FALSE(test::FileExists(only + "/00002800.png"));
    EXPECT_FALSE(test::FileExists(only + "/00003FF8.png"));
    const auto onlyIndex = test::ReadFileBytes(only + "/index.json");
    const std::string onlyJson(onlyIndex.begin(), onlyIndex.end());
    // A find left out keeps its place in the index, with size 0 and null for file and palette, so
    // the index still accounts for it.
    EXPECT_TRUE(Has(onlyJson, "{\"offset\": 10240, \"size\": 0, \"palette\": null, \"tilesPerRow\": 0, \"file\": null, "
                              "\"clean\": false, \"format\": \"lz77\"}"))
        << onlyJson;
    EXPECT_TRUE(Has(onlyJson, "\"file\": \"00003000.png\", \"clean\": true, \"format\": \"lz77\"}")) << onlyJson;
}

// Status 1 is for a file that cannot be used, status 2 for a wrong command line. The cases with
// big and a bad option or an extra argument show that the command line is judged first: they get
// the usage message and not the one about the size.
TEST(ScanCliTest, RefusalsNameTheFileAndWriteNothing) {
    test::TempDir dir;
    const std::string big = dir.File("big.gba");
    test::WriteFileBytes(big, {});
    // Grows the empty file to 32 MiB + 4 = 33554436 bytes, just over the 32 MiB a cartridge
    // address can reach, without building that much data in memory.
    std::filesystem::resize_file(big, (32u << 20) + 4);
    // A folder with a ROM's name exists but cannot be read as a file, which is reported as denied
    // access and not as a missing file.
    std::filesystem::create_directory(dir.File("folder.gba"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"scan", dir.File("missing.gba")}, 1, dir.File("missing.gba") + " was not found."},
        {{"scan", dir.File("missing.gba"), "--deep"}, 1, dir.File("missing.gba") + " was not found."},
        {{"list", dir.File("missing.gba")}, 1, dir.File("missing.gba") + " was not found."},
        {{"list", dir.File("folder.gba"), "--json"}, 1, "Access to " + dir.File("folder.gba") + " was denied."},
        {{"scan", big}, 1, big + " is 33554436 bytes long"},
        {{"list", big}, 1, big + " is 33554436 bytes long"},
        {{"scan"}, 2, "expected 1 argument"},
        {{"scan", big, "--fast"}, 2, "unknown option --fast"},
        {{"list", big, "extra"}, 2, "expected 1 argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        // Refusals go to the error stream alone, so a script reading list --json never gets half
        // an answer.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Checked after all runs, so an index file left by any of the cases would show up here.
    for (const auto& name : {"missing.gba", "big.gba", "folder.gba"}) {
        EXPECT_FALSE(test::FileExists(ImageIndexPath(dir.File(name)))) << name;
        EXPECT_FALSE(test::FileExists(PaletteIndexPath(dir.File(name)))) << name;
    }
}

TEST(ScanCliTest, Help) {
    // The first element spells out its type because a list of bare braces would give the loop no
    // element type to deduce.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"scan", "--help"}, {"list", "--help"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Has(r.out, "usage: tovane-cli " + args[0])) << r.out;
    }
    const auto overview = RunCli({"--help"});
    EXPECT_TRUE(Has(overview.out, "scan")) << overview.out;
    EXPECT_TRUE(Has(overview.out, "list")) << overview.out;
}

}  // namespace
}  // namespace tovane
