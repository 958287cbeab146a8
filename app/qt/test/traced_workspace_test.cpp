// The workspace with a trace beside the ROM: a traced block shows the game's palette,
// bank and width and the status bar says the palette came from the trace; an untraced
// one is shown as always; a trace that does not read is named in the status bar.
#include <QAction>
#include <QtTest>

#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/tovane_dlg.h"
#include "emu/uses_file.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;

namespace {

// Image 1 drawn as 64x32 objects with the second palette: 8 tiles a row.
emu::TraceFile SecondImageTraced() {
    emu::TraceFile trace;
    trace.frames = trace.runs = 1;
    emu::TracedBlock block;
    block.source = {emu::SourceFormat::lz77, kWsSecondImage, 32 * 32};
    emu::BlockUse use;
    use.kind = emu::UseKind::objTiles;
    use.colors = 16;
    use.bank = 6;
    use.palette = emu::PaletteUse{{emu::SourceFormat::lz77, kWsSecondPalette, 32}, 0};
    use.objSizes = {{64, 32}};
    use.frames = 10;
    use.lastFrame = 9;
    block.uses = {use};
    trace.blocks = {block};
    return trace;
}

}  // namespace

class TracedWorkspaceTest : public QObject {
    Q_OBJECT
private slots:
    void tracedBlockShowsTheGamesPaletteAndSaysSo();
    void brokenTraceIsNamedAndLeftOut();
};

void TracedWorkspaceTest::tracedBlockShowsTheGamesPaletteAndSaysSo() {
    Workspace ws(false);
    ws.rom = WriteTwoImageRom(ws.folder.File("ws.gba"));
    emu::WriteTraceFile(ws.rom, SecondImageTraced());
    ws.window.Panel().SetUnattended(true);
    ws.window.OpenRom(QString::fromStdString(ws.rom));
    WaitForScanEnd(ws.window);
    ws.window.Panel().SetUnattended(false);
    QVERIFY(ws.Doc().UseTrace());

    // Image 0 is not traced: its own palette, no word of the trace.
    const uint32_t firstPalette = ws.Doc().PaletteOffset();
    QVERIFY(firstPalette != kWsSecondPalette);
    QVERIFY2(!ws.window.StatusText().contains(QStringLiteral("trace")), qPrintable(ws.window.StatusText()));

    ws.window.Action(QStringLiteral("next"))->trigger();
    QTRY_VERIFY2(ws.window.StatusText().contains(QStringLiteral("| palette from trace")), qPrintable(ws.window.StatusText()));
    QCOMPARE(ws.Doc().ImageOffset(), kWsSecondImage);
    QCOMPARE(ws.Doc().PaletteOffset(), kWsSecondPalette);
    QCOMPARE(ws.Doc().TilesPerRow(), 8);
    QVERIFY2(ws.window.StatusText().contains(QStringLiteral("8 tiles wide")), qPrintable(ws.window.StatusText()));

    // The Blocks dock's row of image 0 shows it as always.
    ws.Core().GotoEntry(0);
    QTRY_VERIFY2(!ws.window.StatusText().contains(QStringLiteral("trace")), qPrintable(ws.window.StatusText()));
    QCOMPARE(ws.Doc().PaletteOffset(), firstPalette);
    ws.Core().GotoEntry(1);
    QTRY_VERIFY(ws.window.StatusText().contains(QStringLiteral("palette from trace")));
}

void TracedWorkspaceTest::brokenTraceIsNamedAndLeftOut() {
    Workspace ws(false);
    ws.rom = WriteTwoImageRom(ws.folder.File("ws.gba"));
    tovane::test::WriteFileBytes(emu::TracePath(ws.rom), {'n', 'o'});
    ws.window.Panel().SetUnattended(true);
    ws.window.OpenRom(QString::fromStdString(ws.rom));
    WaitForScanEnd(ws.window);
    ws.window.Panel().SetUnattended(false);
    ws.window.Action(QStringLiteral("next"))->trigger();
    QTRY_COMPARE(ws.Doc().ImageOffset(), kWsSecondImage);
    QVERIFY(!ws.Doc().PaletteFromTrace());
    const QString problem = QString::fromStdString(emu::TracePath(ws.rom)) + QStringLiteral(" is not a trace Tovane can read");
    QVERIFY2(ws.window.StatusText().contains(problem), qPrintable(ws.window.StatusText()));
}

QTEST_MAIN(TracedWorkspaceTest)
#include "traced_workspace_test.moc"
