// The palette commands of the main window: stepping through the palette index, a typed
// entry, the bank and black and white.
#include "app/tovane_dlg.h"

namespace tovane {

void CTovaneDlg::OnNextPal() {
    if (!m_doc.NextPalette()) return;
    UpdateData(false);
    ApplyPaletteAndPaint();
}

void CTovaneDlg::OnPreviousPal() {
    if (!m_doc.PreviousPalette()) return;
    UpdateData(false);
    ApplyPaletteAndPaint();
}

void CTovaneDlg::OnSelectPal() {
    UpdateData(true);
    if (!m_doc.SelectPaletteEntry()) return;
    UpdateData(false);
    ApplyPaletteAndPaint();
}

void CTovaneDlg::SelectPaletteEntry(int32_t index) {
    RunCommand([&] {
        UpdateData(true);
        m_doc.SetPaletteIndex(index);
        if (!m_doc.SelectPaletteEntry()) {
            UpdateData(false);
            return;
        }
        UpdateData(false);
        ApplyPaletteAndPaint();
    });
}

void CTovaneDlg::OnChangeBank() {
    if (!UpdateData(true) || !m_doc.RomOpened()) return;
    ApplyPaletteAndPaint();
}

void CTovaneDlg::OnUseBlackWhite() {
    // The palette step reads the box's new state.
    UpdateData(true);
    Redraw();
}

}  // namespace tovane
