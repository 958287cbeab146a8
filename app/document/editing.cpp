// The document's pixel and colour edits and their history: each tool's pixels come from
// gfx/pixel_tools.h, each edit is one step of EditHistory, and Undo and Redo apply a
// step's own changes, never a copy of the picture.
#include <algorithm>

#include "app/document/document.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "platform/user_error.h"
#include "writeback/tile_encoder.h"

namespace tovane {

// The cleared history counts the present pixels and colours as the ROM's, so a caller that knows
// better must mark them afterwards, as ImportExternalEdit does.
void Document::ForgetEdits() {
    m_history.Clear();
    ++m_pictureGeneration;
}

void Document::ForgetColourEdits() { m_history.DropColourSteps(); }

// Closing the history keeps a later extend from growing a step already counted as written: the
// count would not move, and the edit would still pass for the ROM's.
void Document::EditsWritten(bool image, bool palette) {
    if (image) m_history.MarkPixelsWritten();
    if (palette) m_history.MarkColoursWritten();
    m_history.Close();
}

// The smaller of the mode's colours and the table's size: a mode of 16 over a table of 256 gives
// 16, so CheckColour accepts 0 to 15. Without a picture it is 0.
int Document::EditableColours() const {
    if (!m_picture.HasBitmap()) return 0;
    return std::min(ColorCount(m_mode), m_picture.GetMaxColorTableEntries());
}

void Document::CheckEditable() const {
    if (!m_picture.HasBitmap()) throw UserError("There is no picture to edit: open a ROM or import a picture first.");
}

void Document::CheckColour(int colour) const {
    CheckEditable();
    if (colour < 0 || colour >= EditableColours())
        throw UserError("Colour " + std::to_string(colour) + " is not one of the picture's " +
                        std::to_string(EditableColours()) + " colours.");
}

// Writes one step's new values (forward) or old ones into the picture. It leaves the history alone
// and checks no ranges, so a step must belong to the picture now loaded; callers report the change
// themselves.
void Document::Apply(const EditStep& step, bool forward) {
    if (const auto* pixels = std::get_if<PixelChange>(&step.change)) {
        // Rows follow each other without gaps: a position is an offset from the first.
        uint8_t* const first = m_picture.Row(0);
        if (forward) {
            for (const uint32_t at : pixels->at) first[at] = pixels->colour;
        } else {
            // The two vectors run in parallel, and since each position occurs once, the order of
            // restoring does not matter.
            for (size_t i = 0; i < pixels->at.size(); ++i) first[pixels->at[i]] = pixels->before[i];
        }
        return;
    }
    const auto& colour = std::get<ColourChange>(step.change);
    const ColorEntry entry = forward ? colour.after : colour.before;
    m_picture.SetColorTable(colour.entry, 1, &entry);
    // The swatch grid shows the whole 256-colour palette while a bank of it is the picture's.
    if (m_bankShown) m_paletteColors[static_cast<size_t>(16 * std::clamp(m_bank, 0, 15) + colour.entry)] = entry;
}

// Records pixels that are already drawn. An extend joins the open step only if that is a pixel
// step in the same colour, because a step holds a single colour; otherwise a new step begins. An
// empty change makes no step, but unless it joined one it closes the history, so that a later
// extend cannot attach to an older edit.
void Document::PushPixels(PixelChange change, Stroke stroke) {
    if (stroke == Stroke::extend)
        if (EditStep* open = m_history.Open()) {
            auto* pixels = std::get_if<PixelChange>(&open->change);
            if (pixels != nullptr && pixels->colour == change.colour) {
                pixels->at.insert(pixels->at.end(), change.at.begin(), change.at.end());
                pixels->before.insert(pixels->before.end(), change.before.begin(), change.before.end());
                if (!change.at.empty()) Changed();
                return;
            }
        }
    if (change.at.empty()) {
        m_history.Close();
        return;
    }
    m_history.Push(EditStep{std::move(change)});
    Changed();
}

// Points outside the picture are skipped, so a stroke may run over the edge. Each pixel is written
// at once, which lets the comparison below catch repeats within this call and across an extended
// stroke: the position is stored once, with the index from before the stroke.
void Document::DrawPixels(std::span<const PixelPoint> pixels, uint8_t colour, Stroke stroke) {
    CheckColour(colour);
    const int width = m_picture.GetWidth(), height = m_picture.GetHeight();
    PixelChange change{.colour = colour};
    for (const PixelPoint& p : pixels) {
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) continue;
        uint8_t& pixel = m_picture.Row(p.y)[p.x];
        // A pixel already in the colour (drawn twice, or before) is no change.
        if (pixel == colour) continue;
        // In a picture 256 wide, the point (3, 2) becomes 2 * 256 + 3 = 515.
        change.at.push_back(static_cast<uint32_t>(p.y) * static_cast<uint32_t>(width) + static_cast<uint32_t>(p.x));
        change.before.push_back(pixel);
        pixel = colour;
    }
    PushPixels(std::move(change), stroke);
}

void Document::DrawLine(PixelPoint from, PixelPoint to, uint8_t colour) {
    DrawPixels(LinePixels(from, to), colour);
}

void Document::DrawRectangle(PixelPoint a, PixelPoint b, uint8_t colour) {
    DrawPixels(RectanglePixels(a, b), colour);
}

void Document::FloodFill(PixelPoint at, uint8_t colour) {
    CheckColour(colour);
    // Covers both a point outside the picture and one that already has the colour; neither makes a
    // step.
    if (!PickColour(at) || *PickColour(at) == colour) {
        m_history.Close();
        return;
    }
    PixelChange change{.colour = colour, .at = FloodRegion(m_picture, at)};
    // One old index serves the whole region. It is read before Apply, which overwrites the very
    // pixel PickColour looks at.
    change.before.assign(change.at.size(), *PickColour(at));
    Apply(EditStep{change}, true);
    PushPixels(std::move(change), Stroke::begin);
}

std::optional<uint8_t> Document::PickColour(PixelPoint at) const {
    if (!m_picture.HasBitmap() || at.x < 0 || at.y < 0 || at.x >= m_picture.GetWidth() || at.y >= m_picture.GetHeight())
        return std::nullopt;
    return m_picture.GetPixelIndex(at.x, at.y);
}

// A drag through several colours stays one step: moving from A to B to C keeps A as the old value
// and C as the new one, so a single undo returns to A. Coming back to A drops the step.
void Document::SetPaletteColour(int entry, uint16_t word, Stroke stroke) {
    CheckColour(entry);
    const ColorEntry after = PaletteWordToEntry(word);
    if (stroke == Stroke::extend)
        if (EditStep* open = m_history.Open()) {
            auto* colour = std::get_if<ColourChange>(&open->change);
            if (colour != nullptr && colour->entry == entry) {
                colour->after = after;
                // Applied before DropOpen, since open points at the step that DropOpen destroys.
                Apply(*open, true);
                if (colour->after == colour->before) m_history.DropOpen();
                Changed();
                return;
            }
        }
    const ColorEntry before = m_picture.ColorTable()[entry];
    if (after == before) {
        m_history.Close();
        return;
    }
    EditStep step{ColourChange{.entry = entry, .before = before, .after = after}};
    // Applied before Push, which moves the step away.
    Apply(step, true);
    m_history.Push(std::move(step));
    // The colour table is the picture's own now: a write of the image alone asks about it.
    m_ownColours = true;
    Changed();
}

bool Document::Undo() {
    const EditStep* step = m_history.Undo();
    if (step == nullptr) return false;
    Apply(*step, false);
    Changed();
    return true;
}

bool Document::Redo() {
    const EditStep* step = m_history.Redo();
    if (step == nullptr) return false;
    Apply(*step, true);
    Changed();
    return true;
}

// A failed load returns before the document is touched, with the reason in the result. A
// successful one replaces the picture and empties the history, so the import itself cannot be
// undone.
Document::ImportResult Document::ImportExternalEdit(const std::string& path) {
    ImportResult result;
    CIndexedBitmap picture;
    const LoadResult loaded = LoadPicture(path, picture, &result.why);
    if (loaded != LoadResult::loaded) {
        result.notIndexed = loaded == LoadResult::notIndexed;
        return result;
    }
    const int colours = EditableColours();
    // Colours taken from an earlier save stay edited when this one keeps them.
    const bool wasEdited = PaletteEdited();
    const auto sameColour = [](const ColorEntry& a, const ColorEntry& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    // Compared while m_picture still holds the old table, over the editable entries and by red,
    // green and blue alone.
    const bool sameColours = m_picture.HasBitmap() && colours > 0 &&
                             std::equal(m_picture.ColorTable(), m_picture.ColorTable() + colours, picture.ColorTable(),
                                        sameColour);
    m_picture = std::move(picture);
    ForgetEdits();
    // Must follow ForgetEdits, which would set the colour mark back to 0 and make the colours
    // count as the ROM's.
    if (!sameColours || wasEdited) m_history.MarkColoursUnwritten();
    result.loaded = true;
    // A second import in a row keeps the source from before the first one, rather than recording
    // the import itself.
    if (m_source != PictureSource::imported) m_sourceBeforeImport = m_source;
    m_changedUnderImport.clear();
    m_importUnwritten = true;
    m_source = PictureSource::imported;
    result.highIndexReport = HighIndexReport(m_picture, m_mode);
    Changed();
    return result;
}

}  // namespace tovane
