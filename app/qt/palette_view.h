// The colour table of the current picture as labelled swatches, for the workspace's
// Palette dock: index and BGR555 value on each, the bank in use framed, and the colour
// the pixel tools draw with framed on its own. A click on a colour in use chooses it, a
// double-click asks to change it, Ctrl+click (or the context menu) copies its value.
#pragma once

#include <QHash>
#include <QStaticText>
#include <QWidget>
#include <array>

namespace tovane {
class Document;
}

namespace tovane::qt {

class PaletteView : public QWidget {
    Q_OBJECT

public:
    explicit PaletteView(const Document& doc, QWidget* parent = nullptr);

    // Takes the core's colour table and bank again.
    void Refresh();
    // The entries framed as in use: 16 from the bank's first in 16-colour mode, all 256
    // in 256-colour mode.
    int FirstInUse() const { return m_first; }
    int CountInUse() const { return m_count; }
    // The swatch of an entry, in this widget's coordinates.
    QRect SwatchRect(int index) const;
    // "0x7FFF": what Ctrl+click on the entry copies.
    QString ValueText(int index) const;
    // The colour the tools draw with, as an entry of the picture's table (0 to
    // CountInUse() - 1): its swatch is FirstInUse() + Current().
    int Current() const { return m_current; }
    void SetCurrent(int entry);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Ctrl+click copied the entry's value to the clipboard.
    void copied(int index, const QString& value);
    // A click chose the colour the tools draw with (an entry of the picture's table).
    void chosen(int entry);
    // A double-click on a colour in use: change this entry of the picture's table.
    void editRequested(int entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;  // tooltips

private:
    // SwatchRect with the size hint worked out once by the caller: it measures the font.
    QRect SwatchRect(int index, const QSize& hint) const;
    int IndexAt(const QPoint& at) const;
    void Copy(int index);
    // A label drawn where drawText would put it in `box` (left and top or bottom aligned),
    // from its laid-out glyphs: 512 labels laid out again on every paint cost most of it.
    void DrawLabel(QPainter& painter, const QRect& box, bool bottom, const QStaticText& label) const;

    const Document& m_doc;
    std::array<uint16_t, 256> m_values{};
    std::array<QColor, 256> m_colors{};
    bool m_any = false;
    int m_first = 0, m_count = 0;
    int m_current = 0;
    // The labels laid out in the widget's font, kept until it changes.
    std::array<QStaticText, 256> m_indexLabels;
    QHash<uint16_t, QStaticText> m_valueLabels;
    qreal m_labelHeight = 0;
};

// The 16 colours of the palette that 16-colour mode shows: the Bank field's while a
// 256-colour palette is in use, else the first 16.
int BankInUse(const Document& doc);

}  // namespace tovane::qt
