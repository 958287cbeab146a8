// The undo history of the picture's edits. Each step keeps only what it changed: the
// positions and old indices of the pixels it drew (all drawn in one colour), or one
// colour's old and new value. A step back or forth costs what the edit touched, never a
// copy of the whole picture. The history also knows whether the pixels and the colours
// are still what the ROM holds: it counts the steps of each kind on the undo side and
// remembers those counts where the ROM last agreed (shown from it, or written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "gfx/bitmap.h"

namespace tovane {

struct PixelChange {
    uint8_t colour = 0;           // what every pixel of the step became
    std::vector<uint32_t> at{};   // row-major positions (y * width + x), each once
    std::vector<uint8_t> before{};  // their indices before the step
};

struct ColourChange {
    int entry = 0;  // in the picture's colour table
    ColorEntry before{};
    ColorEntry after{};
};

struct EditStep {
    std::variant<PixelChange, ColourChange> change;
    bool Pixels() const { return std::holds_alternative<PixelChange>(change); }
};

class EditHistory {
public:
    // Every step forgotten; the pixels and colours count as the ROM's.
    void Clear();
    // A new step on the undo side: the steps undone before it are gone. It stays open
    // (Open() gives it) until any other step, undo or redo.
    void Push(EditStep step);
    // The newest step while the edit that made it may still add to it (a drag, a colour
    // dialog's moves), else nothing.
    EditStep* Open() { return m_open && !m_done.empty() ? &m_done.back() : nullptr; }
    void Close() { m_open = false; }
    // The open step came to nothing (a colour set back to its old value): it is dropped.
    void DropOpen();
    // The newest step moves to the other side; the step to apply, or nothing.
    const EditStep* Undo();
    const EditStep* Redo();
    // The colours were taken anew (another palette): every colour step goes, on both
    // sides, and the colours count as the ROM's. Pixel steps stay in their order.
    void DropColourSteps();

    size_t UndoSteps() const { return m_done.size(); }
    size_t RedoSteps() const { return m_undone.size(); }
    // Whether the pixels (the colours) are what the ROM held where it last agreed.
    bool PixelsAsWritten() const { return m_pixelSteps == m_pixelsMark; }
    bool ColoursAsWritten() const { return m_colourSteps == m_coloursMark; }
    void MarkPixelsWritten() { m_pixelsMark = m_pixelSteps; }
    void MarkColoursWritten() { m_coloursMark = m_colourSteps; }
    // The colours differ from the ROM's in a way no step records (a picture's own table).
    void MarkColoursUnwritten() { m_coloursMark = -1; }

private:
    void Count(const EditStep& step, int64_t delta);

    std::vector<EditStep> m_done;
    std::vector<EditStep> m_undone;
    bool m_open = false;
    int64_t m_pixelSteps = 0;
    int64_t m_colourSteps = 0;
    // The counts where the ROM last agreed; -1 once that point can no longer be reached.
    int64_t m_pixelsMark = 0;
    int64_t m_coloursMark = 0;
};

}  // namespace tovane
