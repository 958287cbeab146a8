#include "app/qt/palette_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "app/qt/picture_view.h"
#include "app/document/document.h"
#include "gfx/palette.h"
#include "platform/format.h"

namespace tovane::qt {

namespace {
constexpr int kColumns = 16;
constexpr qsizetype kValueLabelsKept = 4096;
}

int BankInUse(const Document& doc) { return doc.BankShown() ? std::clamp(doc.Bank(), 0, 15) : 0; }

PaletteView::PaletteView(const Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // Small labels, so that a bank of 16 fits beside the classic panel's width.
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
    setFont(small);
    Refresh();
}

void PaletteView::Refresh() {
    const CIndexedBitmap& bitmap = m_doc.Picture();
    const bool any = bitmap.HasBitmap();
    // As the classic swatch grid: the whole 256-colour palette while a bank of it is shown.
    const ColorEntry* table = m_doc.BankShown() ? m_doc.PaletteColors().data() : bitmap.ColorTable();
    std::array<QColor, 256> colors;
    std::array<uint16_t, 256> values{};
    for (int i = 0; i < 256; ++i) {
        const ColorEntry e = any ? table[i] : ColorEntry{};
        colors[i] = QColor(e.red, e.green, e.blue);
        values[i] = EntryToPaletteWord(e);
    }
    const int first = m_doc.Mode() == ColorMode::bpp8 ? 0 : 16 * BankInUse(m_doc);
    const int count = m_doc.Mode() == ColorMode::bpp8 ? 256 : 16;
    const int current = std::clamp(m_current, 0, count - 1);
    // Every command refreshes the views; 512 labels are repainted only when one changed.
    if (any == m_any && first == m_first && count == m_count && current == m_current && colors == m_colors &&
        values == m_values)
        return;
    m_any = any;
    m_colors = colors;
    m_values = values;
    m_first = first;
    m_count = count;
    m_current = current;
    update();
}

void PaletteView::SetCurrent(int entry) {
    m_current = std::clamp(entry, 0, std::max(m_count - 1, 0));
    update();
}

QSize PaletteView::sizeHint() const {
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(QStringLiteral("0x7FFF")) + 6;
    const int h = 2 * metrics.height() + 4;
    return QSize(kColumns * w + 2, 16 * h + 2);
}

QSize PaletteView::minimumSizeHint() const { return sizeHint(); }

QRect PaletteView::SwatchRect(int index) const { return SwatchRect(index, sizeHint()); }

QRect PaletteView::SwatchRect(int index, const QSize& hint) const {
    // Wider cells when the dock is wider; never narrower than their labels.
    const int w = std::max((width() - 2) / kColumns, (hint.width() - 2) / kColumns);
    const int h = (hint.height() - 2) / 16;
    return QRect(1 + (index % kColumns) * w, 1 + (index / kColumns) * h, w, h);
}

QString PaletteView::ValueText(int index) const { return QString::fromStdString("0x" + HexDigits(m_values[index], 4)); }

int PaletteView::IndexAt(const QPoint& at) const {
    const QSize hint = sizeHint();
    for (int i = 0; i < 256; ++i)
        if (SwatchRect(i, hint).contains(at)) return i;
    return -1;
}

void PaletteView::DrawLabel(QPainter& painter, const QRect& box, bool bottom, const QStaticText& label) const {
    const QPointF at(box.x(), bottom ? box.y() + box.height() - m_labelHeight : box.y());
    // As drawText: clipped to the box only when the label does not fit it.
    const bool clip = !QRectF(box).contains(QRectF(at, label.size()));
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    painter.drawStaticText(at, label);
    if (clip) painter.restore();
}

void PaletteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize hint = sizeHint();
    if (m_indexLabels[0].text().isEmpty()) {
        for (int i = 0; i < 256; ++i) {
            m_indexLabels[i] = QStaticText(QString::number(i));
            m_indexLabels[i].setTextFormat(Qt::PlainText);
            m_indexLabels[i].prepare(QTransform(), font());
        }
        // The height drawText aligns a single line by: the font's ascent and descent.
        const QFontMetricsF metrics(font());
        m_labelHeight = metrics.ascent() + metrics.descent();
    }
    for (int i = 0; i < 256; ++i) {
        const QRect cell = SwatchRect(i, hint).adjusted(1, 1, -1, -1);
        painter.fillRect(cell, m_colors[i]);
        // The label in black or white, whichever stands out on the swatch.
        painter.setPen(qGray(m_colors[i].rgb()) > 128 ? Qt::black : Qt::white);
        DrawLabel(painter, cell.adjusted(2, 1, -1, 0), false, m_indexLabels[i]);
        auto value = m_valueLabels.find(m_values[i]);
        if (value == m_valueLabels.end()) {
            // Bounded: a session stepping through many palettes meets thousands of values.
            if (m_valueLabels.size() >= kValueLabelsKept) m_valueLabels.clear();
            value = m_valueLabels.insert(m_values[i], QStaticText(ValueText(i)));
            value->setTextFormat(Qt::PlainText);
            value->prepare(QTransform(), font());
        }
        DrawLabel(painter, cell.adjusted(2, 0, -1, -1), true, *value);
    }
    if (!m_any) return;
    // The entries the picture's pixels take, framed in the theme's highlight.
    const QRect first = SwatchRect(m_first, hint), last = SwatchRect(m_first + m_count - 1, hint);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(first.united(last).adjusted(0, 0, -1, -1));
    // The colour the tools draw with: black outside, white inside, seen on any colour.
    const QRect current = SwatchRect(m_first + m_current, hint);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(current.adjusted(2, 2, -3, -3));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(current.adjusted(4, 4, -5, -5));
}

void PaletteView::Copy(int index) {
    const QString value = ValueText(index);
    QApplication::clipboard()->setText(value);
    emit copied(index, value);
}

void PaletteView::mousePressEvent(QMouseEvent* event) {
    const int index = IndexAt(event->position().toPoint());
    if (index < 0 || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Copying is asked for: choosing colours leaves the clipboard alone.
    if (event->modifiers() & Qt::ControlModifier) return Copy(index);
    if (!m_any || index < m_first || index >= m_first + m_count) return;
    SetCurrent(index - m_first);
    emit chosen(m_current);
}

void PaletteView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = IndexAt(event->position().toPoint());
    if (!m_any || event->button() != Qt::LeftButton || index < m_first || index >= m_first + m_count)
        return QWidget::mouseDoubleClickEvent(event);
    emit editRequested(index - m_first);
}

void PaletteView::contextMenuEvent(QContextMenuEvent* event) {
    const int index = IndexAt(event->pos());
    if (index < 0) return;
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy BGR555 Value %1").arg(ValueText(index)));
    QAction* change = menu.addAction(QStringLiteral("C&hange Colour..."));
    change->setEnabled(m_any && index >= m_first && index < m_first + m_count);
    QAction* chosenAction = menu.exec(event->globalPos());
    if (chosenAction == copy) Copy(index);
    if (chosenAction == change) emit editRequested(index - m_first);
}

bool PaletteView::event(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        // Laid out again, in the new font, at the next paint.
        m_indexLabels.fill(QStaticText());
        m_valueLabels.clear();
    }
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int index = IndexAt(help->pos());
        if (index >= 0) {
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Colour %1: BGR555 %2 (click to draw with it, double-click to change it, Ctrl+click to copy)").arg(index).arg(ValueText(index)),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(e);
}

}  // namespace tovane::qt
