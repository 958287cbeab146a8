// The Bank field and the View menu of the raw views in the real window on the offscreen
// platform: the field applies its bank on Enter (without ending the dialog), the swatch
// grid frames the bank, the raw-range dialog feeds Raw Tiles at Offset..., and Page Down
// and Page Up step the raw view.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QtTest>

#include "app/qt/main_dialog.h"
#include "app/qt/raw_range_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "app/resource.h"
#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;
using tovane::test::TempDir;

namespace {

// Offsets in the test ROM. The raw bytes at 0x1000 are 0x2000 long, so they reach exactly the
// 0x3000 size given to the builder.
constexpr uint32_t kImage = 0x200;
constexpr uint32_t kPal256 = 0x800;
constexpr uint32_t kRaw = 0x1000;

// A 16-colour image whose only palette is a 256-colour block (so 16-colour mode shows a
// bank of it), and raw bytes after them.
std::string WriteBankRom(const std::string& path, std::vector<uint8_t>* palette) {
    // Sixteen tiles of 32 bytes, each filled with one byte whose two halves are the tile's number:
    // tile 3 is all 0x33. In 16-colour mode a whole tile therefore has one colour, and a single
    // pixel is enough to tell which bank is shown.
    tovane::test::RomBuilder rom(0x3000);
    rom.Title("QTBANK");
    std::vector<uint8_t> tiles(512);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>((i / 32) * 0x11);
    rom.Block(kImage, tiles);
    palette->resize(512);
    for (size_t i = 0; i < 256; ++i) {
        // 131 is odd, so the 256 words are all different modulo 0x8000 and an entry from a wrong
        // bank cannot pass for the right one. Entry 251 wraps: 32881 - 32768 = 113.
        const auto word = static_cast<uint16_t>((i * 131) % 0x8000);
        PutPaletteWord(palette->data() + 2 * i, word);
    }
    rom.Block(kPal256, *palette);
    rom.Bytes(kRaw, tovane::test::TileLikeBytes(0x2000, 5));
    rom.Pointer(0x100, kImage).Pointer(0x104, kPal256);
    return rom.WriteTo(path);
}

// Opens the ROM and answers the message box that comes with it. The script has to be set up before
// OpenRom, because the box is modal and holds the call until it is pressed.
void Open(MainDialog& dialog, const std::string& rom) {
    ModalScript script;
    script.Then<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Ok); });
    dialog.OpenRom(QString::fromStdString(rom));
    QVERIFY2(script.Done(), qPrintable(script.Report()));
}

QColor Colour(const ColorEntry& e) { return QColor(e.red, e.green, e.blue); }

}  // namespace

// Qt Test runs each private slot as a test of its own. Every one builds a new MainDialog, so no
// bank, ROM or raw view carries over from one to the next.
class BankAndRawViewTest : public QObject {
    Q_OBJECT

private slots:
    void bankFieldAppliesOnEnterAndFramesTheBank();
    void badBankTextIsRefused();
    void viewMenuItems();
    void rawTilesThroughTheDialogAndThePageKeys();
};

void BankAndRawViewTest::bankFieldAppliesOnEnterAndFramesTheBank() {
    TempDir folder;
    std::vector<uint8_t> palette;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Open(dialog, WriteBankRom(folder.File("bank.gba"), &palette));
    auto* field = qobject_cast<QLineEdit*>(dialog.Control(id::kBank));
    QVERIFY(field != nullptr && field->isEnabled());
    QCOMPARE(field->text(), QStringLiteral("0"));
    QCOMPARE(qobject_cast<StaticText*>(dialog.Control(id::kBankLabel))->Text(), QStringLiteral("Bank"));

    field->setFocus();
    // With the old text selected, the typed digit replaces the "0" instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("6"));
    // A script without steps: no box is expected when the bank is valid.
    ModalScript none;
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(dialog.isVisible());  // Enter in the Bank field does not end the dialog
    QCOMPARE(dialog.Core().Doc().Bank(), 6);

    // The same palette bytes that went into the ROM, as colours. Bank 6 begins at entry 6 * 16 =
    // 96.
    const auto all = PaletteAreaToEntries(palette.data());
    const QImage shot = dialog.ClientArea()->grab().toImage();
    // Tile t of the picture is colour t % 16: bank 6's colours. The grid keeps every
    // colour in its row, and the frame sits just outside row 6.
    for (int t = 0; t < 4; ++t) QCOMPARE(shot.pixelColor(10 + 8 * t + 3, 53), Colour(all[96 + t]));
    // Swatches are 10 pixels apart, 16 to a row, with the first one's middle at 405,255. Column 7
    // of row 6 is entry 6 * 16 + 7 = 103, at 475,315.
    QCOMPARE(shot.pixelColor(405, 255), Colour(all[0]));
    QCOMPARE(shot.pixelColor(405 + 10 * 7, 255 + 10 * 6), Colour(all[103]));
    // Row 6 covers y 310 to 319 and the grid starts at x 400. The frame is white next to the
    // swatches and black outside that: 399 and 398 on the left, 309 above, and the black corner at
    // 561,321.
    QCOMPARE(shot.pixelColor(398, 250 + 10 * 6 + 5), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(399, 250 + 10 * 6 + 5), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(480, 250 + 10 * 6 - 1), QColor(Qt::white));
    QCOMPARE(shot.pixelColor(561, 250 + 10 * 7 + 1), QColor(Qt::black));
    // Beside row 3 there is only the window's background, so no other bank's row is framed there.
    QCOMPARE(shot.pixelColor(398, 250 + 10 * 3 + 5), dialog.palette().color(QPalette::Window));
    // An optional picture of the window for looking at by eye, saved to the path in the variable;
    // no check depends on it.
    if (const QByteArray out = qgetenv("TOVANE_BANK_SHOT"); !out.isEmpty()) dialog.grab().save(QString::fromUtf8(out));
}

void BankAndRawViewTest::badBankTextIsRefused() {
    TempDir folder;
    std::vector<uint8_t> palette;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Open(dialog, WriteBankRom(folder.File("bank.gba"), &palette));
    auto* field = qobject_cast<QLineEdit*>(dialog.Control(id::kBank));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("22"));
    QString message;
    ModalScript refused;
    // The handler only copies the text and presses OK. A failing QCOMPARE in here would return
    // from the lambda before the press and leave the modal box open.
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        Press(box, QMessageBox::Ok);
    });
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(message, QStringLiteral("Please enter an integer between 0 and 15."));
    QCOMPARE(dialog.Core().Doc().Bank(), 0);
    QVERIFY(dialog.isVisible());
}

void BankAndRawViewTest::viewMenuItems() {
    MainDialog dialog("tovane");
    const QList<QAction*> menus = dialog.MenuBar()->actions();
    QCOMPARE(menus[1]->text(), QStringLiteral("&View"));
    QStringList items;
    for (QAction* item : menus[1]->menu()->actions()) items << (item->isSeparator() ? QStringLiteral("-") : item->text());
    // Separators appear as "-", so their place is checked along with the items' order and their
    // mnemonics.
    QCOMPARE(items, (QStringList{"&Raw Tiles at Offset...", "Raw &Palette at Offset...", "-", "&Next Raw Page",
                                 "Pre&vious Raw Page"}));
    QCOMPARE(dialog.MenuAction(id::kMenuNextRawPage)->shortcut(), QKeySequence(Qt::Key_PageDown));
    QCOMPARE(dialog.MenuAction(id::kMenuPreviousRawPage)->shortcut(), QKeySequence(Qt::Key_PageUp));

    // Before a ROM is open the views refuse.
    QString message;
    ModalScript refused;
    refused.Then<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        Press(box, QMessageBox::Ok);
    });
    dialog.MenuAction(id::kMenuRawTiles)->trigger();
    QVERIFY2(refused.Done(), qPrintable(refused.Report()));
    QCOMPARE(message, QStringLiteral("Open a ROM first."));
}

void BankAndRawViewTest::rawTilesThroughTheDialogAndThePageKeys() {
    TempDir folder;
    std::vector<uint8_t> palette;
    MainDialog dialog("tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Open(dialog, WriteBankRom(folder.File("bank.gba"), &palette));

    QString title, proposedLength;
    ModalScript script;
    script.Then<RawRangeDialog>([&](RawRangeDialog* ask) {
        title = ask->windowTitle();
        // The proposed length is read before the field is overwritten below.
        proposedLength = ask->LengthField()->text();
        // An address as the GBA sees it, with the ROM mapped at 0x08000000; the label checked
        // below shows it as offset 00001000. The length is typed in decimal.
        ask->OffsetField()->setText(QStringLiteral("08001000"));
        ask->LengthField()->setText(QStringLiteral("2048"));
        QTest::keyClick(ask->LengthField(), Qt::Key_Return);
    });
    dialog.MenuAction(id::kMenuRawTiles)->trigger();
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(title, QStringLiteral("Raw Tiles at Offset"));
    QCOMPARE(proposedLength, QStringLiteral("8192"));
    QCOMPARE(dialog.Controls().GetText(id::kImageLabel), std::string("Raw Tiles:\t00001000"));
    QCOMPARE(dialog.Core().Doc().DataLength(), 2048);

    // The keys are the menu items' shortcuts, which need the window active.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    // A page is the length shown: 2048 is 0x800, so 0x1000 steps to 0x1800.
    QCOMPARE(dialog.Controls().GetText(id::kImageLabel), std::string("Raw Tiles:\t00001800"));
    // Two steps back go past the offset typed in the dialog: 0x1800, 0x1000, 0x800.
    QTest::keyClick(&dialog, Qt::Key_PageUp);
    QTest::keyClick(&dialog, Qt::Key_PageUp);
    QCOMPARE(dialog.Controls().GetText(id::kImageLabel), std::string("Raw Tiles:\t00000800"));

    // The palette dialog asks only for the offset; Cancel keeps the colours.
    bool lengthAsked = true;
    ModalScript cancelled;
    cancelled.Then<RawRangeDialog>([&](RawRangeDialog* ask) {
        lengthAsked = ask->LengthField() != nullptr;
        ask->reject();
    });
    dialog.MenuAction(id::kMenuRawPalette)->trigger();
    QVERIFY2(cancelled.Done(), qPrintable(cancelled.Report()));
    QVERIFY(!lengthAsked);
    // This is kPal256, the ROM's palette block. It only happens to equal the offset the raw view
    // has reached.
    QCOMPARE(dialog.Controls().GetText(id::kPaletteLabel), std::string("Palette Offset:\t00000800"));
}

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(BankAndRawViewTest)
#include "bank_and_raw_view_test.moc"
