// Raw browsing and References in the workspace on the offscreen platform: the step keys
// on the picture (and not in the lists), the View menu's items and keys, the bar's typed
// offset and width and its scroll bar over the ROM, and the References list following
// the block shown, its double-click and its copy.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/raw_browser.h"
#include "app/qt/references_dock.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "app/document/document.h"
#include "platform/format.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;

namespace {

constexpr uint32_t kRomSize = 0x1000;  // the two-image ROM of workspace_support.h
constexpr int32_t kPage = 0x400;

void ShowRaw(Workspace& ws, uint32_t offset) {
    ws.Core().RunCommand([&] { ws.Core().ShowRawTiles(offset, kPage); });
    emit ws.window.Panel().changed();
    QCoreApplication::processEvents();
}

QMenu* ViewMenu(WorkspaceWindow& window) {
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == QStringLiteral("&View")) return menu->menu();
    return nullptr;
}

}  // namespace

class RawBrowsingTest : public QObject {
    Q_OBJECT

private slots:
    void stepKeysOnThePicture_data();
    void stepKeysOnThePicture();
    void arrowsInTheBlocksListStayTheLists();
    void wheelScrollsTheRomPastThePicturesEdge();
    void viewMenuShowsEveryStepWithItsKey();
    void barTypesOffsetAndWidthAndScrollsTheWholeRom();
    void referencesFollowTheBlockShown();
};

void RawBrowsingTest::stepKeysOnThePicture_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("wide");  // 256 colours
    QTest::addColumn<uint32_t>("offset");
    // From 0x400, 4 tiles wide in 16 colours (2 in 256): a row is 128 bytes either way.
    QTest::newRow("Alt+Right a byte") << "Alt+Right" << false << 0x401u;
    QTest::newRow("Alt+Left a byte") << "Alt+Left" << false << 0x3FFu;
    QTest::newRow("Right a tile") << "Right" << false << 0x420u;
    QTest::newRow("Right a 256-colour tile") << "Right" << true << 0x440u;
    QTest::newRow("Left a tile") << "Left" << false << 0x3E0u;
    QTest::newRow("Down a row") << "Down" << false << 0x480u;
    QTest::newRow("Up a row") << "Up" << false << 0x380u;
    QTest::newRow("Page Down a page") << "PgDown" << false << 0x800u;
    QTest::newRow("Page Down stops at the last page") << "PgDown, PgDown, PgDown, PgDown" << false << kRomSize - kPage;
    QTest::newRow("Page Up to the start") << "PgUp, PgUp" << false << 0u;
}

void RawBrowsingTest::stepKeysOnThePicture() {
    QFETCH(QString, keys);
    QFETCH(bool, wide);
    QFETCH(uint32_t, offset);
    Workspace ws;
    if (wide) ws.window.Panel().RunCommand(id::k256ColorMode);
    ShowRaw(ws, 0x400);
    QVERIFY(ws.Doc().RawTiles());
    QCOMPARE(ws.Doc().TilesPerRow(), wide ? 2 : 4);
    // A raw view begun gives the picture the keys.
    QTRY_VERIFY(ws.window.ViewScroller()->hasFocus());
    QTest::keySequence(ws.window.ViewScroller(), QKeySequence(keys));
    QCOMPARE(ws.Doc().ImageOffset(), offset);
    QVERIFY(ws.Doc().RawTiles());
    const QString at = QStringLiteral("offset ") + QString::fromStdString(Hex0x8(offset));
    QTRY_VERIFY2(ws.window.StatusText().contains(at), qPrintable(ws.window.StatusText()));
}

void RawBrowsingTest::arrowsInTheBlocksListStayTheLists() {
    Workspace ws;
    QTableView* table = ws.window.Blocks().ImageView();
    QTRY_COMPARE(table->model()->rowCount(), 2);
    table->setFocus();
    ShowRaw(ws, 0x800);
    QVERIFY(ws.Doc().RawTiles());
    // Down in the list is the list's: it shows an entry, it does not step the raw view.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    QTRY_COMPARE(ws.Doc().Source(), PictureSource::indexEntry);
    QVERIFY(ws.Doc().ImageOffset() == kFixtureImageOffset || ws.Doc().ImageOffset() == kWsSecondImage);
    QTest::keyClick(table, Qt::Key_Down);
    QTRY_COMPARE(ws.Doc().ImageOffset(), kWsSecondImage);
    // Outside a raw view the steps are off and Page Down walks the index as before.
    QVERIFY(!ws.window.RawBar().Action(QStringLiteral("rawNextTile"))->isEnabled());
    QTest::keyClick(ws.window.ViewScroller(), Qt::Key_PageUp);
    QTRY_COMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);
}

void RawBrowsingTest::wheelScrollsTheRomPastThePicturesEdge() {
    Workspace ws;
    ShowRaw(ws, 0x400);
    QWidget* viewport = ws.window.ViewScroller()->viewport();
    const auto wheel = [&](int dy, Qt::KeyboardModifiers modifiers = {}) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    // The whole page fits: a notch down is the wheel's lines in rows of 4 tiles.
    const uint32_t notch = static_cast<uint32_t>(QApplication::wheelScrollLines()) * 4 * 32;
    wheel(-120);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u + notch);
    wheel(120);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u);
    // Half a notch waits for the other half; Ctrl+wheel is the zoom's, never a step.
    wheel(-60);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u);
    wheel(-60);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u + notch);
    wheel(120, Qt::ControlModifier);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u + notch);
    // A picture taller than its dock scrolls first; at its top the wheel goes back a notch.
    ws.window.SetZoom(16);
    QScrollBar* vertical = ws.window.ViewScroller()->verticalScrollBar();
    QTRY_VERIFY(vertical->maximum() > 0);
    wheel(-120);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u + notch);
    QVERIFY(vertical->value() > 0);
    vertical->setValue(0);
    wheel(120);
    QCOMPARE(ws.Doc().ImageOffset(), 0x400u);
}

void RawBrowsingTest::viewMenuShowsEveryStepWithItsKey() {
    Workspace ws;
    QMenu* view = ViewMenu(ws.window);
    QVERIFY(view != nullptr);
    QMenu* steps = ws.window.RawBar().Menu();
    QVERIFY(view->actions().contains(steps->menuAction()));
    const std::pair<const char*, const char*> expected[] = {
        {"rawBackByte", "Alt+Left"},  {"rawForwardByte", "Alt+Right"}, {"rawPreviousTile", "Left"},
        {"rawNextTile", "Right"},     {"rawPreviousRow", "Up"},        {"rawNextRow", "Down"},
        {"rawPreviousPage", "PgUp"},  {"rawNextPage", "PgDown"}};
    for (const auto& [name, key] : expected) {
        QAction* action = ws.window.Action(QString::fromLatin1(name));
        QVERIFY2(action != nullptr, name);
        QVERIFY2(steps->actions().contains(action), name);
        QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(key)));
    }
    // The panel's own raw paging is not offered beside them, and no key is two actions'.
    QVERIFY(!ws.window.Panel().MenuAction(id::kMenuNextRawPage)->isVisible());
    ShowRaw(ws, 0);
    QCOMPARE(ws.window.Action(QStringLiteral("next"))->shortcut(), QKeySequence());
    QCOMPARE(ws.window.Panel().MenuAction(id::kMenuNextRawPage)->shortcut(), QKeySequence());
    // The References dock and the bar are listed with the other docks.
    QVERIFY(view->actions().contains(ws.window.References().toggleViewAction()));
    QVERIFY(view->actions().contains(ws.window.RawBar().toggleViewAction()));
}

void RawBrowsingTest::barTypesOffsetAndWidthAndScrollsTheWholeRom() {
    Workspace ws;
    RawBrowser& bar = ws.window.RawBar();
    // From a block, an offset typed begins a raw view of the default page (the whole
    // 4 KiB ROM here).
    bar.OffsetField()->setFocus();
    bar.OffsetField()->setText(QStringLiteral("0x08000100"));
    QTest::keyClick(bar.OffsetField(), Qt::Key_Return);
    QVERIFY(ws.Doc().RawTiles());
    QCOMPARE(ws.Doc().ImageOffset(), 0u);  // the last page of a ROM shorter than a page starts at 0
    QCOMPARE(bar.Scroller()->maximum(), 0);

    ShowRaw(ws, 0x400);
    QTRY_COMPARE(bar.OffsetField()->text(), QStringLiteral("0x00000400"));
    QCOMPARE(bar.Scroller()->maximum(), static_cast<int>(kRomSize - kPage));
    QCOMPARE(bar.Scroller()->value(), 0x400);
    QCOMPARE(bar.Scroller()->singleStep(), 32);
    QCOMPARE(bar.Scroller()->pageStep(), kPage);
    bar.OffsetField()->setFocus();
    bar.OffsetField()->setText(QStringLiteral("6A0"));
    QTest::keyClick(bar.OffsetField(), Qt::Key_Return);
    QCOMPARE(ws.Doc().ImageOffset(), 0x6A0u);
    QTRY_COMPARE(bar.Scroller()->value(), 0x6A0);
    // Up and Down step rows in the field too.
    QTest::keyClick(bar.OffsetField(), Qt::Key_Down);
    QCOMPARE(ws.Doc().ImageOffset(), 0x720u);

    bar.WidthField()->setFocus();
    bar.WidthField()->selectAll();
    QTest::keyClicks(bar.WidthField(), QStringLiteral("8"));
    QTest::keyClick(bar.WidthField(), Qt::Key_Return);
    QCOMPARE(ws.Doc().TilesPerRow(), 8);
    QCOMPARE(ws.Doc().Picture().GetWidth(), 64);

    // The scroll bar moves the view; dragged to its end it shows the last page.
    bar.Scroller()->setValue(bar.Scroller()->maximum());
    QCOMPARE(ws.Doc().ImageOffset(), kRomSize - kPage);
    QCOMPARE(ws.Doc().DataLength(), kPage);
    bar.Scroller()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(ws.Doc().ImageOffset(), kRomSize - kPage - 32);
}

void RawBrowsingTest::referencesFollowTheBlockShown() {
    Workspace ws;
    ReferencesDock& dock = ws.window.References();
    QTreeWidget* list = dock.List();
    QTRY_VERIFY(!dock.Searching());
    QCOMPARE(dock.Target(), std::optional<uint32_t>(kFixtureImageOffset));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0x00000100"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("yes"));
    // The pointer in brackets, the table's next pointer (to 0x400) after it.
    QVERIFY2(list->topLevelItem(0)->text(2).contains(QStringLiteral("[00 02 00 08] 00 04 00 08")),
             qPrintable(list->topLevelItem(0)->text(2)));
    QCOMPARE(dock.Summary()->text(), QStringLiteral("1 pointer to 0x00000200."));

    // Another block shown: its own pointer.
    ws.window.Action(QStringLiteral("next"))->trigger();
    QTRY_COMPARE(dock.Target(), std::optional<uint32_t>(kWsSecondImage));
    QTRY_VERIFY(!dock.Searching());
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("0x00000104"));

    // Ctrl+C copies the offset. Through a raw view the list stays the block's, and a
    // double-click shows the ROM from the pointer.
    dock.raise();
    QTRY_VERIFY(list->isVisible());
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0x00000104"));
    ShowRaw(ws, 0x800);
    QCOMPARE(dock.Target(), std::optional<uint32_t>(kWsSecondImage));
    QCOMPARE(list->topLevelItemCount(), 1);
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_COMPARE(ws.Doc().ImageOffset(), 0x104u);
    QVERIFY(ws.Doc().RawTiles());
    QCoreApplication::processEvents();
    QCOMPARE(dock.Target(), std::optional<uint32_t>(kWsSecondImage));
    // With "Raw views too" the raw view's first byte is looked for: nothing points there.
    dock.FollowRaw()->setChecked(true);
    QCOMPARE(dock.Target(), std::optional<uint32_t>(0x104u));
    QTRY_VERIFY(!dock.Searching());
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(dock.Summary()->text(), QStringLiteral("No pointer to 0x00000104 in the ROM."));
}

QTEST_MAIN(RawBrowsingTest)
#include "raw_browsing_test.moc"
