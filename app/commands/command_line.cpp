// What the command line asks of the main window beyond its commands.
#include "app/tovane_dlg.h"

namespace tovane {

void CTovaneDlg::SelectImage(uint32_t offset) {
    RunCommand([&] {
        ShowImage(offset, kGotoSteps);
        m_eSource = PictureSource::offset;
        UpdateData(false);
    });
}

void CTovaneDlg::SelectPalette(uint32_t offset) {
    SetPaletteOffset(offset);
    UpdateData(false);
}

}  // namespace tovane
