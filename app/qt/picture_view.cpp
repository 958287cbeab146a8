#include "app/qt/picture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/qt/qt_painter.h"
#include "app/document/document.h"
#include "gfx/palette.h"
#include "platform/format.h"

namespace tovane::qt {

namespace {
constexpr int kTile = 8;
}

QString PixelText(const PixelInfo& info, uint32_t blockOffset) {
    const auto hex = [](uint32_t value, int digits) { return QString::fromStdString(HexDigits(value, digits)); };
    return QStringLiteral("Tile %1, pixel (%2, %3), colour %4, BGR555 0x%5, decoded byte 0x%6 of the block at 0x%7")
        .arg(info.tile)
        .arg(info.x)
        .arg(info.y)
        .arg(info.colorIndex)
        .arg(hex(info.bgr555, 4), hex(info.decodedByte, 1), hex(blockOffset, 8));
}

PictureView::PictureView(const Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    Refresh();
}

void PictureView::SetZoom(int zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    resize(sizeHint());
    updateGeometry();
    update();
}

void PictureView::SetTileGrid(bool on) {
    m_grid = on;
    update();
}

int PictureView::FitZoom(const QSize& room) const {
    if (m_image.isNull()) return kMinZoom;
    const int across = room.width() / m_image.width();
    const int down = room.height() / m_image.height();
    return std::clamp(std::min(across, down), kMinZoom, kMaxZoom);
}

void PictureView::Refresh() {
    m_image = ToImage(m_doc.Picture());
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize PictureView::sizeHint() const {
    if (m_image.isNull()) return QSize(1, 1);
    return m_image.size() * m_zoom;
}

std::optional<PixelInfo> PictureView::PixelAt(const QPoint& at) const {
    if (m_image.isNull() || at.x() < 0 || at.y() < 0) return std::nullopt;
    const int x = at.x() / m_zoom, y = at.y() / m_zoom;
    if (x >= m_image.width() || y >= m_image.height()) return std::nullopt;
    const CIndexedBitmap& bitmap = m_doc.Picture();
    PixelInfo info;
    info.x = x;
    info.y = y;
    info.tile = (y / kTile) * std::max(bitmap.GetWidth() / kTile, 1) + x / kTile;
    info.colorIndex = bitmap.GetPixelIndex(x, y);
    const ColorEntry& e = bitmap.ColorTable()[info.colorIndex];
    info.bgr555 = EntryToPaletteWord(e);
    const uint32_t tileBytes = m_doc.Mode() == ColorMode::bpp8 ? 64 : 32;
    info.decodedByte = static_cast<uint32_t>(info.tile) * tileBytes;
    return info;
}

void PictureView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    // Whole factors and no smoothing: every ROM pixel is a crisp square at any scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), m_image.size() * m_zoom), m_image);
    if (!m_grid) return;
    QColor line = palette().color(QPalette::Text);
    line.setAlpha(110);
    painter.setPen(QPen(line, 0));
    const int step = kTile * m_zoom;
    const int w = m_image.width() * m_zoom, h = m_image.height() * m_zoom;
    for (int x = step; x < w; x += step) painter.drawLine(x, 0, x, h - 1);
    for (int y = step; y < h; y += step) painter.drawLine(0, y, w - 1, y);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<PixelInfo> info = PixelAt(event->position().toPoint());
    emit hovered(info ? PixelText(*info, m_doc.ImageOffset()) : QString());
    QWidget::mouseMoveEvent(event);
}

void PictureView::leaveEvent(QEvent* event) {
    emit hovered(QString());
    QWidget::leaveEvent(event);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();  // the scroll area scrolls
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0) emit zoomStep(delta > 0 ? 1 : -1);
    event->accept();
}

}  // namespace tovane::qt
