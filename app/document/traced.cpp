// The trace beside the ROM in the document: a block a run of the game drew is shown with
// the game's colour mode, palette, bank and object width; every other block as always.
#include <algorithm>

#include "app/document/document.h"
#include "emu/trace_use.h"
#include "platform/gba.h"
#include "scan/index_files.h"
#include "scan/sizing.h"

namespace tovane {

namespace {
// TraceProblem returns a reference, so its empty answer needs a string that outlives the call.
const std::string kNoProblem;
}  // namespace

// Turning it off drops the loaded trace. Turning it on again keeps the existing object but still
// loads it anew, and with no ROM opened nothing is loaded here.
void Document::SetUseTrace(bool on) {
    m_useTrace = on;
    if (!on) {
        m_trace.reset();
        return;
    }
    if (!m_trace) m_trace = std::make_unique<emu::TraceUses>();
    if (m_romOpened) m_trace->Load(m_romPath);
}

const emu::TraceUses* Document::Trace() const { return m_trace.get(); }

const std::string& Document::TraceProblem() const { return m_trace ? m_trace->Problem() : kNoProblem; }

// The last block's width, palette and saved mode are cleared first, so a false return leaves none
// of them behind. On true m_mode has already changed, and KeepModeOfPictureShown can still put the
// earlier mode back.
bool Document::TakeTracedMode(uint32_t offset, bool raw) {
    m_tracedWidth.reset();
    m_tracedPalette.reset();
    m_modeBeforeTrace.reset();
    if (!m_trace || !m_romOpened) return false;
    m_trace->Refresh();
    const std::optional<emu::TracedPicture> picture = m_trace->Picture(Rom()->Bytes(), offset, raw);
    if (!picture) return false;
    m_modeBeforeTrace = m_mode;
    m_mode = picture->mode;
    m_tracedWidth = picture->width;
    // The palette is optional: without one, the traced mode and width still hold and
    // TakeTracedPalette does nothing.
    if (picture->palette)
        m_tracedPalette = TracedPalette{.image = offset,
                                        .rawTiles = raw,
                                        .raw = picture->palette->raw,
                                        .offset = picture->palette->offset,
                                        .bank = picture->palette->bank};
    return true;
}

void Document::TakeTracedPalette() {
    if (!m_tracedPalette) return;
    if (m_tracedPalette->raw) {
        SetRawPaletteOffset(m_tracedPalette->offset);
    } else {
        SetPaletteOffset(m_tracedPalette->offset);
        // Stepping through the palettes goes on from the traced one when the index lists it.
        const std::vector<uint32_t>& entries = m_palettes.Entries();
        // Entries past kMaxIndexEntries are not searched; a palette listed only there is shown
        // without moving the walk.
        const size_t listed = std::min(entries.size(), kMaxIndexEntries);
        for (size_t i = 0; i < listed; ++i) {
            if ((entries[i] & kRomOffsetMask) != m_tracedPalette->offset) continue;
            m_paletteIndex = static_cast<int32_t>(i);
            // An entry takes 4 bytes and the position goes just past the match: found at i = 2,
            // the index is 2 and the position byte 12.
            m_palettes.Seek(static_cast<int64_t>(i + 1) * 4, IndexList::From::begin);
            break;
        }
    }
    m_bank = m_tracedPalette->bank;
}

// Undoes the mode change of TakeTracedMode. The saved mode is used up, so a second call changes
// nothing.
void Document::KeepModeOfPictureShown() {
    if (m_modeBeforeTrace) m_mode = *m_modeBeforeTrace;
    m_modeBeforeTrace.reset();
}

int32_t Document::StartWidth(int32_t length) const { return m_tracedWidth.value_or(StartTilesPerRow(length)); }

// Compares what is shown now with what the trace gave, so another image, palette offset or palette
// kind makes it false. The bank counts only while m_bankShown is set.
bool Document::PaletteFromTrace() const {
    if (!m_tracedPalette || m_blackWhite || m_ownColours) return false;
    const TracedPalette& p = *m_tracedPalette;
    return p.image == m_imageOffset && p.rawTiles == m_rawTiles && p.raw == m_rawPalette && p.offset == m_paletteOffset &&
           (!m_bankShown || p.bank == m_bank);
}

bool Document::ShowTracedBlock(uint32_t offset) {
    // Bytes a copy took from the ROM as they lie: a raw page of their length.
    if (m_trace && m_trace->Block(offset) == nullptr) {
        if (const emu::TracedBlock* raw = m_trace->Block(offset, true)) {
            if (!TakeTracedMode(offset, true)) return GotoOffset(offset);
            // Both are copied before ShowRawTiles and put back after it, so the trace's values
            // hold whatever that call does to the members.
            const std::optional<int32_t> width = m_tracedWidth;
            const std::optional<TracedPalette> palette = m_tracedPalette;
            const auto length = static_cast<int32_t>(std::clamp<uint32_t>(raw->source.length, kRawMinLength, kRawMaxLength));
            ShowRawTiles(offset, length);
            m_tracedWidth = width;
            m_tracedPalette = palette;
            // Worked out only after the width is restored, as StartWidth reads m_tracedWidth, and
            // with the length and tile count of the page now shown.
            m_tilesPerRow = SearchUp(StartWidth(m_dataLength), m_tileCount);
            TakeTracedPalette();
            Redraw();
            Changed();
            return true;
        }
    }
    return GotoOffset(offset);
}

// Returns the text to report, or nothing when there is no trace or Refresh sees no change.
std::optional<std::string> Document::FollowTraceChange() {
    if (!m_trace || !m_trace->Refresh()) return std::nullopt;
    const std::string what = m_trace->Problem().empty() ? "The trace of the ROM changed on disk: read again."
                                                        : "The trace of the ROM changed on disk and is left out: " +
                                                              m_trace->Problem();
    // The block shown takes what the new trace says, unless a picture waits to be written.
    if (!PictureUnwritten()) {
        if (m_source == PictureSource::indexEntry) ShowImage(m_imageOffset, kGotoSteps);
        else if (m_source == PictureSource::offset) ShowOffset(m_imageOffset, ByOffset::always);
        else Changed();
    } else {
        Changed();
    }
    return what;
}

}  // namespace tovane
