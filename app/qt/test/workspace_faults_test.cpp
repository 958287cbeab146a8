// The workspace's faults found in an afternoon of use, each checked where the user meets
// it: colours scrambled by a write, pictures lost to a stray key or command, drops, the
// Blocks dock and the picture apart, Go to Offset and Goto, the panel's painting, the
// View menu's docks, stale status texts, the window's size on small and dense screens,
// and the Import dialog's folder and the dock's column headers.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QDockWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QStatusBar>
#include <QtTest>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/messages_dock.h"
#include "app/qt/picture_view.h"
#include "app/qt/rom_export_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "app/document/document.h"
#include "exchange/picture.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::ReadFileBytes;

namespace {

// OK in the export options dialog, its defaults as they are (the image alone, in place).
void AcceptExportDefaults(RomExportDialog* options) { qobject_cast<QPushButton*>(options->Control(id::kOk))->click(); }

}  // namespace

class WorkspaceFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reorderedPaletteAsksBeforeWriting_data();
    void reorderedPaletteAsksBeforeWriting();
    void strayKeysNeverQuit_data();
    void strayKeysNeverQuit();
    void commandsAskBeforeReplacingAnUnwrittenPicture_data();
    void commandsAskBeforeReplacingAnUnwrittenPicture();
    void goToOffsetSelectsTheEntryAndGotoStaysInRange();
    void viewMenuBringsBackEveryDock();
    void panelPictureStaysInItsArea();
    void statusTextsBelongToWhatIsShown();
    void windowFitsSmallAndDenseScreens();
    void importStartsInTheLastFolderAndHeadersFit();
    void droppedFilesByWhatTheyAre();
    void blocksDockHighlightIsThePictureShown();

private:
    QTemporaryDir m_settings;
};

void WorkspaceFaultsTest::initTestCase() {
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

// Fault 1: a picture whose colour table an editor reordered looks right in the window and
// would be a magenta sprite in the game. The status bar says it is shown with its own
// colours; Write to Rom of the image alone asks, and each answer does what it says.
void WorkspaceFaultsTest::reorderedPaletteAsksBeforeWriting_data() {
    QTest::addColumn<QString>("answer");  // a button's text, or Cancel
    QTest::addColumn<bool>("imageWritten");
    QTest::addColumn<bool>("paletteWritten");
    QTest::newRow("cancel") << "Cancel" << false << false;
    QTest::newRow("palette too") << "Write the Palette Too" << true << true;
    QTest::newRow("remap") << "Remap to the ROM's Palette" << true << false;
    QTest::newRow("as they are") << "Write the Indices as They Are" << true << false;
}

void WorkspaceFaultsTest::reorderedPaletteAsksBeforeWriting() {
    QFETCH(QString, answer);
    QFETCH(bool, imageWritten);
    QFETCH(bool, paletteWritten);
    Workspace ws;
    const std::vector<uint8_t> before = ReadFileBytes(ws.rom);
    QVERIFY(!ws.window.StatusText().contains(QStringLiteral("own colours")));
    QVERIFY(ws.Import(ws.Reordered()));
    QVERIFY2(ws.window.StatusText().endsWith(QStringLiteral("| shown with its own colours, not the ROM palette's")),
             qPrintable(ws.window.StatusText()));

    QString asked;
    QStringList buttons;
    ModalScript script;
    script.Then<RomExportDialog>(AcceptExportDefaults).Then<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer || (answer == QStringLiteral("Cancel") && box->buttonRole(button) == QMessageBox::RejectRole))
                button->click();
    });
    ws.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QVERIFY2(asked.startsWith(QStringLiteral("The picture's colours are its own, not those of the palette at "
                                             "0x00000600")),
             qPrintable(asked));
    for (const char* text : {"Write the Palette Too", "Remap to the ROM's Palette", "Write the Indices as They Are"})
        QVERIFY2(buttons.contains(QString::fromUtf8(text)), qPrintable(buttons.join(QLatin1Char(','))));

    const std::vector<PartOutcome>& parts = ws.Core().LastWrite();
    const auto written = [&](bool image) {
        for (const PartOutcome& part : parts)
            if (part.image == image && part.written) return true;
        return false;
    };
    QCOMPARE(written(true), imageWritten);
    QCOMPARE(written(false), paletteWritten);
    if (answer == QStringLiteral("Cancel")) {
        QCOMPARE(ReadFileBytes(ws.rom), before);
        QVERIFY(ws.Core().ImportUnwritten());
        QVERIFY(ws.window.StatusText().contains(QStringLiteral("own colours")));
    }
    if (answer == QStringLiteral("Remap to the ROM's Palette")) {
        // The indices are the ROM's own again: the same block, the ROM as it was.
        QCOMPARE(ReadFileBytes(ws.rom), before);
        QVERIFY2(!ws.window.StatusText().contains(QStringLiteral("own colours")), qPrintable(ws.window.StatusText()));
    }
    if (answer == QStringLiteral("Write the Indices as They Are")) QVERIFY(ReadFileBytes(ws.rom) != before);
}

// The two ways of an unwritten picture besides pixel work: Import and Import by Colour.
bool MakeUnwritten(Workspace& ws, const QString& how) {
    if (how == QStringLiteral("import")) return ws.Import(ws.Doc().Picture());
    const std::string path = ws.folder.File("by-colour.png");
    if (SavePicture(ws.Doc().Picture(), path) != SaveResult::written) return false;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(path)); });
    const size_t said = ws.window.Messages().Entries().size();
    ws.window.Panel().MenuAction(id::kMenuImportByColour)->trigger();
    // Its report is in the Messages dock, not in a box.
    return script.Done() && ws.Doc().PictureUnwritten() && ws.window.Messages().Entries().size() > said &&
           ws.window.Messages().Entries().back().kind == MessageKind::report;
}

// Fault 2: Enter or Escape quit the workspace from the picture dock and after Import by
// Colour, and Escape skipped the question. Now no key but Ctrl+Q quits, and closing the
// window asks about every unwritten picture.
void WorkspaceFaultsTest::strayKeysNeverQuit_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("imported") << "import";
    QTest::newRow("imported by colour") << "by colour";
}

void WorkspaceFaultsTest::strayKeysNeverQuit() {
    QFETCH(QString, how);
    Workspace ws;
    QVERIFY(MakeUnwritten(ws, how));
    const QImage picture = ws.window.View().Image();
    {
        ModalScript none;
        ws.window.View().setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(ws.window.ViewScroller(), key);
            QTest::keyClick(ws.window.Panel().Control(id::kNext), key == Qt::Key_Escape ? key : Qt::Key_Tab);
            QTest::keyClick(ws.window.Panel().ClientArea(), key);
        }
        QVERIFY2(none.Done(), qPrintable(none.Report()));
    }
    QVERIFY(ws.window.isVisible());
    QCOMPARE(ws.window.View().Image(), picture);

    QString question;
    ModalScript asked;
    asked.Then<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        Press(box, QMessageBox::Cancel);
    });
    ws.window.close();
    QVERIFY2(asked.Done(), qPrintable(asked.Report()));
    QCOMPARE(question, QStringLiteral("Discard the imported picture?"));
    QVERIFY(ws.window.isVisible());
    QCOMPARE(ws.window.View().Image(), picture);
}

// Fault 3: a toggle or a step re-rendered over an unwritten picture without a word, and the
// status bar then said "imported picture, written". Each asks first now: Cancel keeps the
// picture and the controls, OK shows what the command shows, and the status bar says so.
void WorkspaceFaultsTest::commandsAskBeforeReplacingAnUnwrittenPicture_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("command");
    for (const char* how : {"import", "by colour"})
        for (const char* command : {"black and white", "256 colours", "bank", "+", "-", "Next", "Goto"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(how, command))) << how << command;
}

void WorkspaceFaultsTest::commandsAskBeforeReplacingAnUnwrittenPicture() {
    QFETCH(QString, how);
    QFETCH(QString, command);
    Workspace ws;
    MainDialog& panel = ws.window.Panel();
    // A picture of 16 tiles has widths 1, 2, 4, 8 and 16: + and - both re-render.
    QVERIFY(MakeUnwritten(ws, how));
    const QImage picture = ws.window.View().Image();
    const QString status = ws.window.StatusText();
    QVERIFY2(status.endsWith(QStringLiteral(", not written")), qPrintable(status));
    const auto controls = [&] {
        return QStringList{QString::fromStdString(panel.Controls().GetText(id::kImageIndex)),
                           QString::fromStdString(panel.Controls().GetText(id::kBank)),
                           panel.Controls().GetCheck(id::kUseBlackWhite) ? QStringLiteral("bw") : QStringLiteral("colour"),
                           panel.Controls().GetCheck(id::k16ColorMode) ? QStringLiteral("16") : QStringLiteral("256")};
    };
    const QStringList before = controls();
    const auto run = [&] {
        if (command == QStringLiteral("black and white")) {
            QTest::mouseClick(panel.Control(id::kUseBlackWhite), Qt::LeftButton);
        } else if (command == QStringLiteral("256 colours")) {
            QTest::mouseClick(panel.Control(id::k256ColorMode), Qt::LeftButton);
        } else if (command == QStringLiteral("bank")) {
            auto* bank = qobject_cast<QLineEdit*>(panel.Control(id::kBank));
            bank->setFocus();
            bank->setText(QStringLiteral("1"));
            QTest::keyClick(bank, Qt::Key_Return);
        } else if (command == QStringLiteral("Goto")) {
            panel.Controls().SetText(id::kImageIndex, "1");
            QTest::mouseClick(panel.Control(id::kGoto), Qt::LeftButton);
        } else {
            const int id = command == QStringLiteral("+") ? id::kPlus : command == QStringLiteral("-") ? id::kMinus : id::kNext;
            QTest::mouseClick(panel.Control(id), Qt::LeftButton);
        }
    };

    for (const bool discard : {false, true}) {
        QString question;
        ModalScript script;
        script.Then<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            Press(box, discard ? QMessageBox::Ok : QMessageBox::Cancel);
        });
        run();
        QVERIFY2(script.Done(), qPrintable(script.Report()));
        QCOMPARE(question, QStringLiteral("Discard the imported picture?"));
        QTest::qWait(1);  // the views follow once the event loop turns
        if (discard) break;
        QCOMPARE(ws.window.View().Image(), picture);
        QCOMPARE(controls(), before);
        QVERIFY(ws.Doc().PictureUnwritten());
        QCOMPARE(ws.window.StatusText(), status);
    }
    // Discarded: what the command shows, and the status bar says what that is.
    QVERIFY(!ws.Doc().PictureUnwritten());
    QVERIFY2(!ws.window.StatusText().contains(QStringLiteral("written")), qPrintable(ws.window.StatusText()));
    QVERIFY2(ws.window.StatusText().endsWith(QStringLiteral("| index entry")), qPrintable(ws.window.StatusText()));
}

// Drops a local file on the window, as a file manager does.
void Drop(WorkspaceWindow& window, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// Fault 4: a dropped picture was opened as a ROM (a garbage title, empty index files
// beside it, the ROM closed). A PNG or GIF is imported now, a ROM opened, anything else
// refused with a message.
void WorkspaceFaultsTest::droppedFilesByWhatTheyAre() {
    QCOMPARE(KindOfDroppedFile(QStringLiteral("/nowhere/game.GBA")), DroppedFile::rom);
    QCOMPARE(KindOfDroppedFile(QStringLiteral("/nowhere/sprite.gif")), DroppedFile::picture);
    QCOMPARE(KindOfDroppedFile(QStringLiteral("/nowhere/notes.txt")), DroppedFile::other);

    Workspace ws;
    const QString title = ws.window.windowTitle();
    // A PNG by its signature, whatever its name.
    const std::string png = ws.folder.File("sprite.dat");
    QVERIFY(SavePicture(ws.Reordered(), ws.folder.File("sprite.png")) == SaveResult::written);
    QVERIFY(QFile::rename(QString::fromStdString(ws.folder.File("sprite.png")), QString::fromStdString(png)));
    QCOMPARE(KindOfDroppedFile(QString::fromStdString(png)), DroppedFile::picture);
    Drop(ws.window, png);
    QCOMPARE(ws.Doc().RomPath(), ws.rom);
    QCOMPARE(ws.window.windowTitle(), title);
    QVERIFY(ws.Core().ImportUnwritten());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(png) + QStringLiteral(".spr")));

    const std::string text = ws.folder.File("notes.txt");
    tovane::test::WriteFileBytes(text, std::vector<uint8_t>{'h', 'i', '\n'});
    QString refusal;
    ModalScript refused;
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        Press(box, QMessageBox::Ok);
    });
    Drop(ws.window, text);
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(refusal, QString::fromStdString(text) +
                          QStringLiteral(" is neither a ROM (.gba, .agb, .bin) nor a PNG or GIF picture: nothing was "
                                         "opened."));
    QCOMPARE(ws.Doc().RomPath(), ws.rom);
    QVERIFY(ws.Core().ImportUnwritten());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(text) + QStringLiteral(".spr")));
}

// Fault 5: the Blocks dock and the picture drifted apart: arrow keys moved the highlight
// without showing the image, a filter highlighted a row that was not shown, and clearing
// it showed the entry again with another palette. The highlight is the picture shown now.
void WorkspaceFaultsTest::blocksDockHighlightIsThePictureShown() {
    Workspace ws;
    BlocksDock& blocks = ws.window.Blocks();
    QTableView* table = blocks.ImageView();
    QTRY_COMPARE(table->model()->rowCount(), 2);
    const auto highlighted = [&] {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        const auto* proxy = static_cast<const QSortFilterProxyModel*>(table->model());
        return rows.size() == 1 ? proxy->mapToSource(rows.front()).row() : -1;
    };
    QCOMPARE(highlighted(), 0);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    QTRY_COMPARE(ws.Doc().ImageOffset(), kWsSecondImage);
    QTest::qWait(1);
    QVERIFY2(ws.window.StatusText().startsWith(QStringLiteral("Image #1 of 2")), qPrintable(ws.window.StatusText()));
    QTest::keyClick(table, Qt::Key_Up);
    QTRY_COMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);
    QCOMPARE(highlighted(), 0);

    // Another palette for the picture; a filter that hides the row shown highlights nothing
    // and shows nothing else.
    ws.window.Action(QStringLiteral("nextPal"))->trigger();
    QCOMPARE(ws.Doc().PaletteOffset(), kWsSecondPalette);
    blocks.FilterEdit()->setText(QStringLiteral("400"));
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(highlighted(), -1);
    QCOMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);
    // Cleared: the row shown is highlighted again, the picture keeps its palette; a click
    // on the row shown changes nothing either.
    blocks.FilterEdit()->clear();
    QCOMPARE(highlighted(), 0);
    QCOMPARE(ws.Doc().PaletteOffset(), kWsSecondPalette);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 1)).center());
    QTest::qWait(20);
    QCOMPARE(ws.Doc().PaletteOffset(), kWsSecondPalette);
    QCOMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);

    // Over an unwritten picture a row chosen asks first; kept, the highlight is not moved.
    QVERIFY(ws.Import(ws.Reordered()));
    QTest::qWait(1);
    QCOMPARE(highlighted(), -1);  // an import is no row
    ModalScript kept;
    kept.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Cancel); });
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 1)).center());
    QTest::qWait(50);
    QVERIFY2(kept.Done(), qPrintable(kept.Report()));
    QVERIFY(ws.Core().ImportUnwritten());
    QCOMPARE(highlighted(), -1);
}

// Fault 6: Go to Offset of a listed block said "not from the index" and left Image # at
// 0, so Next jumped to entry 1; Goto past the end was taken ("Image 100000 of 2") and
// Next went dead. The entry is selected now, and Goto is kept to the entries there are.
void WorkspaceFaultsTest::goToOffsetSelectsTheEntryAndGotoStaysInRange() {
    Workspace ws;
    MainDialog& panel = ws.window.Panel();
    ModalScript script;
    script.Then<QInputDialog>([](QInputDialog* ask) {
        ask->setTextValue(QStringLiteral("400"));
        ask->accept();
    });
    ws.window.Action(QStringLiteral("gotoOffset"))->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QTest::qWait(1);
    QVERIFY2(ws.window.StatusText().startsWith(QStringLiteral("Image #1 of 2 | offset 0x00000400")),
             qPrintable(ws.window.StatusText()));
    QVERIFY(ws.window.StatusText().endsWith(QStringLiteral("| index entry")));
    QCOMPARE(panel.Controls().GetText(id::kImageIndex), std::string("1"));
    ws.window.Action(QStringLiteral("previous"))->trigger();
    QCOMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);

    const QString status = ws.window.StatusText();
    QString refusal;
    ModalScript refused;
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        Press(box, QMessageBox::Ok);
    });
    panel.Controls().SetText(id::kImageIndex, "100000");
    QTest::mouseClick(panel.Control(id::kGoto), Qt::LeftButton);
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(refusal, QStringLiteral("There is no image 100000: Image # goes from 0 to 1."));
    QTest::qWait(1);
    QCOMPARE(ws.window.StatusText(), status);
    QCOMPARE(panel.Controls().GetText(id::kImageIndex), std::string("0"));
    ws.window.Action(QStringLiteral("next"))->trigger();  // not dead: on to entry 1
    QCOMPARE(ws.Doc().ImageOffset(), kWsSecondImage);
}

// Fault 7: the classic panel's 1:1 picture painted over its own controls when it was wide.
// It is clipped to its area now: between the buttons beside it the panel shows.
void WorkspaceFaultsTest::panelPictureStaysInItsArea() {
    Workspace ws;
    ws.window.SetClassicLayout(true);  // where the panel paints its own picture
    CIndexedBitmap wide;
    QVERIFY(wide.Create(1024, 64, 4));  // wider than the panel
    const ColorEntry magenta{.blue = 248, .green = 0, .red = 248, .reserved = 255};
    wide.SetColorTable(0, 1, &magenta);
    QVERIFY(ws.Import(wide, "wide.png"));
    MainDialog& panel = ws.window.Panel();
    panel.ClientArea()->repaint();
    const QImage shot = panel.ClientArea()->grab().toImage();
    const QColor picture = QColor(248, 0, 248);
    const QRect next = panel.Control(id::kNext)->geometry(), nextPal = panel.Control(id::kNextPal)->geometry();
    QCOMPARE(shot.pixelColor(next.left() - 6, next.center().y()), picture);  // the picture, left of the buttons
    const QPoint between((next.right() + nextPal.left()) / 2, next.center().y());
    QVERIFY2(shot.pixelColor(between) != picture, qPrintable(shot.pixelColor(between).name()));
    const QRect black = panel.Control(id::kUseBlackWhite)->geometry();
    QVERIFY(shot.pixelColor(black.right() + 1, black.center().y()) != picture);
}

// Fault 8: a closed dock came back only by right-clicking a dock's title. The View menu
// lists every dock, and Reset Layout brings them all back where they start.
void WorkspaceFaultsTest::viewMenuBringsBackEveryDock() {
    Workspace ws(false);
    QMenu* view = nullptr;
    for (QAction* menu : ws.window.menuBar()->actions())
        if (menu->text() == QStringLiteral("&View")) view = menu->menu();
    QVERIFY(view != nullptr);
    // The picture is the middle of the window: its classic dock is not listed meanwhile.
    QVERIFY(!ws.window.PictureDock()->toggleViewAction()->isVisible());
    const QList<QDockWidget*> docks{ws.window.PanelDock(), ws.window.PaletteDock(), &ws.window.Blocks(),
                                    &ws.window.Messages()};
    for (QDockWidget* dock : docks) {
        QVERIFY2(view->actions().contains(dock->toggleViewAction()), qPrintable(dock->windowTitle()));
        QVERIFY2(dock->toggleViewAction()->isVisible(), qPrintable(dock->windowTitle()));
        dock->close();
    }
    QVERIFY(!ws.window.Blocks().isVisible());
    ws.window.Blocks().toggleViewAction()->trigger();
    QVERIFY(ws.window.Blocks().isVisible());

    for (QDockWidget* dock : docks) dock->close();
    ws.window.PaletteDock()->setFloating(true);
    QAction* reset = ws.window.Action(QStringLiteral("resetLayout"));
    QVERIFY(reset != nullptr && view->actions().contains(reset));
    QCOMPARE(reset->text(), QStringLiteral("Reset &Layout"));
    reset->trigger();
    for (QDockWidget* dock : docks) {
        QVERIFY2(dock->isVisible(), qPrintable(dock->windowTitle()));
        QVERIFY(!dock->isFloating());
    }
}

// The compressed size the status bar gives: "0x2D3 compressed".
uint32_t CompressedInStatus(const QString& status) {
    const qsizetype end = status.indexOf(QStringLiteral(" compressed"));
    const qsizetype start = status.lastIndexOf(QStringLiteral("0x"), end);
    return end < 0 || start < 0 ? 0 : status.mid(start + 2, end - start - 2).toUInt(nullptr, 16);
}

// Fault 9: after Undo the status bar still said "Wrote the image block…", after Open the
// previous ROM's "Found N images", during a scan "….spr was not found", and after a move
// a compressed size that disagreed with the listing.
void WorkspaceFaultsTest::statusTextsBelongToWhatIsShown() {
    Workspace ws;
    // A picture that packs to another length than the block's, moved with its pointer.
    CIndexedBitmap edited = ws.Doc().Picture();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < edited.GetWidth(); ++x) edited.SetPixelIndex(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
    QVERIFY(ws.Import(edited));
    ModalScript write;
    write.Then<RomExportDialog>([](RomExportDialog* options) {
        qobject_cast<QLineEdit*>(options->Control(id::kExportImageOffset))->setText(QStringLiteral("C00"));
        qobject_cast<QAbstractButton*>(options->Control(id::kFixPointers))->setChecked(true);
        AcceptExportDefaults(options);
    });
    write.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });  // the pointer changed
    ws.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(write.Done(), qPrintable(write.Report()));
    QTest::qWait(1);
    QVERIFY2(ws.window.MessageText().startsWith(QStringLiteral("Wrote the image block at 0x00000C00")),
             qPrintable(ws.window.MessageText()));
    // The size shown is the block's as the listing finds it.
    QTRY_COMPARE(ws.window.Blocks().ImageModel().rowCount(), 2);
    const auto listed = static_cast<uint32_t>(ws.window.Blocks().ImageModel().SortKey(0, BlockListModel::imageCompressed));
    QCOMPARE(CompressedInStatus(ws.window.StatusText()), listed);

    // Undo: the summary of the write undone goes; the undo's report is in the log.
    ModalScript undo;
    const size_t said = ws.window.Messages().Entries().size();
    ws.window.Panel().MenuAction(id::kMenuUndoLastWrite)->trigger();
    QVERIFY2(undo.Done(), qPrintable(undo.Report()));
    QVERIFY(ws.window.Messages().Entries().size() > said);
    QCOMPARE(ws.window.Messages().Entries().back().kind, MessageKind::report);
    QTest::qWait(1);
    QVERIFY2(!ws.window.MessageText().startsWith(QStringLiteral("Wrote")), qPrintable(ws.window.MessageText()));

    // A scan's count, then another ROM opened: the count goes with the ROM it was of.
    ws.window.Panel().SetUnattended(true);
    ws.window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
    WaitForScanEnd(ws.window);
    QVERIFY2(ws.window.MessageText().startsWith(QStringLiteral("Found ")), qPrintable(ws.window.MessageText()));
    const std::string other = WriteTwoImageRom(ws.folder.File("other.gba"));
    {
        Document scanned;
        scanned.Open(other);  // its index files, so that opening it scans nothing
    }
    ws.window.OpenRom(QString::fromStdString(other));
    WaitForOpen(ws.window);
    QCOMPARE(ws.Doc().RomPath(), other);
    QVERIFY2(!ws.window.MessageText().startsWith(QStringLiteral("Found ")), qPrintable(ws.window.MessageText()));

    // During the first scan of a large ROM nothing says that its index files are missing.
    std::vector<uint8_t> large = ReadFileBytes(ws.rom);
    large.resize(8u << 20, 0x10);
    const std::string big = ws.folder.File("big.gba");
    tovane::test::WriteFileBytes(big, large);
    QStringList seen;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        for (const QString& text : {ws.window.MessageText(), ws.window.Blocks().StatusLabel()->text()})
            if (!text.isEmpty() && !seen.contains(text)) seen << text;
    });
    sample.start(2);
    ws.window.OpenRom(QString::fromStdString(big));
    WaitForScanEnd(ws.window);
    QTest::qWait(400);  // the watcher's settling time and more
    sample.stop();
    for (const QString& text : seen) QVERIFY2(!text.contains(QStringLiteral("was not found")), qPrintable(text));
    ws.window.Panel().SetUnattended(false);
}

// Fault 10: with a scale factor of 2 on a 1080p screen the window opened at 2880 x 1800
// device pixels and could not go below 1124 pixels in height. It never opens larger than
// the screen's available area now, and its minimum fits a 1366 x 768 screen at scale 1
// and a 1920 x 1080 screen at scale 2 (960 x 540 logical pixels, less a panel and the
// window's frame).
void WorkspaceFaultsTest::windowFitsSmallAndDenseScreens() {
    Workspace ws;
    const QRect available = ws.window.screen()->availableGeometry();
    QVERIFY2(ws.window.frameGeometry().width() <= available.width() &&
                 ws.window.frameGeometry().height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(ws.window.frameGeometry().width())
                            .arg(ws.window.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    const QSize least = ws.window.minimumSizeHint().expandedTo(ws.window.minimumSize());
    qInfo("minimum %dx%d", least.width(), least.height());
    QVERIFY2(least.width() <= 900 && least.height() <= 460,
             qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
    ws.window.resize(900, 460);
    QTest::qWait(20);
    QCOMPARE(ws.window.size(), QSize(900, 460));
}

// Fault 11: the Import dialog opened in the ROM's folder with the ROM's name filled in
// under a Pictures filter, and Save as and Import never moved the folder remembered; the
// Blocks dock's column titles were clipped ("olors", "ompresse").
void WorkspaceFaultsTest::importStartsInTheLastFolderAndHeadersFit() {
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane")).clear();
    tovane::test::TempDir folder;
    const std::string rom = WriteTwoImageRom(folder.File("game.gba"));
    QVERIFY(QDir().mkpath(QString::fromStdString(folder.File("pictures"))));
    const QString pictures = QString::fromStdString(folder.File("pictures"));
    WorkspaceWindow window("tovane");  // remembering its settings
    window.Panel().SetNativeDialogs(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Panel().SetUnattended(true);
    window.OpenRom(QString::fromStdString(rom));
    WaitForScanEnd(window);
    window.Panel().SetUnattended(false);

    ModalScript save;
    save.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, pictures + QStringLiteral("/sprite.png")); });
    window.Action(QStringLiteral("saveAs"))->trigger();
    QVERIFY2(save.Done(), qPrintable(save.Report()));
    QTest::qWait(1);
    const auto remembered = [] {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane"))
            .value(QStringLiteral("files/lastFolder"))
            .toString();
    };
    QCOMPARE(remembered(), pictures);

    QString opened, name, filter;
    ModalScript import;
    import.Then<QFileDialog>([&](QFileDialog* files) {
        opened = files->directory().absolutePath();
        name = TypedName(files);
        filter = files->selectedNameFilter();
        files->reject();
    });
    window.Action(QStringLiteral("import"))->trigger();
    QVERIFY2(import.Done(), qPrintable(import.Report()));
    QCOMPARE(opened, pictures);
    QCOMPARE(name, QString());
    QCOMPARE(filter, QStringLiteral("Pictures (*.png *.gif)"));

    // Every column title of the Blocks dock fits its column, sort mark and all.
    for (QTableView* table : {window.Blocks().ImageView(), window.Blocks().PaletteView()}) {
        QHeaderView* header = table->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int i = 0; i < header->count() - 1; ++i) {  // the last one stretches
            const QString title = table->model()->headerData(i, Qt::Horizontal).toString();
            const int needed = metrics.horizontalAdvance(title) + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
                               2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
            QVERIFY2(header->sectionSize(i) >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(title).arg(header->sectionSize(i)).arg(needed)));
        }
    }
    window.close();
}

QTEST_MAIN(WorkspaceFaultsTest)
#include "workspace_faults_test.moc"
