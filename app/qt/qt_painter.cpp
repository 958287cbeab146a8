#include "app/qt/qt_painter.h"

#include <QPainter>
#include <cstring>

#include "gfx/bitmap.h"

namespace tovane::qt {

QImage ToImage(const CIndexedBitmap& bitmap) {
    if (!bitmap.HasBitmap()) return QImage();
    QImage image(bitmap.GetWidth(), bitmap.GetHeight(), QImage::Format_Indexed8);
    if (image.isNull()) return image;
    // All 256 stored entries: those past a small table are black, and every index the
    // bitmap can hold has a colour.
    QList<QRgb> table(CIndexedBitmap::kMaxEntries);
    const ColorEntry* entries = bitmap.ColorTable();
    for (int i = 0; i < CIndexedBitmap::kMaxEntries; ++i)
        table[i] = qRgb(entries[i].red, entries[i].green, entries[i].blue);
    image.setColorTable(table);
    const size_t width = static_cast<size_t>(bitmap.GetWidth());
    for (int y = 0; y < bitmap.GetHeight(); ++y) std::memcpy(image.scanLine(y), bitmap.Row(y), width);
    return image;
}

void QtPainter::DrawBitmap(int x, int y, const CIndexedBitmap& bitmap) {
    const QImage image = ToImage(bitmap);
    if (image.isNull()) return;
    m_painter.save();
    if (!m_pictureArea.isNull()) m_painter.setClipRect(m_pictureArea, Qt::IntersectClip);
    m_painter.drawImage(QPoint(x, y), image);
    m_painter.restore();
}

void QtPainter::FillSwatch(int x, int y, int size, uint8_t r, uint8_t g, uint8_t b) {
    // Filling the square covers exactly the pixels of a same-coloured one-pixel outline
    // around the same fill.
    m_painter.fillRect(QRect(x, y, size, size), QColor(r, g, b));
}

void QtPainter::DrawFrame(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    if (width < 1 || height < 1) return;
    const QColor colour(r, g, b);
    m_painter.fillRect(QRect(x, y, width, 1), colour);
    m_painter.fillRect(QRect(x, y + height - 1, width, 1), colour);
    m_painter.fillRect(QRect(x, y, 1, height), colour);
    m_painter.fillRect(QRect(x + width - 1, y, 1, height), colour);
}

void QtPainter::DrawIcon(int x, int y) { m_painter.drawPixmap(x, y, m_icon.pixmap(m_iconSize, m_iconSize)); }

}  // namespace tovane::qt
