// tovane-cli undo on ROMs written through RomTransaction in a temporary folder: each run
// takes back one write, says so on stdout and exits 0; anything it refuses (nothing to
// undo, a ROM changed since, a damaged journal, a file error) goes to stderr with exit
// status 1 and leaves the ROM as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/rom_transaction.h"

namespace tovane::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One call makes one undo step, and description is the text undo prints back. This runs in the
// test's own process, so the program learns of the write only from the files on disk.
void Commit(const std::string& rom, uint32_t at, const Bytes& bytes, const std::string& description) {
    RomTransaction transaction(rom);
    transaction.Write(at, bytes);
    transaction.Commit(description);
}

TEST(UndoCli, TakesBackOneWriteARunUntilNothingIsLeft) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes original = RandomBytes(0x1000, 1);
    WriteFileBytes(rom, original);
    Commit(rom, 0x100, Bytes(0x40, 0xAA), "Write to Rom: image at 00000100");
    // The state between the two writes, which the first undo must restore instead of the original.
    const Bytes afterFirst = ReadFileBytes(rom);
    Commit(rom, 0x1000, Bytes(0x200, 0xBB), "Write to Rom: image at 00001000");  // grows the ROM

    CliResult r = RunCli({"undo", rom});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Undid Write to Rom: image at 00001000 in " + rom + ".\n");
    EXPECT_EQ(r.err, "");
    // The second write began at the ROM's end, 0x1000, and made it 0x1200 long. Vectors compare by
    // length too, so the added 0x200 bytes must be gone.
    EXPECT_EQ(ReadFileBytes(rom), afterFirst);

    r = RunCli({"undo", rom});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Undid Write to Rom: image at 00000100 in " + rom + ".\n");
    EXPECT_EQ(ReadFileBytes(rom), original);

    r = RunCli({"undo", rom});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tovane-cli: Nothing to undo for " + rom + ".\n");
    EXPECT_EQ(ReadFileBytes(rom), original);
}

TEST(UndoCli, RefusalsAndFileErrorsLeaveTheRomAsItWas) {
    const struct {
        const char* what;
        std::function<void(const std::string& rom)> spoil;
        std::string expected;  // in stderr; %ROM stands for the ROM's path
    } cases[] = {
        {"a ROM changed since",
         [](const std::string& rom) {
             Bytes bytes = ReadFileBytes(rom);
             // The write filled 0x10 to 0x1F with 0x55, so this byte becomes 0xAA. The ROM keeps
             // its size, and only its content shows the change.
             bytes[0x18] ^= 0xFF;  // a byte the write wrote
             WriteFileBytes(rom, bytes);
         },
         "%ROM was changed since the last write (a write): the undo journal %ROM.undo does not match it; nothing was "
         "undone.\n"},
        {"a damaged journal", [](const std::string& rom) { WriteFileBytes(UndoJournalPath(rom), RandomBytes(100, 2)); },
         "The undo journal %ROM.undo is damaged or is not an undo journal; nothing was undone in %ROM.\n"},
        {"a folder in place of the journal",
         [](const std::string& rom) {
             // The folder cannot take the journal's name while the file still holds it.
             std::filesystem::remove(UndoJournalPath(rom));
             std::filesystem::create_directory(UndoJournalPath(rom));
         },
         "Access to %ROM.undo was denied.\n"},
        {"no ROM", [](const std::string& rom) { std::filesystem::rename(rom, rom + ".moved"); },
         "%ROM was not found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        WriteFileBytes(rom, RandomBytes(0x400, 3));
        Commit(rom, 0x10, Bytes(0x10, 0x55), "a write");
        // Spoiling comes after the commit, so that there is a write to undo, and before the
        // snapshot, because a refusal must leave the ROM as the spoiling left it. Where the ROM
        // was moved away, undo must not create one.
        c.spoil(rom);
        const bool present = FileExists(rom);
        const Bytes before = present ? ReadFileBytes(rom) : Bytes{};

        const CliResult r = RunCli({"undo", rom});
        std::string expected = "tovane-cli: " + c.expected;
        // The search starts again from the front after a replacement, so it ends only if the path
        // itself holds no %ROM; 4 is the length of that mark.
        for (size_t at; (at = expected.find("%ROM")) != std::string::npos;) expected.replace(at, 4, rom);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(FileExists(rom), present);
        if (present) {
            EXPECT_EQ(ReadFileBytes(rom), before);
        }
    }
}

TEST(UndoCli, UsageErrorsAndHelp) {
    // The test creates none of these files: status 2, where a missing ROM gives 1, shows that the
    // arguments are judged first. Only the first list spells out its type, and the others take it
    // from there.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"undo"}, {"undo", "a.gba", "b.gba"}, {"undo", "--all", "a.gba"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("usage: tovane-cli undo ROM"), std::string::npos) << r.err;
    }
    const CliResult help = RunCli({"undo", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tovane-cli undo ROM"), std::string::npos) << help.out;
    const CliResult overview = RunCli({"--help"});
    // The whole line is matched, with its indent and column gap, so a change to the layout of the
    // command list fails here.
    EXPECT_NE(overview.out.find("  undo          undo the last write to a ROM\n"), std::string::npos) << overview.out;
}

}  // namespace
}  // namespace tovane::test
