// Painting the picture and its colour table, and the commands that reshape the
// picture: the width in tiles and the colour mode.
#include <algorithm>

#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "scan/sizing.h"

namespace tovane {

namespace {
constexpr int kPictureX = 10;
constexpr int kPictureY = 50;
constexpr int kGridX = 400;
constexpr int kGridY = 250;
constexpr int kSwatch = 10;
}  // namespace

void CTovaneDlg::OnPaint(IPainter& painter, bool minimized, int clientWidth, int clientHeight, int iconWidth,
                         int iconHeight) {
    if (minimized) {
        painter.DrawIcon((clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2);
        return;
    }
    if (!m_image.HasBitmap()) return;
    painter.DrawBitmap(kPictureX, kPictureY, m_image);
    // Entries past a small table (an imported 1- or 4-bit picture) show black.
    ColorEntry entries[256] = {};
    m_image.GetColorTable(0, 256, entries);
    // A bank shown: the grid is the whole 256-colour palette, the bank in use framed.
    if (m_bBankShown) std::copy(m_paletteColors.begin(), m_paletteColors.end(), entries);
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            const ColorEntry& e = entries[16 * row + column];
            painter.FillSwatch(kGridX + kSwatch * column, kGridY + kSwatch * row, kSwatch, e.red, e.green, e.blue);
        }
    }
    if (m_bBankShown) {
        // Black outside, white inside: seen on any colours.
        const int top = kGridY + kSwatch * m_nBank;
        painter.DrawFrame(kGridX - 2, top - 2, 16 * kSwatch + 4, kSwatch + 4, 0, 0, 0);
        painter.DrawFrame(kGridX - 1, top - 1, 16 * kSwatch + 2, kSwatch + 2, 255, 255, 255);
    }
}

void CTovaneDlg::Redraw(Palette palette) {
    // The picture is rendered anew from the decoded bytes: an imported one is gone.
    m_bImportUnwritten = false;
    RenderTiles(m_pTileData, m_image, m_nTilesPerRow, m_nDataLength, Mode());
    // Raw colours stay until a palette of the index is taken.
    if (palette == Palette::choose && !m_bRawPalette) FindPaletteForImage();
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnPlus() {
    if (m_nTilesPerRow < m_nTileCount) ++m_nTilesPerRow;
    m_nTilesPerRow = SearchUp(m_nTilesPerRow, m_nTileCount);
    UpdateData(true);
    Redraw();
}

void CTovaneDlg::OnMinus() {
    if (m_nTilesPerRow > 1) --m_nTilesPerRow;
    m_nTilesPerRow = SearchDown(m_nTilesPerRow, m_nTileCount);
    UpdateData(true);
    Redraw();
}

void CTovaneDlg::On16ColorMode() {
    UpdateData(true);
    m_nColorMode = 0;
    // Every 64-byte tile becomes two 32-byte tiles.
    m_nTilesPerRow *= 2;
    m_nTileCount = TileCount(m_nDataLength, ColorMode::bpp4);
    m_nTilesPerRow = std::min(m_nTilesPerRow, std::max(m_nTileCount, 1));
    m_nTilesPerRow = SearchUp(m_nTilesPerRow, m_nTileCount);
    Redraw(Palette::choose);
}

void CTovaneDlg::On256ColorMode() {
    UpdateData(true);
    m_nColorMode = 1;
    m_nTileCount = TileCount(m_nDataLength, ColorMode::bpp8);
    // No divisor search: a partial last row is simply not drawn in this mode.
    m_nTilesPerRow = std::max(m_nTilesPerRow / 2, 1);
    Redraw(Palette::choose);
}

}  // namespace tovane
