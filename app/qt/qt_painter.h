// What the paint handler draws, drawn with a QPainter in client-area pixels.
#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>

#include "app/dialog_host.h"

class QPainter;

namespace tovane {
class CIndexedBitmap;
}

namespace tovane::qt {

// The bitmap as an 8-bit indexed image with its colour table, pixel for pixel.
QImage ToImage(const CIndexedBitmap& bitmap);

class QtPainter : public IPainter {
public:
    // pictureArea: where the bitmap may show (null: anywhere), so that a wide picture
    // stops short of the controls beside it.
    QtPainter(QPainter& painter, const QIcon& icon, int iconSize, const QRect& pictureArea = QRect())
        : m_painter(painter), m_icon(icon), m_iconSize(iconSize), m_pictureArea(pictureArea) {}

    void DrawBitmap(int x, int y, const CIndexedBitmap& bitmap) override;
    void FillSwatch(int x, int y, int size, uint8_t r, uint8_t g, uint8_t b) override;
    void DrawIcon(int x, int y) override;
    void DrawFrame(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b) override;

private:
    QPainter& m_painter;
    const QIcon& m_icon;
    int m_iconSize;
    QRect m_pictureArea;
};

}  // namespace tovane::qt
