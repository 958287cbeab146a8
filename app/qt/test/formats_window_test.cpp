// The window with blocks of every BIOS format: the checkable All BIOS Formats item beside
// Run Deep Scan (remembered in the settings) makes the scans find them, the status bar
// names a block's format, and the Blocks dock has a Format column and filter.
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "formats/block_format.h"
#include "platform/format.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using tovane::qt::test::WaitForScanEnd;
using tovane::test::TempDir;

namespace {

// The streams start above everything else WriteFormatsRom places: the picture pointers from 0x200,
// the palette pointer at 0x300 and the palette at 0x400. They grow upwards from here, so they
// cannot run over those.
constexpr uint32_t kFirstBlock = 0x1000;

// One 1024-byte picture in each format, behind pointers, in the table's order, and an
// LZ77 palette.
std::vector<uint32_t> WriteFormatsRom(const std::string& path) {
    tovane::test::RomBuilder rom(0x8000, 0);
    std::vector<uint32_t> offsets;
    uint32_t at = kFirstBlock;
    for (size_t i = 0; i < BlockFormats().size(); ++i) {
        // Seed i + 1 makes each picture's bytes differ. Entry i of the returned offsets belongs to
        // BlockFormats()[i], and the tests index both lists with one number.
        const auto stream = EncodeBlock(*BlockFormats()[i], tovane::test::TileLikeBytes(1024, static_cast<uint32_t>(i + 1)), {});
        rom.Bytes(at, stream);
        // The slots lie four bytes apart, at 0x200, 0x204 and so on. The palette's pointer at
        // 0x300 leaves room for 64 of them.
        rom.Pointer(0x200 + 4 * static_cast<uint32_t>(i), at);
        offsets.push_back(at);
        // Rounds up to a multiple of four: a stream ending at 0x1155 puts the next block at
        // 0x1158, while an end at 0x1158 stays there.
        at = (at + static_cast<uint32_t>(stream.size()) + 3) & ~3u;
    }
    rom.Block(0x400, tovane::test::RandomBytes(32, 9));
    rom.Pointer(0x300, 0x400);
    rom.WriteTo(path);
    return offsets;
}

// An index takes four bytes for each entry, so its length divided by four is the count. The result
// is int64_t, the type the callers cast their expected counts to.
int64_t ImageEntries(WorkspaceWindow& window) {
    return static_cast<int64_t>(window.Panel().Core().Doc().Images().Length() / 4);
}

}  // namespace

class FormatsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void allFormatsItemMakesTheScansFindEveryFormatAndIsRemembered();
    void statusBarAndBlocksDockNameTheFormat();

private:
    // Both tests keep their settings here. As a member it outlives each window, and the directory
    // is removed together with the test object.
    QTemporaryDir m_settings;
};

void FormatsWindowTest::initTestCase() {
    QVERIFY(m_settings.isValid());
    // setPath only affects QSettings objects created later, so it has to run before the first
    // window is built. It keeps the tests away from the user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void FormatsWindowTest::allFormatsItemMakesTheScansFindEveryFormatAndIsRemembered() {
    // The test begins with the item unchecked, so a value left in the settings would fail its
    // first check.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tovane"), QStringLiteral("tovane")).clear();
    TempDir folder;
    // The two ROMs have the same contents. The second has not been opened when the item is
    // switched on, so its opening scan is a first one.
    const std::string first = folder.File("first.gba"), second = folder.File("second.gba");
    WriteFormatsRom(first);
    WriteFormatsRom(second);
    {
        // The enclosing braces destroy this window before the next is built, so the state seen
        // there has to come from the settings.
        WorkspaceWindow window("tovane");
        window.Panel().SetUnattended(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* all = window.Action(QStringLiteral("allFormats"));
        QVERIFY(all != nullptr && all->isCheckable() && !all->isChecked());
        QCOMPARE(all->text(), QStringLiteral("All &BIOS Formats"));
        // Right after Run Deep Scan in the File menu.
        QMenu* fileMenu = nullptr;
        for (QAction* menu : window.menuBar()->actions())
            if (menu->text() == QStringLiteral("&File")) fileMenu = menu->menu();
        QVERIFY(fileMenu != nullptr);
        const QList<QAction*> file = fileMenu->actions();
        const qsizetype deep = file.indexOf(window.Panel().MenuAction(id::kMenuDeepScan));
        // indexOf gives -1 for a missing action, and the second half keeps file[deep + 1] inside
        // the list.
        QVERIFY(deep >= 0 && deep + 1 < file.size());
        QCOMPARE(file[deep + 1], all);

        // Off: the first opening's scan finds the LZ77 picture alone.
        window.OpenRom(QString::fromStdString(first));
        WaitForScanEnd(window);
        QCOMPARE(ImageEntries(window), int64_t{1});
        // On: the opening scan of another ROM and the deep scan find every format.
        all->setChecked(true);
        window.OpenRom(QString::fromStdString(second));
        WaitForScanEnd(window);
        QCOMPARE(ImageEntries(window), static_cast<int64_t>(BlockFormats().size()));
        window.OpenRom(QString::fromStdString(first));
        WaitForScanEnd(window);
        window.Panel().MenuAction(id::kMenuDeepScan)->trigger();
        WaitForScanEnd(window);
        // A lower bound, because a deep scan may list more than the planted pictures.
        QVERIFY(ImageEntries(window) >= static_cast<int64_t>(BlockFormats().size()));
        window.close();
    }
    WorkspaceWindow again("tovane");
    QVERIFY(again.Action(QStringLiteral("allFormats"))->isChecked());
    // Unchecking and building a third window shows that the off state is stored too, not just the
    // on state.
    again.Action(QStringLiteral("allFormats"))->setChecked(false);
    again.close();
    WorkspaceWindow third("tovane");
    QVERIFY(!third.Action(QStringLiteral("allFormats"))->isChecked());
}

void FormatsWindowTest::statusBarAndBlocksDockNameTheFormat() {
    TempDir folder;
    const std::string rom = folder.File("formats.gba");
    const std::vector<uint32_t> offsets = WriteFormatsRom(rom);
    WorkspaceWindow window("tovane", false);
    window.Panel().SetUnattended(true);
    // Set before OpenRom, since the scan made on opening has to look for every format.
    window.Action(QStringLiteral("allFormats"))->setChecked(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenRom(QString::fromStdString(rom));
    WaitForScanEnd(window);
    QCOMPARE(ImageEntries(window), static_cast<int64_t>(BlockFormats().size()));

    // Each picture in turn: decoded whole, its format named after its sizes (LZ77's
    // status reads as before).
    for (size_t i = 0; i < BlockFormats().size(); ++i) {
        const BlockFormat* format = BlockFormats()[i];
        const Document& doc = window.Panel().Core().Doc();
        // Entry i is on screen at the start of pass i, because the trigger at the end of each pass
        // moves on by one. This needs the index to list the pictures in the order of their
        // offsets.
        QCOMPARE(doc.ImageOffset(), offsets[i]);
        QCOMPARE(doc.DataLength(), 1024);
        const QString status = window.StatusText();
        const QString named = QStringLiteral(" compressed (%1) |").arg(QString::fromUtf8(format->name));
        if (format == &kLz77Format) {
            QVERIFY2(!status.contains(QStringLiteral(" compressed (")), qPrintable(status));
        } else {
            QVERIFY2(status.contains(named), qPrintable(status));
        }
        window.Action(QStringLiteral("next"))->trigger();
    }

    BlocksDock& blocks = window.Blocks();
    QTableView* images = blocks.ImageView();
    // Polls instead of comparing once, so the dock may fill its list after the scan has ended.
    QTRY_COMPARE(images->model()->rowCount(), static_cast<int>(BlockFormats().size()));
    QCOMPARE(images->model()->headerData(BlockListModel::imageFormat, Qt::Horizontal).toString(), QStringLiteral("Format"));
    for (int row = 0; row < images->model()->rowCount(); ++row)
        QCOMPARE(images->model()->index(row, BlockListModel::imageFormat).data().toString(),
                 QString::fromUtf8(BlockFormats()[static_cast<size_t>(row)]->name));
    QComboBox* choice = blocks.FormatChoice();
    QCOMPARE(choice->count(), static_cast<int>(BlockFormats().size()) + 1);
    QCOMPARE(choice->itemText(0), QStringLiteral("All formats"));
    for (int pick = 1; pick < choice->count(); ++pick) {
        // Item 0 stands for all formats, so item pick belongs to format pick - 1: choosing item 1
        // must leave the single row at offsets[0].
        choice->setCurrentIndex(pick);
        QCOMPARE(images->model()->rowCount(), 1);
        QCOMPARE(images->model()->index(0, BlockListModel::imageOffset).data().toString(),
                 QString::fromStdString(Hex8(offsets[static_cast<size_t>(pick - 1)])));
        // The palette is LZ77: only that choice lists it.
        QCOMPARE(blocks.PaletteView()->model()->rowCount(), pick == 1 ? 1 : 0);
    }
    choice->setCurrentIndex(0);
    QCOMPARE(images->model()->rowCount(), static_cast<int>(BlockFormats().size()));
}

QTEST_MAIN(FormatsWindowTest)
#include "formats_window_test.moc"
