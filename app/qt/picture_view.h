// The current picture of the main window, scaled by a whole factor with square pixels,
// for the workspace's Picture dock. It reads the picture the core shows (from the ROM, a
// raw file or an import) and tells what lies under the cursor. With a pixel tool chosen,
// the left button draws in whole pixels of the picture: the view tells which tool was
// used where, and shows a line or rectangle being dragged before it is drawn.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

namespace tovane {
class Document;
}

namespace tovane::qt {

// What the cursor is over: a pixel of the picture and what the ROM knows of it.
struct PixelInfo {
    int tile = 0;
    int x = 0, y = 0;
    int colorIndex = 0;
    uint16_t bgr555 = 0;
    uint32_t decodedByte = 0;  // where the tile's bytes start in the block's decoded data
};

// "Tile 5, pixel (12, 3), colour 7, BGR555 0x1234, decoded byte 0xA0 of the block at 0x00000200".
QString PixelText(const PixelInfo& info, uint32_t blockOffset);

class PictureView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 16;

    enum class Tool { none, pencil, line, rectangle, fill, picker };
    Q_ENUM(Tool)

    explicit PictureView(const Document& doc, QWidget* parent = nullptr);

    // No tool: the cursor only tells what it is over.
    Tool CurrentTool() const { return m_tool; }
    void SetTool(Tool tool);
    // The colour index a dragged shape is previewed in.
    void SetInk(int index);
    // The picture's pixel under a point of this widget, also outside the picture.
    QPoint PixelOf(const QPoint& at) const;

    int Zoom() const { return m_zoom; }
    void SetZoom(int zoom);  // clamped to 1..16
    bool TileGrid() const { return m_grid; }
    void SetTileGrid(bool on);
    // The largest factor at which the whole picture fits into `room` (at least 1).
    int FitZoom(const QSize& room) const;
    // Takes the core's picture again.
    void Refresh();
    // Said in the view while there is no picture (a ROM without blocks); empty: nothing.
    void SetHint(const QString& hint);
    QString Hint() const { return m_hint; }
    const QImage& Image() const { return m_image; }
    // The pixel at a point of this widget, if the picture has one there.
    std::optional<PixelInfo> PixelAt(const QPoint& at) const;

    QSize sizeHint() const override;

signals:
    // The cursor moved over the picture: the status text, empty when off the picture.
    void hovered(const QString& text);
    // Ctrl+wheel: +1 or -1 steps of the zoom.
    void zoomStep(int steps);
    // A tool was used: the pencil from one pixel to the next (extend: the same drag as
    // the call before), a line or rectangle from its anchor to where the button was let
    // go, a fill or the picker at `from`. Pixels are the picture's, in whole pixels.
    void toolUsed(tovane::qt::PictureView::Tool tool, QPoint from, QPoint to, bool extend);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The drag of the tool reached this point of the widget.
    void DragTo(const QPoint& at);

    const Document& m_doc;
    QImage m_image;
    int m_zoom = 1;
    bool m_grid = false;
    Tool m_tool = Tool::none;
    int m_ink = 0;
    bool m_dragging = false;
    QPoint m_anchor, m_last;
    QString m_hint;  // pixels of the drag: where it began, where it is now
    bool m_refreshed = false;  // the first Refresh lays the view out, whatever it shows
};

}  // namespace tovane::qt
