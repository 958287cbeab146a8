/*
 * Drives a toolbar and a menu that move a raw tile view through the ROM by typed offset, width,
 * scroll bar, step keys or mouse wheel. Each control passes its request to the core and then calls
 * Refresh, which reads the document back and sets the controls from it, so the position itself
 * lives in the document and not here. GiveKeysTo has to be called with the picture's scroll area
 * before the narrow step keys and the wheel work there. Refresh also hands the page keys over
 * between the raw steps and two actions given by the caller, and signals when the raw view is
 * entered.
 */
#include "app/qt/raw_browser.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QWheelEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include "app/tovane_dlg.h"
#include "platform/format.h"

namespace tovane::qt {

// The menu and m_fields must exist before the first AddStep, which adds actions to both. The
// closing Refresh sets the first enabled states; an entered signal it emits reaches no one, since
// nothing outside can connect before the constructor ends.
RawBrowser::RawBrowser(CTovaneDlg& core, QWidget* parent) : QToolBar(QStringLiteral("Raw Browsing"), parent), m_core(core) {
    setObjectName(QStringLiteral("rawBrowser"));
    m_menu = new QMenu(QStringLiteral("Raw &Browsing"), this);

    // One widget holds the fields, so that the step keys can be given to it and its children.
    m_fields = new QWidget(this);
    auto* row = new QHBoxLayout(m_fields);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(new QLabel(QStringLiteral("Raw offset"), m_fields));
    m_offset = new QLineEdit(m_fields);
    m_offset->setObjectName(QStringLiteral("rawOffset"));
    m_offset->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Ten characters hold 0x and eight hexadecimal digits.
    m_offset->setMaxLength(10);
    m_offset->setFixedWidth(m_offset->fontMetrics().horizontalAdvance(QStringLiteral("0x08000000")) + 16);
    m_offset->setToolTip(QStringLiteral("Raw view from this offset or ROM address (hexadecimal); Enter shows it"));
    row->addWidget(m_offset);
    row->addWidget(new QLabel(QStringLiteral("Width"), m_fields));
    m_width = new QLineEdit(m_fields);
    m_width->setObjectName(QStringLiteral("rawWidth"));
    m_width->setMaxLength(6);
    m_width->setFixedWidth(m_width->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    m_width->setToolTip(QStringLiteral("Tiles per row of the raw view; Enter applies it"));
    row->addWidget(m_width);
    row->addWidget(new QLabel(QStringLiteral("tiles"), m_fields));
    m_scroll = new QScrollBar(Qt::Horizontal, m_fields);
    m_scroll->setObjectName(QStringLiteral("rawScroll"));
    m_scroll->setMinimumWidth(240);
    m_scroll->setToolTip(QStringLiteral("The raw view's place in the ROM"));
    row->addWidget(m_scroll, 1);
    m_end = new QLabel(m_fields);
    m_end->setObjectName(QStringLiteral("rawEnd"));
    row->addWidget(m_end);
    addWidget(m_fields);

    connect(m_offset, &QLineEdit::returnPressed, this, [this] {
        m_core.ShowRawAtTyped(m_offset->text().toStdString());
        Refresh(nullptr, nullptr);
    });
    connect(m_width, &QLineEdit::returnPressed, this, [this] {
        m_core.SetRawWidth(m_width->text().toStdString());
        Refresh(nullptr, nullptr);
    });
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        // Values set by Refresh must not come back as requests to move the view.
        if (m_updating) return;
        m_core.ShowRawAt(static_cast<uint32_t>(value));
        Refresh(nullptr, nullptr);
    });

    AddStep(QStringLiteral("rawBackByte"), QStringLiteral("Back One &Byte"), QKeySequence(Qt::AltModifier | Qt::Key_Left),
            RawStep::byte, -1, false);
    AddStep(QStringLiteral("rawForwardByte"), QStringLiteral("&Forward One Byte"),
            QKeySequence(Qt::AltModifier | Qt::Key_Right), RawStep::byte, +1, false);
    m_menu->addSeparator();
    AddStep(QStringLiteral("rawPreviousTile"), QStringLiteral("Previous &Tile"), QKeySequence(Qt::Key_Left),
            RawStep::tile, -1, false);
    AddStep(QStringLiteral("rawNextTile"), QStringLiteral("Ne&xt Tile"), QKeySequence(Qt::Key_Right), RawStep::tile, +1,
            false);
    AddStep(QStringLiteral("rawPreviousRow"), QStringLiteral("Previous &Row"), QKeySequence(Qt::Key_Up), RawStep::row,
            -1, false);
    AddStep(QStringLiteral("rawNextRow"), QStringLiteral("Next R&ow"), QKeySequence(Qt::Key_Down), RawStep::row, +1,
            false);
    m_menu->addSeparator();
    // The page keys act in the whole window, so they are the ones that can clash with the actions
    // Refresh is given.
    AddStep(QStringLiteral("rawPreviousPage"), QStringLiteral("Previous &Page"), QKeySequence(Qt::Key_PageUp),
            RawStep::page, -1, true);
    AddStep(QStringLiteral("rawNextPage"), QStringLiteral("&Next Page"), QKeySequence(Qt::Key_PageDown), RawStep::page,
            +1, true);
    Refresh(nullptr, nullptr);
}

// The name is both the object name and the key that Action looks up, so it must be unique: a
// second action of the same name would replace the first in m_actions.
QAction* RawBrowser::AddStep(const QString& name, const QString& text, const QKeySequence& key, RawStep step,
                             int direction, bool wholeWindow) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(key);
    // The bar's own widgets (the fields) and the area given later hold the narrow keys.
    action->setShortcutContext(wholeWindow ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [this, step, direction] {
        m_core.StepRawView(step, direction);
        Refresh(nullptr, nullptr);
    });
    m_menu->addAction(action);
    if (!wholeWindow) m_fields->addAction(action);
    m_actions[name] = action;
    return action;
}

// The wheel filter goes on the viewport because a scroll area's wheel events arrive there, not at
// the area itself.
void RawBrowser::GiveKeysTo(QAbstractScrollArea* area) {
    for (const auto& [name, action] : m_actions)
        if (action->shortcutContext() == Qt::WidgetWithChildrenShortcut) area->addAction(action);
    m_area = area;
    m_viewport = area->viewport();
    m_viewport->installEventFilter(this);
}

// Returning false lets the area handle the event as usual, which leaves Ctrl with the wheel and
// purely horizontal movement to it; true consumes the event.
bool RawBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || m_viewport == nullptr || watched != m_viewport) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (!m_core.Doc().RawTiles() || (wheel->modifiers() & Qt::ControlModifier)) return false;
    const int dy = wheel->angleDelta().y();
    if (dy == 0) return false;
    // The picture scrolls first while it can; past its edge the ROM scrolls on.
    const QScrollBar* bar = m_area->verticalScrollBar();
    if ((dy < 0 && bar->value() < bar->maximum()) || (dy > 0 && bar->value() > bar->minimum())) return false;
    // A change of direction drops the part of a notch gathered the other way, so the new movement
    // counts from zero.
    if ((m_wheelDelta > 0) != (dy > 0)) m_wheelDelta = 0;
    m_wheelDelta += dy;
    // Fine wheels and touchpads send less than a notch (120) at a time, so the rest is carried
    // over. Three events of -50 reach -150: one notch, -30 kept, and with three lines a notch the
    // view moves three rows forward.
    const int notches = m_wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    m_wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
    const int rows = std::abs(notches) * QApplication::wheelScrollLines();
    if (rows > 0) {
        m_core.StepRawView(RawStep::row, notches < 0 ? rows : -rows);
        Refresh(nullptr, nullptr);
    }
    return true;
}

QAction* RawBrowser::Action(const QString& name) const {
    const auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

// A null action is skipped and keeps its shortcut, as in the calls made from this class.
void RawBrowser::Refresh(QAction* next, QAction* previous) {
    const Document& doc = m_core.Doc();
    const bool raw = doc.RomOpened() && doc.RawTiles();
    for (const auto& [name, action] : m_actions) action->setEnabled(raw);
    // One action holds each page key at a time, so that neither is ambiguous.
    if (next != nullptr) next->setShortcut(raw ? QKeySequence() : QKeySequence(Qt::Key_PageDown));
    if (previous != nullptr) previous->setShortcut(raw ? QKeySequence() : QKeySequence(Qt::Key_PageUp));

    m_offset->setEnabled(doc.RomOpened());
    m_width->setEnabled(raw);
    m_scroll->setEnabled(raw);
    // setRange can clamp the value and so emit valueChanged, which would move the view while it is
    // only being shown.
    const QSignalBlocker blockScroll(m_scroll);
    m_updating = true;
    if (!doc.RomOpened()) {
        m_scroll->setRange(0, 0);
        m_end->clear();
        if (!m_offset->hasFocus()) m_offset->clear();
        m_width->clear();
    } else {
        RawPlace place;
        try {
            place = m_core.RawBrowsePlace();
        } catch (const CFileException&) {
            // The ROM cannot be read now: the bar stays as it was until it can.
            m_updating = false;
            // m_wasRaw is untouched too, so entering the raw view is still signalled by a later
            // Refresh that gets this far in it.
            return;
        }
        const uint32_t last = LastRawOffset(place);
        // The offset may lie past the last regular place. With last 0x100 and the view at 0x180
        // the range ends at 0x180; otherwise setValue would clamp the slider to 0x100.
        m_scroll->setRange(0, static_cast<int>(std::max(last, raw ? doc.ImageOffset() : 0u)));
        m_scroll->setSingleStep(static_cast<int>(RawStepBytes(RawStep::tile, place)));
        m_scroll->setPageStep(static_cast<int>(RawStepBytes(RawStep::page, place)));
        m_end->setText(QStringLiteral(" of %1 ").arg(QString::fromStdString(Hex0x8(static_cast<uint32_t>(place.romSize)))));
        if (raw) {
            m_scroll->setValue(static_cast<int>(doc.ImageOffset()));
            // Text being edited in a focused field survives this Refresh.
            if (!m_offset->hasFocus() || !m_offset->isModified())
                m_offset->setText(QString::fromStdString(Hex0x8(doc.ImageOffset())));
            if (!m_width->hasFocus() || !m_width->isModified()) m_width->setText(QString::number(doc.TilesPerRow()));
            m_offset->setModified(false);
            m_width->setModified(false);
        } else {
            m_width->clear();
        }
    }
    m_updating = false;
    if (raw && !m_wasRaw) {
        // Set before the signal, so that a slot calling Refresh does not emit it again.
        m_wasRaw = true;
        emit entered();
    }
    m_wasRaw = raw;
}

}  // namespace tovane::qt
