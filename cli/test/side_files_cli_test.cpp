// The files beside a ROM (ROM.spr, ROM.pal, ROM.undo, ROM.lock) and the files inside an
// extract folder, through the real program: a link planted at one never leads a write
// elsewhere, a FIFO there is refused without hanging, and no output of any command lands
// on a ROM or its side files, whatever path, link or standard stream names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "scan/index_files.h"
#include "tests/child_process.h"
#include "tests/cli_runner.h"
#include "tests/picture_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/rom_transaction.h"

namespace tovane {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::RunCli;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

constexpr uint32_t kImage = 0x200;
constexpr uint32_t kPalette = 0x1800;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A ROM with one image and one palette the pointer scan finds, a picture of its tiles,
// and a folder outside the ROM's with a file that nothing may touch.
struct Fixture {
    test::TempDir dir;
    std::string rom = dir.File("game.gba");
    std::string outside = dir.File("outside/precious");
    std::string picture = dir.File("art.png");
    Bytes precious = {'k', 'e', 'e', 'p'};

    Fixture() {
        test::RomBuilder builder(0x2000, 0xFF);
        builder.Block(kImage, test::TileLikeBytes(1024, 31));
        builder.Block(kPalette, test::RandomBytes(32, 32));
        builder.Pointer(0x100, kImage).Pointer(0x104, kPalette);
        builder.WriteTo(rom);
        std::filesystem::create_directory(dir.File("outside"));
        WriteFileBytes(outside, precious);
        test::PngLayout layout;
        layout.width = 64;
        layout.height = 32;
        layout.bitDepth = 4;
        for (int i = 0; i < 16; ++i) layout.palette.push_back({static_cast<uint8_t>(16 * i), 0, 0});
        for (int i = 0; i < 64 * 32; ++i) layout.samples.push_back(static_cast<uint16_t>(i * 7 % 16));
        WriteFileBytes(picture, test::MakePng(layout));
    }
    Bytes Rom() const { return ReadFileBytes(rom); }
};

// Each side file and each file extract writes, with a link planted at its name, to a
// file outside the folder and to one not there yet: the file outside stays as it was (or
// absent), and the command either replaces the link with a file of its own or refuses
// the link by name.
TEST(SideFilesCli, APlantedLinkNeverLeadsAWriteOutsideTheFolder) {
    const struct {
        const char* what;
        std::function<std::string(const Fixture&)> linkAt;
        std::function<Args(const Fixture&)> args;
        bool refused;  // the command refuses the link rather than replacing it
    } cases[] = {
        {"scan over ROM.spr", [](const Fixture& f) { return ImageIndexPath(f.rom); },
         [](const Fixture& f) { return Args{"scan", f.rom}; }, false},
        {"scan over ROM.pal", [](const Fixture& f) { return PaletteIndexPath(f.rom); },
         [](const Fixture& f) { return Args{"scan", f.rom, "--deep"}; }, false},
        {"list builds over ROM.spr", [](const Fixture& f) { return ImageIndexPath(f.rom); },
         [](const Fixture& f) { return Args{"list", f.rom}; }, false},
        {"write over ROM.undo", [](const Fixture& f) { return UndoJournalPath(f.rom); },
         [](const Fixture& f) { return Args{"write", f.rom, f.picture, "--at", "200"}; }, true},
        {"fix-pointers over ROM.undo", [](const Fixture& f) { return UndoJournalPath(f.rom); },
         [](const Fixture& f) { return Args{"fix-pointers", f.rom, "200", "1000"}; }, true},
        {"undo over ROM.undo", [](const Fixture& f) { return UndoJournalPath(f.rom); },
         [](const Fixture& f) { return Args{"undo", f.rom}; }, true},
        {"extract over index.json", [](const Fixture& f) { return f.dir.File("x/index.json"); },
         [](const Fixture& f) { return Args{"extract", f.rom, f.dir.File("x")}; }, false},
        {"extract over a picture", [](const Fixture& f) { return f.dir.File("x/00000200.png"); },
         [](const Fixture& f) { return Args{"extract", f.rom, f.dir.File("x")}; }, false},
    };
    for (const auto& c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", a dangling link" : ", a link to a file"));
            Fixture f;
            std::filesystem::create_directory(f.dir.File("x"));
            const std::string link = c.linkAt(f);
            const std::string target = dangling ? f.dir.File("outside/created") : f.outside;
            std::filesystem::create_symlink(target, link);
            const Bytes rom = f.Rom();

            const test::CliResult r = RunCli(c.args(f));
            EXPECT_EQ(ReadFileBytes(f.outside), f.precious);
            EXPECT_FALSE(FileExists(f.dir.File("outside/created")));
            if (c.refused) {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_TRUE(Has(r.err, link + " is a symbolic link where a file of its own is expected; it is not "
                                              "followed. Remove the link."))
                    << r.err;
                EXPECT_TRUE(std::filesystem::is_symlink(link));
                EXPECT_EQ(f.Rom(), rom);
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_FALSE(std::filesystem::is_symlink(link));
                EXPECT_TRUE(std::filesystem::is_regular_file(link));
            }
        }
    }
}

// A FIFO where a side file or an extract output belongs is refused, and nothing waits for
// a writer or a reader that never comes (a hang fails the test by its timeout).
TEST(SideFilesCli, AFifoWhereASideFileBelongsIsRefused) {
    const struct {
        const char* what;
        std::function<std::string(const Fixture&)> fifoAt;
        std::function<Args(const Fixture&)> args;
    } cases[] = {
        {"ROM.spr", [](const Fixture& f) { return ImageIndexPath(f.rom); }, [](const Fixture& f) { return Args{"list", f.rom}; }},
        {"ROM.pal", [](const Fixture& f) { return PaletteIndexPath(f.rom); }, [](const Fixture& f) { return Args{"scan", f.rom}; }},
        {"ROM.undo", [](const Fixture& f) { return UndoJournalPath(f.rom); }, [](const Fixture& f) { return Args{"undo", f.rom}; }},
        {"ROM.undo on a write", [](const Fixture& f) { return UndoJournalPath(f.rom); },
         [](const Fixture& f) { return Args{"fix-pointers", f.rom, "200", "1000"}; }},
        {"index.json", [](const Fixture& f) { return f.dir.File("x/index.json"); },
         [](const Fixture& f) { return Args{"extract", f.rom, f.dir.File("x")}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::filesystem::create_directory(f.dir.File("x"));
        const std::string fifo = c.fifoAt(f);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        const Bytes rom = f.Rom();
        const test::CliResult r = RunCli(c.args(f));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.err, "Access to " + fifo + " was denied.")) << r.err;
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_EQ(f.Rom(), rom);
    }
}

// Every output that would land on a ROM or on a side file of one is refused before
// anything is written, with the file's kind and its ROM named; standard input and
// standard output are compared by the file they have open.
TEST(SideFilesCli, NoOutputLandsOnARomOrItsSideFiles) {
    const struct {
        const char* what;
        std::function<Args(const Fixture&)> args;
        std::function<std::string(const Fixture&)> victim;  // the file that must stay
        std::string refusal;                                 // in stderr; %ROM stands for the ROM's path
        bool stdinIsRom = false, stdoutIsVictim = false;
    } cases[] = {
        {"lz77 compress - ROM < ROM", [](const Fixture& f) { return Args{"lz77", "compress", "-", f.rom}; },
         [](const Fixture& f) { return f.rom; }, "The output %ROM is the file standard input reads itself; nothing was written.",
         true},
        {"dump ROM 200 - >> ROM", [](const Fixture& f) { return Args{"dump", f.rom, "200", "-"}; },
         [](const Fixture& f) { return f.rom; }, "Standard output goes to the input %ROM itself; nothing was written.",
         false, true},
        {"dump over ROM.spr", [](const Fixture& f) { return Args{"dump", f.rom, "200", ImageIndexPath(f.rom)}; },
         [](const Fixture& f) { return ImageIndexPath(f.rom); }, "%ROM.spr is the image index of the ROM %ROM;"},
        {"dump over ROM.undo", [](const Fixture& f) { return Args{"dump", f.rom, "200", UndoJournalPath(f.rom)}; },
         [](const Fixture& f) { return UndoJournalPath(f.rom); }, "%ROM.undo is the undo journal of the ROM %ROM;"},
        {"lz77 decompress over ROM.pal",
         [](const Fixture& f) { return Args{"lz77", "decompress", f.rom, PaletteIndexPath(f.rom), "--offset", "200"}; },
         [](const Fixture& f) { return PaletteIndexPath(f.rom); }, "%ROM.pal is the palette index of the ROM %ROM;"},
        {"lz77 compress over ROM.lock, ROM not named",
         [](const Fixture& f) { return Args{"lz77", "compress", f.picture, f.rom + ".lock"}; },
         [](const Fixture& f) { return f.rom + ".lock"; }, "%ROM.lock is the lock file of the ROM %ROM;"},
        {"tiles over ROM.spr", [](const Fixture& f) { return Args{"tiles", f.picture, ImageIndexPath(f.rom), f.dir.File("p.bin")}; },
         [](const Fixture& f) { return ImageIndexPath(f.rom); }, "%ROM.spr is the image index of the ROM %ROM;"},
        {"tiles over ROM.pal", [](const Fixture& f) { return Args{"tiles", f.picture, f.dir.File("t.bin"), PaletteIndexPath(f.rom)}; },
         [](const Fixture& f) { return PaletteIndexPath(f.rom); }, "%ROM.pal is the palette index of the ROM %ROM;"},
        {"palette convert over ROM.pal",
         [](const Fixture& f) { return Args{"palette", "convert", f.dir.File("colours.gpl"), PaletteIndexPath(f.rom)}; },
         [](const Fixture& f) { return PaletteIndexPath(f.rom); }, "%ROM.pal is the palette index of the ROM %ROM;"},
        {"render through a link to ROM.spr", [](const Fixture& f) { return Args{"render", f.rom, "200", f.dir.File("link.png")}; },
         [](const Fixture& f) { return ImageIndexPath(f.rom); }, "link.png is the image index of the ROM %ROM;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_EQ(RunCli({"scan", f.rom}).status, 0);
        ASSERT_EQ(RunCli({"fix-pointers", f.rom, "200", "1000"}).status, 0);  // a journal to keep
        WriteFileBytes(f.rom + ".lock", {});
        WriteFileBytes(f.dir.File("colours.gpl"), {'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n',
                                                   '1', ' ', '2', ' ', '3', '\n'});
        std::filesystem::create_symlink(ImageIndexPath(f.rom), f.dir.File("link.png"));
        const std::string victim = c.victim(f);
        const Bytes before = ReadFileBytes(victim);
        const Bytes rom = f.Rom();
        test::ChildLimits io;
        if (c.stdinIsRom) io.standardInput = f.rom;
        if (c.stdoutIsVictim) io.standardOutput = victim;

        const test::CliResult r = test::RunCliLimited(c.args(f), io);
        std::string expected = c.refusal;
        for (size_t at; (at = expected.find("%ROM")) != std::string::npos;) expected.replace(at, 4, f.rom);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.err, expected)) << r.err;
        EXPECT_EQ(ReadFileBytes(victim), before);
        EXPECT_EQ(f.Rom(), rom);
        EXPECT_TRUE(test::Temporaries(f.dir.Path()).empty());
    }
}

// The same commands still write where the name only looks like a side file: no ROM of
// that name sits beside it.
TEST(SideFilesCli, ANameLikeASideFileWithoutItsRomIsWritten) {
    Fixture f;
    const std::string out = f.dir.File("sprites.gba.spr");
    const test::CliResult r = RunCli({"dump", f.rom, "200", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out), test::TileLikeBytes(1024, 31));
    const test::CliResult tiles = RunCli({"tiles", f.picture, f.dir.File("art.bin"), f.dir.File("art.pal")});
    EXPECT_EQ(tiles.status, 0) << tiles.err;
}

}  // namespace
}  // namespace tovane
