// The workspace's raw browsing and References: the bar and its steps in the View menu,
// the dock beside the Blocks dock, and how they follow the document.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/raw_browser.h"
#include "app/qt/references_dock.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"

namespace tovane::qt {

void WorkspaceWindow::BuildRawBrowsing() {
    CTovaneDlg& core = m_panel->Core();
    m_raw = new RawBrowser(core, this);
    // Along the bottom, where its scroll bar can span the window.
    addToolBar(Qt::BottomToolBarArea, m_raw);
    m_raw->GiveKeysTo(m_scroller);
    // A raw view begun from the menu or the bar: the picture takes the step keys.
    connect(m_raw, &RawBrowser::entered, this, [this] {
        if (!m_raw->isAncestorOf(QApplication::focusWidget())) m_scroller->setFocus(Qt::OtherFocusReason);
    });
    for (const auto& [name, action] : m_raw->Actions()) m_actions[name] = action;

    // The steps stand where the panel's own Next and Previous Raw Page were: those page
    // on past the end, the steps keep the last page whole.
    QMenu* view = MenuNamed(QStringLiteral("&View"));
    QAction* classicNext = m_panel->MenuAction(id::kMenuNextRawPage);
    QAction* classicPrevious = m_panel->MenuAction(id::kMenuPreviousRawPage);
    view->insertMenu(classicNext, m_raw->Menu());
    for (QAction* classic : {classicNext, classicPrevious}) {
        classic->setShortcut(QKeySequence());
        classic->setVisible(false);
    }

    m_references = new ReferencesDock(this);  // placed by PlaceSideDocks
    connect(m_references, &ReferencesDock::rawViewAsked, this, [this](uint32_t offset) {
        m_panel->Core().ShowRawAt(offset);
        emit m_panel->changed();
    });
    // Listed with the other docks, before Reset Layout.
    QAction* reset = m_actions[QStringLiteral("resetLayout")];
    view->insertAction(reset, m_references->toggleViewAction());
    view->insertAction(reset, m_raw->toggleViewAction());
}

void WorkspaceWindow::RefreshRawBrowsing() {
    m_raw->Refresh(m_actions[QStringLiteral("next")], m_actions[QStringLiteral("previous")]);
    m_references->Follow(m_panel->Core().Doc());
}

}  // namespace tovane::qt
