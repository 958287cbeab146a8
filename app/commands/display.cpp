// Painting the picture and its colour table, and the commands that reshape the
// picture: the width in tiles and the colour mode.
#include <algorithm>

#include "app/tovane_dlg.h"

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
    const CIndexedBitmap& picture = m_doc.Picture();
    if (!picture.HasBitmap()) return;
    painter.DrawBitmap(kPictureX, kPictureY, picture);
    // Entries past a small table (an imported 1- or 4-bit picture) show black.
    ColorEntry entries[256] = {};
    picture.GetColorTable(0, 256, entries);
    // A bank shown: the grid is the whole 256-colour palette, the bank in use framed.
    if (m_doc.BankShown()) std::copy(m_doc.PaletteColors().begin(), m_doc.PaletteColors().end(), entries);
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            const ColorEntry& e = entries[16 * row + column];
            painter.FillSwatch(kGridX + kSwatch * column, kGridY + kSwatch * row, kSwatch, e.red, e.green, e.blue);
        }
    }
    if (m_doc.BankShown()) {
        // Black outside, white inside: seen on any colours.
        const int top = kGridY + kSwatch * m_doc.Bank();
        painter.DrawFrame(kGridX - 2, top - 2, 16 * kSwatch + 4, kSwatch + 4, 0, 0, 0);
        painter.DrawFrame(kGridX - 1, top - 1, 16 * kSwatch + 2, kSwatch + 2, 255, 255, 255);
    }
}

void CTovaneDlg::Redraw(Document::Palette palette) {
    const PaintGuard paint(*this);
    m_doc.Redraw(palette);
    // A palette chosen anew shows its index entry in the fields; raw colours stay.
    if (palette == Document::Palette::choose && !m_doc.RawPalette()) UpdateData(false);
}

void CTovaneDlg::ApplyPaletteAndPaint() {
    m_doc.ApplyPalette();
    m_host.Invalidate();
}

void CTovaneDlg::OnPlus() {
    m_doc.WiderPicture();
    UpdateData(true);
    Redraw();
}

void CTovaneDlg::OnMinus() {
    m_doc.NarrowerPicture();
    UpdateData(true);
    Redraw();
}

void CTovaneDlg::SetWidthInTiles(int32_t tiles) {
    RunCommand([&] {
        if (!m_doc.RomOpened() || m_doc.TileCount() < 1) return;
        if (tiles < 1 || tiles > m_doc.TileCount())
            throw UserError("The width goes from 1 to " + std::to_string(m_doc.TileCount()) + " tiles.");
        if (tiles == m_doc.TilesPerRow() || KeepUnwrittenPicture()) return;
        UpdateData(true);
        m_doc.SetTilesPerRow(tiles);
        Redraw();
    });
}

void CTovaneDlg::On16ColorMode() {
    UpdateData(true);
    m_doc.SwitchMode(ColorMode::bpp4);
    if (!m_doc.RawPalette()) UpdateData(false);
}

void CTovaneDlg::On256ColorMode() {
    UpdateData(true);
    m_doc.SwitchMode(ColorMode::bpp8);
    if (!m_doc.RawPalette()) UpdateData(false);
}

}  // namespace tovane
