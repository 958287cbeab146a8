#include "platform/side_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/user_error.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// An output over a ROM's side file would lose its index, history or lock: refused by
// name, by a link leading there and by a hard link, for the command's ROM and for any ROM
// that sits beside the output; other names pass.
TEST(SideFiles, AnOutputOverARomOrItsSideFilesIsRefused) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, {1, 2, 3});
    std::filesystem::create_directory(dir.File("other"));
    const std::string otherRom = dir.File("other/b.gba");
    WriteFileBytes(otherRom, {4});
    WriteFileBytes(rom + ".pal", {5});
    std::filesystem::create_symlink(rom + ".undo", dir.File("journal.bin"));  // dangling: the journal is not there yet
    std::filesystem::create_symlink(otherRom + ".spr", dir.File("index.png"));
    std::filesystem::create_hard_link(rom + ".pal", dir.File("hard.pal"));
    std::filesystem::create_directory(dir.File("folder.gba"));
    const struct {
        std::string output, rom;
        std::optional<std::string> refusal;  // after "is ": "" passes, nothing is the input refusal
    } cases[] = {
        {rom + ".spr", rom, "the image index of the ROM " + rom},
        {rom + ".pal", "", "the palette index of the ROM " + rom},     // beside it, without naming the ROM
        {dir.File("./game.gba.undo"), "", "the undo journal of the ROM " + rom},
        {rom + ".lock", "", "the lock file of the ROM " + rom},
        {otherRom + ".pal", rom, "the palette index of the ROM " + otherRom},
        {dir.File("journal.bin"), rom, "the undo journal of the ROM " + rom},
        {dir.File("journal.bin"), "", "the undo journal of the ROM " + rom},
        {dir.File("index.png"), "", "the image index of the ROM " + otherRom},
        {dir.File("hard.pal"), rom, "the palette index of the ROM " + rom},
        {rom, rom, std::nullopt},  // the ROM itself: the input refusal
        {dir.File("art.pal"), rom, ""},
        {dir.File("missing.gba.spr"), rom, ""},       // no ROM of that name
        {dir.File("folder.gba.pal"), "", ""},          // a folder is no ROM
        {dir.File("game.gba.png"), rom, ""},
        {"-", rom, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " with ROM '" + c.rom + "'");
        try {
            RefuseOutputOverRomFiles(c.output, c.rom);
            EXPECT_EQ(c.refusal, "") << "not refused";
        } catch (const UserError& e) {
            const std::string said = e.what();
            if (!c.refusal) {
                EXPECT_NE(said.find("itself; nothing was written"), std::string::npos) << said;
            } else {
                EXPECT_NE(*c.refusal, "") << said;
                EXPECT_NE(said.find(" is " + *c.refusal + "; nothing was written. Choose another name"),
                          std::string::npos)
                    << said;
            }
        }
    }
    EXPECT_EQ(test::ReadFileBytes(rom + ".pal"), std::vector<uint8_t>{5});
}

}  // namespace
}  // namespace tovane
