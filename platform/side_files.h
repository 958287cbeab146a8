// The files kept beside a ROM, each named by the ROM's file name and a suffix:
// game.gba has game.gba.spr (the image index), game.gba.pal (the palette index),
// game.gba.undo (the undo journal), game.gba.lock (held while a write runs) and
// game.gba.uses.json (the trace of a run of the game). An output written over one would
// lose the ROM's index, its history, its lock or its trace, so every output is checked
// against them first.
#pragma once

#include <optional>
#include <string>

namespace tovane {

struct SideFileKind {
    const char* suffix;
    const char* name;  // as messages name it: "the palette index of the ROM ..."
};
inline constexpr SideFileKind kSideFileKinds[] = {
    {".spr", "image index"},
    {".pal", "palette index"},
    {".undo", "undo journal"},
    {".lock", "lock file"},
    {".uses.json", "trace"},
};
inline constexpr const char* kImageIndexSuffix = ".spr";
inline constexpr const char* kPaletteIndexSuffix = ".pal";
inline constexpr const char* kUndoJournalSuffix = ".undo";
inline constexpr const char* kLockFileSuffix = ".lock";
inline constexpr const char* kTraceSuffix = ".uses.json";

// The side file of romPath with that suffix, in the ROM's own folder (full path).
std::string SideFilePath(const std::string& romPath, const char* suffix);

// Throws UserError, naming the output, the side file's kind and its ROM, when an output
// written at output would replace the ROM rom, one of rom's side files, or a side file
// of any ROM beside it: its name less a side-file suffix names an existing regular file
// in the same folder. The output is checked as named and as the file a symlink there
// leads to (outputs follow their links), the side files of rom also by identity (a hard
// link). rom may be empty; "-" is never a side file.
void RefuseOutputOverRomFiles(const std::string& output, const std::string& rom = {});

}  // namespace tovane
