// What a caller names by offset rather than by index entry.
#include "app/tovane_dlg.h"

namespace tovane {

void CTovaneDlg::SelectImage(uint32_t offset) {
    RunCommand([&] {
        m_doc.ShowOffset(offset, Document::ByOffset::always);
        UpdateData(false);
    });
}

void CTovaneDlg::SelectPalette(uint32_t offset) {
    m_doc.SelectPaletteOffset(offset);
    UpdateData(false);
}

}  // namespace tovane
