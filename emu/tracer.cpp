/*
 * Tags each halfword of work RAM, palette memory and video memory with the ROM block and offset it
 * came from, then reads the display state after each frame to record which blocks were drawn and
 * how. BIOS calls and DMA starts set the current source, and the writes that follow take their
 * tags from it or from the memory they copy. Units written by the game's own code are matched by
 * content once the frame has run. The background, object and palette readers turn tags into use
 * records, which Result gathers by block. AfterFrame must follow each emulated frame.
 */
#include "emu/tracer.h"

#include <algorithm>
#include <cstring>

#include "formats/block_format.h"

namespace tovane::emu {

namespace {

// Ends a candidate chain, and stands for "no unit before" or "no last source", so it must differ
// from every real index and source number.
constexpr uint32_t kEnd = 0xFFFFFFFFu;
// Caps the call log and the DMA log in a long run; sources are still registered once a log is
// full.
constexpr size_t kMaxLog = 65536;
constexpr uint32_t kUnit = 32;  // a 16-colour tile, a palette bank
constexpr uint32_t kVramUnits = kVramSize / kUnit;
constexpr uint32_t kPaletteUnits = kPaletteSize / kUnit;
constexpr uint32_t kRomRegionStart = 0x08000000, kRomRegionEnd = 0x0E000000;

bool InRom(uint32_t address) { return address >= kRomRegionStart && address < kRomRegionEnd; }
// The cartridge appears three times in the address space. The mask gives 0x08001000, 0x0A001000
// and 0x0C001000 the same offset, 0x1000; otherwise one block would count as several sources.
uint32_t RomOffset(uint32_t address) { return address & 0x01FFFFFF; }

// Reads exactly kUnit bytes. The hash only narrows the search: different units may share one, so
// MatchUnit compares the bytes before it accepts a candidate.
uint64_t Hash32(const uint8_t* bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < kUnit; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0x100000001B3ull;
        // The multiplication carries bits only upwards; this folds high bits back into the low
        // ones.
        h ^= h >> 29;
    }
    return h;
}

// A unit of one repeated byte, such as a blank tile, can occur in many places and says nothing of
// its origin, so the match indexes leave it out and MatchUnit refuses it.
bool Uniform(const uint8_t* bytes) {
    for (uint32_t i = 1; i < kUnit; ++i)
        if (bytes[i] != bytes[0]) return false;
    return true;
}

// The format of a block the index lists, by its type byte.
std::optional<SourceFormat> FormatOfType(uint8_t type) {
    // The two Huffman types differ in symbol size, 4 or 8 bits. An unlisted type gives nothing,
    // and the constructor then skips that block.
    switch (type) {
    case 0x10: return SourceFormat::lz77;
    case 0x24: case 0x28: return SourceFormat::huffman;
    case 0x30: return SourceFormat::rl;
    case 0x81: return SourceFormat::diff8;
    case 0x82: return SourceFormat::diff16;
    default: return std::nullopt;
    }
}

// Meant for decompression calls only: whatever is not named here comes back as lz77.
SourceFormat FormatOfCall(BiosFunction function) {
    switch (function) {
    case BiosFunction::huffman: return SourceFormat::huffman;
    case BiosFunction::rlWram: case BiosFunction::rlVram: return SourceFormat::rl;
    case BiosFunction::diff8Wram: case BiosFunction::diff8Vram: return SourceFormat::diff8;
    case BiosFunction::diff16: return SourceFormat::diff16;
    default: return SourceFormat::lz77;
    }
}

// Object sizes in pixels by shape (square, wide, tall) and size.
constexpr uint8_t kObjWidth[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
// Indexed like the widths: shape 1 with size 2 is 32 by 16. Shape 3 has no row, so it must be
// rejected before the lookup.
constexpr uint8_t kObjHeight[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

uint16_t Le16(std::span<const uint8_t> bytes, uint32_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

Tracer::Tracer(Emulator& emulator, const TraceIndex& index)
    : m_emu(emulator),
      m_rom(emulator.Rom()),
      m_ewram(0x40000 / 2),
      m_iwram(0x8000 / 2),
      m_palette(kPaletteSize / 2),
      m_vram(kVramSize / 2),
      m_vramDirty(kVramUnits),
      m_paletteDirty(kPaletteUnits),
      m_stamps(4 * 1024 * 16) {
    // With these two numbers reserved, "source > kCpu" is the test for a real block everywhere
    // below, and a tag's source indexes m_sources directly.
    m_sources.resize(2);  // kNone, kCpu

    // The content match's candidates: every 32-byte unit of every decoded block.
    auto add = [&](uint32_t offset) {
        if (offset >= m_rom.size()) return;
        const auto format = FormatOfType(m_rom[offset]);
        const uint32_t size = DeclaredBlockSize(m_rom.subspan(offset));
        // The declared size sets the buffer's size, so an absurd one is refused before anything is
        // allocated; 0x40000 is the whole of the larger work RAM.
        if (!format || size == 0 || size > 0x40000) return;
        IndexBlock block;
        block.data.resize(size);
        const BlockDecode decoded = DecodeBlock(m_rom.subspan(offset), block.data);
        if (decoded.length <= 0) return;
        // Keeps only the bytes that were decoded, so that an unfilled tail gives no candidates;
        // the ref keeps the declared size.
        block.data.resize(static_cast<size_t>(decoded.length));
        block.ref = {*format, offset, size};
        const uint32_t number = static_cast<uint32_t>(m_indexBlocks.size());
        // Whole units only: 40 decoded bytes give one candidate, at 0, and the last 8 bytes give
        // none.
        for (uint32_t at = 0; at + kUnit <= block.data.size(); at += kUnit) {
            const uint8_t* unit = block.data.data() + at;
            if (Uniform(unit)) continue;
            // Candidates with one hash form a list through next, newest first: with 3 at the head,
            // adding 9 makes 9 the head and 3 its next. A lookup therefore meets palettes, added
            // last, before images.
            auto [head, fresh] = m_chunks.try_emplace(Hash32(unit), static_cast<uint32_t>(m_candidates.size()));
            uint32_t next = kEnd;
            if (!fresh) {
                next = head->second;
                head->second = static_cast<uint32_t>(m_candidates.size());
            }
            m_candidates.push_back({number, at, next});
        }
        m_indexBlocks.push_back(std::move(block));
    };
    for (const uint32_t offset : index.images) add(offset);
    for (const uint32_t offset : index.palettes) add(offset);
    // What video and palette memory hold already (a save state, a console that ran
    // untraced) came from nowhere the tracer saw: the content match looks at all of it.
    for (Tag& tag : m_vram) tag.source = kCpu;
    for (Tag& tag : m_palette) tag.source = kCpu;
    std::fill(m_vramDirty.begin(), m_vramDirty.end(), 1);
    std::fill(m_paletteDirty.begin(), m_paletteDirty.end(), 1);
    m_anyDirty = true;
    // Done last, so that no event arrives before the tables it indexes are filled.
    m_emu.SetObserver(this);
}

// The emulator was given a pointer to this object, so it is detached here; the emulator must
// outlive the tracer.
Tracer::~Tracer() { m_emu.SetObserver(nullptr); }

void Tracer::RunFrame() {
    m_emu.RunFrame();
    AfterFrame();
}

// ---- following the writes ----

template <typename Self>
auto Tracer::SlotOf(Self& self, uint32_t address) -> decltype(&self.m_vram[0]) {
    // One slot covers two bytes, and the masks fold each memory's mirrors onto one copy, so
    // 0x02040010 and 0x02000010 share a slot. Other regions have no slot.
    switch (address >> 24) {
    case 2: return &self.m_ewram[(address & 0x3FFFF) >> 1];
    case 3: return &self.m_iwram[(address & 0x7FFF) >> 1];
    case 5: return &self.m_palette[(address & 0x3FF) >> 1];
    case 6: {
        uint32_t at = address & 0x1FFFF;
        // Video memory is 96 KB in a 128 KB window whose last 32 KB repeat the object tiles:
        // 0x06018000 becomes offset 0x10000.
        if (at >= kVramSize) at -= 0x8000;
        return &self.m_vram[at >> 1];
    }
    default: return nullptr;
    }
}

// Gives one number to each pair of ROM offset and format. A block loaded again with another length
// keeps its number and the longest length seen, so tags already handed out stay valid.
uint32_t Tracer::SourceFor(const SourceRef& ref) {
    auto [at, fresh] = m_sourceOf.try_emplace({ref.offset, ref.format}, static_cast<uint32_t>(m_sources.size()));
    if (fresh) {
        Source source;
        source.ref = ref;
        m_sources.push_back(source);
    } else {
        SourceRef& known = m_sources[at->second].ref;
        known.length = std::max(known.length, ref.length);
    }
    return at->second;
}

// Runs before the writes of the call arrive: it only sets the source that OnWrite and Origin then
// use. Decompression and copying keep separate sources.
void Tracer::OnBiosCall(const BiosCall& call) {
    if (m_calls.size() < kMaxLog) m_calls.push_back(call);
    if (IsDecompression(call.function)) {
        // Cleared first, so that a decode from RAM does not inherit the block of the previous
        // call; its output is then tagged as CPU data and left to the content match.
        m_decodeSource = kNone;
        if (InRom(call.source)) {
            m_decodeSource = SourceFor({FormatOfCall(call.function), RomOffset(call.source), call.length});
            m_sources[m_decodeSource].loadedBy |= kLoadedByBios;
        }
    } else if (InRom(call.source)) {
        // A fill reads only one unit from ROM, whatever length it writes. A cpuSet length such as
        // 6 is no multiple of 4 and so must be a halfword fill; 64 is taken as a word fill.
        const uint32_t unit = call.function == BiosFunction::cpuSet && call.length % 4 != 0 ? 2 : 4;
        m_copySource = SourceFor({SourceFormat::raw, RomOffset(call.source), call.fill ? unit : call.length});
        m_copyStart = call.source;
    } else {
        m_copySource = kNone;
    }
}

void Tracer::OnDmaStart(const DmaTransfer& transfer) {
    const int channel = transfer.channel & 3;
    // Each channel remembers its own source, since transfers on different channels can interleave.
    // A transfer from RAM leaves kNone here, and Origin then goes by the tags of the bytes read.
    m_dmaSource[channel] = kNone;
    if (!InRom(transfer.source)) return;
    // A transfer restarted with the same source and destination in one frame, as a repeating one
    // can be, is logged once as long as no other comes between.
    if (m_romDmas.size() < kMaxLog &&
        (m_romDmas.empty() || m_romDmas.back().source != transfer.source || m_romDmas.back().dest != transfer.dest ||
         m_romDmas.back().frame != transfer.frame))
        m_romDmas.push_back(transfer);
    m_dmaSource[channel] = SourceFor({SourceFormat::raw, RomOffset(transfer.source), transfer.length});
    m_dmaStart[channel] = transfer.source;
}

// Finds the tag for data read at "from". A ROM address gives the distance from the start of the
// running copy; a RAM address hands on the tag stored there. A block decoded to 0x02000000 and
// copied on from 0x02000040 thus still carries offset 0x40 of that block.
Tracer::Tag Tracer::Origin(uint32_t from, const WriteOrigin& origin) {
    if (InRom(from)) {
        const uint32_t source = origin.by == WriteOrigin::By::dma ? m_dmaSource[origin.channel & 3] : m_copySource;
        const uint32_t start = origin.by == WriteOrigin::By::dma ? m_dmaStart[origin.channel & 3] : m_copyStart;
        if (source == kNone) return {kCpu, 0};
        return {source, from - start};
    }
    const Tag* slot = Slot(from);
    return slot ? *slot : Tag{kCpu, 0};
}

// Every change to a palette or video tag that involves a real source must come through here with
// shown set: present counts the visible slots of a source, and AfterFrame relies on it to tell
// which blocks are in memory. Work RAM is not counted.
void Tracer::Retag(Tag* slot, Tag tag, bool shown) {
    if (!shown) {
        *slot = tag;
        return;
    }
    if (slot->source != tag.source) {
        if (slot->source > kCpu) --m_sources[slot->source].present;
        if (tag.source > kCpu) ++m_sources[tag.source].present;
    }
    *slot = tag;
}

void Tracer::OnWrite(uint32_t address, uint32_t length, const WriteOrigin& origin) {
    const uint32_t region = address >> 24;
    if (region == 4) {
        // Registers choose the mode, layers, tile bases and object mapping, so both pictures must
        // be read again even if no tile changed.
        m_bgChanged = m_objChanged = true;
        return;
    }
    if (region == 7) return;  // the objects are read whole after each frame
    const bool video = region == 6, palette = region == 5;
    const bool shown = video || palette;
    if (video) m_bgChanged = m_objChanged = true;
    // Use records name the palette's source as well, so new colours also make the background and
    // object readings stale.
    if (palette) m_paletteChanged = m_bgChanged = m_objChanged = true;

    uint8_t loadedBit = 0;
    switch (origin.by) {
    case WriteOrigin::By::dma: loadedBit = kLoadedByDma; break;
    case WriteOrigin::By::biosCopy:
        loadedBit = origin.call && origin.call->function == BiosFunction::cpuFastSet ? kLoadedByCpuFastSet : kLoadedByCpuSet;
        break;
    default: break;
    }

    // Tags are per halfword, so a single-byte write retags the whole halfword around it.
    const uint32_t first = address & ~1u, end = address + length;
    for (uint32_t h = first; h < end; h += 2) {
        Tag* slot = Slot(h);
        if (!slot) return;
        Tag tag;
        switch (origin.by) {
        case WriteOrigin::By::cpu: tag = {kCpu, 0}; break;
        case WriteOrigin::By::biosDecode:
            tag = m_decodeSource == kNone ? Tag{kCpu, 0} : Tag{m_decodeSource, origin.outOffset + (h - address)};
            break;
        case WriteOrigin::By::biosCopy:
        case WriteOrigin::By::dma: {
            // A fill clears: one word repeated is no block's data.
            if (origin.fill) {
                // kNone rather than kCpu, so that the unit is not marked dirty and the content
                // match does not look for a block behind it.
                tag = {kNone, 0};
                break;
            }
            if (origin.from == 0) {
                tag = {kCpu, 0};
                break;
            }
            tag = Origin(origin.from + (h - address), origin);
            // Only a copy that reaches palette or video memory counts as a way of loading; a stop
            // in work RAM does not.
            if (shown && tag.source > kCpu) m_sources[tag.source].loadedBy |= loadedBit;
            break;
        }
        }
        Retag(slot, tag, shown);
        if (shown && tag.source == kCpu) {
            // From slot to unit: the slot for video offset 0x44 is 34, and 34 * 2 / 32 gives unit
            // 2.
            const uint32_t unit = static_cast<uint32_t>(slot - (video ? m_vram.data() : m_palette.data())) * 2 / kUnit;
            (video ? m_vramDirty : m_paletteDirty)[unit] = 1;
            m_anyDirty = true;
        }
    }
}

// ---- the content match ----

void Tracer::BuildRawIndex() {
    // Built on first need, because sorting nearly every word-aligned position of a ROM is slow and
    // a game whose data the decoded blocks explain never needs it.
    m_rawIndexBuilt = true;
    for (uint32_t at = 0; at + kUnit <= m_rom.size(); at += 4)
        if (!Uniform(m_rom.data() + at)) m_rawIndex.push_back(at);
    const uint8_t* rom = m_rom.data();
    std::sort(m_rawIndex.begin(), m_rawIndex.end(), [rom](uint32_t a, uint32_t b) {
        const int order = std::memcmp(rom + a, rom + b, kUnit);
        // Equal units are ordered by address, so the binary search in MatchUnit lands on the
        // lowest offset and the other copies follow it.
        return order != 0 ? order < 0 : a < b;
    });
}

// Tags a unit the game's code wrote with the block it matches; previous is the tag of
// the unit before it, so that a run of units keeps to one block where several match.
bool Tracer::MatchUnit(Tag* tags, const uint8_t* bytes, uint32_t previous) {
    // The last halfword of the unit before. At the start of a memory there is none, and reading
    // tags[-1] would leave the array.
    const Tag before = previous == kEnd ? Tag{} : tags[-1];
    if (Uniform(bytes)) return false;
    // The index's decoded blocks first.
    if (const auto head = m_chunks.find(Hash32(bytes)); head != m_chunks.end()) {
        const Candidate* chosen = nullptr;
        for (uint32_t c = head->second; c != kEnd; c = m_candidates[c].next) {
            const Candidate& candidate = m_candidates[c];
            const IndexBlock& block = m_indexBlocks[candidate.block];
            if (std::memcmp(block.data.data() + candidate.offset, bytes, kUnit) != 0) continue;
            // True when this candidate continues the unit before: if that one ended with the
            // halfword at 0x5E, the candidate must start at 0x60. Such a candidate wins at once;
            // otherwise the first equal one in the chain is kept.
            const bool follows = block.source != kNone && before.source == block.source && before.offset + 2 == candidate.offset;
            if (!chosen || follows) chosen = &candidate;
            if (follows) break;
        }
        if (chosen) {
            IndexBlock& block = m_indexBlocks[chosen->block];
            // An index block becomes a source only when it is first matched, so blocks the game
            // never shows do not fill the table.
            if (block.source == kNone) block.source = SourceFor(block.ref);
            m_sources[block.source].loadedBy |= kLoadedByContent;
            for (uint32_t i = 0; i < kUnit / 2; ++i) Retag(&tags[i], {block.source, chosen->offset + 2 * i}, true);
            return true;
        }
    }
    // Then the ROM's raw bytes.
    if (!m_rawIndexBuilt) BuildRawIndex();
    const uint8_t* rom = m_rom.data();
    auto lower = std::lower_bound(m_rawIndex.begin(), m_rawIndex.end(), bytes,
                                  [rom](uint32_t at, const uint8_t* key) { return std::memcmp(rom + at, key, kUnit) < 0; });
    if (lower == m_rawIndex.end() || std::memcmp(rom + *lower, bytes, kUnit) != 0) return false;
    // The default choice is the lowest copy in ROM, used when no run continues here.
    uint32_t offset = *lower;
    // A raw run the unit before belongs to, continued here.
    if (before.source > kCpu && m_sources[before.source].ref.format == SourceFormat::raw) {
        const Source& run = m_sources[before.source];
        // The ROM offset that would extend the run: a run at 0x1000 whose last tag is 30 wants
        // 0x1020. If that copy is among the equal ones, the source's length grows from 32 to 64
        // instead of a new source starting there.
        const uint32_t wanted = run.ref.offset + before.offset + 2;
        for (auto it = lower; it != m_rawIndex.end() && std::memcmp(rom + *it, bytes, kUnit) == 0; ++it) {
            if (*it != wanted) continue;
            Source& grown = m_sources[before.source];
            grown.ref.length = std::max(grown.ref.length, before.offset + 2 + kUnit);
            for (uint32_t i = 0; i < kUnit / 2; ++i) Retag(&tags[i], {before.source, before.offset + 2 + 2 * i}, true);
            return true;
        }
    }
    const uint32_t source = SourceFor({SourceFormat::raw, offset, kUnit});
    m_sources[source].loadedBy |= kLoadedByContent;
    for (uint32_t i = 0; i < kUnit / 2; ++i) Retag(&tags[i], {source, 2 * i}, true);
    return true;
}

void Tracer::MatchContent() {
    // Cleared together with the unit flags below, so a unit that matches nothing is not searched
    // again until it is next written.
    m_anyDirty = false;
    auto scan = [&](std::vector<uint8_t>& dirty, std::vector<Tag>& tags, std::span<const uint8_t> memory) {
        for (uint32_t unit = 0; unit < dirty.size(); ++unit) {
            if (!dirty[unit]) continue;
            dirty[unit] = 0;
            Tag* unitTags = &tags[unit * kUnit / 2];
            bool allCpu = true;
            // A unit may have been overwritten by a copy or fill since it was marked. One halfword
            // of other origin is enough to leave its tags alone.
            for (uint32_t i = 0; i < kUnit / 2 && allCpu; ++i) allCpu = unitTags[i].source == kCpu;
            if (!allCpu) continue;
            // Units go in ascending order, so the tags of the unit before are settled when this
            // one asks whether it continues them.
            MatchUnit(unitTags, memory.data() + unit * kUnit, unit == 0 ? kEnd : unit - 1);
        }
    };
    scan(m_vramDirty, m_vram, m_emu.Vram());
    scan(m_paletteDirty, m_palette, m_emu.PaletteRam());
}

// ---- reading the picture ----

Tracer::UseRecord& Tracer::Use(const UseKey& key) {
    // Counts a use at most once a frame, however many tiles or objects share it; firstFrame is set
    // on the first count alone.
    UseRecord& record = m_uses[key];
    if (!record.counted) record.firstFrame = m_frame;
    if (!record.counted || record.lastFrame != m_frame) {
        record.counted = true;
        record.lastFrame = m_frame;
        ++record.frames;
    }
    return record;
}

Tracer::BankPalette Tracer::PaletteOf(uint32_t firstColour, uint32_t colours) const {
    // The source of most of the colours, colour 0 of each bank left out (transparent).
    std::map<uint32_t, uint32_t> votes;
    uint32_t best = kNone, bestVotes = 0, bestColour = 0;
    for (uint32_t c = firstColour; c < firstColour + colours; ++c) {
        if (c % 16 == 0) continue;
        const Tag& tag = m_palette[c];
        if (tag.source <= kCpu) continue;
        const uint32_t n = ++votes[tag.source];
        // The source with the most votes leads, and bestColour is the slot of its latest vote,
        // which is sure to hold one of its tags.
        if (n > bestVotes) best = tag.source, bestVotes = n, bestColour = c;
    }
    if (best == kNone) return {};
    // Works back to where colour 0 of the range lies in the block: for the bank at 16, if slot 20
    // holds offset 0x28, the start is 0x28 - 2 * 4 = 0x20, the block's second bank.
    const uint32_t start = m_palette[bestColour].offset - 2 * (bestColour - firstColour);
    return {best, start};
}

void Tracer::ReadBackgrounds() {
    // Cleared before any early return, so that a blanked screen leaves nothing for AfterFrame to
    // count again.
    m_bgUses.clear();
    const uint16_t dispcnt = m_emu.Io16(0);
    if (dispcnt & 0x80) return;  // forced blank: nothing is drawn
    const uint32_t mode = dispcnt & 7;
    std::span<const uint8_t> vram = m_emu.Vram();

    // The votes are taken once for each bank and once for all 256 colours, since thousands of map
    // entries share the results.
    BankPalette banks[16];
    for (uint32_t b = 0; b < 16; ++b) banks[b] = PaletteOf(b * 16, 16);
    const BankPalette all = PaletteOf(0, 256);
    auto record = [&](const UseKey& key) -> UseRecord& {
        auto [at, fresh] = m_uses.try_emplace(key);
        UseRecord& r = at->second;
        // Must be read before Use, which sets lastFrame. It keeps a record from entering m_bgUses
        // twice; the list holds pointers, so records in m_uses must not move as it grows.
        const bool again = r.counted && r.lastFrame == m_frame;
        Use(key);
        if (!again) m_bgUses.push_back(&r);
        (void)fresh;
        return r;
    };

    if (mode >= 3) {
        if (!(dispcnt & 0x400)) return;
        // BG2 is a bitmap: the frame shown, its colours direct (3, 5) or from the palette (4).
        const uint32_t start = mode == 4 || mode == 5 ? ((dispcnt & 0x10) ? 0xA000 : 0) : 0;
        // 240 by 160 at two bytes a pixel, the same at one byte, and 160 by 128 at two bytes.
        const uint32_t size = mode == 3 ? 0x12C00 : mode == 4 ? 0x9600 : 0xA000;
        uint32_t last = kEnd;
        for (uint32_t at = start; at < start + size; at += 2) {
            const uint32_t source = m_vram[at >> 1].source;
            // Skips the rest of a run from one source; only a change of source needs another
            // record.
            if (source <= kCpu || source == last) continue;
            last = source;
            const BankPalette p = mode == 4 ? all : BankPalette{};
            record({source, UseKind::bgBitmap, 2, static_cast<uint16_t>(mode == 4 ? 256 : 0), -1, p.source, p.start});
        }
        return;
    }

    for (int layer = 0; layer < 4; ++layer) {
        if (!(dispcnt & (0x100 << layer))) continue;
        // BG2 is affine in mode 1, BG2 and BG3 in mode 2. The next line drops the layers those
        // modes do not have.
        const bool affine = (mode == 1 && layer == 2) || (mode == 2 && layer >= 2);
        if ((mode == 1 && layer == 3) || (mode == 2 && layer < 2)) continue;
        const uint16_t cnt = m_emu.Io16(8 + 2 * static_cast<uint32_t>(layer));
        const auto charBlock = static_cast<uint8_t>((cnt >> 2) & 3);
        const uint32_t charBase = charBlock * 0x4000u;
        const uint32_t screenBase = ((cnt >> 8) & 0x1F) * 0x800;
        const bool colors256 = affine || (cnt & 0x80);
        const uint32_t tileBytes = colors256 ? 64 : 32;
        const uint16_t colors = colors256 ? 256 : 16;
        // An affine map has one byte per entry, so size 0 is 16 * 16 = 256 bytes in one screen
        // block and size 2 is 64 * 64 = 4096 bytes in two. A text map has 1024 two-byte entries in
        // each of its one, two or four blocks.
        uint32_t entries, blocks;
        if (affine) {
            const uint32_t side = 16u << (cnt >> 14);
            entries = side * side;  // bytes
            blocks = (entries + 0x7FF) / 0x800;
        } else {
            const uint32_t size = cnt >> 14;
            blocks = size == 0 ? 1 : size == 3 ? 4 : 2;
            entries = 1024;
        }
        // A new stamp makes every mark of the previous layer stale, without clearing the 65536
        // entries.
        ++m_stamp;
        for (uint32_t block = 0; block < blocks; ++block) {
            const uint32_t base = screenBase + block * 0x800;
            // Maps lie in the first 64 KB only; object tiles begin after that.
            if (base + 0x800 > 0x10000) break;
            const uint8_t screen = static_cast<uint8_t>(base / 0x800);
            uint32_t lastMap = kEnd;
            const uint32_t count = affine ? std::min<uint32_t>(entries - block * 0x800, 0x800) : entries;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t tile, bank = 0;
                const uint32_t entryAt = base + (affine ? i : 2 * i);
                if (affine) {
                    tile = vram[entryAt];
                } else {
                    const uint16_t entry = Le16(vram, entryAt);
                    // Bits 10 and 11 flip the tile and are ignored, as they do not change which
                    // block it comes from.
                    tile = entry & 0x3FF;
                    bank = entry >> 12;
                }
                const uint32_t mapSource = m_vram[entryAt >> 1].source;
                // The map is a traced block too, recorded as a screen without a palette, once for
                // each run of entries from one source.
                if (mapSource > kCpu && mapSource != lastMap) {
                    lastMap = mapSource;
                    UseRecord& use = record({mapSource, UseKind::bgScreen, static_cast<int8_t>(layer), colors, -1, kNone, 0});
                    use.screens.insert(screen);
                    use.charBases.insert(charBlock);
                }
                // The same tile and bank in one screen block is looked up once. With 256 colours
                // the bank bits have no effect, so they are left out and do not split one tile
                // into sixteen.
                const uint32_t key = (block & 3) << 14 | tile << 4 | (colors256 ? 0 : bank);
                if (m_stamps[key] == m_stamp) continue;
                m_stamps[key] = m_stamp;
                const uint32_t tileAt = charBase + tile * tileBytes;
                // A high tile number can pass the background area: base 0xC000 with 16-colour tile
                // 512 gives 0x10000, which is object memory.
                if (tileAt >= 0x10000) continue;
                // The tile's first halfword speaks for all of it.
                const uint32_t source = m_vram[tileAt >> 1].source;
                if (source <= kCpu) continue;
                const BankPalette p = colors256 ? all : banks[bank];
                UseRecord& use = record({source, UseKind::bgTiles, static_cast<int8_t>(layer), colors,
                                         static_cast<int8_t>(colors256 ? -1 : static_cast<int>(bank)), p.source, p.start});
                use.screens.insert(screen);
                use.charBases.insert(charBlock);
                if (mapSource > kCpu) use.maps.insert(mapSource);
            }
        }
    }
}

void Tracer::ReadObjects() {
    m_objUses.clear();
    const uint16_t dispcnt = m_emu.Io16(0);
    // Nothing is drawn under forced blank or with the object layer off; the list was emptied
    // above, so such frames count for no object use.
    if ((dispcnt & 0x80) || !(dispcnt & 0x1000)) return;
    const bool oneDimensional = dispcnt & 0x40;
    const bool bitmapMode = (dispcnt & 7) >= 3;
    std::span<const uint8_t> oam = m_emu.Oam();
    BankPalette banks[16];
    for (uint32_t b = 0; b < 16; ++b) banks[b] = PaletteOf(256 + b * 16, 16);
    const BankPalette all = PaletteOf(256, 256);
    for (uint32_t i = 0; i < 128; ++i) {
        const uint16_t attr0 = Le16(oam, i * 8), attr1 = Le16(oam, i * 8 + 2), attr2 = Le16(oam, i * 8 + 4);
        if (((attr0 >> 8) & 3) == 2) continue;  // hidden
        const uint32_t shape = attr0 >> 14;
        if (shape == 3) continue;
        const uint32_t size = attr1 >> 14;
        const uint16_t width = kObjWidth[shape][size], height = kObjHeight[shape][size];
        const bool colors256 = attr0 & 0x2000;
        const uint32_t first = attr2 & 0x3FF, bank = attr2 >> 12;
        // Bitmap modes use the lower half of the object tile area for the picture itself, so
        // objects cannot show tiles below 512.
        if (bitmapMode && first < 512) continue;
        // Tile numbers count 32-byte units, and a 256-colour tile takes two of them.
        const uint32_t step = colors256 ? 2 : 1;
        const uint32_t across = width / 8, down = height / 8;
        uint32_t lastSource = kEnd;
        for (uint32_t ty = 0; ty < down; ++ty) {
            for (uint32_t tx = 0; tx < across; ++tx) {
                // For a 16 by 16 object in 16 colours from tile 4, one-dimensional mapping reads
                // 4, 5, 6, 7; otherwise rows are 32 numbers apart and it reads 4, 5, 36, 37.
                const uint32_t tile = oneDimensional ? first + (ty * across + tx) * step : first + ty * 32 + tx * step;
                const uint32_t source = m_vram[(kObjTilesInVram + (tile & 0x3FF) * 32) >> 1].source;
                if (source <= kCpu || source == lastSource) continue;
                lastSource = source;
                const BankPalette p = colors256 ? all : banks[bank];
                const UseKey key{source, UseKind::objTiles, -1, static_cast<uint16_t>(colors256 ? 256 : 16),
                                 static_cast<int8_t>(colors256 ? -1 : static_cast<int>(bank)), p.source, p.start};
                UseRecord& r = m_uses[key];
                // Read before Use updates lastFrame, so that each record is listed once a frame.
                const bool again = r.counted && r.lastFrame == m_frame;
                Use(key);
                if (!again) m_objUses.push_back(&r);
                // One record gathers every size its block was drawn at, since the size is not part
                // of the key.
                r.objSizes.emplace(width, height);
            }
        }
    }
}

void Tracer::ReadPalettes() {
    m_paletteUses.clear();
    // Each run of colours from one source: where it lies, how many slots.
    for (uint32_t c = 0; c < 512;) {
        // A run also ends at slot 256, where the object colours begin. Slots 272 to 287 from one
        // source give an object palette of 16 colours at bank 1.
        const uint32_t source = m_palette[c].source;
        uint32_t end = c + 1;
        while (end < 512 && end % 256 != 0 && m_palette[end].source == source) ++end;
        if (source > kCpu) {
            const UseKey key{source, c < 256 ? UseKind::bgPalette : UseKind::objPalette, -1,
                             static_cast<uint16_t>(end - c), static_cast<int8_t>((c % 256) / 16), kNone, 0};
            UseRecord& r = m_uses[key];
            const bool again = r.counted && r.lastFrame == m_frame;
            Use(key);
            if (!again) m_paletteUses.push_back(&r);
        }
        c = end;
    }
}

void Tracer::AfterFrame() {
    // Frames are numbered from 0, so the frame just finished is one less than the count. This must
    // be set first, as everything below stamps records with it.
    m_frame = m_emu.FramesRun() == 0 ? 0 : m_emu.FramesRun() - 1;
    ++m_frames;
    // Matching comes before the presence check and the readers, since it gives sources to units
    // they would otherwise pass over.
    if (m_anyDirty) MatchContent();

    for (uint32_t s = kCpu + 1; s < m_sources.size(); ++s) {
        Source& source = m_sources[s];
        // No visible slot carries this source now. A source that never had one stays unseen, and
        // Result does not list it for its loading alone.
        if (source.present == 0) continue;
        if (!source.seen) source.firstFrame = m_frame, source.seen = true;
        source.lastFrame = m_frame;
    }

    std::span<const uint8_t> oam = m_emu.Oam();
    // OnWrite ignores object memory, so changes are found by comparing it with the last copy. That
    // copy starts out with another size, which forces the first reading.
    if (m_lastOam.size() != oam.size() || std::memcmp(m_lastOam.data(), oam.data(), oam.size()) != 0) {
        m_lastOam.assign(oam.begin(), oam.end());
        m_objChanged = true;
    }
    // What did not change since the last reading is seen again as it was.
    auto again = [&](std::vector<UseRecord*>& uses) {
        // Adds this frame to the records of the last reading without walking the maps again; the
        // check on lastFrame keeps a frame from counting twice.
        for (UseRecord* use : uses) {
            if (use->lastFrame == m_frame) continue;
            use->lastFrame = m_frame;
            ++use->frames;
        }
    };
    if (m_bgChanged) ReadBackgrounds(); else again(m_bgUses);
    if (m_objChanged) ReadObjects(); else again(m_objUses);
    if (m_paletteChanged) ReadPalettes(); else again(m_paletteUses);
    m_bgChanged = m_objChanged = m_paletteChanged = false;
}

std::optional<Tracer::BlockByte> Tracer::BlockAt(uint32_t address) const {
    const Tag* slot = Slot(address);
    if (!slot || slot->source <= kCpu) return std::nullopt;
    // Tags point at even bytes, so the low address bit picks the byte: with offset 0x40 in the
    // slot, an odd address gives 0x41.
    return BlockByte{m_sources[slot->source].ref, slot->offset + (address & 1)};
}

// Leaves the tracer's state alone, so it can be called between frames and the run can go on.
TraceFile Tracer::Result() const {
    TraceFile trace;
    trace.frames = m_frames;
    trace.runs = 1;
    // Maps a source to its index in trace.blocks, not to a pointer, because the list grows. For
    // the same reason a reference from blockFor holds only until the next call.
    std::map<uint32_t, size_t> blockOf;
    auto blockFor = [&](uint32_t source) -> TracedBlock& {
        auto [at, fresh] = blockOf.try_emplace(source, trace.blocks.size());
        if (fresh) {
            const Source& s = m_sources[source];
            TracedBlock block;
            block.source = s.ref;
            block.loadedBy = s.loadedBy;
            block.firstFrame = s.firstFrame;
            block.lastFrame = s.lastFrame;
            trace.blocks.push_back(block);
        }
        return trace.blocks[at->second];
    };
    // Blocks that reached palette or video memory are listed even when no use was recorded for
    // them.
    for (uint32_t s = kCpu + 1; s < m_sources.size(); ++s)
        if (m_sources[s].seen) blockFor(s);
    for (const auto& [key, record] : m_uses) {
        BlockUse use;
        use.kind = key.kind;
        if (key.layer >= 0) use.layer = static_cast<uint8_t>(key.layer);
        use.colors = key.colors;
        if (key.bank >= 0) use.bank = static_cast<uint8_t>(key.bank);
        if (key.palette != kNone) use.palette = PaletteUse{m_sources[key.palette].ref, key.paletteStart};
        use.objSizes = record.objSizes;
        use.screens = record.screens;
        use.charBases = record.charBases;
        // Source numbers mean nothing outside this run, so maps are written as ROM offsets.
        for (const uint32_t map : record.maps) use.maps.insert(m_sources[map].ref.offset);
        use.firstFrame = record.firstFrame;
        use.lastFrame = record.lastFrame;
        use.frames = record.frames;
        blockFor(key.source).uses.push_back(std::move(use));
    }
    Normalize(trace);
    return trace;
}

}  // namespace tovane::emu
