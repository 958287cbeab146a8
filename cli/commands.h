// The commands of tovane-cli: one handler per command, each in its own cmd_*.cpp, and
// the one table that names them.
#pragma once

#include <string>
#include <vector>

namespace tovane::cli {

using Args = std::vector<std::string>;  // the arguments after the command's name

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunLz77(const Args& args);
int RunCompress(const Args& args);
int RunDecompress(const Args& args);
int RunScan(const Args& args);
int RunList(const Args& args);
int RunRender(const Args& args);
int RunExtract(const Args& args);
int RunDump(const Args& args);
int RunTiles(const Args& args);
int RunWrite(const Args& args);
int RunFixPointers(const Args& args);
int RunFree(const Args& args);
int RunUndo(const Args& args);
int RunPalette(const Args& args);
int RunScreen(const Args& args);
int RunTrace(const Args& args);

struct Command {
    const char* name;
    const char* summary;  // one line for the overview
    int (*run)(const Args& args);
};

// In the order of the overview.
inline constexpr Command kCommands[] = {
    {"lz77", "compress or decompress one LZ77 block", RunLz77},
    {"compress", "compress a file into one block of any BIOS format", RunCompress},
    {"decompress", "decode the block of any BIOS format at an offset of a file", RunDecompress},
    {"scan", "build the index files beside a ROM (pointer or deep scan)", RunScan},
    {"list", "list the images and palettes of a ROM's index files", RunList},
    {"render", "draw one block of a ROM as a PNG or GIF picture", RunRender},
    {"extract", "save every image of a ROM as PNG, with an index.json", RunExtract},
    {"dump", "write the decoded bytes of one block to a raw file", RunDump},
    {"tiles", "turn an indexed picture into GBA tile bytes and palette words", RunTiles},
    {"write", "import a picture and write it into the ROM", RunWrite},
    {"fix-pointers", "redirect every pointer to a block", RunFixPointers},
    {"free", "list the free space a moved block may take", RunFree},
    {"undo", "undo the last write to a ROM", RunUndo},
    {"palette", "convert palette files, or export a ROM's palette block as one", RunPalette},
    {"screen", "draw a whole background (tileset, map, palette) or write one back", RunScreen},
    {"trace", "run the game without a window and record which blocks it shows, and how", RunTrace},
};

}  // namespace tovane::cli
