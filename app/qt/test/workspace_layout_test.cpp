// The workspace's layout and habits: the picture in the middle and the classic layout
// back on request, the Messages dock in place of informational boxes, one box for the
// pointers a write fixed, Cancel on the deep scan's warning, the Width field, the base of
// sizes, Image # and the status bar counting alike, and a ROM without blocks.
#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/messages_dock.h"
#include "app/qt/picture_view.h"
#include "app/qt/rom_export_dialog.h"
#include "app/qt/scan_runner.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "exchange/picture.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;

namespace {

// Opens a ROM in the window as the command line does, its scan's messages unanswered.
void OpenQuietly(Workspace& ws, const std::string& rom) {
    ws.window.Panel().SetUnattended(true);
    ws.window.OpenRom(QString::fromStdString(rom));
    WaitForScanEnd(ws.window);
    ws.window.Panel().SetUnattended(false);
}

bool IsEnabled(Workspace& ws, int control) { return ws.window.Panel().Control(control)->isEnabled(); }

// A picture that packs to another length than image 0's block: a write moves it.
CIndexedBitmap Scrambled(const CIndexedBitmap& shown) {
    CIndexedBitmap edited = shown;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < edited.GetWidth(); ++x) edited.SetPixelIndex(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
    return edited;
}

}  // namespace

class WorkspaceLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictureIsTheMiddleAndGrowsWithTheWindow();
    void classicLayoutRoundTrip();
    void messagesGoToTheLogWithTheirTimes();
    void writeWithPointersShowsOneSummaryBox();
    void widthFieldTakesATypedWidth();
    void sizesInOneBase();
    void imageNumberAndStatusCountAlike_data();
    void imageNumberAndStatusCountAlike();
    void romWithoutBlocksHintsAndDeepScanCancel();

private:
    QTemporaryDir m_settings;
};

void WorkspaceLayoutTest::initTestCase() {
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void WorkspaceLayoutTest::pictureIsTheMiddleAndGrowsWithTheWindow() {
    Workspace ws;
    WorkspaceWindow& window = ws.window;
    QCOMPARE(window.centralWidget(), window.ViewScroller());
    QVERIFY(!window.ClassicLayout());
    QVERIFY(window.PanelDock()->isVisible() && window.PaletteDock()->isVisible() && window.Blocks().isVisible());
    QVERIFY(!window.PictureDock()->isVisible());
    QVERIFY(window.PanelDock()->isAncestorOf(&window.Panel()));

    // The panel's own picture area is folded away: every control shows, the picture does not.
    MainDialog& panel = window.Panel();
    QVERIFY(!panel.PicturePainted());
    const QWidget* frame = panel.parentWidget();
    QVERIFY(frame->height() < panel.height());
    for (const int control : {id::kOpenFile, id::kNext, id::kWriteToRom, id::kSelectPal, id::kPaletteIndex}) {
        const QRect at(panel.Control(control)->mapTo(frame, QPoint(0, 0)), panel.Control(control)->size());
        QVERIFY2(frame->rect().contains(at), qPrintable(QString::number(control)));
    }

    // The docks keep their sizes: what the window gains goes to the picture.
    window.resize(1100, 700);
    QTest::qWait(20);
    const QSize before = window.ViewScroller()->viewport()->size();
    const int panelHeight = window.PanelDock()->height(), blocksWidth = window.Blocks().width();
    window.resize(1400, 900);
    QTest::qWait(20);
    const QSize after = window.ViewScroller()->viewport()->size();
    QVERIFY2(after.width() >= before.width() + 250 && after.height() >= before.height() + 150,
             qPrintable(QStringLiteral("%1x%2 -> %3x%4").arg(before.width()).arg(before.height()).arg(after.width()).arg(after.height())));
    QCOMPARE(window.Blocks().width(), blocksWidth);
    QCOMPARE(window.PanelDock()->height(), panelHeight);
}

void WorkspaceLayoutTest::classicLayoutRoundTrip() {
    Workspace ws;
    WorkspaceWindow& window = ws.window;
    QAction* classic = window.Action(QStringLiteral("classicLayout"));
    QVERIFY(classic != nullptr && classic->isCheckable() && !classic->isChecked());
    QCOMPARE(classic->text(), QStringLiteral("&Classic Layout"));
    window.PaletteDock()->close();

    classic->trigger();
    QVERIFY(window.ClassicLayout());
    // The panel in the middle with its own picture, the picture in its dock.
    QVERIFY(window.centralWidget()->isAncestorOf(&window.Panel()));
    QVERIFY(window.Panel().PicturePainted());
    QCOMPARE(window.Panel().parentWidget()->size(), window.Panel().size());
    QCOMPARE(window.PictureDock()->widget(), window.ViewScroller());
    QVERIFY(window.PictureDock()->isVisible() && window.PictureDock()->toggleViewAction()->isVisible());
    QVERIFY(!window.PanelDock()->isVisible() && !window.PanelDock()->toggleViewAction()->isVisible());
    // The docks the user closed stay closed.
    QVERIFY(window.Blocks().isVisible() && !window.PaletteDock()->isVisible());
    // The same picture in either place, and the window as small as before.
    QCOMPARE(window.View().Image().size(), QSize(32, 32));
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    QVERIFY2(least.width() <= 900 && least.height() <= 460, qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));

    classic->trigger();
    QVERIFY(!window.ClassicLayout());
    QCOMPARE(window.centralWidget(), window.ViewScroller());
    QVERIFY(window.PanelDock()->isAncestorOf(&window.Panel()) && window.PanelDock()->isVisible());
    QVERIFY(!window.Panel().PicturePainted() && !window.PictureDock()->isVisible());

    // Reset Layout from the classic one: the default, the toggle with it.
    classic->trigger();
    window.Action(QStringLiteral("resetLayout"))->trigger();
    QVERIFY(!classic->isChecked() && !window.ClassicLayout());
    QCOMPARE(window.centralWidget(), window.ViewScroller());
    for (QDockWidget* dock : {window.PanelDock(), window.PaletteDock(), static_cast<QDockWidget*>(&window.Blocks())})
        QVERIFY2(dock->isVisible(), qPrintable(dock->windowTitle()));
    QVERIFY(!window.PictureDock()->isVisible());
}

void WorkspaceLayoutTest::messagesGoToTheLogWithTheirTimes() {
    Workspace ws(false);
    MessagesDock& log = ws.window.Messages();
    QVERIFY(ws.window.findChild<MessagesDock*>() == &log);
    QCOMPARE(log.windowTitle(), QStringLiteral("Messages"));
    QMenu* view = nullptr;
    for (QAction* menu : ws.window.menuBar()->actions())
        if (menu->text() == QStringLiteral("&View")) view = menu->menu();
    QVERIFY(view != nullptr && view->actions().contains(log.toggleViewAction()));

    // A ROM without index files: "might take a while" and the scan's count, no box.
    const std::string rom = WriteTwoImageRom(ws.folder.File("log.gba"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    {
        ModalScript none;
        ws.window.OpenRom(QString::fromStdString(rom));
        WaitForScanEnd(ws.window);
        QVERIFY2(none.Done(), qPrintable(none.Report()));
    }
    QCOMPARE(ws.Doc().ImageOffset(), kFixtureImageOffset);
    const QString narration = QStringLiteral("Looking for LZ77 Compressed data. This might take a while");
    const auto said = [&](const QString& text) {
        for (const MessagesDock::Entry& entry : log.Entries())
            if (entry.text.startsWith(text)) return true;
        return false;
    };
    QVERIFY(said(narration));
    QVERIFY(said(QStringLiteral("Found ")));
    const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\S"));
    for (const QString& line : log.Lines()) QVERIFY2(timed.match(line).hasMatch(), qPrintable(line));
    for (const MessagesDock::Entry& entry : log.Entries())
        QVERIFY(entry.time >= before && entry.time <= QDateTime::currentDateTime());
    QVERIFY(log.Lines().join(QLatin1Char('\n')).contains(narration));

    // A report of a command: in the log and the status bar, no box.
    const std::string raw = ws.folder.File("block.raw");
    {
        ModalScript dump;
        dump.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(raw)); });
        ws.window.Action(QStringLiteral("rawDump"))->trigger();
        QVERIFY2(dump.Done(), qPrintable(dump.Report()));
    }
    QVERIFY(QFileInfo::exists(QString::fromStdString(raw)));

    // A refusal keeps its box, and is listed too.
    const size_t count = log.Entries().size();
    ws.window.Panel().Controls().SetText(id::kImageIndex, "7");
    ModalScript refused;
    refused.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    ws.window.Panel().RunCommand(id::kGoto);
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(log.Entries().size(), count + 1);
    QCOMPARE(log.Entries().back().kind, MessageKind::refusal);
    QVERIFY2(log.Entries().back().text.startsWith(QStringLiteral("There is no image 7")), qPrintable(log.Entries().back().text));
}

void WorkspaceLayoutTest::writeWithPointersShowsOneSummaryBox() {
    Workspace ws(false);
    // Two pointers to image 0: the classic window says each in a box of its own.
    std::string rom = WriteTwoImageRom(ws.folder.File("two.gba"));
    std::vector<uint8_t> bytes = tovane::test::ReadFileBytes(rom);
    const uint8_t pointer[] = {0x00, 0x02, 0x00, 0x08};
    std::copy(std::begin(pointer), std::end(pointer), bytes.begin() + 0x110);
    tovane::test::WriteFileBytes(rom, bytes);
    OpenQuietly(ws, rom);
    QVERIFY(ws.Import(Scrambled(ws.Doc().Picture())));

    QString summary;
    ModalScript write;
    write.Then<RomExportDialog>([](RomExportDialog* options) {
        qobject_cast<QLineEdit*>(options->Control(id::kExportImageOffset))->setText(QStringLiteral("C00"));
        qobject_cast<QAbstractButton*>(options->Control(id::kFixPointers))->setChecked(true);
        qobject_cast<QPushButton*>(options->Control(id::kOk))->click();
    });
    write.Then<QMessageBox>([&](QMessageBox* box) {
        summary = box->text();
        Press(box, QMessageBox::Ok);
    });
    ws.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(write.Done(), qPrintable(write.Report()));
    QVERIFY2(summary.startsWith(QStringLiteral("Wrote the image block at 0x00000C00 (moved")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Pointers to the image block fixed (2): 0x00000100, 0x00000110.")),
             qPrintable(summary));
    bytes = tovane::test::ReadFileBytes(rom);
    QCOMPARE(bytes[0x111], uint8_t{0x0C});
    // Each pointer in the log as the classic window says it.
    QStringList lines = ws.window.Messages().Lines();
    QCOMPARE(lines.filter(QStringLiteral("Ptr found at 00000100. Changed.")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Ptr found at 00000110. Changed.")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Wrote the image block at 0x00000C00")).size(), 1);

    // A write in place changes no pointer: no box, the status bar and the log tell.
    QVERIFY(ws.Import(ws.Doc().Picture(), "again.png"));
    ModalScript inPlace;
    inPlace.Then<RomExportDialog>([](RomExportDialog* options) { qobject_cast<QPushButton*>(options->Control(id::kOk))->click(); });
    ws.window.Action(QStringLiteral("writeToRom"))->trigger();
    QVERIFY2(inPlace.Done(), qPrintable(inPlace.Report()));
    QTest::qWait(1);
    QVERIFY2(ws.window.MessageText().startsWith(QStringLiteral("Wrote the image block at 0x00000C00 (in place")),
             qPrintable(ws.window.MessageText()));
}

void WorkspaceLayoutTest::widthFieldTakesATypedWidth() {
    Workspace ws;
    QLineEdit* width = ws.window.WidthField();
    QVERIFY(width != nullptr && width->isEnabled());
    QCOMPARE(width->text(), QStringLiteral("4"));
    // Beside - and +, on their line, over none of the panel's controls.
    const QRect minus = ws.window.Panel().Control(id::kMinus)->geometry();
    QVERIFY(width->geometry().right() < minus.left());
    QVERIFY(!width->geometry().intersects(ws.window.Panel().Control(id::kOpenFile)->geometry()));
    QVERIFY(width->geometry().center().y() >= minus.top() && width->geometry().center().y() <= minus.bottom());

    const auto type = [&](const QString& text) {
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, text);
        QTest::keyClick(width, Qt::Key_Return);
        QTest::qWait(1);
    };
    // Any width from 1 to the tile count, not only those + and - step to.
    type(QStringLiteral("3"));
    QCOMPARE(ws.Doc().TilesPerRow(), 3);
    QCOMPARE(ws.window.View().Image().width(), 24);
    QVERIFY2(ws.window.StatusText().contains(QStringLiteral("| 3 tiles wide |")), qPrintable(ws.window.StatusText()));
    QTest::mouseClick(ws.window.Panel().Control(id::kPlus), Qt::LeftButton);
    QCOMPARE(width->text(), QString::number(ws.Doc().TilesPerRow()));

    // Past the tile count: refused with the range, the width as it was.
    const int kept = ws.Doc().TilesPerRow();
    QString refusal;
    ModalScript refused;
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        Press(box, QMessageBox::Ok);
    });
    type(QStringLiteral("17"));
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(refusal, QStringLiteral("The width goes from 1 to 16 tiles."));
    QCOMPARE(ws.Doc().TilesPerRow(), kept);
    QCOMPARE(width->text(), QString::number(kept));

    // Over an unwritten picture it asks first; Cancel keeps the picture and its width.
    QVERIFY(ws.Import(ws.Doc().Picture()));
    const QImage imported = ws.window.View().Image();
    ModalScript asked;
    asked.Then<QMessageBox>([](QMessageBox* box) {
        QCOMPARE(box->text(), QStringLiteral("Discard the imported picture?"));
        Press(box, QMessageBox::Cancel);
    });
    type(QStringLiteral("2"));
    QVERIFY2(asked.Done(), qPrintable(asked.Report()));
    QVERIFY(ws.Doc().PictureUnwritten());
    QCOMPARE(ws.window.View().Image(), imported);
    QCOMPARE(width->text(), QString::number(ws.Doc().TilesPerRow()));
}

void WorkspaceLayoutTest::sizesInOneBase() {
    Workspace ws;
    QAction* decimal = ws.window.Action(QStringLiteral("decimalSizes"));
    QVERIFY(decimal != nullptr && decimal->isCheckable());
    QTRY_COMPARE(ws.window.Blocks().ImageModel().rowCount(), 2);
    const BlockListModel& rows = ws.window.Blocks().ImageModel();
    const auto cell = [&](int column) { return rows.data(rows.index(0, column), Qt::DisplayRole).toString(); };
    const QString compressed = QString::number(rows.SortKey(0, BlockListModel::imageCompressed));

    // Hexadecimal by default, in the status bar and the Blocks dock alike.
    QVERIFY(!decimal->isChecked());
    QVERIFY2(ws.window.StatusText().contains(QStringLiteral("| 0x200 decoded, 0x")), qPrintable(ws.window.StatusText()));
    QCOMPARE(cell(BlockListModel::imageSize), QStringLiteral("0x200"));
    QCOMPARE(cell(BlockListModel::imageCompressed).toUInt(nullptr, 16), compressed.toUInt());

    decimal->trigger();
    QVERIFY(ws.window.DecimalSizes());
    QVERIFY2(ws.window.StatusText().contains(QStringLiteral("| 512 decoded, %1 compressed |").arg(compressed)),
             qPrintable(ws.window.StatusText()));
    QCOMPARE(cell(BlockListModel::imageSize), QStringLiteral("512"));
    QCOMPARE(cell(BlockListModel::imageCompressed), compressed);
    // Offsets stay hexadecimal; sorting stays by number.
    QCOMPARE(cell(BlockListModel::imageOffset), QStringLiteral("00000200"));
    QCOMPARE(rows.data(rows.index(0, BlockListModel::imageSize), BlockListModel::kSortRole).toLongLong(), 512);

    // A setting: the next window starts with it.
    ws.window.SaveSettings();
    WorkspaceWindow next("tovane");
    QVERIFY(next.DecimalSizes());
    QVERIFY(next.Action(QStringLiteral("decimalSizes"))->isChecked());
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane")).clear();
}

void WorkspaceLayoutTest::imageNumberAndStatusCountAlike_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("entry");
    QTest::newRow("first") << "open" << 0;
    QTest::newRow("Next") << "next" << 1;
    QTest::newRow("Goto 1") << "goto" << 1;
    QTest::newRow("Blocks dock row") << "row" << 1;
}

void WorkspaceLayoutTest::imageNumberAndStatusCountAlike() {
    QFETCH(QString, how);
    QFETCH(int, entry);
    Workspace ws;
    if (how == QStringLiteral("next")) ws.window.Action(QStringLiteral("next"))->trigger();
    if (how == QStringLiteral("goto")) {
        ws.window.Panel().Controls().SetText(id::kImageIndex, std::to_string(entry));
        ws.window.Panel().RunCommand(id::kGoto);
    }
    if (how == QStringLiteral("row")) {
        QTRY_COMPARE(ws.window.Blocks().ImageModel().rowCount(), 2);
        emit ws.window.Blocks().imageActivated(entry);
    }
    QTest::qWait(1);
    // Image #, the status bar and the Blocks dock's Index give the entry shown one number.
    QCOMPARE(ws.window.Panel().Controls().GetText(id::kImageIndex), std::to_string(entry));
    QVERIFY2(ws.window.StatusText().startsWith(QStringLiteral("Image #%1 of 2 |").arg(entry)), qPrintable(ws.window.StatusText()));
    QTRY_COMPARE(ws.window.Blocks().CurrentImage(), entry);
    const BlockListModel& rows = ws.window.Blocks().ImageModel();
    QCOMPARE(rows.data(rows.index(entry, BlockListModel::imageIndex), Qt::DisplayRole).toInt(), entry);
}

void WorkspaceLayoutTest::romWithoutBlocksHintsAndDeepScanCancel() {
    Workspace ws(false);
    // One LZ77 block and no pointer to it: the first scan finds nothing, the deep one finds
    // it (and no palette: the palette walk stays off).
    tovane::test::RomBuilder builder(0x1000);
    builder.Title("NOBLOCKS");
    std::vector<uint8_t> tiles;
    for (int tile = 0; tile < 8; ++tile) tiles.insert(tiles.end(), 32, static_cast<uint8_t>(tile * 0x11));
    builder.Block(0x400, tiles);
    const std::string rom = builder.WriteTo(ws.folder.File("empty.gba"));
    OpenQuietly(ws, rom);
    QCOMPARE(ws.Doc().Images().Length(), uint64_t{0});

    const QString hint = ws.window.View().Hint();
    QVERIFY2(hint.contains(QStringLiteral("Run Deep Scan")) && hint.contains(QStringLiteral("View > Raw Tiles at Offset")),
             qPrintable(hint));
    QCOMPARE(hint, ws.window.EmptyRomHint());
    QVERIFY(ws.window.View().width() > 200);  // room for it: the picture is one pixel otherwise
    for (const int control : {id::kNext, id::kPrevious, id::kGoto, id::kImageIndex, id::kSaveAs, id::kRawDump,
                              id::kImport, id::kWriteToRom, id::kPlus, id::kMinus, id::kNextPal, id::kSelectPal})
        QVERIFY2(!IsEnabled(ws, control), qPrintable(QString::number(control)));
    for (const QString& action : {QStringLiteral("next"), QStringLiteral("saveAs"), QStringLiteral("writeToRom"), QStringLiteral("import")})
        QVERIFY2(!ws.window.Action(action)->isEnabled(), qPrintable(action));
    QVERIFY(!ws.window.WidthField()->isEnabled());
    // What needs no block stays.
    QVERIFY(ws.window.Action(QStringLiteral("gotoOffset"))->isEnabled());
    QVERIFY(IsEnabled(ws, id::kOpenFile) && ws.window.Panel().MenuAction(id::kMenuDeepScan)->isEnabled());

    // The deep scan's warning: Cancel scans nothing.
    const QDateTime indexTime = QFileInfo(QString::fromStdString(ImageIndexPath(rom))).lastModified();
    QString warning;
    ModalScript cancelled;
    cancelled.Then<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        QVERIFY(box->button(QMessageBox::Cancel) != nullptr);
        Press(box, QMessageBox::Cancel);
    });
    ws.window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    QVERIFY(warning.startsWith(QStringLiteral("Stating VaduZode.")));
    QVERIFY(!ws.window.Scanning() && !ws.window.Scans().isRunning());
    QCOMPARE(QFileInfo(QString::fromStdString(ImageIndexPath(rom))).lastModified(), indexTime);
    QCOMPARE(ws.window.View().Hint(), hint);

    // OK scans; the block found, the hint goes and the commands come back.
    ModalScript scan;
    scan.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    ws.window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
    QVERIFY2(scan.Done(), qPrintable(scan.Report()));
    WaitForScanEnd(ws.window);
    QTest::qWait(1);
    QVERIFY(ws.Doc().Images().Length() > 0);
    QCOMPARE(ws.Doc().ImageOffset(), uint32_t{0x400});
    QVERIFY(ws.window.View().Hint().isEmpty());
    for (const int control : {id::kNext, id::kPrevious, id::kGoto, id::kImageIndex, id::kSaveAs, id::kRawDump,
                              id::kImport, id::kWriteToRom, id::kPlus, id::kMinus})
        QVERIFY2(IsEnabled(ws, control), qPrintable(QString::number(control)));
    QVERIFY(ws.window.Action(QStringLiteral("writeToRom"))->isEnabled() && ws.window.WidthField()->isEnabled());
    QCOMPARE(IsEnabled(ws, id::kNextPal), ws.Doc().Palettes().Length() > 0);
}

QTEST_MAIN(WorkspaceLayoutTest)
#include "workspace_layout_test.moc"
