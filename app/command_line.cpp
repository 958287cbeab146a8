// What the command line asks of the main window beyond its commands.
#include "app/tovane_dlg.h"
#include "gfx/render.h"
#include "scan/sizing.h"

namespace tovane {

// Takes an image or palette offset from the caller and refreshes the dialog's fields. The image
// path decodes first, then copies the workspace's cursor and length, because the test against 64
// decides whether tiles are laid out and drawn; the palette path has no drawing step.
void CTovaneDlg::SelectImage(uint32_t offset) {
    RunCommand([&] {
        m_nImageOffset = offset;
        FindPaletteForImage();
        SetImageOffset(offset);
        m_workspace.DecodeToDisplay(m_nImageOffset, m_strRomPath);
        m_nCompressedSize = m_workspace.m_nCursor;
        m_nDataLength = m_workspace.m_nLength;
        if (m_nDataLength >= 64) {
            m_nTileCount = TileCount(m_nDataLength, m_nColorMode);
            m_nTilesPerRow = SearchUp(StartTilesPerRow(m_nDataLength), m_nTileCount);
            RenderTiles(m_pTileData, m_image, m_nTilesPerRow, m_nDataLength, m_nColorMode);
            ApplyPalette(m_workspace);
        }
        UpdateData(false);
    });
}

void CTovaneDlg::SelectPalette(uint32_t offset) {
    SetPaletteOffset(offset);
    UpdateData(false);
}

}  // namespace tovane
