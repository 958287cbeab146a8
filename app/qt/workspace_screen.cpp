// The workspace's screens: the Screen dock beside the Picture dock, View > Screen… and
// the Blocks dock's Screen action.
#include <QAction>
#include <QMenu>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/screen_dock.h"
#include "app/qt/workspace_window.h"

namespace tovane::qt {

void WorkspaceWindow::BuildScreenDock() {
    m_screenDock = new ScreenDock(*m_panel, m_appTitle, this);  // placed by PlaceSideDocks
    m_screenDock->hide();
    m_screenDock->SetSummaryBox([this](const std::string& text) {
        m_summaryBox = true;  // the report is in the log already
        m_panel->MessageBox({.text = text, .caption = m_appTitle, .kind = MessageKind::report});
        m_summaryBox = false;
    });

    const auto rom = [this] { return m_panel->Core().Doc().RomPath(); };
    connect(m_blocks, &BlocksDock::screenRequested, this, [this, rom](quint32 offset) {
        if (!rom().empty()) m_screenDock->AskAndOpen(rom(), offset);
    });
    // What the screen wrote is on disk now: the document and the docks follow it.
    connect(m_screenDock, &ScreenDock::romWritten, this, [this] { DiskChanged(); });
    connect(m_panel, &MainDialog::changed, this, [this, rom] { m_screenDock->FollowRom(rom()); });
    // Open and Quit ask before an imported screen is lost, as they do for the picture.
    m_panel->Core().SetOtherWorkCheck([this] { return m_screenDock->MayDiscardImport(); });

    // View > Screen… after Go to Offset, the dock's switch among the others.
    QMenu* view = MenuNamed(QStringLiteral("&View"));
    auto* screen = new QAction(QStringLiteral("S&creen\u2026"), this);
    screen->setObjectName(QStringLiteral("screen"));
    m_actions[QStringLiteral("screen")] = screen;
    const QList<QAction*> items = view->actions();
    const qsizetype afterGoto = items.indexOf(Action(QStringLiteral("gotoOffset"))) + 1;
    view->insertAction(afterGoto > 0 && afterGoto < items.size() ? items[afterGoto] : nullptr, screen);
    connect(screen, &QAction::triggered, this, [this, rom] {
        if (rom().empty()) return;
        // The picture shown, when it is a map; else the screen chosen last.
        m_screenDock->AskAndOpen(rom(), m_panel->Core().Doc().ImageOffset(), true);
    });
    view->insertAction(Action(QStringLiteral("resetLayout")), m_screenDock->toggleViewAction());
}

}  // namespace tovane::qt
