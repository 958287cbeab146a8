// The current picture of the main window, scaled by a whole factor with square pixels,
// for the workspace's Picture dock. It reads the picture the core shows (from the ROM, a
// raw file or an import) and tells what lies under the cursor.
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

    explicit PictureView(const Document& doc, QWidget* parent = nullptr);

    int Zoom() const { return m_zoom; }
    void SetZoom(int zoom);  // clamped to 1..16
    bool TileGrid() const { return m_grid; }
    void SetTileGrid(bool on);
    // The largest factor at which the whole picture fits into `room` (at least 1).
    int FitZoom(const QSize& room) const;
    // Takes the core's picture again.
    void Refresh();
    const QImage& Image() const { return m_image; }
    // The pixel at a point of this widget, if the picture has one there.
    std::optional<PixelInfo> PixelAt(const QPoint& at) const;

    QSize sizeHint() const override;

signals:
    // The cursor moved over the picture: the status text, empty when off the picture.
    void hovered(const QString& text);
    // Ctrl+wheel: +1 or -1 steps of the zoom.
    void zoomStep(int steps);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const Document& m_doc;
    QImage m_image;
    int m_zoom = 1;
    bool m_grid = false;
};

}  // namespace tovane::qt
