// Walking the image index: Next, Previous and Goto, and Go to Offset. The walk's
// position is the document's: while entry n is shown it stands at entry n + 1.
#include <cstdio>

#include "app/tovane_dlg.h"
#include "platform/format.h"
#include "platform/parse.h"

namespace tovane {

void CTovaneDlg::OnNext() {
    UpdateData(true);
    if (m_doc.Next()) UpdateData(false);
}

void CTovaneDlg::OnPrevious() {
    UpdateData(true);
    if (m_doc.Previous()) UpdateData(false);
}

void CTovaneDlg::OnGoto() {
    const int32_t shown = m_doc.ImageIndex();
    UpdateData(true);
    if (m_rules.refuseGotoPastEnd) {
        // The workspace says which entries there are, and the walk stays where it was.
        const int32_t typed = m_doc.ImageIndex(), count = m_doc.ImageEntryCount();
        if (typed < 0 || typed >= count) {
            m_doc.SetImageIndex(shown);
            UpdateData(false);
            throw UserError(count == 0 ? "The image index is empty: there is no image " + std::to_string(typed) + "."
                                       : "There is no image " + std::to_string(typed) + ": Image # goes from 0 to " +
                                             std::to_string(count - 1) + ".");
        }
    }
    // Past the last entry the picture and the offset stay; the field keeps the number typed.
    m_doc.Goto();
    UpdateData(false);
}

void CTovaneDlg::GotoEntry(int32_t index) {
    RunCommand([&] {
        if (KeepUnwrittenPicture()) return;
        UpdateData(true);
        m_doc.SetImageIndex(index);
        m_doc.Goto();
        UpdateData(false);
    });
}

void CTovaneDlg::OnGotoOffset() {
    if (!m_doc.RomOpened()) throw UserError("Open a ROM first.");
    const auto typed = m_host.AskText({.caption = "Go to Offset",
                                       .prompt = "Offset of an LZ77 block (hexadecimal) or its ROM address:",
                                       .initial = Hex8(m_doc.ImageOffset())});
    if (!typed) return;
    const size_t first = typed->find_first_not_of(" \t");
    const std::string text = first == std::string::npos ? std::string()
                                                        : typed->substr(first, typed->find_last_not_of(" \t") - first + 1);
    const std::optional<uint32_t> value = ParseHex(text);
    const std::optional<uint32_t> offset = value ? FileOffsetOf(*value) : std::nullopt;
    if (!offset)
        throw UserError("\"" + text + "\" is no offset: give up to eight hexadecimal digits, a file offset below "
                        "32 MiB or a ROM address (08000000-09FFFFFF).");
    UpdateData(true);
    const bool shown = m_doc.GotoOffset(*offset);
    if (m_doc.DataLength() >= kSmallestPicture || shown) UpdateData(false);
    if (!shown) {
        ShowMessage("There is no LZ77 block of a whole picture at " + Hex0x8(*offset) + ".", MessageKind::refusal);
        return;
    }
    m_host.Invalidate();
}

}  // namespace tovane
