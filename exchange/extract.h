// Pictures of a whole ROM for batch work: every image of the image index rendered with
// its chosen palette and saved as a PNG, plus the steps a single render shares with it.
// The ROM is read once and every block is decoded from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/block_format.h"
#include "gfx/bitmap.h"
#include "gfx/metatile.h"
#include "platform/gba.h"

namespace tovane {

// What decoding one block of a ROM's bytes gave.
enum class BlockResult {
    decoded,         // 1 to 65536 bytes
    noBlock,         // no format's header at the offset (or the ROM ends before one)
    sizeNotDecoded,  // a size of 0 or above the format's largest block (65536)
    pastTheEnd,      // the stream runs past the end of the ROM
};

// Decodes the block at `offset` of the ROM's bytes into `out` (resized to its length) as
// DecodeAt does, except that window bytes past the end of the ROM read as 0 rather than
// as what an earlier block left.
BlockResult DecodeBlock(std::span<const uint8_t> rom, uint32_t offset, std::vector<uint8_t>& out);
// The reason in words, naming the offset: "no LZ77 block at 00001000", ...
std::string BlockMessage(BlockResult result, std::span<const uint8_t> rom, uint32_t offset);
// The same over the ROM's bytes from the block's header on (`rest`): the decode reads no
// more of them than CBlockWorkspace::kInputSize, so that much from the offset is enough.
BlockResult DecodeBlockFrom(std::span<const uint8_t> rest, std::vector<uint8_t>& out);
std::string BlockMessageFrom(BlockResult result, std::span<const uint8_t> rest, uint32_t offset);

// The 512-byte palette area of the block at `offset` (zeros past its length, as
// ReadPalette leaves it), or nothing when no block decodes there.
std::optional<std::array<uint8_t, 512>> ReadPaletteArea(std::span<const uint8_t> rom, uint32_t offset);

// How a run of the game drew a block (the command line reads it from the trace): what of
// it replaces the options' colour mode, the start width and the palette choice.
struct TracedShow {
    std::optional<ColorMode> mode;
    std::optional<int32_t> width;  // tiles a row, searched upward to a divisor like the start width
    struct Palette {
        bool raw = false;  // raw colour words from offset, else the block there
        uint32_t offset = 0;
        int32_t bank = 0;  // 16-colour mode over 256 colours (or raw words)
    };
    std::optional<Palette> palette;
};

struct ExtractedImage {
    uint32_t offset = 0;
    int32_t size = 0;                     // decoded length
    std::optional<uint32_t> paletteOffset;  // none: the grey ramp (empty palette index)
    int32_t tilesPerRow = 0;
    std::string file;     // name inside the folder; empty when nothing was written
    std::string problem;  // why not, when nothing was written (not for a find left out as unclean)
    bool clean = false;   // IsCleanFind (scan/listing.h)
    // Drawn as the trace says: its colour mode, and the bank shown when one was.
    bool traced = false;
    ColorMode mode = ColorMode::bpp4;
    std::optional<int32_t> bank;
    bool rawPalette = false;
    const BlockFormat* format = nullptr;  // the type byte's at the offset; none for no format
};

struct ExtractOptions {
    ColorMode colorMode = ColorMode::bpp4;
    unsigned threads = 0;  // 0: one per core, at most 4
    // Colours from raw words at this offset (RawPaletteFrom) for every image, instead of
    // the palette the choice rule takes; the images list this offset as their palette.
    std::optional<uint32_t> rawPalette;
    // Only clean finds get a picture; the others are listed without a file or a problem.
    bool cleanOnly = false;
    // Colours for every picture instead of the chosen ROM palettes (a palette file's;
    // entries past them black). Each picture's palette offset is still listed.
    std::optional<std::vector<ColorEntry>> colours;
    // Tiles laid out in this order; the width is raised to a multiple of its width.
    Metatile metatile;
    // Each picture flushed to the disk as it is written (as every other output is),
    // instead of all of them once at the end.
    bool flushEach = false;
    // How the game drew a block, when it is known: called from the workers, so it only reads.
    std::function<std::optional<TracedShow>(uint32_t offset, std::span<const uint8_t> rom)> traced;
    // Called on the calling thread now and then while the pictures are made.
    std::function<void(size_t done, size_t total)> progress;
};

// For every entry of the ROM's image index (both index files are built with the pointer
// scan first when either is missing): decode the block, take the width of the start
// rule searched upward to a divisor of the tile count (as Goto does), render it in the
// mode, colour it with the palette the choice rule takes from the palette index (the
// grey ramp when that index is empty), and save it as dir/<offset as %08X>.png. The
// folder is created when missing. A block that gives no picture is listed with its
// problem and no file; file errors throw CFileException. The pictures reach the disk
// together, by one sync of the folder's file system at the end (each is still complete
// before it replaces an old one; a sync started while the last quarter is made only
// shortens that one). At most four workers unless `threads` asks for more. A picture's file that is the ROM
// itself is refused (UserError) before anything is written.
std::vector<ExtractedImage> ExtractImages(const std::string& romPath, const std::string& dir,
                                          const ExtractOptions& options);

// The list as JSON: {"rom", "mode", "images": [{"offset", "size", "palette", "tilesPerRow",
// "file", "problem" (only when there is one), "clean"}...]}; numbers in decimal, palette and
// file null when absent. An image drawn as the trace says adds "traced": {"colors", "bank",
// "raw"} (bank null when none was shown; raw: the palette is raw colour words).
std::string ExtractIndexJson(const std::string& romPath, ColorMode colorMode, const std::vector<ExtractedImage>& images);

}  // namespace tovane
