// The real main window on the offscreen platform: its controls and menu, enabling, the
// data exchange's refusal, Enter and Escape, painting, the About box and Write to Rom.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/qt/about_dialog.h"
#include "app/qt/main_dialog.h"
#include "app/qt/rom_export_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "app/resource.h"
#include "app/tovane_dlg.h"
#include "formats/block_format.h"
#include "tests/temp_dir.h"
#include "tovane/version.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::ReadFileBytes;
using tovane::test::TempDir;

namespace {

// One control as the window should build it, with its rectangle still in dialog units. The kind is
// compared with Qt's class name, so a class in a namespace needs its qualified name. The caption
// is compared for buttons alone; labels and edit fields leave it empty.
struct Expected {
    int id;
    const char* kind;  // class name
    const char* caption;
    int x, y, w, h;
};

// The main window's controls in dialog units, in tab order.
const Expected kMainControls[] = {
    {id::kOpenFile, "QPushButton", "OpenFile", 7, 7, 61, 17},
    {id::kMinus, "QPushButton", "-", 94, 7, 18, 14},
    {id::kPlus, "QPushButton", "+", 117, 7, 18, 14},
    {id::kImageLabel, "tovane::qt::StaticText", "", 147, 7, 94, 8},
    {id::kPaletteLabel, "tovane::qt::StaticText", "", 147, 15, 94, 8},
    {id::k16ColorMode, "QRadioButton", "16 Color Mode", 267, 7, 62, 10},
    {id::k256ColorMode, "QRadioButton", "256 Color Mode", 267, 16, 66, 10},
    {id::kUseBlackWhite, "QCheckBox", "Use Black/White", 267, 33, 67, 10},
    {id::kNext, "QPushButton", "Next", 265, 51, 50, 14},
    {id::kPrevious, "QPushButton", "Previous", 265, 66, 50, 14},
    {id::kSaveAs, "QPushButton", "Save as...", 265, 81, 50, 14},
    {id::kImport, "QPushButton", "Import", 265, 96, 50, 14},
    {id::kNextPal, "QPushButton", "Next Pal", 317, 51, 50, 14},
    {id::kPreviousPal, "QPushButton", "Previous Pal", 317, 66, 50, 14},
    {id::kRawDump, "QPushButton", "RawDump", 317, 81, 50, 14},
    {id::kWriteToRom, "QPushButton", "Write to Rom", 317, 96, 50, 14},
    {id::kImageIndex, "QLineEdit", "", 267, 115, 27, 14},
    {id::kGoto, "QPushButton", "Goto", 315, 114, 50, 14},
    {id::kPaletteIndex, "QLineEdit", "", 267, 129, 27, 14},
    {id::kSelectPal, "QPushButton", "SelectPal", 315, 129, 50, 14},
    {id::kBankLabel, "tovane::qt::StaticText", "", 339, 36, 19, 8},
    {id::kBank, "QLineEdit", "", 360, 33, 22, 14},
};

// Disabled until a ROM is open: every control but OpenFile and the two labels.
const int kRomControls[] = {id::kNext,        id::kPrevious,     id::kImport,        id::kSaveAs,     id::kNextPal,
                            id::kPreviousPal, id::kRawDump,      id::kWriteToRom,    id::kGoto,       id::kSelectPal,
                            id::k16ColorMode, id::k256ColorMode, id::kUseBlackWhite, id::kImageIndex, id::kPaletteIndex,
                            id::kPlus,        id::kMinus};

// Converts dialog units to pixels: a quarter of the base width across, an eighth of the base
// height down. The two edges are rounded, not the size, so rectangles that touch in dialog units
// still touch in pixels. With units.x = 7, x = 94 and w = 18 the edges are 164.5, rounded to 165,
// and 196, giving 31 pixels, where rounding the width 31.5 by itself would give 32. The - 1 is
// there because a QRect built from two points includes both.
QRect Pixels(const BaseUnits& units, int x, int y, int w, int h) {
    const auto across = [&](int v) { return qRound(v * units.x / 4.0); };
    const auto down = [&](int v) { return qRound(v * units.y / 8.0); };
    return QRect(QPoint(across(x), down(y)), QPoint(across(x + w) - 1, down(y + h) - 1));
}

std::string Text(MainDialog& dialog, int id) { return dialog.Controls().GetText(id); }

// Opens the fixture ROM as the command line does; the first opening builds the index
// files after its message.
void OpenFixture(MainDialog& dialog, const std::string& rom) {
    // The script has to be ready before OpenRom, which does not return until the message box it
    // shows has been answered.
    ModalScript script;
    script.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    dialog.OpenRom(QString::fromStdString(rom));
    QVERIFY2(script.Done(), qPrintable(script.Report()));
}

}  // namespace

// The tests share no state: each builds its own dialog, and those that need a ROM write one into
// their own temporary folder. Qt Test runs the slots in the order declared here and calls a slot
// ending in _data first, to supply the rows for the test of the same name.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsSitAtTheirRectangles();
    void controlsDoNotOverlapAndShowTheirCaptions();
    void frameAndMenu();
    void startUpEnablesOnlyOpenFile();
    void openFileThroughTheDialogEnablesEverything();
    void badIndexTextKeepsTheWindowOpenOnQuit();
    void enterRunsTheFocusedButtonOrEndsTheDialog_data();
    void enterRunsTheFocusedButtonOrEndsTheDialog();
    void escapeAndCloseEndWithoutReading_data();
    void escapeAndCloseEndWithoutReading();
    void paintsThePictureAndTheSwatchGrid();
    void commandsRepaintTheClientArea();
    void aboutBoxFromTheMenuAndTheContextMenu_data();
    void aboutBoxFromTheMenuAndTheContextMenu();
    void writeToRomRunsTheExportDialog();
    void fileDialogsOfTheCommands_data();
    void fileDialogsOfTheCommands();
    void saveAsWritesThePictureUnderTheTypedName();
};

void MainWindowTest::controlsSitAtTheirRectangles() {
    MainDialog dialog("tovane");
    const BaseUnits units = dialog.Units();
    // The base units are checked before any rectangle, because each expected position below is
    // computed from them. The height is the font's height; the width is the average over the 52
    // upper and lower case letters, rounded.
    const QFontMetrics metrics(dialog.ClientArea()->font());
    QCOMPARE(units.y, metrics.height());
    QCOMPARE(units.x,
             qRound(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                    52.0));
    // The client area measures 387 x 259 dialog units. With base units of 6 and 13 that is 580.5
    // by 420.875, so 581 x 421 pixels.
    QCOMPARE(dialog.ClientArea()->size(), Pixels(units, 0, 0, 387, 259).size());
    QCOMPARE(dialog.ClientArea()->font().pointSize(), 8);

    QWidget* previous = nullptr;
    for (const Expected& control : kMainControls) {
        QWidget* widget = dialog.Control(control.id);
        QVERIFY2(widget != nullptr, qPrintable(QString::number(control.id)));
        // geometry() is relative to the parent, so the comparison below only means something if
        // the control sits directly in the client area.
        QCOMPARE(widget->parentWidget(), dialog.ClientArea());
        QCOMPARE(widget->metaObject()->className(), control.kind);
        QCOMPARE(widget->geometry(), Pixels(units, control.x, control.y, control.w, control.h));
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), QString(control.caption));
        // Tab order follows the table.
        if (previous != nullptr && widget->focusPolicy() != Qt::NoFocus) {
            // The focus chain also holds widgets that take no focus, so these are stepped over
            // before comparing. The chain is a ring, and the previous control itself takes focus,
            // so the walk ends.
            QWidget* next = previous->nextInFocusChain();
            while (next != nullptr && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
            QCOMPARE(next, widget);
        }
        // Only a control that takes focus becomes the next starting point; a label between two
        // fields leaves the earlier field as the one to walk from.
        if (widget->focusPolicy() != Qt::NoFocus) previous = widget;
    }
    // One group of two radio buttons, and no default push button.
    auto* radio16 = qobject_cast<QRadioButton*>(dialog.Control(id::k16ColorMode));
    auto* radio256 = qobject_cast<QRadioButton*>(dialog.Control(id::k256ColorMode));
    // The null test matters: two radio buttons without a group would both return null and compare
    // as equal.
    QVERIFY(radio16->group() != nullptr && radio16->group() == radio256->group());
    QVERIFY(radio16->group()->exclusive());
    // Qt turns autoDefault on for push buttons inside a dialog, and Enter could then click one
    // that does not have the focus. Both flags must stay off for the Enter handling tested in
    // enterRunsTheFocusedButtonOrEndsTheDialog.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));
    }
}

void MainWindowTest::controlsDoNotOverlapAndShowTheirCaptions() {
    TempDir folder;
    MainDialog dialog("tovane");
    // A ROM is opened first so that the two offset labels hold real text when their widths are
    // measured below; at start-up they are empty.
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    const QRect client = dialog.ClientArea()->rect();
    for (const Expected& a : kMainControls) {
        QWidget* widget = dialog.Control(a.id);
        QVERIFY(client.contains(widget->geometry()));
        // Controls apart in dialog units stay apart on the screen (the two radio
        // buttons share a unit of height in the template).
        for (const Expected& b : kMainControls) {
            // Skips a control paired with itself and pairs that already meet in dialog units. "16
            // Color Mode" covers rows 7 to 16 and "256 Color Mode" starts at row 16, so that pair
            // is left out.
            if (a.id == b.id || QRect(a.x, a.y, a.w, a.h).intersects(QRect(b.x, b.y, b.w, b.h))) continue;
            QVERIFY2(!widget->geometry().intersects(dialog.Control(b.id)->geometry()),
                     qPrintable(QStringLiteral("%1 and %2").arg(a.id).arg(b.id)));
        }
        // Captions fit: a clipped "256 Color Mode" or offset would hide what the user reads.
        if (auto* check = qobject_cast<QAbstractButton*>(widget); check && check->isCheckable()) {
            // The size hint includes the indicator beside the text, which the text's width alone
            // would miss. Check boxes and radio buttons are taken here; a plain push button is not
            // checkable and goes on to the next branch.
            QVERIFY2(check->sizeHint().width() <= widget->width(), qPrintable(check->text()));
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < widget->width(),
                     qPrintable(button->text()));
        } else if (auto* label = qobject_cast<StaticText*>(widget)) {
            QVERIFY2(label->TextWidth() <= widget->width(), qPrintable(label->Text()));
        }
    }
    // The picture's corner and the swatch grid lie in the free part of the client area.
    const QRect grid(400, 250, 160, 160);
    QVERIFY(client.contains(grid));
    for (const Expected& control : kMainControls) {
        QVERIFY(!dialog.Control(control.id)->geometry().intersects(grid));
        // Only the picture's top left corner is tested, since its size depends on what is shown.
        QVERIFY(!dialog.Control(control.id)->geometry().contains(QPoint(10, 50)));
    }
}

void MainWindowTest::frameAndMenu() {
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tovane BETA1"));
    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!dialog.windowIcon().isNull());
    for (const int size : {16, 32, 48}) QVERIFY(dialog.windowIcon().availableSizes().contains(QSize(size, size)));
    // The menu bar sits above the client area, which keeps its full size.
    QCOMPARE(dialog.ClientArea()->y(), dialog.MenuBar()->height());
    QCOMPARE(dialog.height(), dialog.MenuBar()->height() + dialog.ClientArea()->height());

    const QList<QAction*> menus = dialog.MenuBar()->actions();
    // File, the View menu of the raw views, Help.
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&View"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&Help"));
    QStringList file;
    // Writing separators as "-" puts the whole menu into one list, so a single comparison covers
    // the texts, their order and the grouping.
    for (QAction* item : menus[0]->menu()->actions())
        file << (item->isSeparator() ? QStringLiteral("-") : item->text());
    QCOMPARE(file, (QStringList{"&Open File", "Run &Deep Scan...", "&Load RAW...", "-", "Load &Palette...",
                                "&Save Palette...", "Import by &Colour...", "-", "&Undo Last Write", "-", "&Quit"}));
    QCOMPARE(dialog.MenuAction(id::kMenuUndoLastWrite)->shortcut(), QKeySequence(QKeySequence::Undo));
    QCOMPARE(menus[2]->menu()->actions().size(), 1);
    QCOMPARE(dialog.MenuAction(id::kMenuOpenFile)->text(), QStringLiteral("&Open File"));
    QCOMPARE(dialog.MenuAction(id::kMenuDeepScan)->text(), QStringLiteral("Run &Deep Scan..."));
    QCOMPARE(dialog.MenuAction(id::kMenuLoadRaw)->text(), QStringLiteral("&Load RAW..."));
    QCOMPARE(dialog.MenuAction(id::kMenuQuit)->text(), QStringLiteral("&Quit"));
    QCOMPARE(dialog.MenuAction(id::kMenuAbout)->text(), QStringLiteral("&About"));
    // The action found by its id is the very object in the menu, so tests that trigger it by id
    // take the same path as a user picking the item.
    QCOMPARE(dialog.MenuAction(id::kMenuAbout), menus[2]->menu()->actions()[0]);
}

void MainWindowTest::startUpEnablesOnlyOpenFile() {
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.Control(id::kOpenFile)->isEnabled());
    // focusWidget() names the child that will get the keyboard once the window is active, so this
    // holds even if the platform has not activated the window.
    QCOMPARE(dialog.focusWidget(), dialog.Control(id::kOpenFile));
    // The table keeps this test and openFileThroughTheDialogEnablesEverything in step: the same
    // controls must be disabled here and enabled there. A control that needs a ROM has to be added
    // to it.
    for (const int control : kRomControls)
        QVERIFY2(!dialog.Control(control)->isEnabled(), qPrintable(QString::number(control)));
    for (const int command : {id::kMenuOpenFile, id::kMenuDeepScan, id::kMenuLoadRaw, id::kMenuQuit, id::kMenuAbout})
        QVERIFY(dialog.MenuAction(command)->isEnabled());
    QCOMPARE(Text(dialog, id::kImageLabel), "");
    QCOMPARE(Text(dialog, id::kPaletteLabel), "");
    // Both index fields start with a valid number, not empty.
    QCOMPARE(qobject_cast<QLineEdit*>(dialog.Control(id::kImageIndex))->text(), QStringLiteral("0"));
    QCOMPARE(qobject_cast<QLineEdit*>(dialog.Control(id::kPaletteIndex))->text(), QStringLiteral("0"));
    QVERIFY(qobject_cast<QRadioButton*>(dialog.Control(id::k16ColorMode))->isChecked());
    QVERIFY(!qobject_cast<QRadioButton*>(dialog.Control(id::k256ColorMode))->isChecked());
    QVERIFY(!qobject_cast<QCheckBox*>(dialog.Control(id::kUseBlackWhite))->isChecked());
    // A click on a disabled control runs nothing.
    QTest::mouseClick(dialog.Control(id::kNext), Qt::LeftButton);
    QCOMPARE(dialog.Core().Doc().ImageIndex(), 0);
}

void MainWindowTest::openFileThroughTheDialogEnablesEverything() {
    TempDir folder;
    const std::string rom = WriteFixtureRom(folder.File("fixture.gba"));
    MainDialog dialog("tovane");
    // Qt's own file dialog is a widget the script can find and operate; a native one is not.
    dialog.SetNativeDialogs(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QStringList filters;
    QString suffix, scanMessage, scanCaption;
    bool opening = false;
    ModalScript script;
    // The steps come in the order the boxes appear: the file dialog, then the scan message. They
    // only record what they see, and the comparisons follow once both are closed. A failed
    // QCOMPARE inside a step would return from the lambda alone and leave the modal box open.
    script
        .Then<QFileDialog>([&](QFileDialog* files) {
            filters = files->nameFilters();
            suffix = files->defaultSuffix();
            opening = files->acceptMode() == QFileDialog::AcceptOpen;
            Choose(files, QString::fromStdString(rom));
        })
        .Then<QMessageBox>([&](QMessageBox* box) {
            scanMessage = box->text();
            scanCaption = box->windowTitle();
            Press(box, QMessageBox::Ok);
        });
    QTest::mouseClick(dialog.Control(id::kOpenFile), Qt::LeftButton);
    QVERIFY2(script.Done(), qPrintable(script.Report()));

    QCOMPARE(filters, (QStringList{"Gameboy Advance Roms (*.gba)", "All Files (*.*)"}));
    QCOMPARE(suffix, QStringLiteral("gba"));
    QVERIFY(opening);
    QCOMPARE(scanMessage, QStringLiteral("Looking for LZ77 Compressed data. This might take a while"));
    QCOMPARE(scanCaption, QStringLiteral("tovane"));
    // The comparison is exact, so the 11 spaces after QTTEST count as part of the title.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tovane - QTTEST") + QString(11, QLatin1Char(' ')));
    for (const int control : kRomControls)
        QVERIFY2(dialog.Control(control)->isEnabled(), qPrintable(QString::number(control)));
    // The labels give back their text with its tab; the painted label shows it as space.
    QCOMPARE(Text(dialog, id::kImageLabel), "Image Offset:\t00000200");
    QCOMPARE(Text(dialog, id::kPaletteLabel), "Palette Offset:\t00000600");
    auto* label = qobject_cast<StaticText*>(dialog.Control(id::kImageLabel));
    // Measured against the same text without its tab: the painted label must be wider, which shows
    // that the tab takes up room and is not dropped.
    QVERIFY(label->TextWidth() > label->fontMetrics().horizontalAdvance(QStringLiteral("Image Offset:00000200")));
}

void MainWindowTest::badIndexTextKeepsTheWindowOpenOnQuit() {
    TempDir folder;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    auto* field = qobject_cast<QLineEdit*>(dialog.Control(id::kImageIndex));
    // Begins with a digit but is no integer as a whole, so a reader that stopped at the first bad
    // character would wrongly accept it.
    field->setText(QStringLiteral("1x"));

    QString message, caption;
    ModalScript refused;
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        caption = box->windowTitle();
        Press(box, QMessageBox::Ok);
    });
    // Quit reads the controls before it closes the window, and the bad field stops it there.
    dialog.MenuAction(id::kMenuQuit)->trigger();
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(message, QStringLiteral("Please enter an integer."));
    QCOMPARE(caption, QStringLiteral("tovane"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), field);
    // The whole text is selected as well as focused, so the user's next key replaces it.
    QCOMPARE(field->selectedText(), QStringLiteral("1x"));

    field->setText(QStringLiteral("0"));
    // A script without steps expects that no box appears, which is how this and other tests show
    // that a command ran without complaint.
    ModalScript none;
    dialog.MenuAction(id::kMenuQuit)->trigger();
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), kIdOk);
}

// "ends" tells whether Enter closes the window. A push button runs its own command, and an index
// field runs the button beside it. A check box or radio button has no use for Enter, so the key
// falls to the dialog's OK action.
void MainWindowTest::enterRunsTheFocusedButtonOrEndsTheDialog_data() {
    QTest::addColumn<int>("focused");
    QTest::addColumn<bool>("ends");
    QTest::newRow("push button +") << id::kPlus << false;
    QTest::newRow("image index field: Goto") << id::kImageIndex << false;
    QTest::newRow("palette index field: SelectPal") << id::kPaletteIndex << false;
    QTest::newRow("check box") << id::kUseBlackWhite << true;
    QTest::newRow("radio button") << id::k256ColorMode << true;
}

void MainWindowTest::enterRunsTheFocusedButtonOrEndsTheDialog() {
    QFETCH(int, focused);
    QFETCH(bool, ends);
    TempDir folder;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    // The starting width for the fixture's 16 tiles; the later checks compare against this 4.
    QCOMPARE(dialog.Core().Doc().TilesPerRow(), 4);
    // A width and a palette that Goto and SelectPal would each set back.
    if (focused == id::kImageIndex) dialog.Core().Doc().SetTilesPerRow(2);
    // Any offset other than the fixture's palette will do. If Enter did not run SelectPal, 0x123
    // would still be there at the end.
    if (focused == id::kPaletteIndex) dialog.Core().Doc().SelectPaletteOffset(0x123);
    QWidget* widget = dialog.Control(focused);
    widget->setFocus();
    QCOMPARE(dialog.focusWidget(), widget);

    ModalScript none;
    QTest::keyClick(widget, Qt::Key_Return);
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    // One comparison covers both kinds of row: the window must be hidden exactly when the row says
    // that Enter ends the dialog.
    QCOMPARE(!dialog.isVisible(), ends);
    if (ends) {
        QCOMPARE(dialog.result(), kIdOk);
        // Only the OK action ran: the focused control was not clicked.
        QCOMPARE(dialog.Core().Doc().TilesPerRow(), 4);
    } else if (focused == id::kPlus) {
        // "+" moves to the next divisor of the 16 tiles.
        QCOMPARE(dialog.Core().Doc().TilesPerRow(), 8);
    } else if (focused == id::kImageIndex) {
        // Goto showed entry 0 afresh, at its starting width.
        QCOMPARE(dialog.Core().Doc().TilesPerRow(), 4);
    } else {
        // SelectPal took palette entry 0 again.
        QCOMPARE(dialog.Core().Doc().PaletteOffset(), kFixturePaletteOffset);
    }
}

// Both ways out share one test body, since each must give the Cancel result and leave the fields
// unread.
void MainWindowTest::escapeAndCloseEndWithoutReading_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Escape") << false;
    QTest::newRow("close box") << true;
}

void MainWindowTest::escapeAndCloseEndWithoutReading() {
    QFETCH(bool, closeBox);
    TempDir folder;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    auto* field = qobject_cast<QLineEdit*>(dialog.Control(id::kImageIndex));
    // Text that would be refused if it were read, so a close that went through the data exchange
    // would show a message box and fail the empty script.
    field->setText(QStringLiteral("not a number"));
    field->setFocus();

    ModalScript none;  // reading the controls would complain about the field
    if (closeBox) {
        dialog.close();
    } else {
        QTest::keyClick(field, Qt::Key_Escape);
    }
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), kIdCancel);
}

void MainWindowTest::paintsThePictureAndTheSwatchGrid() {
    TempDir folder;
    MainDialog dialog("tovane");
    const QColor background = dialog.palette().color(QPalette::Window);
    // grab() renders the widget into a pixmap without the window being shown, so this test never
    // calls show().
    QImage empty = dialog.ClientArea()->grab().toImage();
    // Nothing is painted before a picture exists.
    QCOMPARE(empty.pixelColor(10, 50), background);
    // A point inside the first swatch, which must stay unpainted until there is a picture.
    QCOMPARE(empty.pixelColor(405, 255), background);

    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    const QImage shot = dialog.ClientArea()->grab().toImage();
    QCOMPARE(shot.size(), dialog.ClientArea()->size());
    // The 32 x 32 picture, 1:1 at (10, 50), in the ROM's palette.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Tiles are 8 x 8 pixels, four to a row, and tile n is filled with palette colour n.
            // Pixel (17, 9) lies in tile 1 * 4 + 2 = 6.
            const QColor expected = FixtureColor((y / 8) * 4 + x / 8);
            if (shot.pixelColor(10 + x, 50 + y) != expected)
                QFAIL(qPrintable(QStringLiteral("picture pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shot.pixelColor(10 + x, 50 + y).name(), expected.name())));
        }
    }
    // The picture covers columns 10 to 41 and rows 50 to 81. These three points lie one pixel
    // outside its left, right and lower edges, so a picture drawn too large or shifted shows up
    // here.
    QCOMPARE(shot.pixelColor(9, 50), background);
    QCOMPARE(shot.pixelColor(42, 81), background);
    QCOMPARE(shot.pixelColor(41, 82), background);

    // The grid: entry 16 * row + column fills the 10 x 10 square at (400 + 10 column,
    // 250 + 10 row); the first row is the palette, the other entries black.
    const ColorEntry* table = dialog.Core().Doc().Picture().ColorTable();
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // The colour table is checked as well as the screen, so a failure tells wrong palette
            // data from wrong painting.
            const ColorEntry& e = table[16 * row + column];
            const QColor expected = row == 0 ? FixtureColor(column) : QColor(Qt::black);
            QCOMPARE(QColor(e.red, e.green, e.blue), expected);
            // The four corners and a point inside show that a swatch fills its whole square with
            // no gap or border. For row 0, column 3 the square runs from (430, 250) to (439, 259).
            for (const QPoint corner : {QPoint(0, 0), QPoint(9, 0), QPoint(0, 9), QPoint(9, 9), QPoint(4, 5)}) {
                const QPoint at(400 + 10 * column + corner.x(), 250 + 10 * row + corner.y());
                if (shot.pixelColor(at) != expected)
                    QFAIL(qPrintable(QStringLiteral("swatch %1 at %2,%3 is %4, not %5")
                                         .arg(16 * row + column)
                                         .arg(at.x())
                                         .arg(at.y())
                                         .arg(shot.pixelColor(at).name(), expected.name())));
            }
        }
    }
    // The grid covers columns 400 to 559 and rows 250 to 409; these points lie just outside its
    // left, right and lower edges.
    QCOMPARE(shot.pixelColor(399, 250), background);
    QCOMPARE(shot.pixelColor(560, 409), background);
    QCOMPARE(shot.pixelColor(559, 410), background);
}

void MainWindowTest::commandsRepaintTheClientArea() {
    TempDir folder;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));

    int paints = 0;
    // Counts the paint events sent to the widget it is installed on. It holds a reference to the
    // caller's counter, so that variable must outlive it.
    class Counter : public QObject {
    public:
        explicit Counter(int& count) : m_count(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++m_count;
            // False passes the event on, so the widget still paints itself.
            return false;
        }
        int& m_count;
    } counter(paints);
    dialog.ClientArea()->installEventFilter(&counter);
    // Lets paints still pending from the opening arrive first, so that a higher count afterwards
    // comes from the click.
    QTest::qWait(50);
    const int before = paints;
    QTest::mouseClick(dialog.Control(id::kPlus), Qt::LeftButton);
    // A repaint is delivered by the event loop some time after the click. This wait has to come
    // before the grab below, because grabbing renders the widget itself.
    QVERIFY(QTest::qWaitFor([&] { return paints > before; }));
    // Eight tiles per row now: a 64 x 16 picture.
    const QImage shot = dialog.ClientArea()->grab().toImage();
    // With eight tiles to a row, column 63 lies in tile 63 / 8 = 7. Row 15 in the next check lies
    // in the second row of tiles, which begins with tile 8.
    QCOMPARE(shot.pixelColor(10 + 63, 50), FixtureColor(7));
    QCOMPARE(shot.pixelColor(10, 50 + 15), FixtureColor(8));
    dialog.ClientArea()->removeEventFilter(&counter);
}

// Two separate actions must open the same box, so both rows go through the same checks.
void MainWindowTest::aboutBoxFromTheMenuAndTheContextMenu_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Help menu") << id::kMenuAbout;
    QTest::newRow("system menu item") << id::kSysAbout;
}

void MainWindowTest::aboutBoxFromTheMenuAndTheContextMenu() {
    QFETCH(int, command);
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (command == id::kSysAbout) {
        // Under this policy Qt builds the context menu from the widget's own actions, so the
        // policy and the action's presence in that list are both needed for the item to appear.
        QCOMPARE(dialog.ClientArea()->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(dialog.ClientArea()->actions().contains(dialog.MenuAction(id::kSysAbout)));
        QCOMPARE(dialog.MenuAction(id::kSysAbout)->text(), QStringLiteral("&About Tovane..."));
    }

    // Filled while the About box is open and compared after it has closed, so a failed check
    // cannot leave a modal box waiting. The expected rectangles are stored too, because they
    // depend on the box's own base units.
    struct Seen {
        QString caption;
        QSize size, expectedSize;
        QString okText;
        bool okDefault = false;
        QRect ok, expectedOk;
        QStringList texts;
        QList<QPoint> textAt, expectedTextAt;
        bool textsFit = true;
        QPoint iconAt, expectedIconAt;
        QSize iconSize;
    } seen;
    ModalScript script;
    script.Then<AboutDialog>([&](AboutDialog* about) {
        const BaseUnits units = about->Units();
        seen.caption = about->windowTitle();
        seen.size = about->size();
        seen.expectedSize = Pixels(units, 0, 0, 235, 55).size();
        auto* ok = qobject_cast<QPushButton*>(about->Control(id::kOk));
        seen.okText = ok->text();
        seen.okDefault = ok->isDefault();
        // Recorded before the loop over the texts, which tests each of them against this
        // rectangle.
        seen.ok = ok->geometry();
        seen.expectedOk = Pixels(units, 178, 7, 50, 16);
        for (StaticText* text : about->findChildren<StaticText*>()) {
            seen.texts << text->Text();
            seen.textAt << text->pos();
            // The flag is carried through the loop, so one text that is too wide or touches the
            // button makes it false for good.
            seen.textsFit =
                seen.textsFit && text->TextWidth() <= text->width() && !text->geometry().intersects(seen.ok);
        }
        // Only the corner is used, so the 1 x 1 size is arbitrary. The positions must stand in the
        // order in which findChildren returns the two texts.
        seen.expectedTextAt = {Pixels(units, 40, 10, 1, 1).topLeft(), Pixels(units, 40, 25, 1, 1).topLeft()};
        // Without an icon iconSize stays invalid, and the comparison with 32 x 32 fails instead of
        // a null pointer being used.
        if (auto* icon = about->findChild<QLabel*>()) {
            seen.iconAt = icon->pos();
            seen.iconSize = icon->pixmap().size();
        }
        seen.expectedIconAt = Pixels(units, 11, 17, 1, 1).topLeft();
        QTest::keyClick(about, Qt::Key_Return);  // the default button closes it
    });
    dialog.MenuAction(command)->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(seen.caption, QStringLiteral("About Tovane"));
    QCOMPARE(seen.size, seen.expectedSize);
    QCOMPARE(seen.okText, QStringLiteral("OK"));
    QVERIFY(seen.okDefault);
    QCOMPARE(seen.ok, seen.expectedOk);
    QCOMPARE(seen.texts.size(), 2);
    QCOMPARE(seen.texts[0], QStringLiteral("Tovane Version ") + QLatin1String(tovane::kVersion));
    QVERIFY(!seen.texts[1].isEmpty());
    QCOMPARE(seen.textAt, seen.expectedTextAt);
    QVERIFY(seen.textsFit);
    QCOMPARE(seen.iconAt, seen.expectedIconAt);
    QCOMPARE(seen.iconSize, QSize(32, 32));
    // Closing the About box must not close the window beneath it.
    QVERIFY(dialog.isVisible());
}

void MainWindowTest::writeToRomRunsTheExportDialog() {
    TempDir folder;
    const std::string rom = WriteFixtureRom(folder.File("fixture.gba"));
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, rom);
    // The file as it stands after opening, used to show that Cancel leaves each byte alone and
    // that OK keeps the size.
    const std::vector<uint8_t> before = ReadFileBytes(rom);

    // Cancel after editing: nothing is read back and nothing is written.
    QString imageText, paletteText, note;
    ModalScript cancelled;
    cancelled.Then<RomExportDialog>([&](RomExportDialog* options) {
        imageText = qobject_cast<QLineEdit*>(options->Control(id::kExportImageOffset))->text();
        paletteText = qobject_cast<QLineEdit*>(options->Control(id::kExportPaletteOffset))->text();
        note = qobject_cast<StaticText*>(options->Control(id::kModeNote))->Text();
        // Changed just before Cancel so that there is something to discard: if the dialog were
        // read back, m_bExportPalette would become 1.
        qobject_cast<QCheckBox*>(options->Control(id::kExportPalette))->setChecked(true);
        qobject_cast<QPushButton*>(options->Control(id::kCancel))->click();
    });
    QTest::mouseClick(dialog.Control(id::kWriteToRom), Qt::LeftButton);
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    QCOMPARE(imageText, QStringLiteral("00000200"));
    QCOMPARE(paletteText, QStringLiteral("00000600"));
    QCOMPARE(note, QStringLiteral("ATTENTION: Exporting in 16 color mode"));
    QCOMPARE(dialog.Core().RomExport().m_bExportPalette, 0);
    QVERIFY(ReadFileBytes(rom) == before);

    // OK with the picture and palette written to new offsets past the old blocks.
    ModalScript confirmed;
    confirmed.Then<RomExportDialog>([&](RomExportDialog* options) {
        // Ticked again because the cancelled dialog's change was dropped.
        qobject_cast<QCheckBox*>(options->Control(id::kExportPalette))->setChecked(true);
        // The fields are read as hexadecimal without a prefix, in either case: "800" becomes 0x800
        // and "c00" becomes 0xC00.
        qobject_cast<QLineEdit*>(options->Control(id::kExportImageOffset))->setText(QStringLiteral("800"));
        qobject_cast<QLineEdit*>(options->Control(id::kExportPaletteOffset))->setText(QStringLiteral("c00"));
        // Enter in an edit field confirms this dialog, so the OK button is never clicked directly.
        QTest::keyClick(options->Control(id::kExportPaletteOffset), Qt::Key_Return);
    });
    QTest::mouseClick(dialog.Control(id::kWriteToRom), Qt::LeftButton);
    QVERIFY2(confirmed.Done(), qPrintable(confirmed.Report()));
    QCOMPARE(dialog.Core().RomExport().m_bExportPalette, 1);
    QCOMPARE(dialog.Core().RomExport().m_nNewImageOffset, 0x800u);
    QCOMPARE(dialog.Core().RomExport().m_nNewPaletteOffset, 0xC00u);
    const std::vector<uint8_t> after = ReadFileBytes(rom);
    // The blocks are written into the existing ROM, so the file must not grow.
    QCOMPARE(after.size(), before.size());
    // New LZ77 blocks at both offsets.
    QVERIFY(FormatOf(after[0x800]) == &kLz77Format);
    QVERIFY(FormatOf(after[0xC00]) == &kLz77Format);
}

// Each row gives a command and what its file dialog must offer. "name" is the file name filled in
// beforehand; an empty one also switches off the folder check in the test.
void MainWindowTest::fileDialogsOfTheCommands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("name");
    QTest::newRow("Open File") << id::kMenuOpenFile << false
                               << QStringList{"Gameboy Advance Roms (*.gba)", "All Files (*.*)"} << "gba"
                               << "fixture.gba";
    QTest::newRow("Load RAW") << id::kMenuLoadRaw << false
                              << QStringList{"Gameboy Advance RAW (*.raw)", "All Files (*.*)"} << "gba"
                              << "fixture.gba";
    QTest::newRow("RawDump") << id::kRawDump << true << QStringList{"Raw GBA Gfx (*.raw)", "All Files (*.*)"} << "raw"
                             << "fixture.gba";
    QTest::newRow("Import") << id::kImport << false
                            << QStringList{"Pictures (*.png *.gif)", "All Files (*.*)"} << "png"
                            << "fixture.gba";
    QTest::newRow("Save as") << id::kSaveAs << true << QStringList{"PNG Files (*.png)", "Gif Files (*.gif)"} << "png"
                             << "";
    // Loading and saving a palette must offer the same list, so both rows share it.
    const QStringList palettes{"JASC Palette (*.pal)", "GIMP Palette (*.gpl)", "Adobe Color Table (*.act)",
                               "GBA Palette (*.gbapal)", "All Files (*.*)"};
    QTest::newRow("Load Palette") << id::kMenuLoadPalette << false << palettes << "pal" << "";
    QTest::newRow("Save Palette") << id::kMenuSavePalette << true << palettes << "pal" << "";
    QTest::newRow("Import by Colour") << id::kMenuImportByColour << false
                                      << QStringList{"PNG and GIF Pictures (*.png *.gif)", "All Files (*.*)"} << "png"
                                      << "fixture.gba";
}

void MainWindowTest::fileDialogsOfTheCommands() {
    QFETCH(int, command);
    QFETCH(bool, save);
    QFETCH(QStringList, filters);
    QFETCH(QString, suffix);
    QFETCH(QString, name);
    TempDir folder;
    const std::string rom = WriteFixtureRom(folder.File("fixture.gba"));
    MainDialog dialog("tovane");
    dialog.SetNativeDialogs(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, rom);
    // Kept so that the end of the test can show that cancelling left the title as it was.
    const std::string caption = dialog.windowTitle().toStdString();

    struct Seen {
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        bool confirmsOverwrite = false;
        QStringList filters;
        QString suffix, folder, name;
    } seen;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) {
        seen.mode = files->acceptMode();
        // Qt's option is worded in the negative, hence the inversion. The test expects the
        // question in save dialogs and expects it to be switched off in open dialogs.
        seen.confirmsOverwrite = !files->testOption(QFileDialog::DontConfirmOverwrite);
        seen.filters = files->nameFilters();
        seen.suffix = files->defaultSuffix();
        seen.folder = files->directory().absolutePath();
        seen.name = TypedName(files);
        // Escape cancels the dialog, so no row goes on to load or write a file.
        QTest::keyClick(files, Qt::Key_Escape);
    });
    // MenuAction gives null for a command that is only a button, such as RawDump or Import, and
    // the button is clicked instead.
    if (QAction* item = dialog.MenuAction(command)) {
        item->trigger();
    } else {
        QTest::mouseClick(dialog.Control(command), Qt::LeftButton);
    }
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(seen.mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(seen.confirmsOverwrite, save);
    QCOMPARE(seen.filters, filters);
    QCOMPARE(seen.suffix, suffix);
    QCOMPARE(seen.name, name);
    // A bare name or the ROM's path: the ROM's folder either way.
    if (!name.isEmpty()) QCOMPARE(seen.folder, QString::fromStdString(folder.Path()));
    // Cancel changes nothing.
    QCOMPARE(dialog.windowTitle().toStdString(), caption);
    QCOMPARE(Text(dialog, id::kImageLabel), "Image Offset:\t00000200");
    QVERIFY(dialog.isVisible());
}

void MainWindowTest::saveAsWritesThePictureUnderTheTypedName() {
    TempDir folder;
    MainDialog dialog("tovane");
    dialog.SetNativeDialogs(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OpenFixture(dialog, WriteFixtureRom(folder.File("fixture.gba")));
    ModalScript script;
    // The name is typed without an extension, so the .png on the saved file can only come from the
    // dialog's default suffix.
    script.Then<QFileDialog>(
        [&](QFileDialog* files) { Choose(files, QString::fromStdString(folder.File("picture"))); });
    QTest::mouseClick(dialog.Control(id::kSaveAs), Qt::LeftButton);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    // The default extension was added, and the file holds the picture on screen.
    QImage saved(QString::fromStdString(folder.File("picture.png")));
    QCOMPARE(saved.size(), QSize(32, 32));
    // Pixel (8, 0) is the first of tile 1, and (31, 31) is the last of tile 3 * 4 + 3 = 15.
    // Together with the size they show that the whole picture was saved the right way round.
    QCOMPARE(saved.pixelColor(8, 0), FixtureColor(1));
    QCOMPARE(saved.pixelColor(31, 31), FixtureColor(15));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
