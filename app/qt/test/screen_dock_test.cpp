// The Screen dock in the workspace on the demo ROM's title background: the dialog's fields,
// the Blocks dock's Screen action prefilled with the map's tileset, the entry under the
// pointer, Save as, and Import with Write to Rom (tileset, map and palette as one write).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/screen_dialog.h"
#include "app/qt/screen_dock.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
#include "exchange/picture.h"
#include "scan/scanner.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
namespace fs = std::filesystem;

namespace {

// The demo ROM's title background: its map, tileset and palette blocks.
constexpr uint32_t kTitleMap = 0x49C4, kTitleTiles = 0x4868, kTitlePalette = 0x4B50;

CIndexedBitmap Load(const std::string& path) {
    CIndexedBitmap picture;
    if (LoadPicture(path, picture) != LoadResult::loaded) qWarning("cannot load %s", path.c_str());
    return picture;
}

bool SameIndices(const CIndexedBitmap& a, const CIndexedBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetWidth() == 0) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetPixelIndex(x, y) != b.GetPixelIndex(x, y)) return false;
    return true;
}

// A workspace with a copy of the demo ROM open, its index files built.
struct DemoWorkspace {
    tovane::test::TempDir folder;
    std::string rom = folder.File("demo.gba");
    WorkspaceWindow window{"tovane", false};
    DemoWorkspace() {
        fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", rom);
        BuildIndexFiles(rom, false);
        window.Panel().SetNativeDialogs(false);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
        window.OpenRom(QString::fromStdString(rom));
        WaitForOpen(window);
    }
    ScreenDock& Dock() { return *window.Screen(); }
    BlocksDock& Blocks() { return *window.findChild<BlocksDock*>(); }
    // The Blocks dock's Screen action on the row of the block at offset, the dialog taken as
    // prefilled (or rejected); what the dialog showed in its tileset field and its note.
    QString OpenFromBlocks(uint32_t offset, bool accept = true, QString* note = nullptr) {
        QTableView& view = *Blocks().ImageView();
        const auto* proxy = static_cast<const QSortFilterProxyModel*>(view.model());
        for (int row = 0; row < proxy->rowCount(); ++row) {
            const QModelIndex at = proxy->index(row, BlockListModel::imageOffset);
            if (proxy->data(at, BlockListModel::kSortRole).toLongLong() == offset) view.setCurrentIndex(at);
        }
        QString tiles;
        ModalScript script;
        script.Then<ScreenDialog>([&](ScreenDialog* dialog) {
            tiles = dialog->TilesEdit()->text();
            if (note != nullptr) *note = dialog->NoteLabel()->text();
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        Blocks().ScreenAction()->trigger();
        if (!script.Done()) qWarning("%s", qPrintable(script.Report()));
        return tiles;
    }
};

}  // namespace

class ScreenDockTest : public QObject {
    Q_OBJECT

private slots:
    void dialogFieldsAreTheSettings();
    void blocksScreenActionShowsTheMapWithItsTileset();
    void viewScreenPrefillsTheMapShown();
    void hoverTellsTheEntryAndWhereItSits();
    void saveAsWritesThePictureTheCommandLineRenders();
    void importAndWriteToRomWriteTilesetMapAndPaletteTogether();
    void anUnwrittenImportIsAskedAboutBeforeOpenAndQuit();
};

void ScreenDockTest::dialogFieldsAreTheSettings() {
    ScreenDialog dialog;
    ScreenSettings raw;
    raw.map = {0x1000, 0x800};
    raw.tiles = {0x2000, 0x40};
    raw.colours = ScreenColourSource::raw;
    raw.paletteOffset = 0x3000;
    raw.firstColour = 32;
    raw.width = 30;
    ScreenSettings affine;
    affine.map.offset = 0x4000;
    affine.tiles.offset = 0x5000;
    affine.affine = true;
    affine.mode = ColorMode::bpp8;
    affine.colours = ScreenColourSource::grey;
    for (const ScreenSettings& s : {ScreenSettings{}, raw, affine}) {
        dialog.SetSettings(s);
        QVERIFY(dialog.Settings().has_value());
        QVERIFY(*dialog.Settings() == s);
        QVERIFY(dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    }
    // A ROM address is its file offset; what is no offset or length keeps OK off.
    dialog.SetSettings({});
    dialog.MapEdit()->setText(QStringLiteral("0x080049C4"));
    QCOMPARE(dialog.Settings()->map.offset, kTitleMap);
    struct Bad {
        QLineEdit* edit;
        const char* text;
    };
    const Bad bad[] = {{dialog.MapEdit(), "zz"},          {dialog.MapEdit(), "2000000"}, {dialog.TilesEdit(), ""},
                       {dialog.MapLengthEdit(), "0"},     {dialog.TilesLengthEdit(), "2000001"}};
    for (const Bad& b : bad) {
        dialog.SetSettings({});
        b.edit->setText(QString::fromLatin1(b.text));
        QVERIFY2(!dialog.Settings(), b.text);
        QVERIFY(!dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(!dialog.ProblemLabel()->text().isEmpty());
    }
    // A named palette needs its offset; the automatic one does not look at the field.
    dialog.SetSettings({});
    dialog.PaletteEdit()->setText(QStringLiteral("nope"));
    QVERIFY(dialog.Settings().has_value());
    dialog.PaletteBox()->setCurrentIndex(static_cast<int>(ScreenColourSource::block));
    QVERIFY(!dialog.Settings().has_value());
}

void ScreenDockTest::blocksScreenActionShowsTheMapWithItsTileset() {
    DemoWorkspace ws;
    QCOMPARE(ws.OpenFromBlocks(kTitleMap), QStringLiteral("00004868"));
    ScreenSession& session = ws.Dock().Session();
    QVERIFY(session.IsOpen());
    QVERIFY(ws.Dock().isVisible());
    QCOMPARE(session.Settings().tiles.offset, kTitleTiles);
    QCOMPARE(session.PaletteOffset().value_or(0), kTitlePalette);
    QCOMPARE(session.TileCount(), 38);
    QVERIFY(ws.Dock().DescriptionLabel()->text().startsWith(QStringLiteral("32 x 32 entries, 16 colours, screen blocks")));
    // What the dock shows is what the command line renders.
    const std::string png = ws.folder.File("cli.png");
    const tovane::test::CliResult run = tovane::test::RunCli({"screen", "render", ws.rom, "49C4", png});
    QCOMPARE(run.status, 0);
    QVERIFY(SameIndices(session.Picture(), Load(png)));
    QCOMPARE(ws.Dock().View()->Image().size(), QSize(256, 256));

    // Another ROM opened in the window closes the screen of this one.
    const std::string other = ws.folder.File("other.gba");
    fs::copy_file(ws.rom, other);
    BuildIndexFiles(other, false);
    ws.window.OpenRom(QString::fromStdString(other));
    QTRY_VERIFY(!session.IsOpen());
    QVERIFY(!ws.Dock().SaveButton()->isEnabled());
    ws.window.OpenRom(QString::fromStdString(ws.rom));
    WaitForOpen(ws.window);
    QCOMPARE(ws.OpenFromBlocks(kTitleMap), QStringLiteral("00004868"));

    // A block that is no map opens the dialog with a note and no tileset of its own.
    QString note;
    QCOMPARE(ws.OpenFromBlocks(0x394, false, &note), QStringLiteral("00000000"));
    QCOMPARE(note, QStringLiteral("The block at 00000394 is not offered as a map: name its tileset."));
    QCOMPARE(session.Settings().tiles.offset, kTitleTiles);  // cancelled: the screen stays
}

void ScreenDockTest::viewScreenPrefillsTheMapShown() {
    DemoWorkspace ws;
    QAction* screen = ws.window.Action(QStringLiteral("screen"));
    QVERIFY(screen != nullptr);
    QCOMPARE(screen->text(), QStringLiteral("S&creen\u2026"));
    struct Case {
        int entry;      // the image shown
        QString tiles;  // the dialog's tileset field
        bool note;
    };
    // The title map (entry 10) is prefilled with its tileset; a picture that is no map
    // leaves the dialog as the last screen left it (none yet).
    const Case cases[] = {{10, QStringLiteral("00004868"), true}, {0, QStringLiteral("00000000"), false}};
    for (const Case& c : cases) {
        ws.window.Panel().Core().GotoEntry(c.entry);
        QString tiles, note;
        ModalScript script;
        script.Then<ScreenDialog>([&](ScreenDialog* dialog) {
            tiles = dialog->TilesEdit()->text();
            note = dialog->NoteLabel()->text();
            dialog->reject();
        });
        screen->trigger();
        QVERIFY2(script.Done(), qPrintable(script.Report()));
        QCOMPARE(tiles, c.tiles);
        QCOMPARE(!note.isEmpty(), c.note);
    }
    QVERIFY(!ws.Dock().Session().IsOpen());
}

void ScreenDockTest::hoverTellsTheEntryAndWhereItSits() {
    DemoWorkspace ws;
    ws.OpenFromBlocks(kTitleMap);
    ScreenDock& dock = ws.Dock();
    dock.SetZoom(3);
    struct Case {
        int x, y;  // entries
        const char* says;
    };
    // The frame's corner in its four flip states, a band in two banks, a blank entry.
    const Case cases[] = {
        {1, 1, "Entry 33 (1, 1): tile 2, bank 2; map byte 0x42"},
        {28, 1, "Entry 60 (28, 1): tile 2, h-flip, bank 2; map byte 0x78"},
        {1, 18, "Entry 577 (1, 18): tile 2, v-flip, bank 2; map byte 0x482"},
        {28, 18, "Entry 604 (28, 18): tile 2, h-flip, v-flip, bank 2; map byte 0x4B8"},
        {0, 2, "Entry 64 (0, 2): tile 1, bank 1; map byte 0x80"},
        {31, 31, "Entry 1023 (31, 31): tile 0, bank 0; map byte 0x7FE"},
    };
    for (const Case& c : cases) {
        // Sent to the view itself: most of the zoomed screen is scrolled out of sight.
        const QPointF at(c.x * 24 + 5, c.y * 24 + 20);
        QMouseEvent move(QEvent::MouseMove, at, dock.View()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dock.View(), &move);
        QCOMPARE(dock.HoverLabel()->text(), QString::fromLatin1(c.says));
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dock.View(), &leave);
    QVERIFY(dock.HoverLabel()->text().isEmpty());
    // Zoom and grid.
    QCOMPARE(dock.View()->size(), QSize(768, 768));
    dock.ZoomOutButton()->click();
    QCOMPARE(dock.View()->Zoom(), 2);
    QCOMPARE(dock.View()->size(), QSize(512, 512));
    dock.GridBox()->setChecked(false);
    QVERIFY(!dock.View()->Grid());
}

void ScreenDockTest::saveAsWritesThePictureTheCommandLineRenders() {
    DemoWorkspace ws;
    ws.OpenFromBlocks(kTitleMap);
    const std::string saved = ws.folder.File("saved.png");
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(saved)); });
    ws.Dock().SaveButton()->click();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    const std::string cli = ws.folder.File("cli.png");
    QCOMPARE(tovane::test::RunCli({"screen", "render", ws.rom, "49C4", cli}).status, 0);
    // Byte for byte the command line's file: bank x 16 + colour, all 256 colours.
    QCOMPARE(tovane::test::ReadFileBytes(saved), tovane::test::ReadFileBytes(cli));
    QCOMPARE(Load(saved).GetMaxColorTableEntries(), 256);

    // Not over the ROM's own side files, even when the replace question is answered yes.
    const std::vector<uint8_t> index = tovane::test::ReadFileBytes(ws.rom + ".pal");
    QString refusal;
    ModalScript refused;
    refused.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(ws.rom + ".pal")); })
        .Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Yes); })
        .Then<QMessageBox>([&](QMessageBox* box) {
            refusal = box->text();
            Press(box, QMessageBox::Ok);
        });
    ws.Dock().SaveButton()->click();
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QVERIFY2(refusal.contains(QStringLiteral("demo.gba.pal")), qPrintable(refusal));
    QCOMPARE(tovane::test::ReadFileBytes(ws.rom + ".pal"), index);
}

void ScreenDockTest::importAndWriteToRomWriteTilesetMapAndPaletteTogether() {
    DemoWorkspace ws;
    ws.OpenFromBlocks(kTitleMap);
    ScreenDock& dock = ws.Dock();
    QVERIFY(!dock.WriteButton()->isEnabled());
    const std::vector<uint8_t> before = tovane::test::ReadFileBytes(ws.rom);

    // Pixels drawn in one colour of a cell's own bank, then across two banks: refused,
    // naming the cell.
    CIndexedBitmap picture = ws.Dock().Session().Picture();
    CIndexedBitmap twoBanks = picture;
    twoBanks.SetPixelIndex(42, 153, static_cast<uint8_t>(twoBanks.GetPixelIndex(42, 153) ^ 0x10));
    const std::string bad = ws.folder.File("bad.png");
    QCOMPARE(SavePicture(twoBanks, bad), SaveResult::written);
    QString refusal;
    ModalScript refused;
    refused.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(bad)); })
        .Then<QMessageBox>([&](QMessageBox* box) {
            refusal = box->text();
            Press(box, QMessageBox::Ok);
        });
    dock.ImportButton()->click();
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QVERIFY2(refusal.contains(QStringLiteral("The tile at column 5, row 19")), qPrintable(refusal));
    QVERIFY(!dock.Session().ImportPending());

    // Text under the frame's top edge, each pixel colour 15 of its cell's bank; and bank
    // 3's colour 1 changed in the picture's table.
    for (int x = 40; x < 200; ++x)
        if (x % 6 != 0)
            picture.SetPixelIndex(x, 153 + x % 3, static_cast<uint8_t>((picture.GetPixelIndex(x, 153 + x % 3) & 0xF0) | 15));
    ColorEntry colour = picture.ColorTable()[49];
    colour.red = static_cast<uint8_t>(colour.red ^ 0x80);
    picture.SetColorTable(49, 1, &colour);
    const std::string edited = ws.folder.File("edited.png");
    QCOMPARE(SavePicture(picture, edited), SaveResult::written);
    ModalScript import;
    import.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(edited)); });
    dock.ImportButton()->click();
    QVERIFY2(import.Done(), qPrintable(import.Report()));
    QVERIFY(dock.Session().ImportPending());
    QVERIFY(dock.WriteButton()->isEnabled());
    QVERIFY(dock.DescriptionLabel()->text().endsWith(QStringLiteral("imported, not written")));

    // The new tiles make the tileset's stream longer: the usual question, then the report.
    dock.WritePaletteBox()->setChecked(true);
    QString question, report;
    ModalScript write;
    write.Then<QMessageBox>([&](QMessageBox* box) {
             question = box->text();
             Press(box, QMessageBox::Ok);
         })
        .Then<QMessageBox>([&](QMessageBox* box) {
            report = box->text();
            Press(box, QMessageBox::Ok);
        });
    dock.WriteButton()->click();
    QVERIFY2(write.Done(), qPrintable(write.Report()));
    QVERIFY2(question.contains(QStringLiteral("does not fit in place")), qPrintable(question));
    QVERIFY2(report.contains(QStringLiteral("Tileset moved from 0x00004868 to")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Map written in place at 0x000049C4")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("Palette written in place at 0x00004B50")), qPrintable(report));

    // The ROM now shows the edited screen, with the pointer to the tileset following it.
    QVERIFY(!dock.Session().ImportPending());
    const uint32_t moved = dock.Session().Settings().tiles.offset;
    QVERIFY(moved != kTitleTiles);
    const std::string shown = ws.folder.File("shown.png");
    const tovane::test::CliResult render = tovane::test::RunCli(
        {"screen", "render", ws.rom, "49C4", shown, "--tiles", QString::number(moved, 16).toStdString(), "--palette", "4B50"});
    QCOMPARE(render.status, 0);
    const CIndexedBitmap written = Load(shown);
    QVERIFY(SameIndices(written, picture));
    QCOMPARE(written.ColorTable()[49].red, static_cast<uint8_t>(colour.red & 0xF8));
    QVERIFY(SameIndices(dock.Session().Picture(), picture));

    // One write: one undo takes all three blocks back.
    QCOMPARE(tovane::test::RunCli({"undo", ws.rom}).status, 0);
    QCOMPARE(tovane::test::ReadFileBytes(ws.rom), before);
}

// An imported screen not written is asked about before another ROM is opened (by name
// and by Open File) and before the window closes: Cancel keeps it and the ROM, OK lets
// the command go on. Nothing is asked without an import.
void ScreenDockTest::anUnwrittenImportIsAskedAboutBeforeOpenAndQuit() {
    DemoWorkspace ws;
    const std::string other = ws.folder.File("other.gba");
    fs::copy_file(ws.rom, other);
    BuildIndexFiles(other, false);
    ws.OpenFromBlocks(kTitleMap);
    ScreenDock& dock = ws.Dock();
    CIndexedBitmap picture = dock.Session().Picture();
    picture.SetPixelIndex(40, 153, static_cast<uint8_t>((picture.GetPixelIndex(40, 153) & 0xF0) | 15));
    dock.Session().Import(picture);
    QVERIFY(dock.Session().ImportPending());
    const std::string romPath = ws.window.Panel().Core().Doc().RomPath();

    const auto answer = [](int button, QString* asked) {
        auto script = std::make_unique<ModalScript>();
        script->Then<QMessageBox>([button, asked](QMessageBox* box) {
            *asked = box->text();
            Press(box, button);
        });
        return script;
    };
    QString asked;
    // Cancel: each way out keeps the import and the ROM.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"open by name", [&] { ws.window.OpenRom(QString::fromStdString(other)); }},
        {"Open File", [&] { ws.window.Panel().MenuAction(id::kMenuOpenFile)->trigger(); }},
        {"close", [&] { ws.window.close(); }},
    };
    for (const auto& [way, run] : ways) {
        asked.clear();
        auto script = answer(QMessageBox::Cancel, &asked);
        run();
        QVERIFY2(script->Done(), qPrintable(QString::fromLatin1(way) + QStringLiteral(": ") + script->Report()));
        QCOMPARE(asked, QStringLiteral("Discard the imported picture?"));
        QVERIFY2(dock.Session().ImportPending(), way);
        QCOMPARE(ws.window.Panel().Core().Doc().RomPath(), romPath);
        QVERIFY(ws.window.isVisible());
    }
    // OK: the other ROM opens and the screen of the ROM left is closed.
    auto script = answer(QMessageBox::Ok, &asked);
    ws.window.OpenRom(QString::fromStdString(other));
    QVERIFY2(script->Done(), qPrintable(script->Report()));
    QTRY_COMPARE(ws.window.Panel().Core().Doc().RomPath(), fs::canonical(other).string());
    QVERIFY(!dock.Session().IsOpen());
    // No import: the window closes without a question.
    ModalScript none;
    ws.window.close();
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!ws.window.isVisible());
}

QTEST_MAIN(ScreenDockTest)
#include "screen_dock_test.moc"
