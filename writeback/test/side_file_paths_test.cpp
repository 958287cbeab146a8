// The side files are named in one place (platform/side_files.h); the index files and
// the undo journal must be the names the output checks refuse.
#include <gtest/gtest.h>

#include "platform/side_files.h"
#include "scan/index_files.h"
#include "writeback/rom_transaction.h"

namespace tovane {
namespace {

TEST(SideFilePaths, IndexFilesAndJournalAreTheSideFilesOutputsMayNotReplace) {
    const std::string rom = "/games/some game.gba";
    EXPECT_EQ(ImageIndexPath(rom), SideFilePath(rom, kImageIndexSuffix));
    EXPECT_EQ(PaletteIndexPath(rom), SideFilePath(rom, kPaletteIndexSuffix));
    EXPECT_EQ(UndoJournalPath(rom), SideFilePath(rom, kUndoJournalSuffix));
}

}  // namespace
}  // namespace tovane
