// What a trace says about one block, in the terms the viewers use: for a block offset,
// the use the game showed it with most (its main use), and from it the colour mode,
// width and palette (a palette block, or raw colour words, and the bank of them) to draw
// the block as the game drew it. No emulator is needed: this reads ROM.uses.json only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emu/uses_file.h"
#include "platform/gba.h"

namespace tovane::emu {

// The palette as a viewer takes one: the block at offset (decoded), or raw colour words
// from offset; in 16-colour mode over 256 colours (or raw words), the bank shown.
struct ShownPalette {
    bool raw = false;
    uint32_t offset = 0;
    int32_t bank = 0;
    auto operator<=>(const ShownPalette&) const = default;
};

// How the game drew an image block.
struct TracedPicture {
    const TracedBlock* block = nullptr;
    const BlockUse* use = nullptr;  // its main use: tiles (BG or OBJ) or a 256-colour bitmap
    ColorMode mode = ColorMode::bpp4;
    std::optional<int32_t> width;          // tiles a row: the widest of its largest object size
    std::optional<ShownPalette> palette;   // nothing when no palette was seen or a viewer cannot show it
};

// The use seen in the most frames (the earliest first on a tie); direct-colour bitmaps
// are left out, having no palette. Nothing when the block has no other use.
const BlockUse* MainUse(const TracedBlock& block);

// The palette of a tile use as a viewer shows it, when it can: a bank of 16 of a 256-colour
// block or of raw words, a block's first 16 or 256 colours, raw words from the byte at
// colour 0. Palettes a bank of which starts inside a smaller block give nothing.
std::optional<ShownPalette> ShownPaletteOf(const BlockUse& use);

// "bg0".."bg3", "obj", or nothing (a palette of the BG side, a bitmap).
std::optional<std::string> LayerName(const BlockUse& use);

// The `"use"` value of a listed block: null, or {"palette", "palette_raw", "bank",
// "colors", "width", "layer", "first_frame"} of its main use.
std::string UseJson(const TracedBlock* block);

// The trace beside a ROM, read once and again when the file on disk changes. A missing
// file is no trace; a file that is no trace (or a link, or unreadable) is no trace too,
// with the reason naming the file in Problem().
class TraceUses {
public:
    // Reads the trace beside romPath (full path); never throws.
    void Load(std::string romPath);
    // Reads it again when the file is no longer the one read; true when it did.
    bool Refresh();
    void Clear();

    bool Empty() const { return !m_trace || m_trace->blocks.empty(); }
    // Counts the reads: a view that copied what it needs takes a new copy when this moved.
    uint64_t Reads() const { return m_reads; }
    const std::string& Problem() const { return m_problem; }
    const TraceFile* Trace() const { return m_trace ? &*m_trace : nullptr; }

    // The traced block at a file offset: a compressed one (an index block), or with raw
    // the bytes a copy took from there.
    const TracedBlock* Block(uint32_t offset, bool raw = false) const;
    // How the game drew the image block at offset; nothing when no trace saw it drawn.
    std::optional<TracedPicture> Picture(uint32_t offset, bool raw = false) const;
    // The same for this ROM's bytes: nothing when the block there is not the one traced
    // (another length, or no block: a trace of another build of the game), and no palette
    // when the traced one is not there.
    std::optional<TracedPicture> Picture(std::span<const uint8_t> rom, uint32_t offset, bool raw = false) const;
    // The same for a ROM read only where it is looked at: its size, and `headerAt(offset)`
    // giving the block header's bytes there (kBlockHeaderSize, fewer at the ROM's end).
    std::optional<TracedPicture> Picture(uint64_t romSize, const std::function<std::vector<uint8_t>(uint32_t)>& headerAt,
                                         uint32_t offset, bool raw = false) const;

private:
    std::string m_romPath;
    std::optional<TraceFile> m_trace;
    struct Stamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> StampOf(const std::string& path);
    std::optional<Stamp> m_stamp;
    bool m_loaded = false;
    uint64_t m_reads = 0;
    std::string m_problem;
};

}  // namespace tovane::emu
