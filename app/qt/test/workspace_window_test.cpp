// The workspace on the offscreen platform: the zoomed picture and what the cursor is
// over, every shortcut, Enter in the two number fields, the discard question, the
// settings round trip, Go to Offset, the status bar, the write summary and the palette
// dock.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/qt/about_dialog.h"
#include "app/qt/main_dialog.h"
#include "app/qt/palette_view.h"
#include "app/qt/picture_view.h"
#include "app/qt/rom_export_dialog.h"
#include "app/qt/blocks_dock.h"
#include "app/qt/scan_runner.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "app/document/document.h"
#include "app/tovane_dlg.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::ReadFileBytes;
using tovane::test::TempDir;

namespace {

// The two-image ROM of the workspace tests (workspace_support.h): image 0 is the
// fixture's 16 tiles at 0x200, image 1 is 32 tiles at 0x400; palette 0 at 0x600 is the
// fixture's, palette 1 at 0x700 another.
constexpr uint32_t kSecondImage = kWsSecondImage;
constexpr uint32_t kSecondPalette = kWsSecondPalette;

// The same conversion as in workspace_support.cpp, whose copy sits in an unnamed namespace and
// cannot be reached from here. Each value is cut to 16 bits and takes two bytes, so 256 words make
// a block of 512 bytes.
std::vector<uint8_t> Words(const std::vector<int>& words) {
    std::vector<uint8_t> bytes(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) PutPaletteWord(bytes.data() + 2 * i, static_cast<uint16_t>(words[i]));
    return bytes;
}

// Must stay the same formula as the fixture palette in WriteTwoImageRom, since the hover and
// clipboard texts are checked against it. Colour 7 is red 14, green 17 and blue 49 % 32 = 17,
// which makes 0x462E. It holds for i from 0 to 15; at 16 the green part would turn negative.
int FixtureWord(int i) { return (i * 2) | (31 - i * 2) << 5 | ((i * 7) % 32) << 10; }

// A window that never asks: messages (the scan's narration) go to stderr.
using Shown = Workspace;

// Sends the move straight to the widget instead of moving a real pointer. sendEvent() returns
// after the widget has handled the event, so the hover text can be read on the next line without
// waiting.
void MoveTo(QWidget* widget, const QPoint& at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Imports the picture on screen, saved as an indexed PNG first, through the Import dialog.
bool ImportShownPicture(Shown& shown) {
    // Returns false when the picture cannot be saved, when the dialog step did not run, or when
    // the core holds no unwritten import afterwards. The step has to be registered before
    // trigger(), because Done() is asked as soon as trigger() returns.
    const std::string picture = shown.folder.File("shown.png");
    if (SavePicture(shown.Core().Doc().Picture(), picture) != SaveResult::written) return false;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(picture)); });
    shown.window.Action(QStringLiteral("import"))->trigger();
    return script.Done() && shown.Core().ImportUnwritten();
}

}  // namespace

// Lets writeSummary_data() keep a vector of PartOutcome in a test column and writeSummary() fetch
// it again. The macro has to stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(std::vector<tovane::PartOutcome>)

class WorkspaceWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by itself: initTestCase() before the others, and a slot
    // whose name ends in _data just ahead of the test of the same name, which then runs once for
    // each row. Renaming a test means renaming its _data slot too.
    void initTestCase();
    void panelIsEmbeddedWithItsMenuAndLabels();
    void zoomAndThePixelUnderTheCursor_data();
    void zoomAndThePixelUnderTheCursor();
    void zoomLimitsFitWheelAndGrid();
    void crispOnScreensOfTwiceTheDensity();
    void shortcuts_data();
    void shortcuts();
    void enterInTheNumberFieldsAndElsewhere();
    void discardQuestion_data();
    void discardQuestion();
    void settingsRoundTrip();
    void goToOffset();
    void statusBarTexts();
    void writeSummary_data();
    void writeSummary();
    void writeToRomLeavesItsSummary();
    void anotherProgramsWriteIsFollowed();
    void paletteDockMarksTheBankAndCopies();
    void paletteDockFollowsTheBankField();
    void droppedRomIsOpened();
    void openingReadsTheRomBesideTheWindow();
    void darkThemeColoursComeFromThePalette();
    void blocksDockFollowsTheWalkAndShowsTheRowChosen();
    void scansRunOffTheWindowAndCancelKeepsTheOldFiles();

private:
    // Holds the settings files of the whole run. It is a member so that the folder lasts as long
    // as the test object and is removed with it.
    QTemporaryDir m_settings;
};

void WorkspaceWindowTest::initTestCase() {
    // Never the user's own settings.
    QVERIFY(m_settings.isValid());
    // setPath() affects only QSettings objects made afterwards, so it has to come before the first
    // window is built. It covers the INI format in the user scope, the pair settingsRoundTrip()
    // clears by hand.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void WorkspaceWindowTest::panelIsEmbeddedWithItsMenuAndLabels() {
    // No ROM is opened: layout, menus, labels and tooltips have to be right in an empty window as
    // well.
    Shown shown(false);
    MainDialog& panel = shown.window.Panel();
    // The classic panel keeps its size and sits in the window, its menus in the window's bar.
    QVERIFY(!panel.isWindow());
    QCOMPARE(panel.window(), &shown.window);
    // 387 by 259 are dialog units. They are converted with the panel's own Units(), so the
    // expected pixel size follows the same scale as the controls.
    QCOMPARE(panel.ClientArea()->size(), DialogRect(panel.Units(), 0, 0, 387, 259).size());
    QCOMPARE(panel.MenuBar(), shown.window.menuBar());
    QStringList menus;
    for (QAction* menu : shown.window.menuBar()->actions()) menus << menu->text();
    QVERIFY(menus.contains(QStringLiteral("&File")) && menus.contains(QStringLiteral("&View")));
    // contains() above says nothing about order; this check pins Help to the end of the bar.
    QCOMPARE(menus.last(), QStringLiteral("&Help"));
    // An action that was created but never put in a menu or on a widget has no associated objects,
    // so a command left out of the menus fails here with its number.
    for (const int command : {id::kMenuOpenFile, id::kMenuDeepScan, id::kMenuLoadRaw, id::kMenuUndoLastWrite,
                              id::kMenuQuit, id::kMenuAbout})
        QVERIFY2(panel.MenuAction(command)->associatedObjects().size() > 0, qPrintable(QString::number(command)));
    // Equal minimum and maximum sizes would make a window of fixed size. Their difference shows
    // that the workspace can be resized although the panel in it keeps its size.
    QVERIFY(shown.window.isWindow() && shown.window.minimumSize() != shown.window.maximumSize());
    QVERIFY(!shown.window.windowIcon().isNull());

    // "Image #" and "Palette #" stand left of their fields, on their lines, overlapping
    // no control, and every control explains itself.
    for (const auto& [label, field] : {std::pair{shown.window.ImageNumberLabel(), id::kImageIndex},
                                       std::pair{shown.window.PaletteNumberLabel(), id::kPaletteIndex}}) {
        // The rectangles are compared without mapping, which is meaningful only while the label
        // and its field have the same parent.
        const QRect edit = panel.Control(field)->geometry();
        QVERIFY(label->geometry().right() < edit.left());
        QVERIFY(label->geometry().center().y() >= edit.top() && label->geometry().center().y() <= edit.bottom());
        // The buddy ties the label to its field, so a mnemonic in the label's text would move the
        // focus there.
        QCOMPARE(label->buddy(), panel.Control(field));
        // Only direct children that are buttons of some kind are compared, which includes radio
        // buttons and check boxes. Other labels and the edit fields are left out of the overlap
        // check.
        for (QWidget* control : panel.ClientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (control != label && control->inherits("QAbstractButton"))
                QVERIFY2(!control->geometry().intersects(label->geometry()), qPrintable(label->text()));
    }
    QCOMPARE(shown.window.ImageNumberLabel()->text(), QStringLiteral("Image #"));
    QCOMPARE(shown.window.PaletteNumberLabel()->text(), QStringLiteral("Palette #"));
    for (const int control : {id::kOpenFile, id::kMinus, id::kPlus, id::kImageLabel, id::kPaletteLabel,
                              id::k16ColorMode, id::k256ColorMode, id::kUseBlackWhite, id::kNext, id::kPrevious,
                              id::kSaveAs, id::kImport, id::kNextPal, id::kPreviousPal, id::kRawDump, id::kWriteToRom,
                              id::kImageIndex, id::kGoto, id::kPaletteIndex, id::kSelectPal})
        QVERIFY2(!panel.Control(control)->toolTip().isEmpty(), qPrintable(QString::number(control)));
}

void WorkspaceWindowTest::zoomAndThePixelUnderTheCursor_data() {
    // Each row gives a point in view pixels and the picture pixel it has to map to, which is the
    // point divided by the zoom and rounded down.
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QPoint>("at");  // in view pixels
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // Colour (y / 8) * 4 + x / 8 at (x, y): tile and colour index agree in the fixture.
    QTest::newRow("1x, first pixel") << 1 << QPoint(0, 0) << 0 << 0;
    // Pixel (31, 31) is in the last tile: 31 / 8 = 3 both ways, so 3 * 4 + 3 = tile 15.
    QTest::newRow("1x, last pixel") << 1 << QPoint(31, 31) << 31 << 31;
    // The point is (29, 52). 29 / 3 = 9 and 52 / 3 = 17 with remainders 2 and 1, so a mapping that
    // rounds to the nearest pixel would miss on x.
    QTest::newRow("3x, inside a scaled pixel") << 3 << QPoint(3 * 9 + 2, 3 * 17 + 1) << 9 << 17;
    // The point (24, 23) is the first view column of tile 1 and the last view row of the top
    // tiles, so being off by one in either direction changes the result.
    QTest::newRow("3x, tile edge") << 3 << QPoint(3 * 8, 3 * 8 - 1) << 8 << 7;
    QTest::newRow("16x, last pixel") << 16 << QPoint(16 * 32 - 1, 16 * 32 - 1) << 31 << 31;
}

void WorkspaceWindowTest::zoomAndThePixelUnderTheCursor() {
    QFETCH(int, zoom);
    QFETCH(QPoint, at);
    QFETCH(int, x);
    QFETCH(int, y);
    Shown shown;
    shown.window.SetZoom(zoom);
    PictureView& view = shown.window.View();
    QCOMPARE(view.Zoom(), zoom);
    // The view is exactly as large as the zoomed picture, with no margin. The hover checks below
    // rely on this, since they compute points from the view's own corner.
    QCOMPARE(view.size(), QSize(32, 32) * zoom);

    // Nearest-neighbour: the whole square of a ROM pixel is its colour.
    const QImage shot = view.grab().toImage();
    // Four tiles in a row: pixel (9, 17) is in tile 2 * 4 + 1 = 9, and tile 9 is filled with
    // colour 9.
    const int color = (y / 8) * 4 + x / 8;
    // The first and the last view pixel of the zoomed square are compared, because smoothing would
    // show at its corners first. At zoom 1 both are the same pixel.
    QCOMPARE(shot.pixelColor(x * zoom, y * zoom), FixtureColor(color));
    QCOMPARE(shot.pixelColor(x * zoom + zoom - 1, y * zoom + zoom - 1), FixtureColor(color));

    MoveTo(&view, at);
    // %1 stands twice in the text, so the first arg() fills in both the tile and the colour. The
    // byte named is the first byte of the tile, not that of the pixel: tile 9 starts at 9 * 32 =
    // 288, which is 0x120.
    const QString expected = QStringLiteral("Tile %1, pixel (%2, %3), colour %1, BGR555 0x%4, decoded byte 0x%5 of "
                                            "the block at 0x00000200")
                                 .arg(color)
                                 .arg(x)
                                 .arg(y)
                                 .arg(QString::number(FixtureWord(color), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                 .arg(QString::number(color * 32, 16).toUpper());
    QCOMPARE(shown.window.HoverText(), expected);
    // Off the picture: nothing.
    MoveTo(&view, QPoint(32 * zoom, 0));
    // The pointer was moved to x = 32 * zoom, one past the last column of the view. The text has
    // to be emptied there and not keep the last pixel it named.
    QCOMPARE(shown.window.HoverText(), QString());

    // 256-colour mode: 64-byte tiles, 2 tiles across the same 512 bytes.
    QTest::mouseClick(shown.window.Panel().Control(id::k256ColorMode), Qt::LeftButton);
    // The view still has no hover text from the move before, so the pointer must move again for
    // the new mode to show.
    MoveTo(&view, QPoint(zoom * 8, 0));
    QVERIFY2(shown.window.HoverText().startsWith(QStringLiteral("Tile 1, pixel (8, 0)")),
             qPrintable(shown.window.HoverText()));
    // Tile 1 starts at byte 64, or 0x40, when a pixel takes a whole byte. The space after the
    // number keeps 0x400 from matching.
    QVERIFY(shown.window.HoverText().contains(QStringLiteral("decoded byte 0x40 ")));
}

void WorkspaceWindowTest::zoomLimitsFitWheelAndGrid() {
    Shown shown;
    WorkspaceWindow& window = shown.window;
    QAction* in = window.Action(QStringLiteral("zoomIn"));
    QAction* out = window.Action(QStringLiteral("zoomOut"));
    // Twenty triggers are more than the 15 single steps from 1 to 16. Triggering a disabled action
    // does nothing, so the surplus calls leave the zoom at its limit.
    for (int i = 0; i < 20; ++i) in->trigger();
    QCOMPARE(window.Zoom(), 16);
    QVERIFY(!in->isEnabled());
    for (int i = 0; i < 20; ++i) out->trigger();
    QCOMPARE(window.Zoom(), 1);
    QVERIFY(!out->isEnabled());

    // Fit: the largest whole factor that shows the whole 32 x 32 picture.
    window.ViewScroller()->resize(300, 200);
    // Gives the event loop time to settle the new size, since the viewport is measured on the next
    // line and Fit has to work with the same room.
    QTest::qWait(20);
    const QSize room = window.ViewScroller()->viewport()->size();
    window.Action(QStringLiteral("fit"))->trigger();
    // The shorter side decides. A viewport of 298 by 198 would give 198 / 32 = 6, and the clamp
    // keeps a tiny or a huge viewport inside the zoom limits.
    QCOMPARE(window.Zoom(), std::clamp(std::min(room.width(), room.height()) / 32, 1, 16));
    window.Action(QStringLiteral("actualSize"))->trigger();
    QCOMPARE(window.Zoom(), 1);

    // Ctrl+wheel zooms; the plain wheel leaves the zoom to the scroll area.
    PictureView& view = window.View();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        // An angle delta of 120 is one notch of an ordinary wheel. The pixel delta is left empty,
        // so the view has only the angle to go by.
        QWheelEvent event(QPointF(2, 2), view.mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    // Actual Size left the zoom at 1, so two notches make 3: each notch is one whole step.
    QCOMPARE(window.Zoom(), 3);
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(window.Zoom(), 2);
    wheel(120, Qt::NoModifier);
    QCOMPARE(window.Zoom(), 2);

    // The tile grid: a line on every 8th pixel, none inside a tile.
    window.SetZoom(4);
    // Taken before the grid is switched on, as the reference for the four comparisons below.
    const QImage plain = view.grab().toImage();
    window.Action(QStringLiteral("tileGrid"))->setChecked(true);
    const QImage grid = view.grab().toImage();
    QVERIFY(window.View().TileGrid());
    // At zoom 4 a tile is 32 view pixels wide. Column 32 is the first tile edge and row 64 the
    // second, and both have to differ from the plain picture.
    QCOMPARE(grid.pixelColor(32, 5).rgb() != plain.pixelColor(32, 5).rgb(), true);
    QCOMPARE(grid.pixelColor(5, 64).rgb() != plain.pixelColor(5, 64).rgb(), true);
    // Column 33 is right beside the line and has to be unchanged, so the line is one view pixel
    // wide whatever the zoom. (20, 20) is well inside tile 0.
    QCOMPARE(grid.pixelColor(33, 5), plain.pixelColor(33, 5));
    QCOMPARE(grid.pixelColor(20, 20), plain.pixelColor(20, 20));
}

void WorkspaceWindowTest::crispOnScreensOfTwiceTheDensity() {
    Shown shown;
    // A set of exact RGB values: a blend of two neighbouring colours will not normally be in it,
    // so smoothing is noticed at the first blended pixel.
    QSet<QRgb> fixture;
    for (int i = 0; i < 16; ++i) fixture.insert(FixtureColor(i).rgb());
    for (const int zoom : {1, 3}) {
        shown.window.SetZoom(zoom);
        PictureView& view = shown.window.View();
        // As a 2x screen draws it: every device pixel is one of the picture's colours (no
        // smoothing blends), and the colour changes exactly at the tile edges.
        QImage device(view.size() * 2, QImage::Format_RGB32);
        // Has to be set before render(): it makes the image count as view.size() in logical
        // pixels, each drawn as two by two device pixels. Without it the view would fill only a
        // quarter of the image.
        device.setDevicePixelRatio(2);
        // Magenta has no green, while the fixture's green runs from 31 down to 1. A device pixel
        // the view leaves unpainted is therefore not taken for a picture colour.
        device.fill(Qt::magenta);
        view.render(&device);
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x)
                if (!fixture.contains(device.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("zoom %1: device pixel %2,%3 is %4")
                                         .arg(zoom)
                                         .arg(x)
                                         .arg(y)
                                         .arg(QColor(device.pixel(x, y)).name())));
        // At zoom 3 this is 8 * 3 * 2 = 48, so device pixel 47 still belongs to tile 0 and 48 is
        // the first of tile 1.
        const int edge = 8 * zoom * 2;  // tile 1 starts here in device pixels
        QCOMPARE(QColor(device.pixel(edge - 1, 0)), FixtureColor(0));
        QCOMPARE(QColor(device.pixel(edge, 0)), FixtureColor(1));
    }
}

void WorkspaceWindowTest::shortcuts_data() {
    // Several shortcuts in one row are separated by a comma and a space and are pressed one after
    // the other; only the state after the last one is checked.
    QTest::addColumn<QString>("keys");
    // "dialog:Type:first filter or caption", "image:N", "palette:N", "zoom:N", "closed".
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+O Open File") << "Ctrl+O" << "file:Gameboy Advance Roms (*.gba)";
    QTest::newRow("Ctrl+S Save as") << "Ctrl+S" << "file:PNG Files (*.png)";
    QTest::newRow("Ctrl+Shift+S RawDump") << "Ctrl+Shift+S" << "file:Raw GBA Gfx (*.raw)";
    QTest::newRow("Ctrl+I Import") << "Ctrl+I" << "file:Pictures (*.png *.gif)";
    QTest::newRow("Ctrl+W Write to Rom") << "Ctrl+W" << "export";
    QTest::newRow("Ctrl+G Go to Offset") << "Ctrl+G" << "ask:Go to Offset";
    QTest::newRow("F1 About") << "F1" << "about";
    QTest::newRow("Page Down Next") << "PgDown" << "image:1";
    // The walk starts at image 0, so Page Down goes first. Page Up alone could not be told from a
    // key that does nothing.
    QTest::newRow("Page Up Previous") << "PgDown, PgUp" << "image:0";
    // The number is the palette's offset in hexadecimal, not its index: 700 is the second palette
    // of the ROM and 600 the first.
    QTest::newRow("Alt+Page Down Next Pal") << "Alt+PgDown" << "palette:700";
    QTest::newRow("Alt+Page Up Previous Pal") << "Alt+PgDown, Alt+PgUp" << "palette:600";
    // shortcuts() sets the zoom to 2 before the keys, so one step in gives 3 and one step out
    // gives 1. A start at 1 would hide a dead Zoom Out or Actual Size.
    QTest::newRow("Ctrl++ Zoom In") << "Ctrl++" << "zoom:3";
    QTest::newRow("Ctrl+= Zoom In") << "Ctrl+=" << "zoom:3";
    QTest::newRow("Ctrl+- Zoom Out") << "Ctrl+-" << "zoom:1";
    QTest::newRow("Ctrl+0 Actual Size") << "Ctrl+0" << "zoom:1";
    // Ctrl+Z is the edits' Undo in the workspace (pixel_editing_test.cpp).
    QTest::newRow("Ctrl+Alt+Z Undo Last Write") << "Ctrl+Alt+Z" << "box:nothing to undo";
    QTest::newRow("Ctrl+Q Quit") << "Ctrl+Q" << "closed";
}

void WorkspaceWindowTest::shortcuts() {
    QFETCH(QString, keys);
    QFETCH(QString, effect);
    Shown shown;
    shown.window.SetZoom(2);
    // The keys work wherever the focus is in the window: here on a button of the panel
    // (a number field keeps Ctrl+Z for its own text).
    shown.window.Panel().Control(id::kNext)->setFocus();
    // The part before the first colon picks the check and all the rest is the value: "palette:700"
    // splits into palette and 700. Kinds without a colon, such as export, get an empty value.
    const QString kind = effect.section(QLatin1Char(':'), 0, 0);
    const QString value = effect.section(QLatin1Char(':'), 1);

    // Declared ahead of the script because its steps capture this string by reference and fill it
    // in while the dialog is up.
    QString seen;
    ModalScript script;
    // A step notes what identifies the dialog and then dismisses it, so the test never goes on to
    // a real file or write. Kinds that open no dialog register no step.
    if (kind == QStringLiteral("file")) {
        script.Then<QFileDialog>([&](QFileDialog* files) {
            seen = files->nameFilters().value(0);
            files->reject();
        });
    } else if (kind == QStringLiteral("export")) {
        script.Then<RomExportDialog>([&](RomExportDialog* dialog) {
            seen = QStringLiteral("export");
            dialog->reject();
        });
    } else if (kind == QStringLiteral("ask")) {
        script.Then<QInputDialog>([&](QInputDialog* ask) {
            seen = ask->windowTitle();
            ask->reject();
        });
    } else if (kind == QStringLiteral("box")) {
        script.Then<QMessageBox>([&](QMessageBox* box) {
            seen = box->text();
            Press(box, QMessageBox::Ok);
        });
    } else if (kind == QStringLiteral("about")) {
        script.Then<AboutDialog>([&](AboutDialog* about) {
            seen = QStringLiteral("about");
            about->reject();
        });
    }
    // The focus is looked up again for each shortcut, because the one before may have moved it.
    // The setFocus() above matters here, as focusWidget() is null when nothing has the focus.
    for (const QString& key : keys.split(QStringLiteral(", ")))
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(key));
    QVERIFY2(script.Done(), qPrintable(script.Report()));

    if (kind == QStringLiteral("file") || kind == QStringLiteral("ask")) QCOMPARE(seen, value);
    if (kind == QStringLiteral("box")) QVERIFY2(seen.contains(value, Qt::CaseInsensitive), qPrintable(seen));
    if (kind == QStringLiteral("export") || kind == QStringLiteral("about")) QCOMPARE(seen, kind);
    if (kind == QStringLiteral("image")) QCOMPARE(shown.Core().Doc().ImageIndex(), value.toInt());
    // Read with base 16, so "700" is compared as 0x700.
    if (kind == QStringLiteral("palette")) QCOMPARE(shown.Core().Doc().PaletteOffset(), value.toUInt(nullptr, 16));
    if (kind == QStringLiteral("zoom")) QCOMPARE(shown.window.Zoom(), value.toInt());
    // Checked for all the rows: Ctrl+Q has to hide the window, and no other shortcut may do so by
    // accident.
    QCOMPARE(shown.window.isVisible(), kind != QStringLiteral("closed"));
}

void WorkspaceWindowTest::enterInTheNumberFieldsAndElsewhere() {
    Shown shown;
    MainDialog& panel = shown.window.Panel();
    auto* image = qobject_cast<QLineEdit*>(panel.Control(id::kImageIndex));
    auto* palette = qobject_cast<QLineEdit*>(panel.Control(id::kPaletteIndex));

    // A script without steps, asked at the end of the test: none of the key presses below is
    // expected to bring up a dialog.
    ModalScript none;
    // Setting the text alone is not the action under test; the Return that follows has to take the
    // number over. Index 1 is the image at 0x400.
    image->setText(QStringLiteral("1"));
    image->setFocus();
    QTest::keyClick(image, Qt::Key_Return);
    QCOMPARE(shown.Core().Doc().ImageOffset(), kSecondImage);  // Goto ran

    palette->setText(QStringLiteral("1"));
    palette->setFocus();
    // The Enter key of the number pad has its own key code and comes with the keypad modifier, so
    // it is tried separately from the Return used above.
    QTest::keyClick(palette, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(shown.Core().Doc().PaletteOffset(), kSecondPalette);  // SelectPal ran
    QVERIFY(shown.window.isVisible());

    // Enter anywhere else, and Escape, do nothing in the workspace: only Quit and the
    // close box end it.
    shown.window.View().setFocus();
    // The keys go to the scroll area around the picture, and Escape also to a button of the panel.
    // A plain dialog would close on Escape, which must not happen to the embedded panel or its
    // window.
    QTest::keyClick(shown.window.ViewScroller(), Qt::Key_Return);
    QTest::keyClick(shown.window.ViewScroller(), Qt::Key_Escape);
    QTest::keyClick(panel.Control(id::kNext), Qt::Key_Escape);
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(shown.window.isVisible());
}

void WorkspaceWindowTest::discardQuestion_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("discard");
    // Three ways to leave and two answers make six rows. newRow() copies the name it is given, so
    // the temporary string behind qPrintable() need not outlive the statement.
    for (const char* way : {"close box", "Quit", "Ctrl+Q"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Cancel").arg(way))) << way << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, OK").arg(way))) << way << true;
    }
}

void WorkspaceWindowTest::discardQuestion() {
    QFETCH(QString, way);
    QFETCH(bool, discard);
    Shown shown;
    // The question depends on a picture that was imported and not written. Without this step the
    // window would have nothing to lose.
    QVERIFY(ImportShownPicture(shown));
    // Used twice: first with the import still unwritten, then after the picture has been replaced
    // from the ROM.
    const auto quit = [&] {
        if (way == QStringLiteral("close box")) {
            shown.window.close();
        } else if (way == QStringLiteral("Quit")) {
            shown.window.Panel().MenuAction(id::kMenuQuit)->trigger();
        } else {
            // Shortcuts reach only an active window, and on the second call a message box has just
            // had the activation. The other two ways do not need it.
            shown.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&shown.window));
            QTest::keySequence(&shown.window, QKeySequence(QStringLiteral("Ctrl+Q")));
        }
    };

    QString question;
    ModalScript script;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        Press(box, discard ? QMessageBox::Ok : QMessageBox::Cancel);
    });
    quit();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    // The same question is expected whichever way the window is left, so the three ways have to
    // share it.
    QCOMPARE(question, QStringLiteral("Discard the imported picture?"));
    QCOMPARE(shown.window.isVisible(), !discard);
    // After OK the window is closed and the test is over. The rest runs only in the rows that
    // answered Cancel, where the window and the picture have to be still there.
    if (discard) return;
    QVERIFY(shown.Core().Doc().Picture().HasBitmap());

    // Once the picture is replaced from the ROM (asked first, in the workspace) nothing is
    // lost: the window closes unasked.
    ModalScript replace;
    // Plus reads another picture from the ROM and would lose the import too, so it asks as well.
    // This time the answer is OK, which leaves nothing unwritten.
    replace.Then<QMessageBox>([&](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    QTest::mouseClick(shown.window.Panel().Control(id::kPlus), Qt::LeftButton);
    QVERIFY2(replace.Done(), qPrintable(replace.Report()));
    QVERIFY(!shown.Core().Doc().PictureUnwritten());
    ModalScript none;
    quit();
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!shown.window.isVisible());
}

void WorkspaceWindowTest::settingsRoundTrip() {
    TempDir folder;
    // Starts from empty settings, so that recent files or a layout stored earlier in the run
    // cannot make up the expected values.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane")).clear();
    std::vector<QString> roms;
    // Two more ROMs than the list can hold, so the oldest have to fall out of it.
    for (int i = 0; i < WorkspaceWindow::kRecentFiles + 2; ++i)
        roms.push_back(QString::fromStdString(WriteTwoImageRom(folder.File("rom" + std::to_string(i) + ".gba"))));
    QRect geometry;
    {
        // The first window lives in a block of its own and is destroyed before the second is
        // built. What the second one shows can then come only from the stored settings.
        WorkspaceWindow window("tovane");
        window.Panel().SetUnattended(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const QString& rom : roms) {
            window.OpenRom(rom);
            // Each opening is waited for before the next begins, because a newer open drops what
            // an older one was still reading.
            WaitForScanEnd(window);
        }
        window.OpenRom(roms[3]);  // again: to the top, not twice
        WaitForOpen(window);
        window.SetZoom(5);
        window.Action(QStringLiteral("tileGrid"))->setChecked(true);
        window.PaletteDock()->hide();
        window.resize(700, 600);  // inside the test screen: the window never opens larger than it
        QTest::qWait(20);
        // Taken after the wait, when the resize has been carried out, and before close(), since it
        // stands for the state the window stores.
        geometry = window.geometry();
        window.close();
        QVERIFY(!window.isVisible());
    }
    WorkspaceWindow again("tovane");
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // From here on nothing has been set on the second window, so each value that differs from a
    // fresh start was read back.
    QCOMPARE(again.Zoom(), 5);
    QVERIFY(again.Action(QStringLiteral("tileGrid"))->isChecked());
    QVERIFY(again.View().TileGrid());
    QVERIFY(!again.PaletteDock()->isVisible());
    QVERIFY(again.PanelDock()->isVisible());
    QCOMPARE(again.centralWidget(), again.ViewScroller());
    // The position is not compared, only the size.
    QCOMPARE(again.size(), geometry.size());
    // Rebuilds the order by hand: the ROM opened again comes first, then the others from the
    // newest down, leaving out number 3 until the list is full. With a limit of 4 there would be
    // six ROMs and the order 3, 5, 4, 2.
    QStringList expected{roms[3]};
    for (int i = static_cast<int>(roms.size()) - 1; expected.size() < WorkspaceWindow::kRecentFiles; --i)
        if (i != 3) expected << roms[static_cast<size_t>(i)];
    QCOMPARE(again.RecentFiles(), expected);
    QCOMPARE(again.RecentMenu()->actions().size(), WorkspaceWindow::kRecentFiles);
    QCOMPARE(again.Panel().DialogMemory().folder, QString::fromStdString(folder.Path()));

    // Open Recent opens the ROM.
    again.Panel().SetUnattended(true);
    // The second entry is taken because the first was the last ROM opened. Opening it has to move
    // it to the top, which the check of first() below confirms.
    again.RecentMenu()->actions()[1]->trigger();
    WaitForOpen(again);
    QCOMPARE(QString::fromStdString(again.Panel().Core().Doc().RomPath()), expected[1]);
    QCOMPARE(again.RecentFiles().first(), expected[1]);
    again.close();
}

void WorkspaceWindowTest::goToOffset() {
    Shown shown;
    // Image 1 is listed; go there by its ROM address, then see the status say so.
    ModalScript script;
    QString initial;
    script.Then<QInputDialog>([&](QInputDialog* ask) {
        initial = ask->textValue();
        // Cartridge ROM appears at 0x08000000 in the console's address space, so this address
        // means offset 0x400 in the file.
        ask->setTextValue(QStringLiteral("0x08000400"));
        ask->accept();
    });
    shown.window.Action(QStringLiteral("gotoOffset"))->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    // The dialog starts with the offset shown at that moment, here image 0, in eight hexadecimal
    // digits without a prefix.
    QCOMPARE(initial, QStringLiteral("00000200"));
    QCOMPARE(shown.Core().Doc().ImageOffset(), kSecondImage);
    // The view has to have taken over the new picture as well, not just the document: image 1 has
    // 32 tiles where image 0 had 16.
    QCOMPARE(shown.window.View().Image().size(), QSize(shown.Core().Doc().Picture().GetWidth(), shown.Core().Doc().Picture().GetHeight()));
    QVERIFY2(shown.window.StatusText().contains(QStringLiteral("offset 0x00000400")), qPrintable(shown.window.StatusText()));
    // A listed block is its entry of the index.
    QVERIFY2(shown.window.StatusText().startsWith(QStringLiteral("Image #1 of 2 |")), qPrintable(shown.window.StatusText()));
    QVERIFY(shown.window.StatusText().endsWith(QStringLiteral("| index entry")));

    // Without a ROM the item is off.
    Shown empty(false);
    // A second window next to the first, without a ROM, so the state of the action belongs to its
    // own window.
    QVERIFY(!empty.window.Action(QStringLiteral("gotoOffset"))->isEnabled());
}

void WorkspaceWindowTest::statusBarTexts() {
    Shown empty(false);
    QCOMPARE(empty.window.StatusText(), QStringLiteral("No ROM open"));

    Shown shown;
    // The compressed size depends on the encoder, so it is read from the document instead of being
    // written out. The lambda asks again on each call and so gives the size of the image shown at
    // that moment.
    const auto compressed = [&] {
        return QString::number(shown.Core().Doc().CompressedSize(), 16).toUpper();
    };
    // 16 tiles of 32 bytes decode to 0x200 bytes.
    QCOMPARE(shown.window.StatusText(),
             QStringLiteral("Image #0 of 2 | offset 0x00000200 | 0x200 decoded, 0x%1 compressed | 4 tiles wide | 16 "
                            "colours | palette 0x00000600 (bank 0) | index entry")
                 .arg(compressed()));
    // Next moves the image only: 32 tiles of 32 bytes make 0x400, while the palette stays at
    // 0x600.
    QTest::mouseClick(shown.window.Panel().Control(id::kNext), Qt::LeftButton);
    QCOMPARE(shown.window.StatusText(),
             QStringLiteral("Image #1 of 2 | offset 0x00000400 | 0x400 decoded, 0x%1 compressed | 4 tiles wide | 16 "
                            "colours | palette 0x00000600 (bank 0) | index entry")
                 .arg(compressed()));
    QTest::mouseClick(shown.window.Panel().Control(id::k256ColorMode), Qt::LeftButton);
    QVERIFY2(shown.window.StatusText().contains(QStringLiteral("| 256 colours | palette 0x")), qPrintable(shown.window.StatusText()));
    // A bank picks 16 colours out of a palette, so it has no meaning when a pixel can use all 256.
    QVERIFY(!shown.window.StatusText().contains(QStringLiteral("bank")));
    QTest::mouseClick(shown.window.Panel().Control(id::k16ColorMode), Qt::LeftButton);

    QVERIFY(ImportShownPicture(shown));
    QVERIFY(shown.window.StatusText().endsWith(QStringLiteral("| imported picture, not written")));
    // The imported picture did not come from a block, so the line must not go on giving the sizes
    // of the one shown before.
    QVERIFY(!shown.window.StatusText().contains(QStringLiteral("decoded")));

    // Load RAW (the imported picture discarded first): a raw file, its length, no
    // compressed size.
    const std::string raw = shown.folder.File("tiles.raw");
    // 256 bytes, which the status line has to give as 0x100.
    tovane::test::WriteFileBytes(raw, std::vector<uint8_t>(256, 0x11));
    ModalScript script;
    // The order matters: the question about the unwritten import comes first, and only its OK
    // leads on to the file dialog.
    script.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); }).Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(raw)); });
    shown.window.Panel().MenuAction(id::kMenuLoadRaw)->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QVERIFY2(shown.window.StatusText().contains(QStringLiteral("| 0x100 decoded |")), qPrintable(shown.window.StatusText()));
    QVERIFY(shown.window.StatusText().endsWith(QStringLiteral("| loaded raw file")));
}

void WorkspaceWindowTest::writeSummary_data() {
    using Part = PartOutcome;
    // Designated initialisers have to follow the order in which PartOutcome declares its fields.
    // Fields left out keep their defaults, and the rows below rely on a part without .written
    // counting as not written.
    QTest::addColumn<std::vector<Part>>("parts");
    QTest::addColumn<QString>("summary");
    QTest::newRow("in place") << std::vector<Part>{{.image = true, .offset = 0x200, .written = true, .length = 0x1A4}}
                              << "Wrote the image block at 0x00000200 (in place, 0x1A4 bytes).";
    // Two written parts are joined by "and", each with its own brackets. The pointers are counted,
    // not listed: two addresses give "2 pointers changed".
    QTest::newRow("moved, pointers")
        << std::vector<Part>{{.image = true, .offset = 0x800, .written = true, .moved = true, .length = 0x30,
                              .pointers = {0x100, 0x140}},
                             {.image = false, .offset = 0x600, .written = true, .length = 0x24}}
        << "Wrote the image block at 0x00000800 (moved, 0x30 bytes, 2 pointers changed) and the palette block at "
           "0x00000600 (in place, 0x24 bytes).";
    // A single pointer has to be given in the singular.
    QTest::newRow("moved, one pointer")
        << std::vector<Part>{{.image = false, .offset = 0xC00, .written = true, .moved = true, .length = 0x24,
                              .pointers = {0x104}}}
        << "Wrote the palette block at 0x00000C00 (moved, 0x24 bytes, 1 pointer changed).";
    // The refused part is named after the written one, behind a semicolon, although it comes first
    // in the vector.
    QTest::newRow("one refused")
        << std::vector<Part>{{.image = true, .offset = 0x200}, {.image = false, .offset = 0x600, .written = true, .length = 0x24}}
        << "Wrote the palette block at 0x00000600 (in place, 0x24 bytes); the image block was not written.";
    // With a format and an encoder the text names both. Only the part with ownEncoder set adds
    // that the encoder is the block's own, so the two parts end differently.
    QTest::newRow("coded") << std::vector<Part>{{.image = true, .offset = 0x200, .written = true, .length = 0x1A4,
                                                 .format = "LZ77", .encoder = "gbagfx", .ownEncoder = true},
                                                {.image = false, .offset = 0x600, .written = true, .length = 0x24,
                                                 .format = "LZ77", .encoder = "greedy"}}
                           << "Wrote the image block at 0x00000200 (in place, 0x1A4 bytes, LZ77 by the gbagfx encoder, "
                              "the block's own) and the palette block at 0x00000600 (in place, 0x24 bytes, LZ77 by the "
                              "greedy encoder).";
    // When no part was written a fixed sentence replaces the list, and the refused image is not
    // named.
    QTest::newRow("nothing") << std::vector<Part>{{.image = true, .offset = 0x200}} << "Write to Rom wrote nothing.";
}

void WorkspaceWindowTest::writeSummary() {
    using Part = PartOutcome;
    QFETCH(std::vector<Part>, parts);
    QFETCH(QString, summary);
    // WriteSummary() needs only the parts, so the wording is tested without a window or a ROM.
    QCOMPARE(WriteSummary(parts), summary);
}

void WorkspaceWindowTest::writeToRomLeavesItsSummary() {
    Shown shown;
    // The image to a new offset with its pointer fixed: the pointer message, then the summary.
    ModalScript script;
    // Two dialogs follow each other: the export options, then the message about the pointers. The
    // second appears only after OK has been clicked in the first, so the steps have to stand in
    // this order.
    script
        .Then<RomExportDialog>([](RomExportDialog* options) {
            qobject_cast<QLineEdit*>(options->Control(id::kExportImageOffset))->setText(QStringLiteral("C00"));
            qobject_cast<QAbstractButton*>(options->Control(id::kFixPointers))->setChecked(true);
            qobject_cast<QPushButton*>(options->Control(id::kOk))->click();
        })
        .Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    QTest::keySequence(&shown.window, QKeySequence(QStringLiteral("Ctrl+W")));
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    const auto& parts = shown.Core().LastWrite();
    QCOMPARE(parts.size(), size_t{1});
    // The length is taken from the recorded outcome, as it depends on the encoder. The rest of the
    // sentence is fixed: image 0 has one pointer, the one WriteTwoImageRom puts at 0x100.
    QCOMPARE(shown.window.MessageText(),
             QStringLiteral("Wrote the image block at 0x00000C00 (moved, 0x%1 bytes, 1 pointer changed, LZ77 by the "
                            "greedy encoder, the block's own).")
                 .arg(QString::number(parts[0].length, 16).toUpper()));
    // Pointers are stored with the low byte first: 0x08000C00 is 00 0C 00 08 from offset 0x100 on.
    // Before the write the second byte was 0x02, for offset 0x200.
    QCOMPARE(ReadFileBytes(shown.rom)[0x100], uint8_t{0x00});  // the pointer now says 0x08000C00
    QCOMPARE(ReadFileBytes(shown.rom)[0x101], uint8_t{0x0C});

    // A cancelled export leaves no new summary behind.
    shown.window.statusBar()->clearMessage();
    // The message bar was emptied first, so a text found there after the cancelled export could
    // only be a new one.
    ModalScript cancelled;
    cancelled.Then<RomExportDialog>([](RomExportDialog* options) { options->reject(); });
    shown.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    QCOMPARE(shown.window.MessageText(), QString());
}

// What another program does to the ROM: image 0 moved to 0xC00 with its pointer fixed, as
// tovane-cli write --image-to C00 --fix-pointers does.
void MoveFirstImageElsewhere(const std::string& rom) {
    // A Document of its own on the same file stands in for the other program; the window under
    // test knows nothing of it and can learn of the change only from the disk.
    Document other;
    other.Open(rom);
    CIndexedBitmap picture;
    // 32 by 32 pixels at 4 bits are 0x200 bytes, the decoded size of the image it replaces.
    picture.Create(32, 32, 4);
    other.PictureForEdit() = picture;
    const WriteRequest request{.image = true, .imageTarget = 0xC00, .fixPointers = true};
    // The three calls belong together: the write is started and planned from the same request, and
    // the plan is then committed.
    other.StartWrite(request);
    WritePlan plan = other.PlanWrite(request);
    other.Commit(plan);
}

void WorkspaceWindowTest::anotherProgramsWriteIsFollowed() {
    Shown shown;
    QCOMPARE(shown.Core().Doc().ImageOffset(), kFixtureImageOffset);
    // Another program moves the block shown: the window reads the ROM and its index again
    // and shows the block where it is now, so a write in place lands there.
    MoveFirstImageElsewhere(shown.rom);
    // The window notices the change while its event loop runs, so the test polls for up to five
    // seconds instead of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(shown.window.MessageText().contains(QStringLiteral("changed on disk")), 5000);
    QCOMPARE(shown.Core().Doc().ImageOffset(), 0xC00u);
    QVERIFY2(shown.window.MessageText().contains(QStringLiteral("image 0 is now at 0x00000C00")),
             qPrintable(shown.window.MessageText()));
    QCOMPARE(shown.window.Panel().Controls().GetText(id::kImageLabel), std::string("Image Offset:\t00000C00"));

    ModalScript inPlace;
    // The options are accepted as they stand, so this is the write in place that the window offers
    // after following the block.
    inPlace.Then<RomExportDialog>(
        [](RomExportDialog* options) { qobject_cast<QPushButton*>(options->Control(id::kOk))->click(); });
    shown.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(inPlace.Done(), qPrintable(inPlace.Report()));
    QCOMPARE(shown.Core().LastWrite().size(), size_t{1});
    // The write has to land at 0xC00 and count as not moved. With the old offset kept in the
    // window it would go to 0x200, where the pointer no longer leads.
    QCOMPARE(shown.Core().LastWrite()[0].offset, 0xC00u);
    QVERIFY(shown.Core().LastWrite()[0].written);
    QVERIFY(!shown.Core().LastWrite()[0].moved);

    // An imported picture is kept through another program's write, and the write asks
    // first, naming the change.
    QVERIFY(ImportShownPicture(shown));
    // Taken before the second outside write; the check at the end uses it to prove that this write
    // changed the ROM at all.
    const std::vector<uint8_t> before = ReadFileBytes(shown.rom);
    {
        // In a block of its own, so that this document is gone before the window is looked at
        // again.
        Document other;
        other.Open(shown.rom);
        other.ShowOffset(kSecondImage);
        CIndexedBitmap picture;
        // 64 by 32 pixels at 4 bits are 0x400 bytes, the size of image 1. The change concerns the
        // other image, so the one shown in the window stays where it is.
        picture.Create(64, 32, 4);
        other.PictureForEdit() = picture;
        const WriteRequest request{.image = true, .imageTarget = 0xE00};
        other.StartWrite(request);
        WritePlan plan = other.PlanWrite(request);
        other.Commit(plan);
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown.window.MessageText().contains(QStringLiteral("imported picture is kept")), 5000);
    QVERIFY(shown.Core().ImportUnwritten());
    QString asked;
    ModalScript cancelled;
    // Here the export options are followed by the question about the changed files. Cancel is
    // pressed there, after OK in the options, which is the last point at which the write can be
    // stopped.
    cancelled
        .Then<RomExportDialog>(
            [](RomExportDialog* options) { qobject_cast<QPushButton*>(options->Control(id::kOk))->click(); })
        .Then<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            Press(box, QMessageBox::Cancel);
        });
    // Read after the outside write and before the cancelled one, so any byte the window still
    // wrote would show as a difference.
    const std::vector<uint8_t> changed = ReadFileBytes(shown.rom);
    shown.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    QVERIFY2(asked.startsWith(QStringLiteral("The ROM and its index files changed on disk")), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("all the same?")), qPrintable(asked));
    QVERIFY(ReadFileBytes(shown.rom) == changed);  // Cancel writes nothing
    QVERIFY(changed != before);
    QVERIFY(shown.Core().ImportUnwritten());
}

void WorkspaceWindowTest::paletteDockMarksTheBankAndCopies() {
    Shown shown;
    PaletteView& colors = shown.window.Colors();
    // In 16-colour mode only the bank in use is marked: bank 0 is colours 0 to 15.
    QCOMPARE(colors.FirstInUse(), 0);
    QCOMPARE(colors.CountInUse(), 16);
    // Ctrl+click copies: a plain click chooses the colour the pixel tools draw with, and
    // choosing colours must leave the clipboard alone.
    for (const int i : {0, 7, 15}) {
        // Emptied on each round, so that a value left from the previous colour cannot pass for a
        // new copy.
        QApplication::clipboard()->clear();
        QTest::mouseClick(&colors, Qt::LeftButton, Qt::ControlModifier, colors.SwatchRect(i).center());
        // Four digits with leading zeros: colour 0 is the word 0x03E0 and must not be shortened to
        // 0x3E0.
        const QString value = QStringLiteral("0x") + QString::number(FixtureWord(i), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        QCOMPARE(QApplication::clipboard()->text(), value);
        QCOMPARE(shown.window.MessageText(), QStringLiteral("Copied colour %1: %2").arg(i).arg(value));
    }
    // The swatch shows its colour; the frame of the bank is the theme's highlight.
    const QImage shot = colors.grab().toImage();
    QCOMPARE(shot.pixelColor(colors.SwatchRect(5).center() + QPoint(0, 1)).isValid(), true);
    // The rectangle around the first and the last swatch of the bank. Its left edge, halfway down,
    // is a point on the frame and has to have the highlight colour exactly.
    const QRect bank = colors.SwatchRect(0).united(colors.SwatchRect(15));
    QCOMPARE(shot.pixelColor(bank.topLeft() + QPoint(0, bank.height() / 2)), colors.palette().color(QPalette::Highlight));

    QTest::mouseClick(shown.window.Panel().Control(id::k256ColorMode), Qt::LeftButton);
    QCOMPARE(colors.FirstInUse(), 0);
    // The same palette view marks all 256 colours once a pixel can use them all; the mark then
    // starts at 0 again.
    QCOMPARE(colors.CountInUse(), 256);
}

void WorkspaceWindowTest::paletteDockFollowsTheBankField() {
    // One image and, as its only palette, a 256-colour block of distinct words.
    TempDir folder;
    tovane::test::RomBuilder rom(0x1000);
    rom.Title("BANKS");
    std::vector<uint8_t> tiles;
    for (int tile = 0; tile < 16; ++tile) tiles.insert(tiles.end(), 32, static_cast<uint8_t>(tile | tile << 4));
    std::vector<int> words;
    // The largest value, 255 * 97 + 5 = 24740, is below 0x8000, so the remainder never wraps and
    // all 256 words differ. A swatch can then be recognised by its word alone.
    for (int i = 0; i < 256; ++i) words.push_back((i * 97 + 5) % 0x8000);
    rom.Block(kFixtureImageOffset, tiles);
    rom.Block(0x800, Words(words));
    rom.Pointer(0x100, kFixtureImageOffset);
    rom.Pointer(0x104, 0x800);
    const std::string path = rom.WriteTo(folder.File("banks.gba"));
    // Started without a ROM, since the constructor would open the two-image one. The unattended
    // mode it sets around an opening has to be set here by hand.
    Shown shown(false);
    shown.window.Panel().SetUnattended(true);
    shown.window.OpenRom(QString::fromStdString(path));
    WaitForScanEnd(shown.window);
    // 256 words of two bytes each: the block was taken as one palette, not as a row of 16-colour
    // ones.
    QCOMPARE(shown.Core().Doc().PaletteLength(), 512);

    auto* bank = qobject_cast<QLineEdit*>(shown.window.Panel().Control(id::kBank));
    QVERIFY(bank != nullptr);
    bank->setFocus();
    bank->setText(QStringLiteral("3"));
    // As with the other number fields, the text alone does not count; Return takes it over.
    QTest::keyClick(bank, Qt::Key_Return);
    QVERIFY(shown.Core().Doc().BankShown());
    PaletteView& colors = shown.window.Colors();
    // Bank 3 starts at colour 3 * 16 = 48 and ends at 63.
    QCOMPARE(colors.FirstInUse(), 48);
    QCOMPARE(colors.CountInUse(), 16);
    QVERIFY2(shown.window.StatusText().contains(QStringLiteral("(bank 3)")), qPrintable(shown.window.StatusText()));
    // The dock shows the whole palette, as the classic grid does.
    QTest::mouseClick(&colors, Qt::LeftButton, Qt::ControlModifier, colors.SwatchRect(200).center());
    // Colour 200 is outside bank 3 and can be copied all the same. Its word is 200 * 97 + 5 =
    // 19405, copied as 0x4BCD.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("0x") + QString::number(words[200], 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

void WorkspaceWindowTest::droppedRomIsOpened() {
    Shown shown(false);
    TempDir folder;
    const std::string rom = WriteTwoImageRom(folder.File("dropped.gba"));
    // The new ROM has no index files yet, so opening it starts a scan whose messages must not stop
    // the test with a box.
    shown.window.Panel().SetUnattended(true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(rom))});
    const QPoint at = shown.window.rect().center();
    // A drop begins with the enter event, and a window that does not accept it is never offered
    // the drop. Sent by hand, the drop would arrive regardless, so the acceptance is checked on
    // its own.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown.window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown.window, &drop);
    // The drop only starts the opening; reading and scanning go on afterwards.
    WaitForScanEnd(shown.window);
    QCOMPARE(shown.Core().Doc().RomPath(), rom);
    QCOMPARE(shown.Core().Doc().ImageOffset(), kFixtureImageOffset);
    QCOMPARE(shown.window.RecentFiles().value(0), QString::fromStdString(rom));
}

// Opening reads the ROM on a thread of its own: until it is read the ROM open stays and
// the panel and the menus wait; a newer open or the window's end drops what an older one
// read; a ROM that cannot be read is told as always and leaves the ROM open as it was.
void WorkspaceWindowTest::openingReadsTheRomBesideTheWindow() {
    Workspace ws;
    // Writes a ROM and opens it once in a temporary document, which leaves its index files beside
    // it. The window then only has to read the ROM, and no scan blurs the checks on Loading().
    const auto listed = [&](const std::string& name) {
        const std::string path = WriteTwoImageRom(ws.folder.File(name));
        Document scanned;
        scanned.Open(path);  // its index files: opening it scans nothing
        return path;
    };
    const std::string second = listed("second.gba"), third = listed("third.gba");
    QMenuBar* menus = ws.window.menuBar();
    std::vector<std::string> adopted;
    // Records the path each time the document reports a change and the path differs from the last
    // one noted. Several reports for the same ROM thus count once, and a ROM adopted only for a
    // moment would still be in the list.
    const int token = ws.Doc().Subscribe([&] {
        if (adopted.empty() || adopted.back() != ws.Doc().RomPath()) adopted.push_back(ws.Doc().RomPath());
    });

    // Two opens in a row: the first one's read is dropped, the second one is adopted. The
    // keyboard stays in the field it was in.
    QWidget* field = ws.window.Panel().Control(id::kImageIndex);
    field->setFocus(Qt::OtherFocusReason);
    // Waited for, because the check on the focus after the opening has a meaning only if the field
    // had it before.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    ws.window.OpenRom(QString::fromStdString(second));
    // Checked straight after OpenRom(), before the event loop has run: the window is already
    // waiting while the document still has the old ROM.
    QVERIFY(ws.window.Loading());
    QVERIFY(!ws.window.Panel().isEnabled() && !menus->isEnabled());
    QVERIFY(!ws.window.Action(QStringLiteral("next"))->isEnabled());
    QCOMPARE(ws.Doc().RomPath(), ws.rom);
    ws.window.OpenRom(QString::fromStdString(third));
    WaitForOpen(ws.window);
    // Only the third ROM may appear. An entry for the second would mean that the read of the
    // replaced opening had been adopted after all.
    QCOMPARE(adopted, std::vector<std::string>{third});
    QVERIFY(ws.window.Panel().isEnabled() && menus->isEnabled());
    QCOMPARE(ws.Doc().Source(), PictureSource::indexEntry);
    QCOMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);
    QVERIFY2(ws.window.StatusText().startsWith(QStringLiteral("Image #0 of 2 |")), qPrintable(ws.window.StatusText()));
    QCOMPARE(ws.window.windowTitle(), ws.window.Panel().windowTitle());
    // The rows come from a thread of their own, so the count is polled.
    QTRY_COMPARE(ws.window.Blocks().ImageModel().rowCount(), 2);
    QVERIFY(ws.window.Action(QStringLiteral("next"))->isEnabled());
    // Disabling a widget takes the focus from it, and the panel was disabled while the ROM was
    // read. The window has to give the focus back to the field.
    QCOMPARE(QApplication::focusWidget(), field);

    // A ROM that cannot be read: the box names it, and the ROM open stays with its picture.
    const std::string missing = ws.folder.File("missing.gba");
    QString said;
    ModalScript script;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        said = box->text();
        Press(box, QMessageBox::Ok);
    });
    // The workspace is no longer unattended at this point, so the failure appears as a box and the
    // script can read it.
    ws.window.OpenRom(QString::fromStdString(missing));
    WaitForOpen(ws.window);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(said, QString::fromStdString(missing + " was not found."));
    QCOMPARE(ws.Doc().RomPath(), third);
    QCOMPARE(ws.Doc().Source(), PictureSource::indexEntry);
    QVERIFY(ws.window.Panel().isEnabled() && menus->isEnabled());

    // Closed while reading: the window goes and nothing of the read is adopted.
    adopted.clear();
    ws.window.OpenRom(QString::fromStdString(second));
    QVERIFY(ws.window.close());
    // Lets the event loop run for a moment, so that a result arriving late from the reading thread
    // would have its chance to be adopted before the checks.
    QTest::qWait(50);
    QVERIFY(!ws.window.isVisible());
    QVERIFY(!ws.window.Loading());
    QCOMPARE(ws.Doc().RomPath(), third);
    QVERIFY(adopted.empty());
    // The subscriber refers to a local list that is destroyed before the workspace, as it was
    // declared later. It has to be taken out before the function ends.
    ws.Doc().Unsubscribe(token);
}

void WorkspaceWindowTest::darkThemeColoursComeFromThePalette() {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x22, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x12));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    // Set before the window is built, so its widgets start with the dark colours.
    QApplication::setPalette(dark);
    {
        Shown shown;
        QTest::qWait(20);
        // No light surface of the workspace's own: the panel's free area, the picture's
        // surround and the text of the status bar follow the theme.
        const QImage panel = shown.window.Panel().ClientArea()->grab().toImage();
        // A point near the lower left corner of the panel, where no control covers the background.
        QCOMPARE(panel.pixelColor(5, panel.height() - 5), dark.color(QPalette::Window));
        QScrollArea* scroller = shown.window.ViewScroller();
        const QImage around = scroller->viewport()->grab().toImage();
        // A point near the lower right corner of the viewport, beyond the small picture, so the
        // surround is what gets measured.
        QCOMPARE(around.pixelColor(around.width() - 3, around.height() - 3), dark.color(QPalette::Dark));
        QCOMPARE(shown.window.findChild<QLabel*>(QStringLiteral("status"))->palette().color(QPalette::WindowText),
                 dark.color(QPalette::WindowText));
        // The grid over the picture is drawn in the theme's text colour.
        shown.window.SetZoom(4);
        shown.window.Action(QStringLiteral("tileGrid"))->setChecked(true);
        const QImage grid = shown.window.View().grab().toImage();
        const QColor line = grid.pixelColor(32, 3), under = FixtureColor(0);
        // Compared by lightness and not for the exact colour, which leaves room for a line blended
        // with the picture below it. A line drawn in a fixed black would fail.
        QVERIFY2(line.lightness() > under.lightness(), qPrintable(line.name()));
    }
    // Comes after the block above, so the window has been destroyed before the old palette
    // returns.
    QApplication::setPalette(before);
}

void WorkspaceWindowTest::blocksDockFollowsTheWalkAndShowsTheRowChosen() {
    Shown shown;
    BlocksDock& blocks = shown.window.Blocks();
    QVERIFY(shown.window.findChild<BlocksDock*>() == &blocks);
    QTableView* imageTable = blocks.ImageView();
    QVERIFY(imageTable != nullptr);
    // The table fills in the background, so the first rows are waited for.
    QTRY_VERIFY(imageTable->model()->rowCount() > 0);
    // An index entry takes four bytes, so the two images of this ROM make 8 bytes and two rows.
    const int entries = static_cast<int>(shown.Core().Doc().Images().Length() / 4);
    QCOMPARE(imageTable->model()->rowCount(), entries);
    // Next moves the dock's selection with the walk.
    shown.window.Action(QStringLiteral("next"))->trigger();
    QCOMPARE(shown.Core().Doc().ImageIndex(), 1);
    // value(0) gives an invalid index with row -1 when nothing is selected, so an empty selection
    // fails the check instead of crashing it.
    QCOMPARE(imageTable->selectionModel()->selectedRows().value(0).row(), 1);
    // A row chosen in the dock is shown as Goto shows it.
    emit blocks.imageActivated(0);
    // The dock's signal is emitted directly, which tests the connection to the window without a
    // click on the table. The image has to go back from 1 to 0.
    QCOMPARE(shown.Core().Doc().ImageIndex(), 0);
    QCOMPARE(shown.Core().Doc().ImageOffset(), kFixtureImageOffset);
}

void WorkspaceWindowTest::scansRunOffTheWindowAndCancelKeepsTheOldFiles() {
    Shown shown;
    // The two index files of the ROM, one for images and one for palettes. They exist already,
    // because opening the workspace scanned the ROM.
    const std::string spr = ImageIndexPath(shown.rom), pal = PaletteIndexPath(shown.rom);
    const std::vector<uint8_t> images = ReadFileBytes(spr), palettes = ReadFileBytes(pal);
    shown.window.Panel().SetUnattended(true);
    // Run Deep Scan: the narration, then the scan on its own thread; the panel waits.
    shown.window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
    // True as soon as trigger() returns: the scan is under way and has not been run to its end
    // inside the call.
    QVERIFY(shown.window.Scanning());
    QVERIFY(!shown.window.Panel().isEnabled());
    WaitForScanEnd(shown.window);
    QVERIFY(shown.window.Panel().isEnabled());
    QVERIFY2(shown.window.MessageText().startsWith(QStringLiteral("Found ")), qPrintable(shown.window.MessageText()));
    // Builds the lists once more by a direct call, to have something to hold the window's result
    // against.
    const ScanLists expected = BuildIndexFiles(shown.rom, true);
    const std::vector<uint8_t> deepImages = ReadFileBytes(spr);
    QCOMPARE(shown.Core().Doc().Images().Length(), uint64_t{deepImages.size()});
    // Four bytes for each image listed. Together with the line above, the document, the file and
    // the direct call have to agree on the number of images.
    QVERIFY(expected.images.size() * 4 == deepImages.size());

    // Cancelled at once, on a ROM large enough that the scan is still under way: the
    // index files stay as they were.
    tovane::test::WriteFileBytes(spr, images);
    // Both files are put back to what they were before the deep scan, so that a cancelled scan
    // that still wrote its result would show as a difference.
    tovane::test::WriteFileBytes(pal, palettes);
    std::vector<uint8_t> large = ReadFileBytes(shown.rom);
    // 16 MiB. On the small ROM the scan might be over before cancel() is reached, and the test
    // would then see a finished scan.
    large.resize(16u << 20, 0x10);
    tovane::test::WriteFileBytes(shown.rom, large);
    shown.window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
    shown.window.Scans().cancel();
    WaitForScanEnd(shown.window);
    // The end is waited for first, since cancel() only asks the scan to stop. The message has to
    // say that it was cancelled, not that something was found.
    QCOMPARE(shown.window.MessageText(), ScanRunner::cancelledMessage());
    // Compared byte by byte with the copies read at the start, so a file cut short or partly
    // rewritten fails as well.
    QCOMPARE(ReadFileBytes(spr), images);
    QCOMPARE(ReadFileBytes(pal), palettes);
    shown.window.Panel().SetUnattended(false);
}

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is declared in
// a .cpp, so the moc output has to be included after it, as the last line does.
QTEST_MAIN(WorkspaceWindowTest)
#include "workspace_window_test.moc"
