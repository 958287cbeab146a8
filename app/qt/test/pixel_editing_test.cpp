// Pixel editing in the workspace on the offscreen platform: each tool driven by the mouse
// at zoom 3, the colour chosen in the Palette dock, a swatch's colour dialog following
// live and cancelled, the Edit menu's keys beside Undo Last Write's, quitting over an
// edit, and Edit Externally with a script as the outside program.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <functional>

#include "app/document/document.h"
#include "app/qt/color_word_dialog.h"
#include "app/qt/edit_tools.h"
#include "app/qt/main_dialog.h"
#include "app/qt/palette_view.h"
#include "app/qt/picture_view.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "app/tovane_dlg.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::TempDir;

namespace {

// Drives a real workspace window with synthetic mouse and key events and checks the result in the
// document, the view and the palette. A test that needs a window builds its own Shown, which
// writes the fixture ROM to a fresh folder, opens it and sets the zoom, so edits do not carry over
// between tests. Strokes go through On, which turns picture pixels into view points, and Drag,
// which sends them as one press, move and release. The expected colours come from FixtureIndex.
// Settings are the one thing the tests share, and they are redirected to a temporary folder before
// the first window exists.
constexpr int kZoom = 3;

// The fixture ROM open at zoom 3: 32 x 32 pixels, colour (y / 8) * 4 + x / 8 at (x, y).
struct Shown {
    // Members are destroyed in reverse order, so the window goes before the folder that holds its
    // ROM. Keep the folder declared first.
    TempDir folder;
    std::string rom;
    WorkspaceWindow window{"tovane", false};

    Shown() {
        window.Panel().SetNativeDialogs(false);
        window.show();
        // The key tests depend on this wait and the one for activation:
        // QApplication::focusWidget() is null while no window is active. A timeout here only
        // warns, and the test goes on.
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
        rom = WriteFixtureRom(folder.File("edit.gba"));
        // Unattended holds just for the opening and its scan. It is off again before a test
        // starts, since the quitting test expects a message box.
        window.Panel().SetUnattended(true);
        window.OpenRom(QString::fromStdString(rom));
        WaitForScanEnd(window);
        window.Panel().SetUnattended(false);
        // On and the division back to picture pixels both assume this zoom, so it must be set
        // before a stroke is sent.
        window.SetZoom(kZoom);
        QCoreApplication::processEvents();
    }
    CTovaneDlg& Core() { return window.Panel().Core(); }
    Document& Doc() { return Core().Doc(); }
    PictureView& View() { return window.View(); }
    // The result of PickColour is dereferenced unchecked, so the point must lie within the 32 x 32
    // picture.
    int Colour(int x, int y) { return *Doc().PickColour({x, y}); }
};

// Gives the index the fixture holds before an edit, one per 8 x 8 tile: (12, 11) gives 1 * 4 + 1 =
// 5 and (25, 17) gives 2 * 4 + 3 = 11.
int FixtureIndex(int x, int y) { return (y / 8) * 4 + x / 8; }

// Where a pixel of the picture is on the view at zoom 3: its last device pixel, so that
// a point anywhere in the square counts.
QPoint On(int x, int y) { return QPoint(kZoom * x + kZoom - 1, kZoom * y + kZoom - 1); }

// Takes the held buttons before the button that changed, the reverse of QMouseEvent's order. A
// move has a held button but no changed one; a release names the changed button with none held any
// more. The event is delivered before sendEvent returns, so it can live on the stack.
void Send(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons, Qt::MouseButton button) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press at the first point, move through the others with the button held, let go at the last.
void Drag(QWidget* widget, const std::vector<QPoint>& points) {
    // The path needs at least one point. With exactly one, the loop below does nothing and the
    // stroke is a plain click.
    Send(widget, QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i) Send(widget, QEvent::MouseMove, points[i], Qt::LeftButton, Qt::NoButton);
    Send(widget, QEvent::MouseButtonRelease, points.back(), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::processEvents();
}

}  // namespace

// QtTest runs the private slots in the order of their declaration, with initTestCase once before
// them. The slot ending in _data is not a test of its own: it supplies the rows for the slot of
// the same name.
class PixelEditingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void paletteLabelsSitWhereDrawTextPutsThem();
    void toolsDrawWholePixelsAtZoom3_data();
    void toolsDrawWholePixelsAtZoom3();
    void withoutAToolThePictureOnlyTellsWhatIsUnderTheCursor();
    void pickerAndSwatchChooseTheColour();
    void swatchDoubleClickChangesTheColourLive();
    void editMenuAndShortcuts();
    void quittingOverAnEditAsksFirst();
    void editExternallyImportsEverySave();

private:
    // Lives as long as the test object, so a setting written by one test is still there for those
    // after it. The only test that writes one here, the external editor's, runs last.
    QTemporaryDir m_settings;
};

void PixelEditingTest::initTestCase() {
    // Never the user's own settings.
    QVERIFY(m_settings.isValid());
    // Applies to QSettings objects made afterwards, and only to those in IniFormat, so it has to
    // run before the first window is built.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void PixelEditingTest::toolsDrawWholePixelsAtZoom3_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<std::vector<QPoint>>("path");  // in the view's coordinates
    // Tells for each pixel of the picture whether the stroke should have coloured it; elsewhere
    // the fixture's index must remain.
    QTest::addColumn<std::function<bool(int, int)>>("inked");
    // A fast drag: the pencil fills the pixels between two mouse events.
    QTest::newRow("pencil") << "pencil" << std::vector<QPoint>{On(1, 1), On(6, 1), On(6, 4)}
                            << std::function<bool(int, int)>([](int x, int y) {
                                   // Three mouse events have to give nine pixels: six along row 1,
                                   // from x = 1 to 6, then three more down column 6 to y = 4.
                                   return (y == 1 && x >= 1 && x <= 6) || (x == 6 && y >= 1 && y <= 4);
                               });
    // On gives the last device pixel of a square, this row the first: (15, 21) divided by 3 is
    // pixel (5, 7) with nothing left over.
    QTest::newRow("pencil, first device pixel of the square")
        << "pencil" << std::vector<QPoint>{QPoint(kZoom * 5, kZoom * 7)}
        << std::function<bool(int, int)>([](int x, int y) { return x == 5 && y == 7; });
    // The point (4, 9) lies off the final line. The drag passes through it, and no ink may stay
    // from that stage: only the 21 pixels from the press to the release count.
    QTest::newRow("line") << "line" << std::vector<QPoint>{On(0, 0), On(4, 9), On(20, 20)}
                          << std::function<bool(int, int)>([](int x, int y) { return x == y && x <= 20; });
    // Released off the picture: the shape ends on its edge.
    QTest::newRow("rectangle") << "rectangle" << std::vector<QPoint>{On(2, 3), On(40, 40), On(12, 9)}
                               << std::function<bool(int, int)>([](int x, int y) {
                                      // Only the outline is inked. The middle point (40, 40) is
                                      // outside the picture and must leave no trace once the drag
                                      // comes back to (12, 9).
                                      return ((x == 2 || x == 12) && y >= 3 && y <= 9) ||
                                             ((y == 3 || y == 9) && x >= 2 && x <= 12);
                                  });
    // The release at (50, 50) counts as (31, 31), which leaves a 2 x 2 square whose four pixels
    // are all outline.
    QTest::newRow("rectangle to the edge") << "rectangle" << std::vector<QPoint>{On(30, 30), On(50, 50)}
                                           << std::function<bool(int, int)>([](int x, int y) {
                                                  return (x == 30 || x == 31 || y == 30 || y == 31) && x >= 30 && y >= 30;
                                              });
    // Tile 5 is one colour; its neighbours are others.
    QTest::newRow("fill") << "fill" << std::vector<QPoint>{On(12, 11)}
                          << std::function<bool(int, int)>([](int x, int y) { return x / 8 == 1 && y / 8 == 1; });
}

void PixelEditingTest::toolsDrawWholePixelsAtZoom3() {
    QFETCH(QString, tool);
    QFETCH(std::vector<QPoint>, path);
    QFETCH(std::function<bool(int, int)>, inked);
    Shown shown;
    shown.window.Action(QStringLiteral("tileGrid"))->setChecked(true);
    PaletteView& colors = shown.window.Colors();
    // The fixture has index 9 only at x 8 to 15, y 16 to 23, where no row draws. Each inked pixel
    // is therefore a real change of colour.
    QTest::mouseClick(&colors, Qt::LeftButton, Qt::NoModifier, colors.SwatchRect(9).center());
    QCOMPARE(colors.Current(), 9);
    shown.window.Action(tool)->trigger();
    // Triggering a tool's action a second time switches the tool off. The window is new for each
    // row, so one trigger leaves it on.
    QCOMPARE(shown.View().CurrentTool() == PictureView::Tool::none, false);

    Drag(&shown.View(), path);
    // Goes over the whole picture, so a stray pixel fails the row just as a missing one does.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            QVERIFY2(shown.Colour(x, y) == (inked(x, y) ? 9 : FixtureIndex(x, y)),
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(shown.Colour(x, y))));
    // A stroke is one step however many moves it had, which is why a single undo below must
    // restore the whole picture.
    QCOMPARE(shown.Doc().UndoSteps(), size_t{1});
    QVERIFY(shown.Core().ImportUnwritten());

    // The view shows the edit at once, the tile grid still over it.
    const QPoint first(path.front().x() / kZoom, path.front().y() / kZoom);
    // Image() is measured in picture pixels, not zoomed ones, hence the division by the zoom. The
    // pressed pixel is inked in every row, so it serves them all.
    QTRY_VERIFY(shown.View().Image().pixelColor(first) == FixtureColor(9));
    QVERIFY(shown.View().TileGrid());
    QVERIFY(shown.window.Action(QStringLiteral("undo"))->isEnabled());
    QVERIFY(!shown.window.Action(QStringLiteral("redo"))->isEnabled());

    shown.window.Action(QStringLiteral("undo"))->trigger();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) QCOMPARE(shown.Colour(x, y), FixtureIndex(x, y));
    // Undoing the only step brings back what the ROM holds, so the edit no longer counts as
    // unwritten.
    QVERIFY(!shown.Core().ImportUnwritten());
    QTRY_VERIFY(shown.window.Action(QStringLiteral("redo"))->isEnabled());
}

void PixelEditingTest::withoutAToolThePictureOnlyTellsWhatIsUnderTheCursor() {
    Shown shown;
    shown.window.Action(QStringLiteral("pencil"))->trigger();
    shown.window.Action(QStringLiteral("pencil"))->trigger();  // again: no tool
    QCOMPARE(shown.View().CurrentTool(), PictureView::Tool::none);
    // With the pencil still on, this drag would draw. Here its last move only sets the hover text:
    // pixel (20, 20) is in tile 2 * 4 + 2 = 10, and the fixture gives each tile its own number as
    // colour.
    Drag(&shown.View(), {On(1, 1), On(20, 20)});
    QCOMPARE(shown.Doc().UndoSteps(), size_t{0});
    QCOMPARE(shown.Colour(1, 1), 0);
    QVERIFY2(shown.window.HoverText().startsWith(QStringLiteral("Tile 10, pixel (20, 20), colour 10")),
             qPrintable(shown.window.HoverText()));
}

void PixelEditingTest::pickerAndSwatchChooseTheColour() {
    Shown shown;
    PaletteView& colors = shown.window.Colors();
    // Marks the clipboard, so that a click on a swatch that copied something would show.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::mouseClick(&colors, Qt::LeftButton, Qt::NoModifier, colors.SwatchRect(4).center());
    QCOMPARE(colors.Current(), 4);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The current colour is framed in black and white within its swatch.
    const QImage shot = colors.grab().toImage();
    const QRect swatch = colors.SwatchRect(4);
    // Two pixels in from the left edge and halfway down falls on the black frame, clear of the
    // white one further in and of the labels at top and bottom.
    QCOMPARE(shot.pixelColor(swatch.left() + 2, swatch.center().y()), QColor(Qt::black));

    shown.window.Action(QStringLiteral("picker"))->trigger();
    // Picks index 11 from the picture and must not count as an edit. The pencil stroke below then
    // shows that the picked colour is the one drawn with.
    Drag(&shown.View(), {On(25, 17)});
    QCOMPARE(colors.Current(), FixtureIndex(25, 17));
    QCOMPARE(shown.Doc().UndoSteps(), size_t{0});
    shown.window.Action(QStringLiteral("pencil"))->trigger();
    Drag(&shown.View(), {On(0, 0)});
    QCOMPARE(shown.Colour(0, 0), FixtureIndex(25, 17));
}

void PixelEditingTest::swatchDoubleClickChangesTheColourLive() {
    Shown shown;
    PaletteView& colors = shown.window.Colors();
    const QPoint at = colors.SwatchRect(5).center();
    bool followed = false;
    ModalScript script;
    // The handler is set before the double-click because the dialog opens and closes within that
    // call; script.Done() is checked as soon as it returns.
    script.Then<ColorWordDialog>([&](ColorWordDialog* dialog) {
        QCOMPARE(dialog->Word(), uint16_t(EntryToPaletteWord(shown.Doc().Picture().ColorTable()[5])));
        dialog->Channel(0)->setValue(31);
        dialog->Channel(1)->setValue(0);
        dialog->Channel(2)->setValue(2);
        // Channel 0 takes the lowest five bits and each next one the five above: 31 + 0 * 32 + 2 *
        // 1024 = 0x081F.
        QCOMPARE(dialog->WordField()->text(), QStringLiteral("081F"));
        // The picture and the swatch follow while the dialog is open.
        QCoreApplication::processEvents();
        // Pixel (12, 12) lies in tile 5 and so shows the entry being changed. Each channel is
        // shown at eight times its value: 31 gives 248 and 2 gives 16. The result is kept in a
        // flag and checked once the dialog is closed.
        followed = shown.View().Image().pixelColor(12, 12) == QColor(248, 0, 16) &&
                   colors.ValueText(5) == QStringLiteral("0x081F");
        dialog->accept();
    });
    QTest::mouseDClick(&colors, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QVERIFY(followed);
    QCOMPARE(shown.Doc().UndoSteps(), size_t{1});  // three moves are one step
    QVERIFY(shown.Doc().PaletteEdited());
    QCOMPARE(EntryToPaletteWord(shown.Doc().Picture().ColorTable()[5]), uint16_t{0x081F});

    // Cancel puts the colour back and leaves no step.
    ModalScript cancelled;
    cancelled.Then<ColorWordDialog>([&](ColorWordDialog* dialog) {
        dialog->WordField()->setFocus();
        dialog->WordField()->selectAll();
        // The selected text is replaced by the typing. 7FFF sets all fifteen bits, so every
        // channel reads 31, and the document already holds the new word before the cancel, which
        // gives the cancel something to put back.
        QTest::keyClicks(dialog->WordField(), QStringLiteral("7FFF"));
        QCOMPARE(dialog->Channel(2)->value(), 31);
        QCOMPARE(EntryToPaletteWord(shown.Doc().Picture().ColorTable()[5]), uint16_t{0x7FFF});
        dialog->reject();
    });
    QTest::mouseDClick(&colors, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    // Cancel returns to the word accepted in the first dialog, not to the fixture's own colour.
    QCOMPARE(EntryToPaletteWord(shown.Doc().Picture().ColorTable()[5]), uint16_t{0x081F});
    QCOMPARE(shown.Doc().UndoSteps(), size_t{1});

    // Undo takes the colour back in the picture and the swatch.
    shown.window.Action(QStringLiteral("undo"))->trigger();
    const ColorEntry back = shown.Doc().Picture().ColorTable()[5];
    QCOMPARE(QColor(back.red, back.green, back.blue), FixtureColor(5));
    QVERIFY(!shown.Doc().PaletteEdited());
    // The expected text is the palette word in upper-case hex padded to four digits. The prefix is
    // added separately, so its x stays in lower case.
    QTRY_COMPARE(colors.ValueText(5), QStringLiteral("0x") + QString::number(EntryToPaletteWord(back), 16)
                                                                   .toUpper()
                                                                   .rightJustified(4, QLatin1Char('0')));
}

void PixelEditingTest::editMenuAndShortcuts() {
    Shown shown;
    // Edit comes right after File and holds Undo and Redo first.
    const QList<QAction*> menus = shown.window.menuBar()->actions();
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Edit"));
    const QList<QAction*> items = menus[1]->menu()->actions();
    QCOMPARE(items[0]->text(), QStringLiteral("&Undo"));
    QCOMPARE(items[1]->text(), QStringLiteral("&Redo"));
    QCOMPARE(shown.window.Action(QStringLiteral("editExternally"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QVERIFY(shown.window.findChild<QToolBar*>(QStringLiteral("toolsBar")) != nullptr);
    // Undo Last Write keeps its item, on Ctrl+Alt+Z.
    QAction* undoWrite = shown.window.Panel().MenuAction(id::kMenuUndoLastWrite);
    QCOMPARE(undoWrite->text(), QStringLiteral("&Undo Last Write"));
    QCOMPARE(undoWrite->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));

    // Three separate calls make three undo steps, the starting count for the key table below.
    for (int x = 0; x < 3; ++x) shown.Doc().DrawPixels(std::vector<PixelPoint>{{x, 0}}, 9);
    // Puts the focus on a control of the panel, so the keys must work without the picture having
    // it.
    shown.window.Panel().Control(id::kNext)->setFocus();
    struct Key {
        const char* keys;
        size_t undoSteps;
    };
    // Each key is paired with the step count expected after it. Starting from 3 the counts run 2,
    // 1, 2, 1, 2, 3; the last Ctrl+Y finds nothing to redo and leaves 3.
    for (const Key key : {Key{"Ctrl+Z", 2}, Key{"Ctrl+Z", 1}, Key{"Ctrl+Shift+Z", 2}, Key{"Ctrl+Z", 1}, Key{"Ctrl+Y", 2},
                          Key{"Ctrl+Y", 3}, Key{"Ctrl+Y", 3}}) {
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QString::fromLatin1(key.keys)));
        QCOMPARE(shown.Doc().UndoSteps(), key.undoSteps);
    }
    QCOMPARE(shown.Colour(2, 0), 9);
}

void PixelEditingTest::quittingOverAnEditAsksFirst() {
    Shown shown;
    QTest::mouseClick(&shown.window.Colors(), Qt::LeftButton, Qt::NoModifier, shown.window.Colors().SwatchRect(3).center());
    shown.window.Action(QStringLiteral("fill"))->trigger();
    Drag(&shown.View(), {On(0, 0)});
    // The click was at (0, 0), so the opposite corner of tile 0 shows that the fill reached the
    // whole tile.
    QCOMPARE(shown.Colour(7, 7), 3);
    QString asked;
    ModalScript script;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        Press(box, QMessageBox::Cancel);
    });
    shown.window.close();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(asked, QStringLiteral("Discard the imported picture?"));
    QVERIFY(shown.window.isVisible());

    // Written: nothing is lost any more.
    WriteRequest request{.image = true, .imageTarget = shown.Doc().ImageOffset(), .autoAbort = false};
    QVERIFY(shown.Doc().StartWrite(request));
    WritePlan plan = shown.Doc().PlanWrite(request);
    // Commit comes only once the plan has no question left to answer.
    QVERIFY(plan.Unanswered() == nullptr);
    shown.Doc().Commit(plan);
    QVERIFY(!shown.Core().ImportUnwritten());
    // No script is set for a dialog this time: with the edit written, the window has to close
    // without asking.
    shown.window.close();
    QVERIFY(!shown.window.isVisible());
}

void PixelEditingTest::editExternallyImportsEverySave() {
    Shown shown;
    // The outside program: a script that keeps a copy of what it was given and saves
    // another picture over it, as an editor would.
    CIndexedBitmap edited = shown.Doc().Picture();
    // Pixel (3, 3) is 0 in the fixture, so 14 there can only come from the outside program's save.
    edited.SetPixelIndex(3, 3, 14);
    const ColorEntry green{.blue = 0, .green = 248, .red = 0};
    edited.SetColorTable(14, 1, &green);
    const std::string editedPath = shown.folder.File("edited.png");
    QCOMPARE(SavePicture(edited, editedPath), SaveResult::written);
    const std::string given = shown.folder.File("given.png");
    const QString script = QString::fromStdString(shown.folder.File("editor.sh"));
    {
        // The inner block closes the file, so the whole script is on disk before it is run.
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The copy of the handed-over file is made first, before the script overwrites that file.
        // Once the new pixel shows up in the document, given.png is therefore complete. Passing
        // both paths to one arg call keeps a percent sign in the first from being taken for a
        // placeholder.
        file.write(QStringLiteral("#!/bin/sh\ncp \"$1\" '%1'\nsleep 0.2\ncp '%2' \"$1\"\n")
                       .arg(QString::fromStdString(given), QString::fromStdString(editedPath))
                       .toUtf8());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The temporary QSettings writes the value out when it is destroyed at the end of the
    // statement. It lands in the test's own settings folder because of the path set in
    // initTestCase.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane"))
        .setValue(QString::fromUtf8(EditTools::kExternalProgramKey), script);

    shown.window.Panel().Control(id::kNext)->setFocus();
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+E")));
    const QString file = shown.window.Editing().ExternalFile();
    QVERIFY(!file.isEmpty());
    // A folder of the user's own.
    const QFileInfo folder(shown.window.Editing().ExternalFolder());
    // The User flags stand for the rights of whoever runs the test and may be reported besides the
    // Owner ones, so they are masked out. What remains must be the owner's three rights and
    // nothing for group or others.
    QCOMPARE(folder.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QFileInfo(file).absolutePath(), folder.absoluteFilePath());

    // Allows for the script's start and its pause before the save, as well as for the import
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(shown.Colour(3, 3), 14, 10000);
    // The program was given the picture as an indexed PNG.
    CIndexedBitmap saved;
    QCOMPARE(LoadPicture(given, saved), LoadResult::loaded);
    QCOMPARE(saved.GetWidth(), 32);
    QCOMPARE(saved.GetPixelIndex(3, 3), uint8_t(FixtureIndex(3, 3)));
    // Shown with its own colours, which Write to Rom proposes.
    QCOMPARE(shown.Doc().Picture().ColorTable()[14], green);
    QVERIFY(shown.Doc().PaletteEdited());
    QVERIFY(shown.Core().ImportUnwritten());
    QTRY_VERIFY(shown.View().Image().pixelColor(3, 3) == QColor(0, 248, 0));
    QVERIFY2(shown.window.MessageText().startsWith(QStringLiteral("Imported ")), qPrintable(shown.window.MessageText()));

    // Every save: here one written as an editor's save through a new file and a rename.
    edited.SetPixelIndex(4, 3, 14);
    const std::string next = shown.folder.File("next.png");
    QCOMPARE(SavePicture(edited, next), SaveResult::written);
    // QFile::copy does not overwrite, so the old file has to go first. For a moment nothing is at
    // the path, and the file that follows is a new one; the import has to survive both.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(QString::fromStdString(next), file));
    QTRY_COMPARE_WITH_TIMEOUT(shown.Colour(4, 3), 14, 10000);

    // Write to Rom writes it.
    WriteRequest request{.image = true, .imageTarget = shown.Doc().ImageOffset(), .autoAbort = false};
    QVERIFY(shown.Doc().StartWrite(request));
    WritePlan plan = shown.Doc().PlanWrite(request);
    QVERIFY(plan.Unanswered() == nullptr);
    shown.Doc().Commit(plan);
    Document reopened;
    // A second Document reads the ROM from disk, which shows that the commit reached the file and
    // not just the open document.
    reopened.Open(shown.rom);
    QCOMPARE(*reopened.PickColour({4, 3}), uint8_t{14});
    QCOMPARE(*reopened.PickColour({5, 3}), uint8_t{0});

    // Once another picture is shown, a save no longer replaces it.
    shown.Doc().Redraw();
    edited.SetPixelIndex(5, 3, 14);
    QCOMPARE(SavePicture(edited, next), SaveResult::written);
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::copy(QString::fromStdString(next), file));
    // Waiting for the message first gives the next check its meaning: the save has been noticed by
    // then, so an unchanged pixel means it was turned down and not merely still to come.
    QTRY_VERIFY_WITH_TIMEOUT(shown.window.MessageText().contains(QStringLiteral("no longer imported")), 10000);
    QCOMPARE(shown.Colour(5, 3), 0);
    QVERIFY(shown.window.Editing().ExternalFile().isEmpty());
}

namespace {

// The Palette dock as drawText draws it: every label laid out anew in its box, the
// frames of the entries in use and of the current colour.
QImage PaletteAsDrawTextDrawsIt(PaletteView& view, const Document& doc) {
    // The colours come from the bank when one is shown, otherwise from the picture's own table.
    const ColorEntry* table = doc.BankShown() ? doc.PaletteColors().data() : doc.Picture().ColorTable();
    const qreal scale = view.devicePixelRatioF();
    // The pixmap is sized in device pixels and then given the view's ratio, so that the painter
    // below works in the widget's coordinates and the result has the size of a grab.
    QPixmap reference((QSizeF(view.size()) * scale).toSize());
    reference.setDevicePixelRatio(scale);
    reference.fill(view.palette().color(QPalette::Window));
    QPainter painter(&reference);
    painter.setFont(view.font());
    for (int i = 0; i < 256; ++i) {
        const QRect cell = view.SwatchRect(i).adjusted(1, 1, -1, -1);
        const QColor colour(table[i].red, table[i].green, table[i].blue);
        painter.fillRect(cell, colour);
        // Black text on light swatches, white on dark ones: (248, 0, 16) has a grey of 87, which
        // is not above 128, so its labels are white.
        painter.setPen(qGray(colour.rgb()) > 128 ? Qt::black : Qt::white);
        painter.drawText(cell.adjusted(2, 1, -1, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(i));
        painter.drawText(cell.adjusted(2, 0, -1, -1), Qt::AlignLeft | Qt::AlignBottom, view.ValueText(i));
    }
    // One frame spans the entries in use, from the first swatch to the last, so at least one entry
    // must be in use.
    const QRect first = view.SwatchRect(view.FirstInUse()), last = view.SwatchRect(view.FirstInUse() + view.CountInUse() - 1);
    painter.setPen(QPen(view.palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // drawRect's outline reaches one pixel beyond the given width and height, hence the 1 taken
    // off at the right and bottom.
    painter.drawRect(first.united(last).adjusted(0, 0, -1, -1));
    // Current() counts from the first entry in use, while SwatchRect counts over all 256.
    const QRect current = view.SwatchRect(view.FirstInUse() + view.Current());
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(current.adjusted(2, 2, -3, -3));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(current.adjusted(4, 4, -5, -5));
    // The painter must let go of the pixmap before it is turned into an image.
    painter.end();
    return reference.toImage();
}

}  // namespace

// The swatches' labels come from text laid out once, not on every paint: pixel for pixel
// where drawText puts them, on the fixture's colours and the demo's 256.
void PixelEditingTest::paletteLabelsSitWhereDrawTextPutsThem() {
    Shown shown;
    PaletteView& colours = shown.window.Colors();
    const Document& doc = shown.window.Panel().Core().Doc();
    QCOMPARE(colours.grab().toImage(), PaletteAsDrawTextDrawsIt(colours, doc));
    shown.window.OpenRom(QStringLiteral(TOVANE_SOURCE_DIR "/samples/demo.gba"));
    // Both loading and scanning must be over before the colour mode is changed.
    QVERIFY(QTest::qWaitFor([&] { return !shown.window.Loading() && !shown.window.Scanning(); }, 20000));
    shown.window.Panel().RunCommand(id::k256ColorMode);
    QCoreApplication::processEvents();
    // With 256 entries in use the second comparison covers every label and a frame around the
    // whole dock.
    QCOMPARE(colours.CountInUse(), 256);
    QCOMPARE(colours.grab().toImage(), PaletteAsDrawTextDrawsIt(colours, doc));
}

// Supplies main with a QApplication and runs the slots. The moc include below it is needed because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(PixelEditingTest)
#include "pixel_editing_test.moc"
