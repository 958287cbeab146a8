/*
 * Builds a modal dialog from a template of controls measured in font-dependent units, then lets
 * callers read and change those controls by number. The units returned by FrameModalDialog are
 * what Build needs to place the controls at the same scale as the frame. Build creates the widgets
 * as children of the given parent and records them in m_widgets, which the accessors search
 * through Widget. An id that was never recorded gives empty text, an unchecked state or no action.
 * Static labels are drawn by a widget of their own, which shares one text layout between measuring
 * and painting.
 */
#include "app/qt/widget_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace tovane::qt {

BaseUnits FrameModalDialog(QDialog& dialog, const DialogTemplate& dialogTemplate) {
    // Setting window flags hides a widget that is already visible, so this belongs before the
    // dialog is shown.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    // The font must be set before the units are taken, because the dialog's size and the controls'
    // positions scale with it. Child widgets inherit it too, so their text matches the rectangles.
    dialog.setFont(DialogFont());
    const BaseUnits units = BaseUnitsOf(dialog.font());
    dialog.setFixedSize(DialogRect(units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());
    return units;
}

namespace {

constexpr int kIconSize = 32;

// Lays the text out as a single unwrapped line at the origin. TextWidth and paintEvent both go
// through here, so the measured width agrees with what is drawn, including tabs, which stop at
// every eight average character widths.
void LayOut(QTextLayout& textLayout, const QString& text, const QFont& font) {
    textLayout.setText(text);
    textLayout.setFont(font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * QFontMetrics(font).averageCharWidth());
    textLayout.setTextOption(option);
    textLayout.beginLayout();
    QTextLine line = textLayout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    textLayout.endLayout();
}

}  // namespace

void StaticText::SetText(const QString& text) {
    // Setting the same text again costs no repaint.
    if (text == m_text) return;
    m_text = text;
    update();
}

int StaticText::TextWidth() const {
    QTextLayout textLayout;
    LayOut(textLayout, m_text, font());
    // Rounded up so that a fractional width still fits: 40.2 becomes 41.
    return textLayout.lineCount() == 0 ? 0 : qCeil(textLayout.lineAt(0).naturalTextWidth());
}

void StaticText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    QTextLayout textLayout;
    LayOut(textLayout, m_text, font());
    // One line: a label too narrow for its text shows as much as fits.
    textLayout.draw(&painter, QPointF(0, 0));
}

void WidgetControls::Build(const DialogTemplate& dialogTemplate, QWidget* parent, const BaseUnits& units,
                           const QIcon& icon, std::function<void(int)> onClick) {
    // In a dialog without a default button no push button may take that role when it
    // gets the focus: Enter then belongs to the dialog.
    const bool hasDefault =
        std::any_of(dialogTemplate.controls.begin(), dialogTemplate.controls.end(),
                    [](const ControlTemplate& c) { return c.kind == ControlKind::defaultPushButton; });
    // The current radio group outlives other controls in between. A radio button opens a new group
    // if it is marked as a start or is the first one. For example, start, plain, check box, start,
    // plain gives two groups of two.
    QButtonGroup* group = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        const QString caption = QString::fromUtf8(control.caption);
        QRect rect = DialogRect(units, control.x, control.y, control.width, control.height);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::pushButton:
            case ControlKind::defaultPushButton: {
                auto* button = new QPushButton(caption, parent);
                if (control.kind == ControlKind::defaultPushButton) {
                    button->setDefault(true);
                } else if (!hasDefault) {
                    // Push buttons inside a QDialog are auto-default unless told otherwise.
                    button->setAutoDefault(false);
                }
                widget = button;
                break;
            }
            case ControlKind::radioButton: {
                auto* radio = new QRadioButton(caption, parent);
                if (control.groupStart || group == nullptr) group = new QButtonGroup(parent);
                group->addButton(radio);
                widget = radio;
                break;
            }
            case ControlKind::checkBox:
                widget = new QCheckBox(caption, parent);
                break;
            case ControlKind::edit:
                widget = new QLineEdit(parent);
                break;
            case ControlKind::staticText: {
                auto* text = new StaticText(parent);
                text->SetText(caption);
                widget = text;
                break;
            }
            case ControlKind::comboBox:
                widget = new QComboBox(parent);
                break;
            case ControlKind::icon: {
                auto* label = new QLabel(parent);
                label->setPixmap(icon.pixmap(kIconSize, kIconSize));
                // The icon keeps its template position but not its template size, so the label
                // matches the pixmap requested above.
                rect.setSize(QSize(kIconSize, kIconSize));
                widget = label;
                break;
            }
        }
        widget->setGeometry(rect);
        // Check boxes and radio buttons report clicks here as well as push buttons. The clicked
        // signal comes from user action or click(), not from setChecked, so SetCheck does not call
        // back into onClick. The lambda holds its own copies of the callback and id, and the
        // connection ends when the button is destroyed.
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && onClick) {
            const int id = control.id;
            QObject::connect(button, &QAbstractButton::clicked, button, [onClick, id] { onClick(id); });
        }
        // Id 0 marks a control that cannot be looked up later. If an id is repeated, the last
        // control with it wins.
        if (control.id != 0) m_widgets[control.id] = widget;
    }
}

QWidget* WidgetControls::Widget(int id) const {
    const auto it = m_widgets.find(id);
    return it == m_widgets.end() ? nullptr : it->second;
}

// Widget may return null, and qobject_cast passes null through, so an unknown id falls to the
// empty string at the end. An icon label does too, since it matches none of the casts.
std::string WidgetControls::GetText(int id) const {
    QWidget* widget = Widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* text = qobject_cast<StaticText*>(widget)) return text->Text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    return std::string();
}

void WidgetControls::SetChoices(int id, const std::vector<std::string>& choices) {
    auto* combo = qobject_cast<QComboBox*>(Widget(id));
    if (combo == nullptr) return;
    // Clearing drops the old selection, and the first item added to the empty box becomes current.
    // A wanted choice therefore has to be selected with SetText after this call.
    combo->clear();
    for (const std::string& choice : choices) combo->addItem(QString::fromStdString(choice));
}

void WidgetControls::SetText(int id, const std::string& text) {
    QWidget* widget = Widget(id);
    const QString value = QString::fromStdString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<StaticText*>(widget)) {
        label->SetText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A combo box only moves to an existing choice. Text that is not in the list gives index
        // -1 and leaves the selection alone.
        if (const int index = combo->findText(value); index >= 0) combo->setCurrentIndex(index);
    }
}

bool WidgetControls::GetCheck(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Widget(id));
    return button != nullptr && button->isChecked();
}

// Checking a radio button clears the others through its group. With A checked, clearing A and then
// checking B ends with only B checked, and so does the reverse order.
void WidgetControls::SetCheck(int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(Widget(id));
    if (button == nullptr || !button->isCheckable()) return;
    QButtonGroup* group = button->group();
    // An exclusive group refuses to clear its checked button; the state pushed to the
    // controls may clear both radio buttons for a moment.
    if (!checked && group != nullptr && group->exclusive()) {
        group->setExclusive(false);
        button->setChecked(false);
        // Exclusivity has to come back before returning, or later clicks could leave several radio
        // buttons of the group checked.
        group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

void WidgetControls::Enable(int id, bool enabled) {
    if (QWidget* widget = Widget(id)) widget->setEnabled(enabled);
}

void WidgetControls::Focus(int id) {
    QWidget* widget = Widget(id);
    if (widget == nullptr) return;
    // QLineEdit selects its text by itself for Tab or shortcut focus, but not for this reason,
    // hence the explicit selection below.
    widget->setFocus(Qt::OtherFocusReason);
    // A field the exchange refused shows its whole text selected, ready to be retyped.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

}  // namespace tovane::qt
