// The Play dock in the workspace on the offscreen platform: the game runs on the clock
// and no faster, pause and step count frames exactly, the default and changed keys reach
// the game, a saved state comes back, the hover names a known pixel's block and byte, a
// click shows that block as the console drew it and selects its row, the trace is saved
// beside the ROM on pause, and after Write to Rom a reset shows the edit in the game.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/play_dock.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "emu/pixel_origin.h"
#include "emu/play_session.h"
#include "emu/uses_file.h"
#include "formats/block_format.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;

namespace {

namespace fs = std::filesystem;

// A ROM opened in a workspace, its game in the Play dock (not yet started).
struct Played {
    Workspace ws{false};
    std::string rom;
    explicit Played(const std::string& source, const std::string& name = "game.gba") {
        rom = ws.folder.File(name);
        fs::copy_file(source, rom);
        ws.window.Panel().SetUnattended(true);
        ws.window.OpenRom(QString::fromStdString(rom));
        WaitForScanEnd(ws.window);
        ws.window.Panel().SetUnattended(false);
    }
    PlayDock& Dock() { return ws.window.Play(); }
    const emu::Emulator& Console() { return Dock().Session()->Console(); }
    std::vector<uint8_t> Vram() {
        const auto vram = Console().Vram();
        return {vram.begin(), vram.end()};
    }
};

const std::string kDemo = TOVANE_SOURCE_DIR "/samples/demo.gba";

uint32_t ReadLe32(const std::vector<uint8_t>& bytes, uint32_t at) {
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The demo's timing by the directory the word at 0xC0 points to: the frames its title
// background is shown before the first page, and each page's frames.
struct DemoTiming {
    int titleFrames, framesPerPage;
    // The frames run when page `page` has been on screen for `frames` frames.
    int IntoPage(int page, int frames) const { return titleFrames + page * framesPerPage + frames; }
};
const DemoTiming& Timing() {
    static const DemoTiming timing = [] {
        const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(kDemo);
        const uint32_t directory = ReadLe32(rom, 0xC0) & 0x1FFFFFF;
        return DemoTiming{static_cast<int>(ReadLe32(rom, directory + 20)), static_cast<int>(ReadLe32(rom, directory + 4))};
    }();
    return timing;
}

// The demo's page: its blocks by the directory the word at 0xC0 points to, its size in tiles.
struct DemoPage {
    uint32_t tiles, palette;
    int width, height;
    bool colors256;
};
DemoPage PageOf(const std::vector<uint8_t>& rom, uint32_t page) {
    const auto word = [&](uint32_t at) { return ReadLe32(rom, at & 0x1FFFFFF); };
    const uint32_t directory = word(0xC0);
    const uint32_t layout = word(word(directory + 16) + 4 * page);
    return {word(word(directory + 8) + 4 * page) & 0x1FFFFFF, word(word(directory + 12) + 4 * page) & 0x1FFFFFF,
            static_cast<int>(layout & 0xFF), static_cast<int>(layout >> 8 & 0xFF), (layout >> 16 & 0xFF) != 0};
}

// The first pixel of a page's picture whose colour is not 0, in console coordinates.
QPoint OpaquePixel(const emu::Emulator& console, const DemoPage& page) {
    const int left = (30 - page.width) / 2 * 8, top = (20 - page.height) / 2 * 8;
    for (int y = top + 4; y < top + page.height * 8; ++y)
        for (int x = left + 4; x < left + page.width * 8; ++x)
            if (emu::PixelAt(console, static_cast<unsigned>(x), static_cast<unsigned>(y))->layer == emu::PixelOrigin::Layer::bg0)
                return {x, y};
    return {-1, -1};
}

// The mouse moved over the screen, as the window system tells of it.
void Hover(QWidget* screen, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(screen->mapToGlobal(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &move);
}

QPoint OnScreen(PlayScreen* screen, QPoint pixel) { return screen->WidgetPoint(pixel) + QPoint(screen->Scale() / 2, screen->Scale() / 2); }

int IndexOf(const std::vector<uint32_t>& entries, uint32_t offset) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (EntryOffset(entries[i]) == offset) return static_cast<int>(i);
    return -1;
}

}  // namespace

class PlayDockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runsOnTheClockAndNoFaster();
    void pauseAndStepCountFramesExactly();
    void keysReachTheGame();
    void aSavedStateComesBack();
    void hoverNamesThePixelsBlockAndByte();
    void clickShowsTheBlockAsTheConsoleDrewIt();
    void clickOnAnObjectOrRawTiles();
    void resetAfterWriteShowsTheEditInTheGame();
    void closingTheWindowSavesTheTrace();
    void anotherRomEndsTheGame();
    void keysAreChosenInTheDialogAndRemembered();

private:
    QTemporaryDir m_settings;
};

void PlayDockTest::initTestCase() {
    // Never the user's own settings.
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void PlayDockTest::runsOnTheClockAndNoFaster() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    QVERIFY(!dock.Playing());
    QCOMPARE(dock.Frames(), uint64_t{0});
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dock.findChild<QToolButton*>(QStringLiteral("play")), Qt::LeftButton);
    QVERIFY(dock.Playing());
    QVERIFY(QTest::qWaitFor([&] { return dock.Frames() >= 30; }, 10000));
    // Paced by the console's rate: never ahead of the time that went by (a tick may be late,
    // not early; the first frame is due after one frame's time).
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    QVERIFY2(static_cast<double>(dock.Frames()) <= seconds * PlayDock::kFramesPerSecond + 1,
             qPrintable(QStringLiteral("%1 frames in %2 s").arg(dock.Frames()).arg(seconds)));
    // The picture shown is the console's.
    const std::vector<uint8_t> rgb = played.Console().ScreenRgb();
    const QImage& frame = dock.Screen()->Frame();
    QCOMPARE(frame.size(), QSize(240, 160));
    QVERIFY(std::any_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v != 0; }));
    QVERIFY(dock.StatusText().contains(QStringLiteral("Playing")));
    QVERIFY(dock.StatusText().contains(QStringLiteral("trace on")));
    // Scaled by a whole factor that fits, centred.
    dock.Screen()->resize(500, 400);
    QCOMPARE(dock.Screen()->Scale(), 2);
    QCOMPARE(dock.Screen()->WidgetPoint({0, 0}), QPoint(10, 40));
    QCOMPARE(dock.Screen()->ConsolePixel({10 + 2 * 239 + 1, 40 + 2 * 159 + 1}), std::optional<QPoint>(QPoint(239, 159)));
    QCOMPARE(dock.Screen()->ConsolePixel({9, 40}), std::nullopt);
}

void PlayDockTest::pauseAndStepCountFramesExactly() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    auto* step = dock.findChild<QToolButton*>(QStringLiteral("step"));
    dock.Play();
    QVERIFY(!step->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return dock.Frames() >= 10; }, 10000));
    dock.Pause();
    const uint64_t paused = dock.Frames();
    QTest::qWait(150);
    QCOMPARE(dock.Frames(), paused);
    QVERIFY(step->isEnabled());
    for (int i = 0; i < 3; ++i) QTest::mouseClick(step, Qt::LeftButton);
    QCOMPARE(dock.Frames(), paused + 3);
    QVERIFY(dock.StatusText().contains(QStringLiteral("Paused | frame %1").arg(paused + 3)));

    // The pause saved the trace beside the ROM with the frames run till then; the steps
    // are saved at the next pause or when the game ends.
    std::optional<emu::TraceFile> trace = emu::ReadTraceFile(played.rom);
    QVERIFY(trace.has_value());
    QCOMPARE(uint64_t{trace->frames}, paused);
    QVERIFY(!trace->blocks.empty());
    dock.StopGame();
    QCOMPARE(uint64_t{emu::ReadTraceFile(played.rom)->frames}, paused + 3);
    QCOMPARE(dock.Frames(), uint64_t{0});
}

void PlayDockTest::keysReachTheGame() {
#ifndef TOVANE_TRACECHECK_ROM
    QSKIP("the trace check ROM is built with the samples");
#else
    // The trace check ROM writes the key register to 0x03007C04 each frame and hides its
    // objects while A is held.
    Played played(TOVANE_TRACECHECK_ROM, "keys.gba");
    PlayDock& dock = played.Dock();
    dock.RunFrames(10);
    PlayScreen* screen = dock.Screen();
    screen->setFocus();
    const auto keysSeen = [&] { return played.Console().Read32(0x03007C04) & 0x3FF; };
    QCOMPARE(keysSeen(), 0x3FFu);
    struct Case {
        int host;
        emu::Key key;
    };
    // mGBA's keyboard map.
    const Case defaults[] = {{Qt::Key_X, emu::Key::a},          {Qt::Key_Z, emu::Key::b},     {Qt::Key_Backspace, emu::Key::select},
                             {Qt::Key_Return, emu::Key::start}, {Qt::Key_Right, emu::Key::right}, {Qt::Key_Left, emu::Key::left},
                             {Qt::Key_Up, emu::Key::up},        {Qt::Key_Down, emu::Key::down}, {Qt::Key_S, emu::Key::r},
                             {Qt::Key_A, emu::Key::l}};
    for (const Case& c : defaults) {
        QTest::keyPress(screen, static_cast<Qt::Key>(c.host));
        dock.RunFrames(2);
        QCOMPARE(keysSeen(), 0x3FFu & ~uint32_t{emu::KeyBit(c.key)});
        QTest::keyRelease(screen, static_cast<Qt::Key>(c.host));
        dock.RunFrames(2);
        QCOMPARE(keysSeen(), 0x3FFu);
    }
    // Held together; the game answers A by hiding its objects.
    QVERIFY(emu::PixelAt(played.Console(), 12, 12)->layer == emu::PixelOrigin::Layer::obj);
    QTest::keyPress(screen, Qt::Key_X);
    QTest::keyPress(screen, Qt::Key_Down);
    dock.RunFrames(2);
    QCOMPARE(keysSeen(), 0x3FFu & ~uint32_t{emu::KeyBit(emu::Key::a) | emu::KeyBit(emu::Key::down)});
    QVERIFY(emu::PixelAt(played.Console(), 12, 12)->layer != emu::PixelOrigin::Layer::obj);
    // Focus lost: nothing stays held.
    screen->clearFocus();
    dock.RunFrames(2);
    QCOMPARE(keysSeen(), 0x3FFu);

    // Changed: K is A now, and X nothing.
    PlayKeyMap keys = DefaultPlayKeys();
    keys[static_cast<size_t>(emu::Key::a)] = Qt::Key_K;
    dock.SetKeys(keys);
    screen->setFocus();
    QTest::keyPress(screen, Qt::Key_X);
    dock.RunFrames(2);
    QCOMPARE(keysSeen(), 0x3FFu);
    QTest::keyRelease(screen, Qt::Key_X);
    QTest::keyPress(screen, Qt::Key_K);
    dock.RunFrames(2);
    QCOMPARE(keysSeen(), 0x3FEu);
    QTest::keyRelease(screen, Qt::Key_K);
#endif
}

void PlayDockTest::aSavedStateComesBack() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    dock.RunFrames(Timing().IntoPage(0, 40));
    const QString state = QString::fromStdString(played.ws.folder.File("game.ss1"));
    QVERIFY(dock.SaveState(state));
    const std::vector<uint8_t> saved = played.Vram();
    dock.RunFrames(200);  // the next page by now
    QVERIFY(played.Vram() != saved);
    QVERIFY(dock.LoadState(state));
    QCOMPARE(played.Vram(), saved);
    QCOMPARE(dock.Frames(), static_cast<uint64_t>(Timing().IntoPage(0, 240)));

    // A file that is no state: said, and the game goes on as it was.
    const std::string bad = played.ws.folder.File("bad.ss1");
    tovane::test::WriteFileBytes(bad, {1, 2, 3});
    QVERIFY(!dock.LoadState(QString::fromStdString(bad)));
    QVERIFY2(dock.StatusText().contains(QString::fromStdString(bad)), qPrintable(dock.StatusText()));
    QCOMPARE(played.Vram(), saved);
    // Saving where no file can be made says where.
    QVERIFY(!dock.SaveState(QString::fromStdString(played.ws.folder.File("no/such/folder/x.ss1"))));
    QVERIFY2(dock.StatusText().contains(QStringLiteral("no/such/folder")), qPrintable(dock.StatusText()));
}

void PlayDockTest::hoverNamesThePixelsBlockAndByte() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    dock.RunFrames(Timing().IntoPage(0, 5));
    const DemoPage page = PageOf(tovane::test::ReadFileBytes(played.rom), 0);
    const QPoint pixel = OpaquePixel(played.Console(), page);
    QVERIFY(pixel.x() >= 0);
    const int left = (30 - page.width) / 2 * 8, top = (20 - page.height) / 2 * 8;
    const int px = pixel.x() - left, py = pixel.y() - top;
    const uint32_t byte = static_cast<uint32_t>((py / 8 * page.width + px / 8) * 32 + py % 8 * 4 + px % 8 / 2);
    dock.Screen()->resize(480, 320);
    Hover(dock.Screen(), OnScreen(dock.Screen(), pixel));
    const QString text = dock.HoverText();
    QVERIFY2(text.startsWith(QStringLiteral("(%1, %2) BG0 tile 0x%3, 16 colours, bank 0")
                                 .arg(pixel.x())
                                 .arg(pixel.y())
                                 .arg(py / 8 * page.width + px / 8 + 1, 3, 16, QLatin1Char('0'))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("tiles: lz77 block 0x%1, byte 0x%2")
                               .arg(QString::number(page.tiles, 16).toUpper().rightJustified(8, QLatin1Char('0')))
                               .arg(QString::number(byte, 16).toUpper().rightJustified(4, QLatin1Char('0')))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("colour: lz77 block 0x%1")
                               .arg(QString::number(page.palette, 16).toUpper().rightJustified(8, QLatin1Char('0')))),
             qPrintable(text));
    // Around the picture the backdrop; off the screen nothing; while playing, the hover
    // waits for a pause.
    Hover(dock.Screen(), OnScreen(dock.Screen(), {0, 0}));
    QVERIFY2(dock.HoverText().startsWith(QStringLiteral("(0, 0) backdrop, colour 0 | colour: lz77 block 0x")), qPrintable(dock.HoverText()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dock.Screen(), &leave);
    QVERIFY(dock.HoverText().isEmpty());
    dock.Play();
    Hover(dock.Screen(), OnScreen(dock.Screen(), pixel));
    QVERIFY(dock.HoverText().startsWith(QStringLiteral("Pause to see")));
    dock.Pause();
}

void PlayDockTest::clickShowsTheBlockAsTheConsoleDrewIt() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    Document& doc = played.ws.Doc();
    const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(played.rom);
    dock.Screen()->resize(480, 320);
    // Page 0 (16 colours) and page 3 (256 colours, a mode switch for the window).
    for (const uint32_t pageNumber : {0u, 3u}) {
        const DemoPage page = PageOf(rom, pageNumber);
        dock.RunFrames(Timing().IntoPage(static_cast<int>(pageNumber), 5) - static_cast<int>(dock.Frames()));
        const QPoint pixel = OpaquePixel(played.Console(), page);
        QVERIFY(pixel.x() >= 0);
        QTest::mouseClick(dock.Screen(), Qt::LeftButton, Qt::NoModifier, OnScreen(dock.Screen(), pixel));
        QCOMPARE(doc.ImageOffset(), page.tiles);
        QCOMPARE(doc.Mode(), page.colors256 ? ColorMode::bpp8 : ColorMode::bpp4);
        QCOMPARE(doc.TilesPerRow(), page.width);
        QCOMPARE(doc.PaletteOffset(), page.palette);
        QCOMPARE(doc.Bank(), 0);
        QTRY_COMPARE(played.ws.window.Blocks().CurrentImage(), IndexOf(doc.Images().Entries(), page.tiles));
        QVERIFY(played.ws.window.MessageText().startsWith(QStringLiteral("Showing the lz77 block at 0x%1")
                                                               .arg(QString::number(page.tiles, 16).toUpper().rightJustified(8, QLatin1Char('0')))));
    }
    // The backdrop is no block's: nothing changes.
    const uint32_t shown = doc.ImageOffset();
    QVERIFY(!dock.ShowBlockAt({0, 0}));
    QCOMPARE(doc.ImageOffset(), shown);
}

void PlayDockTest::clickOnAnObjectOrRawTiles() {
#ifndef TOVANE_TRACECHECK_ROM
    QSKIP("the trace check ROM is built with the samples");
#else
    Played played(TOVANE_TRACECHECK_ROM, "objects.gba");
    PlayDock& dock = played.Dock();
    Document& doc = played.ws.Doc();
    dock.RunFrames(10);
    // The directory's entries (samples/tracecheck/data.s): t1 p1 t2 p3 t3 p5 t4 p4 t5 m1.
    const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(played.rom);
    const uint32_t directory = ReadLe32(rom, 0xC0) & 0x1FFFFFF;
    const auto entry = [&](int i) { return ReadLe32(rom, directory + 4 + 4 * static_cast<uint32_t>(i)) & 0x1FFFFFF; };
    const uint32_t t3 = entry(4), p5 = entry(5), p4 = entry(7), t5 = entry(8);
    const auto find = [&](auto&& wanted) {
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x)
                if (wanted(*emu::PixelAt(played.Console(), static_cast<unsigned>(x), static_cast<unsigned>(y)))) return QPoint(x, y);
        return QPoint(-1, -1);
    };

    // Object 2: 16x32 pixels of 16 colours in bank 3 of the 256 object colours of p4.
    const QPoint object = find([](const emu::PixelOrigin& o) { return o.layer == emu::PixelOrigin::Layer::obj && o.object == 2; });
    QVERIFY(object.x() >= 0);
    QVERIFY(dock.ShowBlockAt(object));
    QCOMPARE(doc.ImageOffset(), t5);
    QCOMPARE(doc.Mode(), ColorMode::bpp4);
    QCOMPARE(doc.TilesPerRow(), 2);
    QCOMPARE(doc.PaletteOffset(), p4);
    QCOMPARE(doc.Bank(), 3);
    QTRY_COMPARE(played.ws.window.Blocks().CurrentImage(), IndexOf(doc.Images().Entries(), t5));

    // BG2's tiles were copied from the ROM as they are: a raw view of them, with the
    // palette block p5 that filled bank 9 (all of it: its bank 0).
    const QPoint raw = find([](const emu::PixelOrigin& o) { return o.layer == emu::PixelOrigin::Layer::bg2; });
    QVERIFY(raw.x() >= 0);
    QVERIFY(dock.ShowBlockAt(raw));
    QVERIFY(doc.RawTiles());
    QCOMPARE(doc.ImageOffset(), t3);
    QCOMPARE(doc.PaletteOffset(), p5);
    QCOMPARE(doc.Bank(), 0);
    QTRY_COMPARE(played.ws.window.Blocks().CurrentImage(), -1);
#endif
}

void PlayDockTest::resetAfterWriteShowsTheEditInTheGame() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    Document& doc = played.ws.Doc();
    dock.RunFrames(Timing().IntoPage(0, 5));
    const DemoPage page = PageOf(tovane::test::ReadFileBytes(played.rom), 0);
    // The game's picture in the window, a rectangle drawn on it, written in place.
    QVERIFY(dock.ShowBlockAt(OpaquePixel(played.Console(), page)));
    QCOMPARE(doc.ImageOffset(), page.tiles);
    QVERIFY(dock.WriteOffer()->isHidden());
    doc.DrawRectangle({0, 0}, {15, 7}, 5);
    WriteRequest request{.image = true, .imageTarget = doc.ImageOffset(), .autoAbort = false};
    QVERIFY(doc.StartWrite(request));
    WritePlan plan = doc.PlanWrite(request);
    QVERIFY(plan.Unanswered() == nullptr);
    doc.Commit(plan);
    QTRY_VERIFY(!dock.WriteOffer()->isHidden());
    // No state saved or loaded: only the reset is offered.
    QVERIFY(!dock.WriteOffer()->findChild<QPushButton*>(QStringLiteral("reloadAfterWrite"))->isEnabled());

    // The block as the ROM on disk holds it now, wherever the write put it.
    const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(played.rom);
    const DemoPage written = PageOf(rom, 0);
    std::vector<uint8_t> decoded(ReadLe32(rom, written.tiles) >> 8);
    DecodeBlock(std::span<const uint8_t>(rom).subspan(written.tiles), decoded);
    const auto tilesInVram = [&] {
        const std::vector<uint8_t> vram = played.Vram();
        return std::vector<uint8_t>(vram.begin() + 32, vram.begin() + 32 + static_cast<long>(decoded.size()));
    };
    QVERIFY(tilesInVram() != decoded);  // the game still shows what it loaded before
    QTest::mouseClick(dock.WriteOffer()->findChild<QPushButton*>(QStringLiteral("resetAfterWrite")), Qt::LeftButton);
    QVERIFY(dock.WriteOffer()->isHidden());
    QVERIFY(dock.Playing());
    dock.Pause();
    dock.RunFrames(Timing().IntoPage(0, 3));  // the console starts again at the title
    QCOMPARE(tilesInVram(), decoded);
}

void PlayDockTest::closingTheWindowSavesTheTrace() {
    tovane::test::TempDir folder;
    const std::string rom = folder.File("closed.gba");
    fs::copy_file(kDemo, rom);
    auto window = std::make_unique<WorkspaceWindow>("tovane", false);
    window->show();
    window->Panel().SetUnattended(true);
    window->OpenRom(QString::fromStdString(rom));
    WaitForScanEnd(*window);
    window->Play().RunFrames(7);
    QVERIFY(!emu::ReadTraceFile(rom).has_value());  // running: not yet saved
    window.reset();
    const std::optional<emu::TraceFile> trace = emu::ReadTraceFile(rom);
    QVERIFY(trace.has_value());
    QCOMPARE(trace->frames, 7u);
}

void PlayDockTest::anotherRomEndsTheGame() {
    Played played(kDemo);
    PlayDock& dock = played.Dock();
    dock.Play();
    QVERIFY(QTest::qWaitFor([&] { return dock.Frames() >= 3; }, 10000));
    const std::string other = played.ws.folder.File("other.gba");
    fs::copy_file(kDemo, other);
    played.ws.window.Panel().SetUnattended(true);
    played.ws.window.OpenRom(QString::fromStdString(other));
    WaitForScanEnd(played.ws.window);
    played.ws.window.Panel().SetUnattended(false);
    QTRY_VERIFY(dock.Session() == nullptr);
    QVERIFY(!dock.Playing());
    // The ended game's trace is beside its own ROM, none beside the new one.
    QVERIFY(emu::ReadTraceFile(played.rom).has_value());
    QVERIFY(!emu::ReadTraceFile(other).has_value());
}

void PlayDockTest::keysAreChosenInTheDialogAndRemembered() {
    Workspace ws(false);
    {
        PlayDock dock(ws.Core(), true);
        QCOMPARE(dock.Keys(), DefaultPlayKeys());
        ModalScript script;
        script.Then<QDialog>([](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Game Keys"));
            dialog->findChild<QKeySequenceEdit*>(QStringLiteral("key_a"))->setKeySequence(QKeySequence(Qt::Key_J));
            dialog->findChild<QKeySequenceEdit*>(QStringLiteral("key_start"))->setKeySequence(QKeySequence(Qt::Key_Space));
            dialog->findChild<QKeySequenceEdit*>(QStringLiteral("key_b"))->clear();  // left empty: kept
            dialog->accept();
        });
        QTest::mouseClick(dock.findChild<QToolButton*>(QStringLiteral("keys")), Qt::LeftButton);
        QVERIFY2(script.Done(), qPrintable(script.Report()));
        PlayKeyMap expected = DefaultPlayKeys();
        expected[static_cast<size_t>(emu::Key::a)] = Qt::Key_J;
        expected[static_cast<size_t>(emu::Key::start)] = Qt::Key_Space;
        QCOMPARE(dock.Keys(), expected);
    }
    // The next window starts with them; one that remembers nothing with mGBA's.
    PlayDock again(ws.Core(), true);
    QCOMPARE(again.Keys()[static_cast<size_t>(emu::Key::a)], int{Qt::Key_J});
    QCOMPARE(again.Keys()[static_cast<size_t>(emu::Key::start)], int{Qt::Key_Space});
    QCOMPARE(again.Keys()[static_cast<size_t>(emu::Key::b)], int{Qt::Key_Z});
    PlayDock forgetful(ws.Core(), false);
    QCOMPARE(forgetful.Keys(), DefaultPlayKeys());
    // Restore Defaults in the dialog brings mGBA's back.
    ModalScript script;
    script.Then<QDialog>([](QDialog* dialog) {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
        dialog->accept();
    });
    QTest::mouseClick(again.findChild<QToolButton*>(QStringLiteral("keys")), Qt::LeftButton);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(again.Keys(), DefaultPlayKeys());
}

QTEST_MAIN(PlayDockTest)
#include "play_dock_test.moc"
