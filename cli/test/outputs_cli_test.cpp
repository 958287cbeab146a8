// What every output of tovane-cli promises: it never lands on its own input, a failure
// leaves the old output and no temporary, a name of any valid length works, and no
// index file, however large, is read beyond what a scan can write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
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

constexpr uint32_t kImage = 0x200;    // 4096 bytes that hardly compress: every output is above 1 KiB
constexpr uint32_t kPalette = 0x1800;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using test::Temporaries;

// A ROM with one image and one palette that the pointer scan finds, a raw file to
// compress and an indexed picture of 64 16-colour tiles; each output command writes
// into out/.
struct Fixture {
    test::TempDir dir;
    std::string out = dir.File("out");
    Bytes rom, raw = test::RandomBytes(4096, 21), picture;

    Fixture() {
        test::RomBuilder builder(0x2000);
        builder.Block(kImage, test::RandomBytes(4096, 22));
        builder.Block(kPalette, test::RandomBytes(32, 23));
        builder.Pointer(0x100, kImage).Pointer(0x104, kPalette);
        rom = ReadFileBytes(builder.WriteTo(dir.File("game.gba")));
        WriteFileBytes(dir.File("raw.bin"), raw);
        test::PngLayout layout;
        layout.width = layout.height = 64;
        layout.bitDepth = 8;
        for (int i = 0; i < 16; ++i) layout.palette.push_back({static_cast<uint8_t>(16 * i), 0, static_cast<uint8_t>(255 - 16 * i)});
        const Bytes indices = test::RandomBytes(64 * 64, 24);
        for (const uint8_t i : indices) layout.samples.push_back(i % 16);
        picture = test::MakePng(layout);
        WriteFileBytes(dir.File("art.png"), picture);
        std::filesystem::create_directory(out);
    }
};

// One output of one command: the input it is made from and the file it writes.
struct OutputCase {
    const char* what;
    const char* input;   // in the fixture's folder
    const char* output;  // the name written in the output folder
    bool nameIsFixed;    // extract chooses the names; only its folder is ours
    std::function<Args(const std::string& input, const std::string& output)> args;
};

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

const std::vector<OutputCase>& Cases() {
    static const std::vector<OutputCase> cases = {
        {"dump", "game.gba", "block.raw", false, [](auto in, auto out) { return Args{"dump", in, "200", out}; }},
        {"lz77 compress", "raw.bin", "block.lz", false,
         [](auto in, auto out) { return Args{"lz77", "compress", in, out}; }},
        {"lz77 decompress", "game.gba", "block.bin", false,
         [](auto in, auto out) { return Args{"lz77", "decompress", in, out, "--offset", "200"}; }},
        {"render", "game.gba", "block.png", false, [](auto in, auto out) { return Args{"render", in, "200", out}; }},
        {"tiles: tile bytes", "art.png", "tiles.bin", false,
         [](auto in, auto out) { return Args{"tiles", in, out, Folder(out) + "/other.pal"}; }},
        {"tiles: palette words", "art.png", "words.pal", false,
         [](auto in, auto out) { return Args{"tiles", in, Folder(out) + "/other.bin", out}; }},
        {"extract: a picture", "game.gba", "00000200.png", true,
         [](auto in, auto out) { return Args{"extract", in, Folder(out)}; }},
        {"extract: index.json", "game.gba", "index.json", true,
         [](auto in, auto out) { return Args{"extract", in, Folder(out)}; }},
    };
    return cases;
}

TEST(OutputsCli, AnOutputThatIsItsOwnInputIsRefusedAndTheInputStays) {
    enum class Alias { samePathSpelledOtherwise, symlink, hardLink };
    for (const OutputCase& c : Cases()) {
        for (const Alias alias : {Alias::samePathSpelledOtherwise, Alias::symlink, Alias::hardLink}) {
            SCOPED_TRACE(std::string(c.what) + ", alias " + std::to_string(static_cast<int>(alias)));
            Fixture f;
            std::string input = f.dir.File(c.input);
            std::string output = f.out + "/" + c.output;
            if (alias == Alias::samePathSpelledOtherwise) {
                // The input itself sits where the output goes, and is named by another path.
                std::filesystem::copy_file(input, output);
                input = output;
                output = f.out + "/./" + c.output;
            } else if (alias == Alias::symlink) {
                std::filesystem::create_symlink(input, output);
            } else {
                std::filesystem::create_hard_link(input, output);
            }
            const Bytes before = ReadFileBytes(input);

            const test::CliResult r = RunCli(c.args(input, output));
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_TRUE(Has(r.err, "itself; nothing was written")) << r.err;
            EXPECT_TRUE(ReadFileBytes(input) == before);
            EXPECT_EQ(std::filesystem::hard_link_count(input), alias == Alias::hardLink ? 2u : 1u);
            EXPECT_TRUE(Temporaries(f.dir.Path()).empty());
            EXPECT_TRUE(Temporaries(f.out).empty());
        }
    }
}

TEST(OutputsCli, AFailedOutputLeavesTheOldFileAndNoTemporary) {
    const Bytes old = {'o', 'l', 'd'};
    for (const OutputCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The index files exist, so the limited run writes nothing but its outputs.
        ASSERT_EQ(RunCli({"scan", f.dir.File("game.gba")}).status, 0);
        const std::string output = f.out + "/" + c.output;
        WriteFileBytes(output, old);

        // Every output here is above 1 KiB. SIGXFSZ stays at its default: unless the program
        // turns the limit into an error, the write kills it halfway through a file.
        const test::CliResult full =
            test::RunCliLimited(c.args(f.dir.File(c.input), output), test::FileSizeLimitWithSignal(1024));
        EXPECT_EQ(full.status, 1) << "-1: killed by a signal; " << full.out;
        EXPECT_TRUE(Has(full.err, "tovane-cli: " + f.out + "/") && Has(full.err, " would exceed the file-size limit."))
            << full.err;
        EXPECT_TRUE(ReadFileBytes(output) == old);
        EXPECT_TRUE(Temporaries(f.out).empty());

        // An output folder that does not exist (extract makes its folder, so not for it).
        if (c.nameIsFixed) continue;
        const std::string lost = f.dir.File("missing/") + c.output;
        const test::CliResult missing = RunCli(c.args(f.dir.File(c.input), lost));
        EXPECT_EQ(missing.status, 1);
        EXPECT_TRUE(Has(missing.err, f.dir.File("missing/")) && Has(missing.err, " was not found.")) << missing.err;
        EXPECT_FALSE(FileExists(f.dir.File("missing")));
    }
}

// tiles writes a pair: when the second cannot be written, the first keeps its old bytes
// too, so the pair never mixes two pictures.
TEST(OutputsCli, TilesReplacesBothOutputsOrNeither) {
    Fixture f;
    test::PngLayout layout;  // one 8 x 8 tile: 64 bytes of tiles, 512 of palette words in 256 colours
    layout.palette.assign(256, {1, 2, 3});
    layout.samples.assign(64, 5);
    WriteFileBytes(f.dir.File("tile.png"), test::MakePng(layout));
    const Bytes old = {'o', 'l', 'd'};
    WriteFileBytes(f.out + "/t.bin", old);
    WriteFileBytes(f.out + "/p.bin", old);
    const test::CliResult r = test::RunCliLimited(
        {"tiles", f.dir.File("tile.png"), f.out + "/t.bin", f.out + "/p.bin", "--mode", "256"},
        test::FileSizeLimitWithSignal(256));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, f.out + "/p.bin would exceed the file-size limit.")) << r.err;
    EXPECT_TRUE(ReadFileBytes(f.out + "/t.bin") == old);
    EXPECT_TRUE(ReadFileBytes(f.out + "/p.bin") == old);
    EXPECT_TRUE(Temporaries(f.out).empty());
}

TEST(OutputsCli, AnOutputNameOfTheLongestLengthWorks) {
    for (const OutputCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::string output;
        if (c.nameIsFixed) {
            output = f.dir.File(std::string(255, 'd')) + "/" + c.output;
        } else {
            const std::string extension = std::filesystem::path(c.output).extension().string();
            output = f.out + "/" + std::string(255 - extension.size(), 'n') + extension;
            WriteFileBytes(output, {1, 2, 3});  // replaced, too
        }
        const test::CliResult r = RunCli(c.args(f.dir.File(c.input), output));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(ReadFileBytes(output).size(), 3u);
        EXPECT_TRUE(Temporaries(Folder(output)).empty());
    }
}

TEST(OutputsCli, AScanRemovesTheStaleTemporariesBesideTheRomOnly) {
    for (const Args& scan : {Args{"scan"}, Args{"scan", "--deep"}}) {
        SCOPED_TRACE(scan.back());
        Fixture f;
        const std::string rom = f.dir.File("game.gba");
        const std::string stale = f.dir.File(std::string(kTemporaryPrefix) + "killedrun" + kTemporarySuffix);
        WriteFileBytes(stale, {1, 2, 3});
        const std::string elsewhere = f.out + "/" + kTemporaryPrefix + "otherfolder" + kTemporarySuffix;
        WriteFileBytes(elsewhere, {1, 2, 3});
        // A link under a temporary's name is not ours, and neither is what it leads to.
        const std::string victim = f.dir.File("victim");
        WriteFileBytes(victim, {4, 5, 6});
        std::filesystem::create_symlink(victim, f.dir.File(std::string(kTemporaryPrefix) + "planted" + kTemporarySuffix));
        // A writer of this process still at work beside the ROM.
        AtomicFile live(f.dir.File("being-written.bin"));
        live.Write(Bytes{7, 8, 9});

        Args args = scan;
        args.insert(args.begin() + 1, rom);
        const test::CliResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(FileExists(stale));
        EXPECT_TRUE(FileExists(elsewhere));
        EXPECT_TRUE(FileExists(live.TemporaryPath()));
        EXPECT_TRUE(ReadFileBytes(victim) == (Bytes{4, 5, 6}));
        live.Commit();
        EXPECT_TRUE(ReadFileBytes(f.dir.File("being-written.bin")) == (Bytes{7, 8, 9}));
        EXPECT_TRUE(ReadFileBytes(rom) == f.rom);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define TOVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANE_UNDER_ASAN 1
#endif
#endif

TEST(OutputsCli, AHugeGarbageIndexIsReadNoFurtherThanAScanWrites) {
    Fixture f;
    const std::string rom = f.dir.File("game.gba");
    // 64 MiB of entries that lead past the end of the ROM, and an empty palette index.
    WriteFileBytes(ImageIndexPath(rom), Bytes(64u << 20, 0xEE));
    WriteFileBytes(PaletteIndexPath(rom), {});
    const std::string cap = std::to_string(kMaxIndexEntries);
    const struct {
        Args args;
        std::string says;
    } cases[] = {
        {{"list", rom}, ImageIndexPath(rom) + ": " + cap + " images\n"},
        {{"extract", rom, f.out}, "0 of " + cap + " images -> " + f.out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        test::CliResult r;
#ifdef TOVANE_UNDER_ASAN
        // The sanitizer maps terabytes of shadow memory: no address space limit fits it.
        r = RunCli(c.args);
#else
        // Far below what the whole file would take (its bytes, its entries, a row per entry:
        // well over a GiB), with room for the libraries the emulator brings (some 150 MiB of
        // address space mapped at start). One malloc arena: each thread's own would reserve
        // 64 MiB of address space, which measures the threads' timing rather than the
        // program's memory.
        r = test::RunCliLimited(c.args, test::AddressSpaceLimit(uint64_t{384} << 20), {"MALLOC_ARENA_MAX=1"});
#endif
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.out, c.says)) << r.out.substr(0, 400);
    }
}

}  // namespace
}  // namespace tovane
