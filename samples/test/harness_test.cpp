// tovane-emu itself: what it dumps, when it stops, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "samples/harness/output.h"
#include "samples/test/emulator_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

TEST(Harness, DumpsMemoryAsTheCpuSeesIt) {
    // HOME gets a folder of its own, so the emulator's settings do not appear in the file listing
    // checked at the end.
    TempDir dir, home;
    const std::vector<uint8_t> rom = ReadFileBytes(TOVANE_DEMO_ROM);
    WriteFileBytes(dir.File("demo.gba"), rom);
    // The dump covers the first 0xC4 bytes at 0x08000000, where the cartridge is mapped, so it
    // must equal the start of the ROM file.
    const CliResult run = RunEmulator({dir.File("demo.gba"), "--frames", "1", "--dump", "0x08000000:0xC4:" + dir.File("rom"),
                                       "--vram", dir.File("vram"), "--palette", dir.File("palette"), "--oam",
                                       dir.File("oam"), "--screenshot", dir.File("screen.png")},
                                      home.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ran 1 frames\n");
    EXPECT_EQ(ReadFileBytes(dir.File("rom")), std::vector<uint8_t>(rom.begin(), rom.begin() + 0xC4));
    EXPECT_EQ(ReadFileBytes(dir.File("vram")).size(), 0x18000u);
    EXPECT_EQ(ReadFileBytes(dir.File("palette")).size(), 0x400u);
    EXPECT_EQ(ReadFileBytes(dir.File("oam")).size(), 0x400u);
    unsigned width = 0, height = 0;
    // Three bytes per pixel: 240 x 160 x 3 is 115200.
    EXPECT_EQ(emu::ReadRgbPng(dir.File("screen.png"), &width, &height).size(), 240u * 160u * 3u);
    EXPECT_EQ(width, 240u);
    EXPECT_EQ(height, 160u);
    // Only the files asked for: no temporary leftovers, no save file beside the ROM.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"demo.gba", "oam", "palette", "rom", "screen.png", "vram"}));
}

// The check ROM without jobs leaves "NONE" in its mailbox right after start.
TEST(Harness, UntilStopsAtTheWordOrFailsWithTheFilesWritten) {
    TempDir dir;
    // The value is the word as the CPU reads it, lowest byte first: 454E4F4E lies in memory as 4E
    // 4F 4E 45, the letters NONE.
    const CliResult reached = RunEmulator(
        {TOVANE_LZCHECK_ROM, "--frames", "300", "--until", "3007C00=454E4F4E"}, dir.Path());
    EXPECT_EQ(reached.status, 0) << reached.err;
    // The match ends the run after one frame, well short of the 300 allowed.
    EXPECT_EQ(reached.out, "ran 1 frames\n");

    // Differs from the word above only in its lowest byte, 44 for 4E, which spells DONE. Without
    // jobs the mailbox keeps NONE, so the wait uses up all 5 frames.
    const CliResult missed = RunEmulator({TOVANE_LZCHECK_ROM, "--frames", "5", "--until", "3007C00=454E4F44",
                                          "--dump", "3007C00:4:" + dir.File("mailbox")},
                                         dir.Path());
    EXPECT_EQ(missed.status, 1);
    EXPECT_EQ(missed.out, "ran 5 frames\n");
    // The arguments were given without a prefix, but the message prints both numbers as 0x and
    // eight digits.
    EXPECT_NE(missed.err.find("the word at 0x03007C00 did not become 0x454E4F44 within 5 frames"), std::string::npos)
        << missed.err;
    // The dump is written even though the run failed, and it shows what the word was instead.
    EXPECT_EQ(ReadFileBytes(dir.File("mailbox")), (std::vector<uint8_t>{'N', 'O', 'N', 'E'}));
}

TEST(Harness, RefusesBadArgumentsAndFiles) {
    TempDir dir;
    WriteFileBytes(dir.File("notes.gba"), {'h', 'e', 'l', 'l', 'o'});
    const std::string rom = TOVANE_DEMO_ROM;
    // Status 2 stands for a command line that is refused, status 1 for a file that cannot be
    // found, run or written.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Several cases sit just past an edge: 1000001 frames is one over the maximum, a dump of
    // length 0 holds nothing, and 2 bytes from FFFFFFFF would run past the end of the 32-bit
    // address space. 0x1G checks that a number with a stray character is refused whole, not read
    // as 0x1.
    const Case cases[] = {
        {{}, 2, "no ROM given"},
        {{rom, rom}, 2, "one ROM at a time"},
        {{rom, "--frames"}, 2, "--frames needs a value"},
        {{rom, "--frames", "-1"}, 2, "--frames needs a number from 0 to 1000000"},
        {{rom, "--frames", "1000001"}, 2, "--frames needs a number"},
        {{rom, "--until", "3007C00"}, 2, "--until needs ADDR=VALUE"},
        {{rom, "--until", "3007C00=fish"}, 2, "--until needs ADDR=VALUE"},
        {{rom, "--dump", "6000000:10"}, 2, "--dump needs ADDR:LEN:FILE"},
        {{rom, "--dump", "6000000:0:" + dir.File("x")}, 2, "--dump needs ADDR:LEN:FILE"},
        {{rom, "--dump", "FFFFFFFF:2:" + dir.File("x")}, 2, "--dump needs ADDR:LEN:FILE"},
        {{rom, "--dump", "2000000:2000001:" + dir.File("x")}, 2, "--dump needs ADDR:LEN:FILE"},
        {{rom, "--dump", "0x1G:2:" + dir.File("x")}, 2, "--dump needs ADDR:LEN:FILE"},
        {{rom, "--sound", "on"}, 2, "unknown option --sound"},
        {{dir.File("missing.gba")}, 1, dir.File("missing.gba") + " was not found."},
        {{dir.File("notes.gba")}, 1, "is not a ROM image the emulator can run"},
        {{rom, "--frames", "1", "--vram", dir.File("no/such/folder/vram")}, 1, dir.File("no/such/folder/vram") + " was not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CliResult run = RunEmulator(c.args, dir.Path());
        EXPECT_EQ(run.status, c.status);
        // Matched as a part of the error output, so a case needs to give only the telling words.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Four of the refused dumps name this file, so it would exist if one of them had been opened
    // before its arguments were checked.
    EXPECT_FALSE(FileExists(dir.File("x")));
}

}  // namespace
}  // namespace tovane::test
