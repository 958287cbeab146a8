// The trace beside a ROM, ROM.uses.json: for every ROM block a run of the game was seen
// to use, where it went and how it was drawn. Written by `tovane-cli trace`, merged with
// the file already there; read by whatever shows a block. The file is outside input:
// the parser takes any bytes and gives a trace or a reason, never more than its limits.
//
// {"version": 1, "frames": N, "runs": N, "blocks": [
//   {"offset": N, "format": "lz77"|"huffman"|"rl"|"diff8"|"diff16"|"raw", "length": N,
//    "loaded_by": ["bios", "dma", "cpuset", "cpufastset", "content"],
//    "first_frame": N, "last_frame": N,
//    "uses": [{"as": "bg_tiles"|"obj_tiles"|"bg_screen"|"bg_bitmap"|"bg_palette"|"obj_palette",
//              "layer": 0-3|null, "colors": N, "bank": 0-15|null,
//              "palette": {"offset": N, "format": F, "length": N, "start": N}|null,
//              "obj_sizes": [[W, H]...], "screens": [0-31...], "char_bases": [0-3...],
//              "maps": [OFFSET...], "first_frame": N, "last_frame": N, "frames": N}...]}...]}
//
// "char_bases" (BG tiles and screens: the layer's character base blocks) may be absent,
// as in files written before it was recorded. Offsets are file offsets of the ROM; a compressed block's offset is its header's and
// its length the decoded size, a raw block's length the bytes it spans. Frames count
// from the start of each run (or of its save state).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tovane::emu {

enum class SourceFormat : uint8_t { lz77, huffman, rl, diff8, diff16, raw };
const char* SourceFormatName(SourceFormat format);  // "lz77"
std::optional<SourceFormat> SourceFormatNamed(std::string_view name);

// A ROM block: where it starts and the bytes it gives.
struct SourceRef {
    SourceFormat format = SourceFormat::raw;
    uint32_t offset = 0;
    uint32_t length = 0;
    auto operator<=>(const SourceRef&) const = default;
};

enum class UseKind : uint8_t { bgTiles, objTiles, bgScreen, bgBitmap, bgPalette, objPalette };
const char* UseKindName(UseKind kind);  // "bg_tiles"
std::optional<UseKind> UseKindNamed(std::string_view name);
constexpr bool IsPaletteUse(UseKind kind) { return kind == UseKind::bgPalette || kind == UseKind::objPalette; }

// How its bytes reached the console's memory (a bit each).
enum LoadedBy : uint8_t {
    kLoadedByBios = 1,        // a BIOS decompression
    kLoadedByDma = 2,         // a DMA transfer (from the ROM, or from RAM it was decoded into)
    kLoadedByCpuSet = 4,      // the BIOS's CpuSet
    kLoadedByCpuFastSet = 8,  // the BIOS's CpuFastSet
    kLoadedByContent = 16,    // written by the game's own code; found by its content
};
inline constexpr uint8_t kLoadedByAll = 31;

// The palette that filled the banks a block's tiles were drawn with: the ROM block, and
// the byte of its data that lay at colour 0 of the first such bank.
struct PaletteUse {
    SourceRef source;
    uint32_t start = 0;
    auto operator<=>(const PaletteUse&) const = default;
};

// One way a block was used. Tiles: layer (BG), colour mode, the bank of 16-colour
// tiles, the palette, the object sizes they were drawn as, the screen blocks whose
// entries drew them and the blocks those entries came from. A screen: its layer and
// screen blocks. Both: the layer's character base blocks (16 KiB each) it was drawn with. A palette: the first bank it filled (bank) and how many colour slots
// (colors).
struct BlockUse {
    UseKind kind = UseKind::bgTiles;
    std::optional<uint8_t> layer;
    uint16_t colors = 0;
    std::optional<uint8_t> bank;
    std::optional<PaletteUse> palette;
    std::set<std::pair<uint16_t, uint16_t>> objSizes;  // width, height in pixels
    std::set<uint8_t> screens;
    std::set<uint8_t> charBases;
    std::set<uint32_t> maps;
    uint32_t firstFrame = 0, lastFrame = 0;
    uint32_t frames = 0;  // frames it was seen in

    // Two records of one use are merged: the same kind, layer, colours, bank and palette.
    auto Key() const { return std::tie(kind, layer, colors, bank, palette); }
};

struct TracedBlock {
    SourceRef source;
    uint8_t loadedBy = 0;  // LoadedBy bits
    uint32_t firstFrame = 0, lastFrame = 0;  // in the console's memory
    std::vector<BlockUse> uses;
};

struct TraceFile {
    uint32_t frames = 0;  // frames traced, all runs together
    uint32_t runs = 0;
    std::vector<TracedBlock> blocks;  // by offset, then format
};

// Adds later into earlier: the same block (offset and format) and the same use once,
// frames added, first and last frames widened, sets joined; blocks and uses in order.
void MergeTrace(TraceFile& into, const TraceFile& later);
// Blocks by offset and format, uses by their key, each once (merging repeats).
void Normalize(TraceFile& trace);

// The file's text (always valid JSON, blocks in order, one line each use).
std::string TraceJson(const TraceFile& trace);

struct TraceParse {
    std::optional<TraceFile> trace;
    std::string error;  // why not, when there is no trace: "line 3: ..." 
};
// Reads a file's bytes; anything that is not a trace of this shape gives a reason.
// Keys it does not know are skipped; at most kMaxTraceBytes are read.
inline constexpr size_t kMaxTraceBytes = size_t{64} << 20;
TraceParse ParseTrace(std::span<const uint8_t> bytes);

// ROM.uses.json beside the ROM (full path).
std::string TracePath(const std::string& romPath);
// The trace beside the ROM, nothing when there is none; a file that is no trace throws
// UserError naming it, a symlink there is refused (CFileException) as side files are.
std::optional<TraceFile> ReadTraceFile(const std::string& romPath);
// Replaces the file beside the ROM atomically (a symlink there is replaced itself).
void WriteTraceFile(const std::string& romPath, const TraceFile& trace);

}  // namespace tovane::emu
