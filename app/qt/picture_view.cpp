/*
 * Shows the document's picture scaled by a whole zoom factor and turns mouse events on it into
 * signals about pixels. Refresh converts the picture into m_image, which layout, painting and hit
 * testing read, so it has to run again after the picture changes. A drag lives in m_dragging,
 * m_anchor and m_last from press to release. The view changes no pixel itself: it emits toolUsed
 * and leaves the drawing to the receiver, just as the wheel only asks for a zoom step.
 */
#include "app/qt/picture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/qt/qt_painter.h"
#include "app/document/document.h"
#include "gfx/palette.h"
#include "gfx/pixel_tools.h"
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
    // Without tracking, moves would arrive only with a button held, and hovered would stay silent
    // under an idle cursor.
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    Refresh();
}

void PictureView::SetZoom(int zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Compared after the clamp, so asking for 20 while at 16 costs no new layout.
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    resize(sizeHint());
    updateGeometry();
    update();
}

void PictureView::SetTool(Tool tool) {
    m_tool = tool;
    // A tool change in mid-drag drops the drag: a line or rectangle not yet let go is not
    // reported, and the repaint removes its preview.
    m_dragging = false;
    setCursor(tool == Tool::none ? Qt::ArrowCursor : Qt::CrossCursor);
    update();
}

void PictureView::SetInk(int index) {
    m_ink = std::clamp(index, 0, 255);
    if (m_dragging) update();
}

// Rounds down instead of toward zero, which would put points just left of the picture into column
// 0. At zoom 4, -3 gives -((3 + 3) / 4) = -1 and -5 gives -2.
QPoint PictureView::PixelOf(const QPoint& at) const {
    // Whole pixels also left of and above the picture (a drag that leaves it).
    const auto down = [this](int v) { return v >= 0 ? v / m_zoom : -((-v + m_zoom - 1) / m_zoom); };
    return QPoint(down(at.x()), down(at.y()));
}

void PictureView::SetTileGrid(bool on) {
    m_grid = on;
    update();
}

// Room of 500 x 300 for a 240 x 160 picture gives 2 across and 1 down, so 1. A picture larger than
// the room gives 0, which the clamp raises to 1.
int PictureView::FitZoom(const QSize& room) const {
    if (m_image.isNull()) return kMinZoom;
    const int across = room.width() / m_image.width();
    const int down = room.height() / m_image.height();
    return std::clamp(std::min(across, down), kMinZoom, kMaxZoom);
}

void PictureView::Refresh() {
    QImage image = ToImage(m_doc.Picture());
    // Every command refreshes the views: the picture is laid out and painted again only
    // when it changed (its pixels, colours or size).
    if (m_refreshed && image == m_image) return;
    m_refreshed = true;
    m_image = std::move(image);
    resize(sizeHint());
    updateGeometry();
    update();
}

void PictureView::SetHint(const QString& hint) {
    if (hint == m_hint) return;
    m_hint = hint;
    resize(sizeHint());
    updateGeometry();
    update();
}

namespace {
constexpr int kHintWidth = 460, kHintMargin = 16;
}

QSize PictureView::sizeHint() const {
    if (m_image.isNull() && !m_hint.isEmpty()) {
        // The height of 10000 is only space to wrap in; the measured height of the text is what
        // counts.
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, kHintWidth, 10000), Qt::TextWordWrap, m_hint);
        return QSize(kHintWidth, text.height()) + QSize(2 * kHintMargin, 2 * kHintMargin);
    }
    if (m_image.isNull()) return QSize(1, 1);
    return m_image.size() * m_zoom;
}

std::optional<PixelInfo> PictureView::PixelAt(const QPoint& at) const {
    // Negative points are turned away before the division, because -3 / 4 is 0 and would pass for
    // the first pixel.
    if (m_image.isNull() || at.x() < 0 || at.y() < 0) return std::nullopt;
    const int x = at.x() / m_zoom, y = at.y() / m_zoom;
    if (x >= m_image.width() || y >= m_image.height()) return std::nullopt;
    const CIndexedBitmap& bitmap = m_doc.Picture();
    PixelInfo info;
    info.x = x;
    info.y = y;
    // Tiles count row by row: in a picture 128 pixels wide, pixel (20, 9) lies in tile 1 * 16 + 2
    // = 18. A picture narrower than a tile counts as one tile wide.
    info.tile = (y / kTile) * std::max(bitmap.GetWidth() / kTile, 1) + x / kTile;
    info.colorIndex = bitmap.GetPixelIndex(x, y);
    const ColorEntry& e = bitmap.ColorTable()[info.colorIndex];
    info.bgr555 = EntryToPaletteWord(e);
    // A tile of 64 pixels takes 64 bytes at 8 bits a pixel and 32 at 4, so tile 18 starts at byte
    // 576 in 16-colour mode.
    const uint32_t tileBytes = m_doc.Mode() == ColorMode::bpp8 ? 64 : 32;
    info.decodedByte = static_cast<uint32_t>(info.tile) * tileBytes;
    return info;
}

void PictureView::paintEvent(QPaintEvent*) {
    if (m_image.isNull() && !m_hint.isEmpty()) {
        QPainter hint(this);
        hint.setPen(palette().color(QPalette::Text));
        hint.drawText(rect().adjusted(kHintMargin, kHintMargin, -kHintMargin, -kHintMargin), Qt::TextWordWrap, m_hint);
        return;
    }
    if (m_image.isNull()) return;
    QPainter painter(this);
    // Whole factors and no smoothing: every ROM pixel is a crisp square at any scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), m_image.size() * m_zoom), m_image);
    if (m_dragging && (m_tool == Tool::line || m_tool == Tool::rectangle)) {
        // The shape as it will be drawn, in the ink's colour.
        const ColorEntry& e = m_doc.Picture().ColorTable()[m_ink];
        const QColor ink(e.red, e.green, e.blue);
        const PixelPoint a{m_anchor.x(), m_anchor.y()}, b{m_last.x(), m_last.y()};
        for (const PixelPoint& p : m_tool == Tool::line ? LinePixels(a, b) : RectanglePixels(a, b))
            painter.fillRect(p.x * m_zoom, p.y * m_zoom, m_zoom, m_zoom, ink);
    }
    // At 1:1 the lines would cover a pixel in eight: the grid shows from zoom 2 up.
    if (!m_grid || m_zoom < 2) return;
    QColor line = palette().color(QPalette::Text);
    line.setAlpha(110);
    painter.setPen(QPen(line, 0));
    const int step = kTile * m_zoom;
    const int w = m_image.width() * m_zoom, h = m_image.height() * m_zoom;
    // Starts one step in, so no line lies on the picture's left edge, and the loop ends before the
    // right one.
    for (int x = step; x < w; x += step) painter.drawLine(x, 0, x, h - 1);
    for (int y = step; y < h; y += step) painter.drawLine(0, y, w - 1, y);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const std::optional<PixelInfo> info = PixelAt(at);
    emit hovered(info ? PixelText(*info, m_doc.ImageOffset()) : QString());
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        DragTo(at);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// Moves the end of the drag. The pencil reports each stretch at once and may pass pixels outside
// the picture; a shape only moves its preview until the release.
void PictureView::DragTo(const QPoint& at) {
    QPoint pixel = PixelOf(at);
    if (m_tool == Tool::pencil) {
        // Every pixel on the way: a fast drag leaves no gaps.
        if (pixel != m_last) emit toolUsed(m_tool, m_last, pixel, true);
    } else {
        // A shape ends on the picture's edge when the cursor leaves it.
        pixel.setX(std::clamp(pixel.x(), 0, std::max(m_image.width() - 1, 0)));
        pixel.setY(std::clamp(pixel.y(), 0, std::max(m_image.height() - 1, 0)));
        if (pixel != m_last) update();
    }
    // Set last, since the stretch reported above starts at the old value.
    m_last = pixel;
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (m_tool == Tool::none || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const std::optional<PixelInfo> info = PixelAt(event->position().toPoint());
    if (!info) return;
    const QPoint pixel(info->x, info->y);
    switch (m_tool) {
    case Tool::pencil:
        // A click without a move still marks one pixel; extend is false because a new stroke
        // begins here.
        emit toolUsed(m_tool, pixel, pixel, false);
        [[fallthrough]];
    case Tool::line:
    case Tool::rectangle:
        m_dragging = true;
        m_anchor = m_last = pixel;
        update();
        break;
    case Tool::fill:
    case Tool::picker: emit toolUsed(m_tool, pixel, pixel, false); break;
    case Tool::none: break;
    }
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Brings m_last up to the release point first, as the shape reported below ends there. The
    // pencil has reported its last stretch by then.
    DragTo(event->position().toPoint());
    m_dragging = false;
    if (m_tool == Tool::line || m_tool == Tool::rectangle) emit toolUsed(m_tool, m_anchor, m_last, false);
    update();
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
    // One event is one step however large its delta; a purely sideways turn gives none.
    if (delta != 0) emit zoomStep(delta > 0 ? 1 : -1);
    event->accept();
}

}  // namespace tovane::qt
