/*
 * Steps move between a done and an undone stack, while two counts track how many pixel steps and
 * colour steps are on the done side. Undo and Redo only move a step and return a pointer to it,
 * which holds until that stack next changes; the caller applies it. While a step is open it is the
 * last one done, and the undone stack is empty.
 */
#include "app/document/edit_history.h"

#include <algorithm>

namespace tovane {

void EditHistory::Clear() {
    m_done.clear();
    m_undone.clear();
    m_open = false;
    m_pixelSteps = m_colourSteps = 0;
    m_pixelsMark = m_coloursMark = 0;
}

void EditHistory::Count(const EditStep& step, int64_t delta) { (step.Pixels() ? m_pixelSteps : m_colourSteps) += delta; }

void EditHistory::Push(EditStep step) {
    // With a mark of 3 and one step left after two undos, two new steps would bring the count back
    // to 3 over different content; -1 matches no count.
    if (!m_undone.empty()) {
        // A mark among the steps undone is never reached again.
        if (m_pixelsMark > m_pixelSteps) m_pixelsMark = -1;
        if (m_coloursMark > m_colourSteps) m_coloursMark = -1;
        m_undone.clear();
    }
    Count(step, +1);
    m_done.push_back(std::move(step));
    m_open = true;
}

void EditHistory::DropOpen() {
    if (!Open()) return;
    Count(m_done.back(), -1);
    m_done.pop_back();
    m_open = false;
}

const EditStep* EditHistory::Undo() {
    m_open = false;
    if (m_done.empty()) return nullptr;
    Count(m_done.back(), -1);
    m_undone.push_back(std::move(m_done.back()));
    m_done.pop_back();
    return &m_undone.back();
}

const EditStep* EditHistory::Redo() {
    m_open = false;
    if (m_undone.empty()) return nullptr;
    Count(m_undone.back(), +1);
    m_done.push_back(std::move(m_undone.back()));
    m_undone.pop_back();
    return &m_done.back();
}

void EditHistory::DropColourSteps() {
    const auto colour = [](const EditStep& step) { return !step.Pixels(); };
    std::erase_if(m_done, colour);
    std::erase_if(m_undone, colour);
    m_open = false;
    m_colourSteps = 0;
    m_coloursMark = 0;
}

}  // namespace tovane
