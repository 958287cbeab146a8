// The workspace with a trace beside the ROM: a traced block shows the game's palette,
// bank and width and the status bar says the palette came from the trace; an untraced
// one is shown as always; a trace that does not read is named in the status bar.
#include <QAction>
#include <QtTest>

#include "app/qt/blocks_dock.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/tovane_dlg.h"
#include "emu/uses_file.h"
#include "exchange/extract.h"
#include "gfx/palette.h"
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

// Raw colour words the game copied from the ROM: every one of the 256 a colour of its own.
constexpr uint32_t kRawWords = 0xC00;

std::vector<uint8_t> WithRawWords(std::vector<uint8_t> rom) {
    for (int i = 0; i < 256; ++i) {
        const int word = (i * 37 + 5) & 0x7FFF;
        rom[kRawWords + i * 2] = static_cast<uint8_t>(word);
        rom[kRawWords + i * 2 + 1] = static_cast<uint8_t>(word >> 8);
    }
    return rom;
}

// Image 1 drawn as 64x32 objects with bank `bank` of the raw words.
emu::TraceFile SecondImageWithRawBank(int bank) {
    emu::TraceFile trace = SecondImageTraced();
    emu::BlockUse& use = trace.blocks[0].uses[0];
    use.bank = static_cast<uint8_t>(bank);
    use.palette = emu::PaletteUse{{emu::SourceFormat::raw, kRawWords, 512}, static_cast<uint32_t>(bank * 32)};
    return trace;
}

// The thumbnail's colour at each tile of image 1 (tile t is all colour t % 16, 8 tiles a
// row) against bank `bank` of the raw words; the first tile that differs, or nothing.
QString TilesAgainstBank(const QImage& image, const std::vector<uint8_t>& rom, int bank) {
    if (image.size() != QSize(64, 32)) return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
    const auto entries = BankEntries(rom.data() + kRawWords, bank);
    for (int tile = 0; tile < 32; ++tile) {
        const ColorEntry& want = entries[static_cast<size_t>(tile % 16)];
        const QRgb got = image.pixel((tile % 8) * 8 + 3, (tile / 8) * 8 + 3);
        if (got != qRgb(want.red, want.green, want.blue)) return QStringLiteral("tile %1").arg(tile);
    }
    return {};
}

QImage RowPicture(const BlockListModel& model, int row) {
    return model.data(model.index(row, model.PictureColumn()), Qt::DecorationRole).value<QPixmap>().toImage();
}

// Asks for the row's picture until one comes that `good` accepts (a trace read again
// pictures the rows anew); the last one seen.
template <typename F>
QImage WaitForRowPicture(const BlocksDock& dock, int row, F good) {
    QImage image;
    if (!QTest::qWaitFor([&] { return good(image = RowPicture(dock.ImageModel(), row)); }, 20000))
        qWarning("row %d: no picture of the kind waited for", row);
    return image;
}

}  // namespace

class TracedWorkspaceTest : public QObject {
    Q_OBJECT
private slots:
    void tracedBlockShowsTheGamesPaletteAndSaysSo();
    void brokenTraceIsNamedAndLeftOut();
    void blocksDockPicturesTracedBlocksInTheTracedBank();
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

void TracedWorkspaceTest::blocksDockPicturesTracedBlocksInTheTracedBank() {
    Workspace ws(false);
    ws.rom = WriteTwoImageRom(ws.folder.File("ws.gba"));
    const std::vector<uint8_t> rom = WithRawWords(tovane::test::ReadFileBytes(ws.rom));
    tovane::test::WriteFileBytes(ws.rom, rom);
    emu::WriteTraceFile(ws.rom, SecondImageWithRawBank(3));
    ws.window.Panel().SetUnattended(true);
    ws.window.OpenRom(QString::fromStdString(ws.rom));
    WaitForScanEnd(ws.window);
    ws.window.Panel().SetUnattended(false);
    const BlocksDock& dock = ws.window.Blocks();
    QTRY_COMPARE(dock.ImageModel().rowCount(), 2);

    // Traced: 8 tiles a row (its objects' width, not the start width's 4) in bank 3.
    QImage traced = WaitForRowPicture(dock, 1, [&](const QImage& i) { return TilesAgainstBank(i, rom, 3).isEmpty(); });
    QVERIFY2(TilesAgainstBank(traced, rom, 3).isEmpty(), qPrintable(TilesAgainstBank(traced, rom, 3)));

    // Untraced: the palette chosen as always (the first at or after it), not the raw words.
    const QImage untraced = WaitForRowPicture(dock, 0, [](const QImage& i) { return !i.isNull(); });
    QVERIFY(!untraced.isNull());
    const ColorEntry first = PaletteAreaToEntries(ReadPaletteArea(rom, kFixturePaletteOffset)->data())[0];
    QCOMPARE(untraced.pixel(1, 1), qRgb(first.red, first.green, first.blue));  // tile 0 is colour 0

    // The trace rewritten on disk with another bank: the row follows.
    emu::WriteTraceFile(ws.rom, SecondImageWithRawBank(9));
    traced = WaitForRowPicture(dock, 1, [&](const QImage& i) { return TilesAgainstBank(i, rom, 9).isEmpty(); });
    QVERIFY2(TilesAgainstBank(traced, rom, 9).isEmpty(), qPrintable(TilesAgainstBank(traced, rom, 9)));
}

QTEST_MAIN(TracedWorkspaceTest)
#include "traced_workspace_test.moc"
