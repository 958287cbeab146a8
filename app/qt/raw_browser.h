// Raw browsing in the workspace: a bar with the offset and the width typed and a scroll
// bar over the whole ROM, and the steps of a raw view by a byte, a tile, a row and a page
// (the View menu's Raw Browsing items). The arithmetic is the core's
// (app/document/raw_browse.h); the bar only routes to CTovaneDlg and shows where the view is.
#pragma once

#include <QString>
#include <QToolBar>
#include <map>

#include "app/document/raw_browse.h"

class QAbstractScrollArea;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;

namespace tovane {
class CTovaneDlg;
}

namespace tovane::qt {

class RawBrowser : public QToolBar {
    Q_OBJECT

public:
    explicit RawBrowser(CTovaneDlg& core, QWidget* parent = nullptr);

    // The step actions by name: rawBackByte, rawForwardByte, rawPreviousTile, rawNextTile,
    // rawPreviousRow, rawNextRow, rawPreviousPage, rawNextPage.
    const std::map<QString, QAction*>& Actions() const { return m_actions; }
    QAction* Action(const QString& name) const;
    // The View menu's "Raw Browsing" submenu, holding every step with its key.
    QMenu* Menu() const { return m_menu; }
    // The byte, tile and row keys act while the focus is in area (the picture) or in the
    // bar, so that the arrows keep moving through lists and fields elsewhere; the page keys
    // act in the whole window. Over the area's viewport the wheel steps rows of a raw view
    // once the area cannot scroll further that way.
    void GiveKeysTo(QAbstractScrollArea* area);

    // Follows the core: the fields, the scroll bar, the enabled steps. In a raw view Page
    // Down and Page Up page it and next/previous (the index walk) lose those keys.
    void Refresh(QAction* next, QAction* previous);

    QLineEdit* OffsetField() const { return m_offset; }
    QLineEdit* WidthField() const { return m_width; }
    QScrollBar* Scroller() const { return m_scroll; }

signals:
    // A raw view began (the picture should take the keys).
    void entered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* AddStep(const QString& name, const QString& text, const QKeySequence& key, RawStep step, int direction,
                     bool wholeWindow);

    CTovaneDlg& m_core;
    QMenu* m_menu = nullptr;
    QWidget* m_fields = nullptr;
    QLineEdit* m_offset = nullptr;
    QLineEdit* m_width = nullptr;
    QScrollBar* m_scroll = nullptr;
    QLabel* m_end = nullptr;
    std::map<QString, QAction*> m_actions;
    QAbstractScrollArea* m_area = nullptr;
    // Compared without calling into the area: events still come while it is destroyed.
    QObject* m_viewport = nullptr;
    int m_wheelDelta = 0;  // eighths of a degree not yet stepped
    bool m_updating = false;
    bool m_wasRaw = false;
};

}  // namespace tovane::qt
