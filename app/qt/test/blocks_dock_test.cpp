// The blocks dock on the offscreen platform: its rows against tovane-cli list, sorting
// and both filters, keeping in step with the window and the signals of the user's
// choice, pictures drawn off the window's thread against the command line's pictures and
// the renderer, a full-size index, and bad input.
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/qt/blocks_dock.h"
#include "app/qt/test/qt_test_support.h"
#include "exchange/extract.h"
#include "formats/block_format.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"
#include "tests/cli_runner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::RomBuilder;
using tovane::test::TempDir;
using Model = tovane::qt::BlockListModel;

namespace {

namespace fs = std::filesystem;

struct ListedImage {
    uint32_t offset;
    int size, compressed;
    std::optional<bool> clean;  // when the command line says
};
struct ListedPalette {
    uint32_t offset;
    int colors;
};
struct Listed {
    std::vector<ListedImage> images;
    std::vector<ListedPalette> palettes;
};

// What tovane-cli list --json says of the ROM (it builds missing index files first).
Listed ListWithCli(const std::string& rom) {
    const tovane::test::CliResult run = tovane::test::RunCli({"list", rom, "--json"});
    Listed listed;
    if (run.status != 0) {
        qWarning("tovane-cli list failed: %s", run.err.c_str());
        return listed;
    }
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    for (const QJsonValue& value : root.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = value.toObject();
        ListedImage row{static_cast<uint32_t>(image.value(QStringLiteral("offset")).toInteger()),
                        image.value(QStringLiteral("size")).toInt(), image.value(QStringLiteral("compressed")).toInt(),
                        std::nullopt};
        if (image.contains(QStringLiteral("clean"))) row.clean = image.value(QStringLiteral("clean")).toBool();
        listed.images.push_back(row);
    }
    for (const QJsonValue& value : root.value(QStringLiteral("palettes")).toArray()) {
        const QJsonObject palette = value.toObject();
        listed.palettes.push_back({static_cast<uint32_t>(palette.value(QStringLiteral("offset")).toInteger()),
                                   palette.value(QStringLiteral("colors")).toInt()});
    }
    return listed;
}

QVariant Value(const QAbstractItemModel& model, int row, int column, int role = Model::kSortRole) {
    return model.data(model.index(row, column), role);
}

// Clean as the block's format says of the ROM's own bytes from the offset.
bool DecodesClean(const std::vector<uint8_t>& rom, uint32_t offset) {
    if (offset >= rom.size()) return false;
    std::vector<uint8_t> out(static_cast<size_t>(kLz77Format.maxDecodedSize));
    return DecodeBlock(std::span(rom).subspan(offset), out).status == BlockStatus::clean;
}

// The source rows the view shows, top to bottom.
std::vector<int> ShownRows(const QTableView& view) {
    const auto* proxy = static_cast<const QSortFilterProxyModel*>(view.model());
    std::vector<int> rows;
    for (int r = 0; r < proxy->rowCount(); ++r) rows.push_back(proxy->mapToSource(proxy->index(r, 0)).row());
    return rows;
}

QImage Picture(const Model& model, int row) {
    return Value(model, row, model.PictureColumn(), Qt::DecorationRole).value<QPixmap>().toImage();
}

// Asks for the row's picture and waits for it.
QImage WaitForPicture(const Model& model, int row) {
    Picture(model, row);
    QImage image;
    if (!QTest::qWaitFor([&] { return !(image = Picture(model, row)).isNull(); }, 20000)) return QImage();
    return image;  // null when it never came
}

bool SameColors(const QImage& a, const QImage& b, QString* where) {
    if (a.size() != b.size()) {
        *where = QStringLiteral("%1x%2 against %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        return false;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                *where = QStringLiteral("pixel %1,%2").arg(x).arg(y);
                return false;
            }
    return true;
}

// Sixteen colour words: red up, green down.
std::vector<uint8_t> PaletteBlockBytes() {
    std::vector<uint8_t> words(32);
    for (int i = 0; i < 16; ++i) PutPaletteWord(words.data() + 2 * i, static_cast<uint16_t>((i * 2) | (31 - i * 2) << 5));
    return words;
}

// A ROM whose index files hold blocks of every kind: whole ones, one cut by the end of
// the ROM, one reaching before its start, a bad header and entries past the end, and a
// stray partial entry at the end of the image index.
struct EdgeRom {
    std::string path;
    std::vector<uint32_t> images, palettes;
};
EdgeRom WriteEdgeRom(const TempDir& dir) {
    RomBuilder rom(0x6000);
    rom.Block(0x1000, tovane::test::TileLikeBytes(2048, 4));
    rom.Block(0x2000, tovane::test::TileLikeBytes(512, 5));
    rom.Block(0x3000, PaletteBlockBytes());
    rom.Bytes(0x4000, {0x10, 0x40, 0x00, 0x00, 0x20, 0xAA, 0xBB, 0x30, 0x0F});  // reaches back 16 bytes
    rom.Header(0x4100, 0x30000);
    RomBuilder cut(0);
    cut.Block(0, tovane::test::RandomBytes(4096, 6));
    std::vector<uint8_t>& bytes = rom.Data();
    std::copy_n(cut.Data().begin(), 64, bytes.end() - 64);
    const auto cutAt = static_cast<uint32_t>(bytes.size() - 64);
    EdgeRom edge{dir.File("edge.gba"),
                 {ImageEntry(0x1000), ImageEntry(0x2000), ImageEntry(0x4000), ImageEntry(0x4100), ImageEntry(cutAt),
                  ImageEntry(0x5FFE), ImageEntry(0x100000), ImageEntry(0x1FFFFFF)},
                 {PaletteEntry(0x3000, false), PaletteEntry(0x2000, true), PaletteEntry(0x7000, false)}};
    rom.WriteTo(edge.path);
    WriteIndexFiles(edge.path, edge.images, edge.palettes);
    std::vector<uint8_t> spr = tovane::test::ReadFileBytes(ImageIndexPath(edge.path));
    spr.insert(spr.end(), {0x00, 0x10});
    tovane::test::WriteFileBytes(ImageIndexPath(edge.path), spr);
    return edge;
}

}  // namespace

class BlocksDockTest : public QObject {
    Q_OBJECT

private slots:
    void rowsMatchTheCommandLineList();
    void sortingAndFilters();
    void keepsInStepAndSignalsTheUsersChoice();
    void picturesMatchTheCommandLinesAndTheRenderer();
    void aFullIndexOpensWithOnlyTheShownPicturesDrawn();
    void aNewRomOrClearDropsThePicturesUnderWay();
    void picturesOfAnOlderRomNeverLandInTheNewOne();
    void badInputListsWhatThereIs();
};

// Every row against the command line's list of the same ROM: the demo ROM with the
// pointer scan's and the deep scan's index files, and the ROM of odd entries.
void BlocksDockTest::rowsMatchTheCommandLineList() {
    TempDir dir;
    const std::string demo = dir.File("demo.gba");
    fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", demo);
    const EdgeRom edge = WriteEdgeRom(dir);
    struct Case {
        const char* name;
        std::string rom;
        bool deepScan;
    };
    const Case cases[] = {{"demo, pointer scan", demo, false}, {"demo, deep scan", demo, true}, {"odd entries", edge.path, false}};
    for (const Case& c : cases) {
        if (c.deepScan) BuildIndexFiles(c.rom, true);
        const Listed listed = ListWithCli(c.rom);
        QVERIFY2(!listed.images.empty(), c.name);
        const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(c.rom);
        for (const int colorMode : {0, 1}) {
            BlocksDock dock;
            dock.SetRom(QString::fromStdString(c.rom), ColorModeFromDialog(colorMode));
            const Model& images = dock.ImageModel();
            const Model& palettes = dock.PaletteModel();
            QCOMPARE(images.rowCount(), static_cast<int>(listed.images.size()));
            QCOMPARE(palettes.rowCount(), static_cast<int>(listed.palettes.size()));
            QVERIFY(dock.StatusLabel()->isHidden());
            const ColorMode mode = ColorModeFromDialog(colorMode);
            for (int row = 0; row < images.rowCount(); ++row) {
                const ListedImage& want = listed.images[static_cast<size_t>(row)];
                const QByteArray where = QByteArray(c.name) + ", image row " + QByteArray::number(row);
                QCOMPARE(Value(images, row, Model::imageIndex).toInt(), row);
                QCOMPARE(Value(images, row, Model::imageOffset).toUInt(), want.offset);
                QCOMPARE(Value(images, row, Model::imageOffset, Qt::DisplayRole).toString(),
                         QString::fromStdString(Hex8(want.offset)));
                QVERIFY2(Value(images, row, Model::imageSize).toInt() == want.size, where);
                QVERIFY2(Value(images, row, Model::imageCompressed).toInt() == want.compressed, where);
                QVERIFY2(Value(images, row, Model::imageTiles).toInt() == TileCount(want.size, mode), where);
                const bool clean = DecodesClean(rom, want.offset);
                QVERIFY2(Value(images, row, Model::imageClean).toBool() == clean, where);
                QCOMPARE(Value(images, row, Model::imageClean, Qt::DisplayRole).toString(),
                         clean ? QStringLiteral("yes") : QStringLiteral("no"));
                if (want.clean) QVERIFY2(clean == *want.clean, where);
            }
            for (int row = 0; row < palettes.rowCount(); ++row) {
                const ListedPalette& want = listed.palettes[static_cast<size_t>(row)];
                const QByteArray where = QByteArray(c.name) + ", palette row " + QByteArray::number(row);
                QVERIFY2(Value(palettes, row, Model::paletteOffset).toUInt() == want.offset, where);
                QVERIFY2(Value(palettes, row, Model::paletteColors).toInt() == want.colors, where);
                QVERIFY2(Value(palettes, row, Model::paletteClean).toBool() == DecodesClean(rom, want.offset), where);
            }
        }
    }
    // The odd entries give both kinds of clean.
    BlocksDock dock;
    dock.SetRom(QString::fromStdString(edge.path), ColorMode::bpp4);
    const std::vector<bool> cleanRows = {true, true, false, false, false, false, false, false};
    for (int row = 0; row < static_cast<int>(cleanRows.size()); ++row)
        QCOMPARE(Value(dock.ImageModel(), row, Model::imageClean).toBool(), bool(cleanRows[static_cast<size_t>(row)]));
}

void BlocksDockTest::sortingAndFilters() {
    TempDir dir;
    const std::string demo = dir.File("demo.gba");
    fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", demo);
    BuildIndexFiles(demo, true);
    BlocksDock dock;
    dock.SetRom(QString::fromStdString(demo), ColorMode::bpp4);
    const Model& images = dock.ImageModel();
    QTableView& view = *dock.ImageView();
    const int all = images.rowCount();
    QVERIFY(all > 4);
    std::vector<int> inOrder(static_cast<size_t>(all));
    for (int i = 0; i < all; ++i) inOrder[static_cast<size_t>(i)] = i;
    QCOMPARE(ShownRows(view), inOrder);

    // Every numeric column sorts by its number both ways (ties keep no particular order).
    const int columns[] = {Model::imageIndex, Model::imageOffset, Model::imageSize, Model::imageCompressed,
                           Model::imageTiles, Model::imageClean};
    for (const int column : columns) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            view.sortByColumn(column, order);
            const std::vector<int> rows = ShownRows(view);
            QCOMPARE(static_cast<int>(rows.size()), all);
            for (size_t i = 1; i < rows.size(); ++i) {
                const qlonglong before = Value(images, rows[i - 1], column).toLongLong();
                const qlonglong after = Value(images, rows[i], column).toLongLong();
                QVERIFY2(order == Qt::AscendingOrder ? before <= after : before >= after,
                         qPrintable(QStringLiteral("column %1, place %2").arg(column).arg(i)));
            }
        }
    }
    // Compressed sizes of the demo differ, so the order is exact: largest first.
    view.sortByColumn(Model::imageCompressed, Qt::DescendingOrder);
    QCOMPARE(Value(images, ShownRows(view).front(), Model::imageCompressed).toInt(), 5236);
    view.sortByColumn(Model::imageIndex, Qt::AscendingOrder);

    // The text matches the hexadecimal offset (case and a 0x prefix aside) or the index.
    struct Filter {
        const char* text;
        bool cleanOnly;
    };
    const Filter filters[] = {{"47", false}, {"0x47d", false}, {"47D", false}, {"12", false},
                              {"", true},    {"4", true},       {"zzz", false}};
    for (const Filter& f : filters) {
        dock.FilterEdit()->setText(QString::fromLatin1(f.text));
        dock.CleanOnlyBox()->setChecked(f.cleanOnly);
        QString wanted = QString::fromLatin1(f.text);
        if (wanted.startsWith(QLatin1String("0x"))) wanted = wanted.mid(2);
        std::vector<int> expected;
        for (int row = 0; row < all; ++row) {
            const QString offset = Value(images, row, Model::imageOffset, Qt::DisplayRole).toString();
            const bool text = offset.contains(wanted, Qt::CaseInsensitive) || QString::number(row).contains(wanted);
            if (text && (!f.cleanOnly || Value(images, row, Model::imageClean).toBool())) expected.push_back(row);
        }
        QVERIFY2(ShownRows(view) == expected, f.text);
        // The palettes follow the same filter.
        const Model& palettes = dock.PaletteModel();
        for (const int row : ShownRows(*dock.PaletteView())) {
            const QString offset = Value(palettes, row, Model::paletteOffset, Qt::DisplayRole).toString();
            QVERIFY(offset.contains(wanted, Qt::CaseInsensitive) || QString::number(row).contains(wanted));
            if (f.cleanOnly) QVERIFY(Value(palettes, row, Model::paletteClean).toBool());
        }
    }
    // "4D9" shows the two blocks at 04D94 and 04D9E, and no other.
    dock.FilterEdit()->setText(QStringLiteral("4d9"));
    dock.CleanOnlyBox()->setChecked(false);
    QCOMPARE(ShownRows(view).size(), size_t{2});
    // A deep scan lists blocks that are not clean: the switch hides some rows.
    dock.FilterEdit()->clear();
    dock.CleanOnlyBox()->setChecked(true);
    const auto cleanShown = static_cast<int>(ShownRows(view).size());
    QVERIFY(cleanShown > 0 && cleanShown <= all);
    dock.CleanOnlyBox()->setChecked(false);
    QCOMPARE(ShownRows(view), inOrder);
}

void BlocksDockTest::keepsInStepAndSignalsTheUsersChoice() {
    TempDir dir;
    const std::string demo = dir.File("demo.gba");
    fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", demo);
    BuildIndexFiles(demo, false);
    BlocksDock dock;
    dock.resize(700, 500);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    dock.SetRom(QString::fromStdString(demo), ColorMode::bpp4);
    QSignalSpy images(&dock, &BlocksDock::imageActivated);
    QSignalSpy palettes(&dock, &BlocksDock::paletteActivated);
    QTableView& view = *dock.ImageView();
    const auto* proxy = static_cast<const QSortFilterProxyModel*>(view.model());
    const auto currentSourceRow = [&] {
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        return selected.size() == 1 ? proxy->mapToSource(selected.front()).row() : -1;
    };

    // Sorted backwards, the window's image is still the row of its index entry.
    view.sortByColumn(Model::imageOffset, Qt::DescendingOrder);
    for (const int index : {0, 8, 3}) {
        dock.SetCurrentImage(index);
        QCOMPARE(currentSourceRow(), index);
        const QModelIndex shown = view.selectionModel()->selectedRows().front();
        QVERIFY(view.viewport()->rect().intersects(view.visualRect(shown)));
    }
    // A row the filter hides, or no such entry: nothing selected.
    dock.FilterEdit()->setText(QStringLiteral("394"));
    dock.SetCurrentImage(3);
    QCOMPARE(currentSourceRow(), -1);
    dock.SetCurrentImage(0);
    QCOMPARE(currentSourceRow(), 0);
    dock.FilterEdit()->clear();
    dock.SetCurrentImage(99);
    QCOMPARE(currentSourceRow(), -1);
    QCOMPARE(images.count(), 0);  // keeping in step is not the user's choice

    // A click on the top row (the highest offset, entry 11) names its entry, not its place.
    const QModelIndex top = proxy->index(0, Model::imageOffset);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(top).center());
    QTRY_COMPARE(images.count(), 1);  // once the view has done with the click
    QCOMPARE(images.takeFirst().at(0).toInt(), 11);
    // Enter on the current row activates it.
    dock.SetCurrentImage(2);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(images.count(), 1);
    QCOMPARE(images.takeFirst().at(0).toInt(), 2);

    // The palettes tab, filtered to the 256-colour entry at 3B18.
    dock.Tabs()->setCurrentIndex(1);
    QTableView& paletteView = *dock.PaletteView();
    dock.FilterEdit()->setText(QStringLiteral("3B1"));
    const auto* paletteProxy = static_cast<const QSortFilterProxyModel*>(paletteView.model());
    QCOMPARE(paletteProxy->rowCount(), 1);
    QTest::mouseClick(paletteView.viewport(), Qt::LeftButton, {},
                      paletteView.visualRect(paletteProxy->index(0, Model::paletteColors)).center());
    QCOMPARE(palettes.count(), 1);
    QCOMPARE(palettes.takeFirst().at(0).toInt(), 4);
    QCOMPARE(images.count(), 0);
}

// Every picture that fits unscaled against the PNG tovane-cli extract draws with the
// palette the window chooses; the fixture's picture pixel for pixel in both modes, and
// the palette strip's colours.
void BlocksDockTest::picturesMatchTheCommandLinesAndTheRenderer() {
    TempDir dir;
    const std::string demo = dir.File("demo.gba");
    fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", demo);
    BuildIndexFiles(demo, true);
    for (const int colorMode : {0, 1}) {
        const std::string out = dir.File(colorMode ? "png256" : "png16");
        const tovane::test::CliResult extract =
            tovane::test::RunCli({"extract", demo, out, "--mode", colorMode ? "256" : "16"});
        QVERIFY2(extract.status == 0, extract.err.c_str());
        BlocksDock dock;
        dock.SetRom(QString::fromStdString(demo), ColorModeFromDialog(colorMode));
        const Model& images = dock.ImageModel();
        int compared = 0;
        for (int row = 0; row < images.rowCount(); ++row) {
            const uint32_t offset = Value(images, row, Model::imageOffset).toUInt();
            const QImage png(QString::fromStdString(out + "/" + Hex8(offset) + ".png"));
            if (png.isNull() || png.width() > 64 || png.height() > 64) continue;
            QString where;
            QVERIFY2(SameColors(WaitForPicture(images, row), png, &where),
                     qPrintable(QStringLiteral("row %1 (%2): %3").arg(row).arg(offset, 0, 16).arg(where)));
            ++compared;
        }
        QVERIFY(compared >= 3);
        // Larger pictures are scaled to fit 64 x 64.
        const QImage large = WaitForPicture(images, 3);  // 16384 bytes
        QVERIFY(large.width() <= 64 && large.height() <= 64 && std::max(large.width(), large.height()) == 64);
    }

    const std::string fixture = WriteFixtureRom(dir.File("fixture.gba"));
    BuildIndexFiles(fixture, false);
    BlocksDock dock;
    dock.SetRom(QString::fromStdString(fixture), ColorMode::bpp4);
    const QImage picture = WaitForPicture(dock.ImageModel(), 0);
    QCOMPARE(picture.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) QCOMPARE(QColor(picture.pixel(x, y)), FixtureColor((y / 8) * 4 + x / 8));
    const QImage strip = WaitForPicture(dock.PaletteModel(), 0);
    QCOMPARE(strip.width(), 16 * 8);
    for (int i = 0; i < 16; ++i) QCOMPARE(QColor(strip.pixel(i * 8 + 4, strip.height() / 2)), FixtureColor(i));

    // In 256-colour mode: the tile count, and the picture as RenderTiles draws the block
    // with the palette of the choice rule.
    dock.SetColorMode(ColorMode::bpp8);
    QCOMPARE(Value(dock.ImageModel(), 0, Model::imageTiles).toInt(), 8);
    const std::vector<uint8_t> rom = tovane::test::ReadFileBytes(fixture);
    std::vector<uint8_t> block;
    QVERIFY(DecodeBlock(rom, kFixtureImageOffset, block) == BlockResult::decoded);
    CIndexedBitmap rendered;
    const auto length = static_cast<int32_t>(block.size());
    RenderTiles(block.data(), rendered, SearchUp(StartTilesPerRow(length), TileCount(length, ColorMode::bpp8)), length,
                ColorMode::bpp8);
    // The image block is a 256-colour palette as well, and the choice takes it.
    const PaletteChoice choice =
        ChoosePalette(ReadIndexEntries(PaletteIndexPath(fixture)), kFixtureImageOffset, ColorMode::bpp8);
    QCOMPARE(choice.offset, kFixtureImageOffset);
    const auto area = ReadPaletteArea(rom, choice.offset);
    QVERIFY(area.has_value());
    const std::array<ColorEntry, 256> colors = PaletteAreaToEntries(area->data());
    const QImage picture256 = WaitForPicture(dock.ImageModel(), 0);
    QCOMPARE(picture256.size(), QSize(rendered.GetWidth(), rendered.GetHeight()));
    for (int y = 0; y < rendered.GetHeight(); ++y)
        for (int x = 0; x < rendered.GetWidth(); ++x) {
            const ColorEntry& c = colors[rendered.GetPixelIndex(x, y)];
            QCOMPARE(QColor(picture256.pixel(x, y)), QColor(c.red, c.green, c.blue));
        }
    // The palette strip does not depend on the mode and stays.
    QVERIFY(!Picture(dock.PaletteModel(), 0).isNull());
}

void BlocksDockTest::aFullIndexOpensWithOnlyTheShownPicturesDrawn() {
    TempDir dir;
    RomBuilder rom(0x100000);
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < 48; ++i) {
        const uint32_t at = 0x1000 + i * 0x4000;
        rom.Block(at, tovane::test::TileLikeBytes(4096 + 512 * (i % 8), i));
        blocks.push_back(at);
    }
    const std::string path = rom.WriteTo(dir.File("full.gba"));
    std::vector<uint32_t> images, palettes;
    for (size_t i = 0; i < kMaxIndexEntries; ++i) {
        images.push_back(ImageEntry(blocks[i % blocks.size()] + (i % 97 == 0 ? 3u : 0u)));  // some garbage
        palettes.push_back(PaletteEntry(blocks[i % blocks.size()], i % 2 == 1));
    }
    WriteIndexFiles(path, images, palettes);

    BlocksDock dock;
    dock.resize(600, 500);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    dock.SetRom(QString::fromStdString(path), ColorMode::bpp4);
    // The rows come with the scroll bar they call for, before the event loop turns: the
    // next paint shows them at their final width, not once more after the bar appears.
    QVERIFY(dock.ImageView()->verticalScrollBar()->isVisible());
    const int narrowed = dock.ImageView()->viewport()->width();
    QTest::qWait(50);
    QCOMPARE(dock.ImageView()->viewport()->width(), narrowed);
    const Model& model = dock.ImageModel();
    QCOMPARE(model.rowCount(), static_cast<int>(kMaxIndexEntries));
    QCOMPARE(dock.PaletteModel().rowCount(), static_cast<int>(kMaxIndexEntries));
    QCOMPARE(Value(model, 20479, Model::imageOffset).toUInt(), EntryOffset(images.back()));
    QCOMPARE(Value(model, 20479, Model::imageSize).toInt(), 4096 + 512 * (20479 % 48 % 8));
    // The rows on screen are asked for, and drawn, and no others.
    QTRY_VERIFY_WITH_TIMEOUT(model.Drawn() > 0, 20000);
    QVERIFY2(model.Requested() < 40, qPrintable(QString::number(model.Requested())));
    QVERIFY(model.Drawn() <= model.Requested());
    // Going to the last entry draws its picture, still without drawing all.
    dock.SetCurrentImage(20479);
    QTRY_VERIFY_WITH_TIMEOUT(!Picture(model, 20479).isNull(), 20000);
    QVERIFY2(model.Requested() < 80, qPrintable(QString::number(model.Requested())));
    // Sorting the whole list by size keeps it to the rows on screen too.
    dock.ImageView()->sortByColumn(Model::imageSize, Qt::DescendingOrder);
    QTRY_VERIFY_WITH_TIMEOUT(model.Drawn() >= 2, 20000);
    QVERIFY2(model.Requested() < 160, qPrintable(QString::number(model.Requested())));

    // Far more rows asked for than the worker keeps waiting, strips and pictures mixed,
    // and a change of colour mode on the way: each still arrives once asked for again.
    const Model& strips = dock.PaletteModel();
    std::vector<int> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(i * 61 % 20000);
    for (const int row : rows) {
        Picture(strips, row);
        Picture(model, row + 1);
    }
    dock.SetColorMode(ColorMode::bpp8);
    const auto allThere = [&] {
        bool all = true;
        for (const int row : rows) {
            all = !Picture(strips, row).isNull() && all;
            if ((row + 1) % 97 != 0) all = !Picture(model, row + 1).isNull() && all;  // garbage entries have none
        }
        return all;
    };
    QVERIFY(QTest::qWaitFor(allThere, 60000));
}

void BlocksDockTest::aNewRomOrClearDropsThePicturesUnderWay() {
    TempDir dir;
    const std::string demo = dir.File("demo.gba");
    fs::copy_file(TOVANE_SOURCE_DIR "/samples/demo.gba", demo);
    BuildIndexFiles(demo, false);
    const std::string fixture = WriteFixtureRom(dir.File("fixture.gba"));
    BuildIndexFiles(fixture, false);

    BlocksDock dock;
    dock.resize(600, 500);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    for (int round = 0; round < 5; ++round) {
        // The demo's pictures are asked for, then dropped at once for the fixture's.
        dock.SetRom(QString::fromStdString(demo), ColorMode::bpp4);
        for (int row = 0; row < dock.ImageModel().rowCount(); ++row) Picture(dock.ImageModel(), row);
        if (round % 2) dock.Clear();
        QCOMPARE(dock.ImageModel().rowCount(), round % 2 ? 0 : 12);
        dock.SetRom(QString::fromStdString(fixture), ColorMode::bpp4);
        QCOMPARE(dock.ImageModel().rowCount(), 1);
        const QImage picture = WaitForPicture(dock.ImageModel(), 0);
        QCOMPARE(picture.size(), QSize(32, 32));
        QCOMPARE(QColor(picture.pixel(31, 31)), FixtureColor(15));
    }
    // What was under way for the demo does not count for the fixture's rows.
    QTest::qWait(50);
    QVERIFY(dock.ImageModel().Drawn() <= dock.ImageModel().Requested());
    dock.Clear();
    QCOMPARE(dock.ImageModel().rowCount(), 0);
    QCOMPARE(dock.PaletteModel().rowCount(), 0);
}

// The workers are kept busy with the old ROM's large pictures when the new ROM comes,
// whose rows all wait for small ones: whatever of the old ROM was being drawn must not
// fill a row of the new one.
void BlocksDockTest::picturesOfAnOlderRomNeverLandInTheNewOne() {
    TempDir dir;
    constexpr int kRows = 300;
    RomBuilder large(0x200000);
    std::vector<uint32_t> largeEntries;
    for (uint32_t i = 0; i < 24; ++i) large.Block(0x1000 + i * 0x10000, tovane::test::TileLikeBytes(16384, i));
    for (uint32_t i = 0; i < kRows; ++i) largeEntries.push_back(ImageEntry(0x1000 + i % 24 * 0x10000));
    const std::string old = large.WriteTo(dir.File("large.gba"));
    WriteIndexFiles(old, largeEntries, {});
    const std::string fixture = WriteFixtureRom(dir.File("fixture.gba"));
    WriteIndexFiles(fixture, std::vector<uint32_t>(kRows, ImageEntry(kFixtureImageOffset)),
                    {PaletteEntry(kFixturePaletteOffset, false)});

    BlocksDock dock;
    for (int round = 0; round < 3; ++round) {
        dock.SetRom(QString::fromStdString(old), ColorMode::bpp4);
        for (int row = 0; row < kRows; ++row) Picture(dock.ImageModel(), row);
        dock.SetRom(QString::fromStdString(fixture), ColorMode::bpp4);
        const Model& model = dock.ImageModel();
        // Asking again and again: the worker keeps only the newest requests waiting.
        const auto allThere = [&] {
            bool all = true;
            for (int row = 0; row < kRows; ++row) all = !Picture(model, row).isNull() && all;
            return all;
        };
        QVERIFY(QTest::qWaitFor(allThere, 30000));
        for (int row = 0; row < kRows; ++row) {
            const QImage picture = Picture(model, row);
            QVERIFY2(picture.size() == QSize(32, 32), qPrintable(QStringLiteral("round %1, row %2").arg(round).arg(row)));
            QCOMPARE(QColor(picture.pixel(31, 31)), FixtureColor(15));
        }
    }
}

// Garbage index files, entries past the end and a truncated ROM: rows for all of them,
// pictures only where a block decodes, the reason when the ROM itself is unreadable.
void BlocksDockTest::badInputListsWhatThereIs() {
    TempDir dir;
    const EdgeRom edge = WriteEdgeRom(dir);
    BlocksDock dock;
    dock.SetRom(QString::fromStdString(edge.path), ColorMode::bpp4);
    const Model& images = dock.ImageModel();
    QCOMPARE(images.rowCount(), static_cast<int>(edge.images.size()));  // the partial entry is no entry
    for (int row = 0; row < images.rowCount(); ++row) Picture(images, row);
    // Every row is answered; the two whole blocks and the one reaching before its start
    // (which the window's decode fills from the window's end) give pictures.
    QTRY_VERIFY_WITH_TIMEOUT(images.Drawn() == images.rowCount(), 20000);
    for (const int row : {0, 1, 2}) QVERIFY(!Picture(images, row).isNull());
    for (const int row : {3, 4, 5, 6, 7}) QVERIFY(Picture(images, row).isNull());  // no block decodes there
    QCOMPARE(images.Requested(), images.rowCount());  // a row without a picture is not asked for again
    QCOMPARE(Value(images, 6, Model::imageSize).toInt(), 0);

    // Index files of random bytes over a truncated ROM.
    const std::string truncated = dir.File("truncated.gba");
    std::vector<uint8_t> bytes = tovane::test::ReadFileBytes(edge.path);
    bytes.resize(0x1400);  // through the first block's start
    tovane::test::WriteFileBytes(truncated, bytes);
    tovane::test::WriteFileBytes(ImageIndexPath(truncated), tovane::test::RandomBytes(4 * 300 + 3, 21));
    tovane::test::WriteFileBytes(PaletteIndexPath(truncated), tovane::test::RandomBytes(4 * 50 + 1, 22));
    dock.SetRom(QString::fromStdString(truncated), ColorMode::bpp8);
    QCOMPARE(dock.ImageModel().rowCount(), 300);
    QCOMPARE(dock.PaletteModel().rowCount(), 50);
    for (int row = 0; row < 300; ++row) Picture(dock.ImageModel(), row);
    for (int row = 0; row < 50; ++row) Picture(dock.PaletteModel(), row);
    QTest::qWait(200);
    QVERIFY(dock.StatusLabel()->isHidden());

    // No ROM: nothing listed, and the file error's sentence says why.
    const std::string missing = dir.File("missing.gba");
    dock.SetRom(QString::fromStdString(missing), ColorMode::bpp4);
    QCOMPARE(dock.ImageModel().rowCount(), 0);
    QCOMPARE(dock.PaletteModel().rowCount(), 0);
    QVERIFY(!dock.StatusLabel()->isHidden());
    QCOMPARE(dock.StatusLabel()->text(), QString::fromStdString(missing + " was not found."));
    // No index files beside a ROM: nothing listed, and none are built.
    const std::string bare = WriteFixtureRom(dir.File("bare.gba"));
    dock.SetRom(QString::fromStdString(bare), ColorMode::bpp4);
    QCOMPARE(dock.ImageModel().rowCount(), 0);
    QVERIFY(!fs::exists(ImageIndexPath(bare)));
    QVERIFY(!dock.StatusLabel()->text().isEmpty());
}

QTEST_MAIN(BlocksDockTest)
#include "blocks_dock_test.moc"
