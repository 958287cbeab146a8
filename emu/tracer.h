// Where the console's pictures come from: follows every write an Emulator reports, keeps
// for each halfword of work RAM, palette and video memory the ROM block (and the byte of
// its data) it holds, and after each frame reads the display registers, the screen
// entries and the objects to say how each block was drawn. Writes the game's own code
// made are recognised by their content: 32-byte units of video and palette memory
// matched against the decoded blocks of the index and against the ROM's raw bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "emu/emulator.h"
#include "emu/uses_file.h"

namespace tovane::emu {

// The index's blocks by ROM offset (the scan's lists): the candidates of the content match.
struct TraceIndex {
    std::vector<uint32_t> images;
    std::vector<uint32_t> palettes;
};

class Tracer final : public WriteObserver {
public:
    // Starts following emulator (its ROM as loaded); stops when destroyed. The emulator
    // must outlive the tracer.
    Tracer(Emulator& emulator, const TraceIndex& index);
    ~Tracer() override;
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // One frame of the console, then its picture read.
    void RunFrame();
    // The picture read after a frame the caller ran itself.
    void AfterFrame();

    // What the frames so far showed (runs: 1, frames: the frames read).
    TraceFile Result() const;

    // The ROM block whose data the halfword at address (video, palette or work RAM, as
    // the console addresses it) holds now, and the byte of that data; nothing when it is
    // no block's (not yet matched, or written by code from nowhere the tracer knows).
    struct BlockByte {
        SourceRef block;
        uint32_t offset = 0;
    };
    std::optional<BlockByte> BlockAt(uint32_t address) const;

    // Every followed BIOS call and every DMA start from the ROM, in order (the first
    // 65536 of each).
    const std::vector<BiosCall>& BiosCalls() const { return m_calls; }
    const std::vector<DmaTransfer>& RomDmas() const { return m_romDmas; }

    void OnWrite(uint32_t address, uint32_t length, const WriteOrigin& origin) override;
    void OnBiosCall(const BiosCall& call) override;
    void OnDmaStart(const DmaTransfer& transfer) override;

private:
    struct Tag {
        uint32_t source = 0;  // kNone (never written), kCpu (bytes of no known block) or an index into m_sources
        uint32_t offset = 0;  // the byte of the source's data at the halfword
    };
    static constexpr uint32_t kNone = 0, kCpu = 1;

    struct Source {
        SourceRef ref;
        uint8_t loadedBy = 0;
        uint32_t present = 0;  // halfwords in video and palette memory now
        bool seen = false;
        uint32_t firstFrame = 0, lastFrame = 0;
    };

    struct UseKey {
        uint32_t source;
        UseKind kind;
        int8_t layer;  // -1: none
        uint16_t colors;
        int8_t bank;   // -1: none
        uint32_t palette;  // a source, or kNone
        uint32_t paletteStart;
        auto operator<=>(const UseKey&) const = default;
    };
    struct UseRecord {
        std::set<std::pair<uint16_t, uint16_t>> objSizes;
        std::set<uint8_t> screens;
        std::set<uint8_t> charBases;
        std::set<uint32_t> maps;  // sources
        uint32_t firstFrame = 0, lastFrame = 0, frames = 0;
        bool counted = false;
    };
    struct BankPalette {
        uint32_t source = kNone;
        uint32_t start = 0;
    };
    struct Candidate {
        uint32_t block;   // into m_indexBlocks
        uint32_t offset;  // a multiple of 32 in its decoded data
        uint32_t next;    // the next candidate of the same hash, or kEnd
    };
    struct IndexBlock {
        SourceRef ref;
        std::vector<uint8_t> data;
        uint32_t source = kNone;  // made when first matched
    };

    Tag* Slot(uint32_t address) { return SlotOf(*this, address); }
    const Tag* Slot(uint32_t address) const { return SlotOf(*this, address); }
    template <typename Self>
    static auto SlotOf(Self& self, uint32_t address) -> decltype(&self.m_vram[0]);
    Tag Origin(uint32_t from, const WriteOrigin& origin);
    uint32_t SourceFor(const SourceRef& ref);
    void Retag(Tag* slot, Tag tag, bool shown);
    void Record(const UseKey& key, UseRecord** last);
    UseRecord& Use(const UseKey& key);

    void MatchContent();
    bool MatchUnit(Tag* tags, const uint8_t* bytes, uint32_t previous);
    void BuildRawIndex();
    void ReadPicture();
    void ReadBackgrounds();
    void ReadObjects();
    void ReadPalettes();
    BankPalette PaletteOf(uint32_t firstColour, uint32_t colours) const;

    Emulator& m_emu;
    std::span<const uint8_t> m_rom;
    uint32_t m_frame = 0;   // the frame being read
    uint32_t m_frames = 0;  // frames read

    std::vector<Source> m_sources;
    std::map<std::pair<uint32_t, SourceFormat>, uint32_t> m_sourceOf;
    std::vector<Tag> m_ewram, m_iwram, m_palette, m_vram;
    std::vector<uint8_t> m_vramDirty, m_paletteDirty;  // 32-byte units the game's code wrote
    bool m_anyDirty = false;
    bool m_bgChanged = true, m_objChanged = true, m_paletteChanged = true;
    std::vector<uint8_t> m_lastOam;

    uint32_t m_decodeSource = kNone;
    uint32_t m_copySource = kNone, m_copyStart = 0;
    uint32_t m_dmaSource[4] = {}, m_dmaStart[4] = {};

    std::map<UseKey, UseRecord> m_uses;
    std::vector<UseRecord*> m_bgUses, m_objUses, m_paletteUses;  // those the last reading saw

    std::vector<IndexBlock> m_indexBlocks;
    std::unordered_map<uint64_t, uint32_t> m_chunks;  // hash of 32 bytes -> first candidate
    std::vector<Candidate> m_candidates;
    std::vector<uint32_t> m_rawIndex;  // 4-aligned ROM offsets by the 32 bytes there
    bool m_rawIndexBuilt = false;

    std::vector<uint32_t> m_stamps;
    uint32_t m_stamp = 0;

    std::vector<BiosCall> m_calls;
    std::vector<DmaTransfer> m_romDmas;
};

}  // namespace tovane::emu
