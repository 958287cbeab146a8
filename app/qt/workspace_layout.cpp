// The workspace's arrangement and habits: the picture in the middle with the panel as a
// compact dock (or the classic arrangement), the Messages dock and which messages still
// get a box, the Width field, the base sizes are shown in, and what a ROM without blocks
// offers.
#include <QAction>
#include <QDockWidget>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "app/qt/blocks_dock.h"
#include "app/qt/dialog_units.h"
#include "app/qt/main_dialog.h"
#include "app/qt/messages_dock.h"
#include "app/qt/picture_view.h"
#include "app/qt/play_dock.h"
#include "app/qt/references_dock.h"
#include "app/qt/screen_dock.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "platform/format.h"

namespace tovane::qt {

namespace {

// The commands that walk the image index, and those that need a picture shown.
constexpr int kNeedIndex[] = {id::kNext, id::kPrevious, id::kGoto, id::kImageIndex};
constexpr int kNeedPicture[] = {id::kSaveAs, id::kRawDump, id::kImport, id::kWriteToRom, id::kPlus, id::kMinus};
constexpr int kNeedPalettes[] = {id::kNextPal, id::kPreviousPal, id::kSelectPal, id::kPaletteIndex};

}  // namespace

QString WriteSummaryBoxText(std::span<const PartOutcome> parts, bool decimalSizes) {
    QString text = WriteSummary(parts, decimalSizes);
    for (const PartOutcome& part : parts) {
        if (!part.written || part.pointers.empty()) continue;
        QStringList at;
        for (const uint32_t pointer : part.pointers) at << QString::fromStdString(Hex0x8(pointer));
        text += QStringLiteral("\n\nPointers to the %1 block fixed (%2): %3.")
                    .arg(part.image ? QStringLiteral("image") : QStringLiteral("palette"))
                    .arg(part.pointers.size())
                    .arg(at.join(QStringLiteral(", ")));
    }
    return text;
}

void WorkspaceWindow::BuildLayoutDocks() {
    m_panelDock = new QDockWidget(QStringLiteral("Panel"), this);
    m_panelDock->setObjectName(QStringLiteral("panelDock"));
    m_panelDock->setToolTip(QStringLiteral("The classic panel's buttons and fields"));
    m_messages = new MessagesDock(this);
    m_messages->setToolTip(QStringLiteral("Every message since the window opened, with its time"));
    ArrangeDocks(false);
}

int WorkspaceWindow::FoldedPanelHeight() const {
    // Down to the lowest control: what lies below is the panel's own picture and colours.
    const QWidget* client = m_panel->ClientArea();
    int bottom = 0;
    for (const QWidget* control : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        bottom = std::max(bottom, control->geometry().bottom() + 1);
    return client->mapTo(m_panel, QPoint(0, bottom)).y() + m_panel->Units().y / 2;
}

void WorkspaceWindow::ArrangeDocks(bool classic) {
    // The panel and the picture change places; the docks go where the layout has them.
    if (centralWidget() != nullptr) takeCentralWidget();
    m_panelDock->setWidget(nullptr);
    m_pictureDock->setWidget(nullptr);
    QWidget* middle = classic ? m_panelScroller : m_scroller;
    QWidget* docked = classic ? m_scroller : m_panelScroller;
    QDockWidget* beside = classic ? m_pictureDock : m_panelDock;
    QDockWidget* unused = classic ? m_panelDock : m_pictureDock;
    setCentralWidget(middle);
    middle->show();
    beside->setWidget(docked);
    docked->show();

    // Folded, the panel is cut to its controls and paints no picture of its own.
    m_panel->adjustSize();
    const QSize panel = m_panel->size();
    m_panelFrame->setFixedSize(classic ? panel : QSize(panel.width(), FoldedPanelHeight()));
    m_panel->SetPicturePainted(classic);
    // Docked, the panel is never wider than itself: the room beside it goes to the colours.
    const int scrollBar = m_panelScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_panelScroller->setMaximumWidth(classic ? QWIDGETSIZE_MAX : m_panelFrame->width() + scrollBar + 2);

    for (QDockWidget* dock : {m_panelDock, m_pictureDock, m_paletteDock, static_cast<QDockWidget*>(m_blocks),
                              static_cast<QDockWidget*>(m_messages)})
        dock->setFloating(false);
    unused->hide();
    unused->toggleViewAction()->setVisible(false);
    beside->toggleViewAction()->setVisible(true);
    beside->show();
    if (classic) {
        setCorner(Qt::TopRightCorner, Qt::TopDockWidgetArea);
        setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
        addDockWidget(Qt::RightDockWidgetArea, m_pictureDock);
        addDockWidget(Qt::RightDockWidgetArea, m_blocks);
        splitDockWidget(m_pictureDock, m_blocks, Qt::Vertical);
        addDockWidget(Qt::BottomDockWidgetArea, m_paletteDock);
        addDockWidget(Qt::BottomDockWidgetArea, m_messages);
        splitDockWidget(m_paletteDock, m_messages, Qt::Horizontal);
        resizeDocks({m_pictureDock}, {700}, Qt::Horizontal);
        resizeDocks({m_pictureDock, m_blocks}, {560, 340}, Qt::Vertical);
        PlaceSideDocks();
        return;
    }
    // The picture takes what the docks leave: the panel and the colours above it, the
    // blocks down the right-hand side, the messages a tab behind the colours.
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    addDockWidget(Qt::TopDockWidgetArea, m_panelDock);
    addDockWidget(Qt::TopDockWidgetArea, m_paletteDock);
    splitDockWidget(m_panelDock, m_paletteDock, Qt::Horizontal);
    tabifyDockWidget(m_paletteDock, m_messages);
    m_paletteDock->raise();
    addDockWidget(Qt::RightDockWidgetArea, m_blocks);
    PlaceSideDocks();
    DefaultDockSizes();
    // Before the window is first shown the docks have no room to be sized in: again then,
    // unless the user's own arrangement was restored meanwhile.
    m_dockSizesPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_dockSizesPending && !m_classic) DefaultDockSizes();
        m_dockSizesPending = false;
    });
}

void WorkspaceWindow::PlaceSideDocks() {
    // One row of tabs in either layout: a second one would not fit a small screen.
    // Built after the first arrangement: nothing to place yet then.
    if (m_references == nullptr || m_play == nullptr || m_screenDock == nullptr) return;
    for (QDockWidget* dock : {static_cast<QDockWidget*>(m_references), static_cast<QDockWidget*>(m_play),
                              static_cast<QDockWidget*>(m_screenDock)}) {
        dock->setFloating(false);
        addDockWidget(Qt::RightDockWidgetArea, dock);
    }
    QDockWidget* first = m_blocks;
    tabifyDockWidget(first, m_references);
    tabifyDockWidget(m_references, m_play);
    tabifyDockWidget(m_play, m_screenDock);
    first->raise();
}

void WorkspaceWindow::DefaultDockSizes() {
    // The panel whole beside the colours, the blocks wide enough for their columns.
    const int frame = 2 * m_panelDock->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth) + 4;
    const int title = m_panelDock->fontMetrics().height() + 12;
    const int scrollBar = m_panelScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the thumbnails' column on a wide screen, less on a small one.
    resizeDocks({m_blocks}, {std::clamp(width() * 27 / 100, 240, 540)}, Qt::Horizontal);
    // The room of the top area is shared by weight: the panel takes what it can (it is
    // never wider than itself), the colours the rest.
    resizeDocks({m_panelDock, m_paletteDock}, {m_panelFrame->width() + frame + scrollBar, 1}, Qt::Horizontal);
    resizeDocks({m_panelDock}, {m_panelFrame->height() + title + scrollBar}, Qt::Vertical);
}

void WorkspaceWindow::SetClassicLayout(bool classic) {
    if (QAction* toggle = Action(QStringLiteral("classicLayout"))) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(classic);
    }
    if (classic == m_classic) return;
    m_classic = classic;
    ArrangeDocks(classic);
}

void WorkspaceWindow::SetDecimalSizes(bool decimal) {
    if (QAction* toggle = Action(QStringLiteral("decimalSizes"))) {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(decimal);
    }
    m_decimalSizes = decimal;
    m_blocks->SetDecimalSizes(decimal);
    Refresh();
}

void WorkspaceWindow::BuildLayoutActions(QMenu* view) {
    QAction* classic = AddAction(view, QStringLiteral("classicLayout"), QStringLiteral("&Classic Layout"), {});
    classic->setCheckable(true);
    connect(classic, &QAction::toggled, this, [this](bool on) { SetClassicLayout(on); });
    QAction* decimal = AddAction(view, QStringLiteral("decimalSizes"), QStringLiteral("Sizes in &Decimal"), {});
    decimal->setCheckable(true);
    connect(decimal, &QAction::toggled, this, [this](bool on) {
        SetDecimalSizes(on);
        if (m_remember) SaveSettings();
    });
}

void WorkspaceWindow::BuildWidthField() {
    // In the free space between OpenFile and the - button.
    m_widthField = new QLineEdit(m_panel->ClientArea());
    m_widthField->setObjectName(QStringLiteral("widthField"));
    m_widthField->setFont(m_panel->Control(id::kMinus)->font());
    m_widthField->setGeometry(DialogRect(m_panel->Units(), 71, 7, 21, 14));
    m_widthField->setAlignment(Qt::AlignRight);
    m_widthField->setValidator(new QIntValidator(1, 99999, m_widthField));
    m_widthField->setToolTip(QStringLiteral("Width in tiles: type it and press Enter (+ and - step through the "
                                            "widths the tile count divides into)"));
    m_widthField->setAccessibleName(QStringLiteral("Width"));
    m_widthField->setAcceptDrops(false);
    connect(m_widthField, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const int tiles = m_widthField->text().toInt(&ok);
        if (!ok || tiles == m_panel->Core().Doc().TilesPerRow()) return;
        m_panel->Core().SetWidthInTiles(tiles);
        emit m_panel->changed();
    });
}

QString WorkspaceWindow::EmptyRomHint() const {
    const CTovaneDlg& core = m_panel->Core();
    if (!core.RomOpened() || m_scanning || core.Doc().Images().Length() != 0 || core.Source() != PictureSource::none)
        return QString();
    return QStringLiteral(
        "No blocks were found in this ROM.\n\nRun File > Run Deep Scan... to look for every LZ77 block, or "
        "View > Raw Tiles at Offset... to see its bytes as tiles.");
}

bool WorkspaceWindow::LogMessage(const Message& message) {
    const QString text = QString::fromStdString(message.text);
    // The summary box after a write: its text is in the log already as the status.
    if (m_summaryBox) return true;
    m_messages->Add(text, message.kind);
    if (message.kind == MessageKind::narration || message.kind == MessageKind::report) {
        Say(text, 0);
        return false;
    }
    return true;
}

void WorkspaceWindow::ShowWriteSummaryBox() {
    const std::vector<PartOutcome>& parts = m_panel->Core().LastWrite();
    // One box for the pointers a move changed (the classic window has one per pointer);
    // a write in place is said in the status bar and the log only.
    if (std::none_of(parts.begin(), parts.end(),
                     [](const PartOutcome& part) { return part.written && !part.pointers.empty(); }))
        return;
    m_summaryBox = true;
    m_panel->MessageBox({.text = WriteSummaryBoxText(parts, m_decimalSizes).toStdString(),
                         .caption = m_appTitle,
                         .kind = MessageKind::report});
    m_summaryBox = false;
}

void WorkspaceWindow::RefreshLayout() {
    const CTovaneDlg& core = m_panel->Core();
    const Document& doc = core.Doc();
    const QString hint = EmptyRomHint();
    m_view->SetHint(hint);
    // A ROM without blocks: what needs an index entry or a picture waits until a deep
    // scan finds some or a raw view shows its bytes.
    const bool noIndex = !hint.isEmpty() || (core.RomOpened() && !m_scanning && doc.Images().Length() == 0);
    const bool noPicture = !hint.isEmpty();
    const bool noPalettes = core.RomOpened() && !m_scanning && doc.Palettes().Length() == 0;
    const auto block = [this](int control, bool blocked) {
        QWidget* widget = m_panel->Control(control);
        const auto it = m_blockedControls.find(control);
        if (blocked && widget->isEnabledTo(m_panel)) {
            widget->setEnabled(false);
            m_blockedControls[control] = true;
        } else if (!blocked && it != m_blockedControls.end()) {
            widget->setEnabled(true);
            m_blockedControls.erase(it);
        }
    };
    for (const int control : kNeedIndex) block(control, noIndex);
    for (const int control : kNeedPicture) block(control, noPicture);
    for (const int control : kNeedPalettes) block(control, noPalettes);
    for (const auto& [action, control] : m_controlOfAction)
        action->setEnabled(control == 0 || m_panel->Control(control)->isEnabled());
    // Go to Offset needs no index entry: it is one way to a block the scan did not list.
    if (QAction* gotoOffset = Action(QStringLiteral("gotoOffset")))
        gotoOffset->setEnabled(core.RomOpened() && m_panel->Control(id::kOpenFile)->isEnabled());

    const bool widthUsable = doc.Source() != PictureSource::none && doc.TileCount() > 0 &&
                             m_panel->Control(id::kPlus)->isEnabledTo(m_panel);
    m_widthField->setEnabled(widthUsable);
    if (!m_widthField->hasFocus() || !m_widthField->isModified()) {
        m_widthField->setText(widthUsable ? QString::number(doc.TilesPerRow()) : QString());
        m_widthField->setModified(false);
    }
}

}  // namespace tovane::qt
