// Message boxes and file dialogs as the command handlers ask for them.
#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QComboBox>
#include <QtTest>

#include "app/qt/dialog_units.h"
#include "app/qt/standard_dialogs.h"
#include "app/qt/test/qt_test_support.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::TempDir;
using tovane::test::WriteFileBytes;

// Opens real message boxes and file dialogs through RunMessageBox and RunFileDialog, and checks
// both what they show and what they return. Those calls block until the dialog closes, so a test
// queues its ModalScript steps first; the steps run inside the open dialog, copy what it shows
// into locals and close it, and the checks follow once the call has returned. Qt Test runs a slot
// once for each row of the slot with the same name plus _data. The enums are declared as metatypes
// because those rows carry their values as variants. Unit conversion and filter parsing are
// checked by plain calls without a dialog.
Q_DECLARE_METATYPE(tovane::MessageButtons)
Q_DECLARE_METATYPE(tovane::MessageIcon)

class StandardDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void dialogUnitsRoundToTheNearestPixel_data();
    void dialogUnitsRoundToTheNearestPixel();
    void messageBoxes_data();
    void messageBoxes();
    void filtersBecomeQtNameFilters_data();
    void filtersBecomeQtNameFilters();
    void saveDialogAddsTheDefaultExtension_data();
    void saveDialogAddsTheDefaultExtension();
    void proposedNamesChooseFolderAndName();
    void overwritePromptOnlyWhenAsked_data();
    void overwritePromptOnlyWhenAsked();
    void cancelGivesNothing();
};

void StandardDialogsTest::dialogUnitsRoundToTheNearestPixel_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("pixels");
    // Base units 7 x 13: x * 7 / 4 and y * 13 / 8, edges rounded half up.
    QTest::newRow("OpenFile") << 7 << 7 << 61 << 17 << QRect(12, 11, 119 - 12, 39 - 11);
    // Left 2 * 7 / 4 = 3.5 becomes 4 and top 4 * 13 / 8 = 6.5 becomes 7, while the far edges 4 and
    // 8 give exactly 7 and 13. The width is therefore 3, although 2 units converted alone would
    // round to 4.
    QTest::newRow("halves round up") << 2 << 4 << 2 << 4 << QRect(4, 7, 7 - 4, 13 - 7);
    // The far edges are 387 * 7 / 4 = 677.25, rounded down to 677, and 259 * 13 / 8 = 420.875,
    // rounded up to 421.
    QTest::newRow("client area") << 0 << 0 << 387 << 259 << QRect(0, 0, 677, 421);
    // Top 1.625 becomes 2 and bottom 2 * 13 / 8 = 3.25 becomes 3, so the height is 1. Rounding the
    // height of 1.625 by itself would give 2 and move the bottom edge.
    QTest::newRow("edges, not sizes") << 1 << 1 << 1 << 1 << QRect(2, 2, 4 - 2, 3 - 2);
}

void StandardDialogsTest::dialogUnitsRoundToTheNearestPixel() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QRect, pixels);
    QCOMPARE(DialogRect(BaseUnits{7, 13}, x, y, w, h), pixels);
}

void StandardDialogsTest::messageBoxes_data() {
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<MessageIcon>("icon");
    // Holds a QMessageBox button value. Zero is Qt's NoButton, so it cannot clash with a real
    // button.
    QTest::addColumn<int>("press");  // 0: Escape
    // The answer is one of the program's own ids, not the Qt button value that was pressed.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("shownIcon");
    QTest::newRow("OK") << MessageButtons::ok << MessageIcon::none << int(QMessageBox::Ok) << kIdOk
                        << int(QMessageBox::NoIcon);
    // With OK as the one button, Escape presses it, so the caller gets kIdOk and never a cancel it
    // did not offer.
    QTest::newRow("OK box, Escape") << MessageButtons::ok << MessageIcon::stop << 0 << kIdOk
                                    << int(QMessageBox::Critical);
    QTest::newRow("OK/Cancel, OK") << MessageButtons::okCancel << MessageIcon::warning << int(QMessageBox::Ok) << kIdOk
                                   << int(QMessageBox::Warning);
    QTest::newRow("OK/Cancel, Cancel") << MessageButtons::okCancel << MessageIcon::none << int(QMessageBox::Cancel)
                                       << kIdCancel << int(QMessageBox::NoIcon);
    // Once there is a Cancel button, Escape means Cancel.
    QTest::newRow("OK/Cancel, Escape") << MessageButtons::okCancel << MessageIcon::none << 0 << kIdCancel
                                       << int(QMessageBox::NoIcon);
}

void StandardDialogsTest::messageBoxes() {
    QFETCH(MessageButtons, buttons);
    QFETCH(MessageIcon, icon);
    QFETCH(int, press);
    QFETCH(int, result);
    QFETCH(int, shownIcon);
    QString caption, text;
    // QMessageBox::NoIcon is 0, so starting at -1 keeps a step that never ran from passing as a
    // box without an icon.
    int shown = -1;
    QMessageBox::StandardButtons offered;
    ModalScript script;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        shown = box->icon();
        offered = box->standardButtons();
        if (press == 0) {
            // Sent as a key press so that the box itself decides which button Escape stands for.
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            Press(box, press);
        }
    });
    // A path with markup in it is shown as it is.
    const int answer = RunMessageBox(
        nullptr, {.text = "<b>/tmp/a&b.gba</b> was not found.", .caption = "tovane", .buttons = buttons, .icon = icon});
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(answer, result);
    QCOMPARE(caption, QStringLiteral("tovane"));
    // text() returns the string as it was set, so escaping the angle brackets or the ampersand
    // beforehand would fail here.
    QCOMPARE(text, QStringLiteral("<b>/tmp/a&b.gba</b> was not found."));
    QCOMPARE(shown, shownIcon);
    // Compares the whole set, so an extra button fails as well as a missing one.
    QCOMPARE(offered, buttons == MessageButtons::ok ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                                    : QMessageBox::Ok | QMessageBox::Cancel);
}

// The filter string is a run of name|patterns pairs, closed by an empty name.
void StandardDialogsTest::filtersBecomeQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // These names already show their patterns in brackets, so they are kept as they are and the
    // patterns are not added twice.
    QTest::newRow("ROMs") << "Gameboy Advance Roms (*.gba)|*.gba|All Files (*.*)|*.*||"
                          << QStringList{"Gameboy Advance Roms (*.gba)", "All Files (*.*)"};
    QTest::newRow("pictures") << "PNG Files (*.png)|*.png|Gif Files (*.gif)|*.gif||"
                              << QStringList{"PNG Files (*.png)", "Gif Files (*.gif)"};
    // Without brackets in the name, the patterns are appended, and the semicolon between them
    // becomes the space that Qt expects.
    QTest::newRow("name without patterns") << "Pictures|*.png;*.gif||" << QStringList{"Pictures (*.png *.gif)"};
    // After the pair for Raw the next name is empty, so reading ends there and Junk is not
    // reached.
    QTest::newRow("stops at the empty name") << "Raw (*.raw)|*.raw||Junk|*.x|" << QStringList{"Raw (*.raw)"};
    QTest::newRow("a name without its pattern is dropped") << "Raw (*.raw)|*.raw|Half" << QStringList{"Raw (*.raw)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void StandardDialogsTest::filtersBecomeQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFilters(filter.toStdString()), expected);
}

void StandardDialogsTest::saveDialogAddsTheDefaultExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");  // empty: the first one, as the dialog opens
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no extension") << "picture" << ""
                                  << "picture.png";
    // A typed extension stays although the PNG filter is the one selected; the result is not
    // picture.gif.png.
    QTest::newRow("own extension") << "picture.gif" << ""
                                   << "picture.gif";
    QTest::newRow("capitals") << "PICTURE.PNG" << ""
                              << "PICTURE.PNG";
    // The filter chosen says the format of a bare name, in both directions.
    QTest::newRow("GIF filter chosen") << "picture" << "Gif Files (*.gif)"
                                       << "picture.gif";
    QTest::newRow("PNG filter chosen again") << "picture" << "PNG Files (*.png)"
                                             << "picture.png";
    // The typed extension also wins over a filter the user picked.
    QTest::newRow("GIF filter, own extension") << "picture.png" << "Gif Files (*.gif)"
                                               << "picture.png";
}

void StandardDialogsTest::saveDialogAddsTheDefaultExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    TempDir folder;
    FileDialogMemory memory{QString::fromStdString(folder.Path())};
    FileDialogRequest request;
    request.save = true;
    request.filter = "PNG Files (*.png)|*.png|Gif Files (*.gif)|*.gif||";
    // The fallback is PNG, yet the row with the GIF filter expects picture.gif: for a bare name
    // the chosen filter goes before this default.
    request.defaultExtension = ".png";
    // The folder is new and empty, so no replace question comes up and the script needs just the
    // one step.
    request.overwritePrompt = true;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) {
        // PNG is already selected when the dialog opens, so that row goes to GIF first to make
        // picking PNG a real change.
        if (!filter.isEmpty()) {
            // As the user picks it in the dialog's filter box.
            if (filter.startsWith(QStringLiteral("PNG"))) files->selectNameFilter(QStringLiteral("Gif Files (*.gif)"));
            // This is the object name of the filter box in Qt's own file dialog; a native dialog
            // has no such child widget.
            auto* box = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(box != nullptr);
            // findText gives -1 when nothing matches, so the row's filter must equal the dialog's
            // entry exactly.
            box->setCurrentIndex(box->findText(filter));
            // Qt emits activated and textActivated for a user's choice but not for
            // setCurrentIndex. Both are sent by hand so that a listener to either one learns of
            // the new filter.
            emit box->activated(box->currentIndex());
            emit box->textActivated(box->currentText());
        }
        Choose(files, typed);
    });
    const auto path = RunFileDialog(nullptr, request, memory, false);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QVERIFY(path.has_value());
    QCOMPARE(QString::fromStdString(*path), QString::fromStdString(folder.File(chosen.toStdString())));
}

void StandardDialogsTest::proposedNamesChooseFolderAndName() {
    TempDir folder;
    QDir(QString::fromStdString(folder.Path())).mkdir(QStringLiteral("roms"));
    const std::string rom = folder.File("roms/game.gba");
    WriteFileBytes(rom, {1, 2, 3});
    FileDialogMemory memory;  // the working folder at first

    // A full path: its folder, its name.
    FileDialogRequest open;
    open.filter = "Gameboy Advance Roms (*.gba)|*.gba|All Files (*.*)|*.*||";
    open.defaultExtension = ".gba";
    open.proposedName = rom;
    QString folderShown, nameShown;
    ModalScript first;
    first.Then<QFileDialog>([&](QFileDialog* files) {
        folderShown = files->directory().absolutePath();
        nameShown = TypedName(files);
        // Accepts the proposed name untouched, so the returned path has to be the proposed one.
        Choose(files, nameShown);
    });
    const auto chosen = RunFileDialog(nullptr, open, memory, false);
    QVERIFY2(first.Done(), qPrintable(first.Report()));
    QCOMPARE(folderShown, QString::fromStdString(folder.File("roms")));
    QCOMPARE(nameShown, QStringLiteral("game.gba"));
    QCOMPARE(chosen, std::optional<std::string>(rom));

    // A bare name: proposed in the folder of the last dialog.
    open.proposedName = "game.gba";
    // This name carries no folder, so the roms folder can come only from memory, which the first
    // dialog updated when it was accepted.
    ModalScript second;
    second.Then<QFileDialog>([&](QFileDialog* files) {
        folderShown = files->directory().absolutePath();
        nameShown = TypedName(files);
        files->reject();
    });
    QCOMPARE(RunFileDialog(nullptr, open, memory, false), std::nullopt);
    // Has to come before the two comparisons: folderShown and nameShown still hold the same values
    // from the first dialog, so they would pass even if this step had not run.
    QVERIFY2(second.Done(), qPrintable(second.Report()));
    QCOMPARE(folderShown, QString::fromStdString(folder.File("roms")));
    QCOMPARE(nameShown, QStringLiteral("game.gba"));
}

void StandardDialogsTest::overwritePromptOnlyWhenAsked_data() {
    QTest::addColumn<bool>("prompt");
    QTest::newRow("asked") << true;
    QTest::newRow("not asked") << false;
}

void StandardDialogsTest::overwritePromptOnlyWhenAsked() {
    QFETCH(bool, prompt);
    TempDir folder;
    const std::string existing = folder.File("dump.raw");
    // The file must exist beforehand, or there would be nothing to ask about.
    WriteFileBytes(existing, {7});
    FileDialogMemory memory{QString::fromStdString(folder.Path())};
    FileDialogRequest request;
    request.save = true;
    request.filter = "Raw GBA Gfx (*.raw)|*.raw|All Files (*.*)|*.*||";
    request.defaultExtension = ".raw";
    request.overwritePrompt = prompt;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QStringLiteral("dump.raw")); });
    QString question;
    // The second step is queued only when a question is due; if the question then fails to appear,
    // the step stays open and Done() reports it.
    if (prompt) {
        script.Then<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            Press(box, QMessageBox::Yes);
        });
    }
    const auto path = RunFileDialog(nullptr, request, memory, false);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(path, std::optional<std::string>(existing));
    // Without a prompt the question stays empty, so contains() is false and equals prompt; with
    // one, the question must name the file.
    QCOMPARE(question.contains(QStringLiteral("dump.raw")), prompt);
}

void StandardDialogsTest::cancelGivesNothing() {
    TempDir folder;
    FileDialogMemory memory{QString::fromStdString(folder.Path())};
    FileDialogRequest request;
    request.filter = "Portable Network Graphics (*.png)|*.png|All Files (*.*)|*.*||";
    request.defaultExtension = ".png";
    ModalScript script;
    script.Then<QFileDialog>([](QFileDialog* files) { QTest::keyClick(files, Qt::Key_Escape); });
    QCOMPARE(RunFileDialog(nullptr, request, memory, false), std::nullopt);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    // Cancelling leaves the remembered folder as it was.
    QCOMPARE(memory.folder, QString::fromStdString(folder.Path()));
}

// Creates the QApplication that widgets need and runs the slots. The moc include after it supplies
// the meta-object code for a Q_OBJECT class defined in a .cpp file; without it the program does
// not link.
QTEST_MAIN(StandardDialogsTest)
#include "standard_dialogs_test.moc"
