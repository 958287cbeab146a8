// The export options dialog: its controls, its defaults, the validation of the offsets
// on OK and Enter, and Cancel, Escape and the close box leaving the options alone.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <optional>
#include <vector>

#include "app/qt/rom_export_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "app/resource.h"
#include "app/commands/export_options.h"
#include "formats/block_format.h"

using namespace tovane;
using namespace tovane::qt;
using namespace tovane::qt::test;

namespace {

// One control as the dialog should lay it out. The rectangle is in dialog units, which Pixels
// converts, and kind is the class name the widget's meta-object reports. The caption is compared
// for buttons and check boxes and finds the texts without an ID; for the other rows it is empty
// and not checked.
struct Expected {
    int id;  // 0: the two static texts without an ID, matched by caption
    const char* kind;
    const char* caption;
    int x, y, w, h;
};

const Expected kControls[] = {
    {id::kOk, "QPushButton", "OK", 213, 7, 50, 14},
    {id::kCancel, "QPushButton", "Abbrechen", 213, 24, 50, 14},
    {id::kExportImageOffset, "QLineEdit", "", 95, 36, 58, 14},
    {id::kExportPaletteOffset, "QLineEdit", "", 95, 53, 58, 14},
    {id::kExportPalette, "QCheckBox", "Export Palette", 7, 18, 62, 10},
    {id::kExportImage, "QCheckBox", "Export Image", 7, 7, 59, 10},
    {id::kAutoAbort, "QCheckBox", "Auto abort if new data is bigger", 77, 8, 117, 10},
    {id::kFixPointers, "QCheckBox", "Automaticly fix pointers", 77, 19, 91, 10},
    {0, "tovane::qt::StaticText", "Image Offset:", 40, 40, 46, 8},
    {0, "tovane::qt::StaticText", "Palette Offset:", 38, 54, 49, 8},
    {id::kModeNote, "tovane::qt::StaticText", "", 17, 77, 199, 8},
};

// Converts dialog units to pixels: a horizontal unit is a quarter of the base width, a vertical
// one an eighth of the base height. Both edges are rounded and the size follows from them, so
// neighbours that share an edge in units share it in pixels. With a base width of 6, x 7 and w 59
// give edges 11 and 99, a width of 88, where rounding 59 * 1.5 alone would give 89.
QRect Pixels(const BaseUnits& units, int x, int y, int w, int h) {
    const auto across = [&](int v) { return qRound(v * units.x / 4.0); };
    const auto down = [&](int v) { return qRound(v * units.y / 8.0); };
    // The second corner of a QRect built from two points is inside the rectangle, hence the - 1.
    return QRect(QPoint(across(x), down(y)), QPoint(across(x + w) - 1, down(y + h) - 1));
}

// Null when the control is of another class, so a caller that uses the result at once relies on
// the ID being a line edit's; Check does the same for check boxes.
QLineEdit* Edit(RomExportDialog* dialog, int id) { return qobject_cast<QLineEdit*>(dialog->Control(id)); }
QCheckBox* Check(RomExportDialog* dialog, int id) { return qobject_cast<QCheckBox*>(dialog->Control(id)); }

// The starting point of every test here: image offset 0x1A40 and palette offset 0x3F00, which the
// fields show as eight upper-case hex digits. Tests that expect an offset to be left alone compare
// with these values.
CRomExport Prefilled() {
    CRomExport options;
    options.Prefill(0x1A40, 0x3F00, 0);
    return options;
}

}  // namespace

// Every test builds its own options and dialog, so none depends on what another left behind. A
// slot ending in _data only fills the table of rows for the test it is named after, which then
// runs once per row.
class RomExportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void controlsSitAtTheirRectangles();
    void bestCompressionUsesFreeSpace();
    void opensWithTheOptions();
    void findFreeSpaceFillsTheField();
    void findFreeSpaceSizesForTheFormatShown();
    void refusesBadOffsetsAndStaysOpen_data();
    void refusesBadOffsetsAndStaysOpen();
    void okReadsTheControlsBack();
    void cancelReadsNothing_data();
    void cancelReadsNothing();
};

// Checks the layout against kControls without showing the dialog, since geometry, captions and the
// default button are all set once it is constructed.
void RomExportDialogTest::controlsSitAtTheirRectangles() {
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Rom export options..."));
    QCOMPARE(dialog.size(), Pixels(dialog.Units(), 0, 0, 270, 92).size());
    // Equal minimum and maximum sizes mean the user cannot resize the dialog, so the fixed
    // rectangles hold.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    const QList<StaticText*> texts = dialog.findChildren<StaticText*>();
    for (const Expected& control : kControls) {
        QWidget* widget = nullptr;
        if (control.id != 0) {
            widget = dialog.Control(control.id);
        } else {
            // The static texts without an ID cannot be looked up through Control, so they are
            // found by their exact caption.
            for (StaticText* text : texts)
                if (text->Text() == QString(control.caption)) widget = text;
        }
        QVERIFY2(widget != nullptr, control.caption);
        // Both sides are C strings, which QCOMPARE compares by content and not by address.
        QCOMPARE(widget->metaObject()->className(), control.kind);
        QCOMPARE(widget->geometry(), Pixels(dialog.Units(), control.x, control.y, control.w, control.h));
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), QString(control.caption));
    }
    auto* ok = qobject_cast<QPushButton*>(dialog.Control(id::kOk));
    QVERIFY(ok->isDefault());
    QVERIFY(!qobject_cast<QPushButton*>(dialog.Control(id::kCancel))->isDefault());
    // Neither offset field limits its text.
    QVERIFY(Edit(&dialog, id::kExportImageOffset)->maxLength() >= 32767);
}

void RomExportDialogTest::bestCompressionUsesFreeSpace() {
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    QCheckBox* best = Check(&dialog, id::kBestCompression);
    QVERIFY(best != nullptr);
    QCOMPARE(best->text(), QStringLiteral("Best compression"));
    // The controls of ours sit in free space, whole and clear of every other one.
    for (const int ours : {id::kBestCompression, id::kFindFreeImage, id::kFindFreePalette, id::kExportFormat}) {
        QWidget* added = dialog.Control(ours);
        QVERIFY(added != nullptr);
        QVERIFY(dialog.rect().contains(added->geometry()));
        // A size hint wider than the control would mean that its caption is cut off.
        QVERIFY(added->sizeHint().width() <= added->width());
        for (QWidget* other : dialog.findChildren<QWidget*>()) {
            // findChildren also returns the inner widgets of combo boxes and the like, whose
            // geometry is relative to their own parent, so only direct children are compared. The
            // dialog is never shown here, so isVisible would be false for all of them; isVisibleTo
            // tells which would appear with the dialog.
            if (other == added || other->parentWidget() != &dialog || !other->isVisibleTo(&dialog)) continue;
            QVERIFY2(!other->geometry().intersects(added->geometry()), other->metaObject()->className());
        }
    }
    // The other check boxes show their whole captions too.
    for (const int id : {id::kExportPalette, id::kExportImage, id::kAutoAbort, id::kFixPointers})
        QVERIFY2(Check(&dialog, id)->sizeHint().width() <= Check(&dialog, id)->width(),
                 qPrintable(Check(&dialog, id)->text()));
}

// Replaces the search with a function that finds a place for the image but none for the palette,
// and so covers both outcomes of the two buttons.
void RomExportDialogTest::findFreeSpaceFillsTheField() {
    CRomExport options = Prefilled();
    std::vector<bool> asked;
    options.m_findFreeSpace = [&](bool image, const BlockFormat*) {
        asked.push_back(image);
        // The second value is the size of the block in bytes, which the message for the palette
        // quotes as 0x240.
        return CRomExport::FreePlace{image ? std::optional<uint32_t>(0x7F10) : std::nullopt, 0x240};
    };
    RomExportDialog dialog(options, "tovane");
    QCOMPARE(qobject_cast<QPushButton*>(dialog.Control(id::kFindFreeImage))->text(), QStringLiteral("Find free space"));
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.Control(id::kFindFreeImage)), Qt::LeftButton);
    QCOMPARE(Edit(&dialog, id::kExportImageOffset)->text(), QStringLiteral("00007F10"));
    // None for the palette: the message says why, the field keeps its text.
    const QString before = Edit(&dialog, id::kExportPaletteOffset)->text();
    QString shown;
    // Queued before the click, because the click does not return while the message box is open;
    // the timer fires inside the box's own event loop, reads the text and closes it. Without a
    // box, shown stays empty and the last check fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.Control(id::kFindFreePalette)), Qt::LeftButton);
    // Exactly one search per click, each for the kind of block its button belongs to.
    QCOMPARE(asked, (std::vector<bool>{true, false}));
    QCOMPARE(Edit(&dialog, id::kExportPaletteOffset)->text(), before);
    QVERIFY2(shown.contains(QStringLiteral("no free space for the new palette block (0x240 bytes)")), qPrintable(shown));
}

// The block is sized for the format the list shows when the button is pressed, before OK
// confirms it: "as found" asks for the block's own format, any other entry for its own.
void RomExportDialogTest::findFreeSpaceSizesForTheFormatShown() {
    CRomExport options = Prefilled();
    std::vector<std::pair<bool, const BlockFormat*>> asked;
    options.m_findFreeSpace = [&](bool image, const BlockFormat* format) {
        asked.emplace_back(image, format);
        // The call is already counted in asked, so the four clicks get 0x8010, 0x8110, 0x8210 and
        // 0x8310. Each answer differs, which shows that a later search replaces the text of an
        // earlier one.
        return CRomExport::FreePlace{0x7F10u + 0x100u * static_cast<uint32_t>(asked.size()), 0x240};
    };
    RomExportDialog dialog(options, "tovane");
    auto* format = qobject_cast<QComboBox*>(dialog.Control(id::kExportFormat));
    auto* image = qobject_cast<QPushButton*>(dialog.Control(id::kFindFreeImage));
    auto* palette = qobject_cast<QPushButton*>(dialog.Control(id::kFindFreePalette));
    QTest::mouseClick(image, Qt::LeftButton);
    // The list takes a text only if an entry matches it exactly; otherwise the choice would stay
    // and the formats compared below would differ.
    format->setCurrentText(QStringLiteral("rle"));
    QTest::mouseClick(image, Qt::LeftButton);
    format->setCurrentText(QStringLiteral("diff16"));
    QTest::mouseClick(palette, Qt::LeftButton);
    format->setCurrentText(QStringLiteral("as found"));
    QTest::mouseClick(palette, Qt::LeftButton);
    using Asked = std::vector<std::pair<bool, const BlockFormat*>>;
    // Formats are compared by address, so the dialog has to pass on the very objects of the format
    // table; null stands for "as found".
    QCOMPARE(asked, (Asked{{true, nullptr}, {true, &kRleFormat}, {false, &kDiff16Format}, {false, nullptr}}));
    // The second and the fourth answer, the last one given for each field.
    QCOMPARE(Edit(&dialog, id::kExportImageOffset)->text(), QStringLiteral("00008110"));
    QCOMPARE(Edit(&dialog, id::kExportPaletteOffset)->text(), QStringLiteral("00008310"));
    QCOMPARE(options.Format(), nullptr);  // nothing confirmed yet
}

// Opens on freshly prefilled options and expects only the image export and the auto abort to be
// ticked.
void RomExportDialogTest::opensWithTheOptions() {
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    QVERIFY(Check(&dialog, id::kExportImage)->isChecked());
    QVERIFY(Check(&dialog, id::kAutoAbort)->isChecked());
    QVERIFY(!Check(&dialog, id::kExportPalette)->isChecked());
    QVERIFY(!Check(&dialog, id::kFixPointers)->isChecked());
    QVERIFY(!Check(&dialog, id::kBestCompression)->isChecked());
    QCOMPARE(Edit(&dialog, id::kExportImageOffset)->text(), QStringLiteral("00001A40"));
    QCOMPARE(Edit(&dialog, id::kExportPaletteOffset)->text(), QStringLiteral("00003F00"));
    QCOMPARE(qobject_cast<StaticText*>(dialog.Control(id::kModeNote))->Text(),
             QStringLiteral("ATTENTION: Exporting in 16 color mode"));
}

// The fields take bare hex digits only: a prefix, a leading space, a sign or a letter past F is
// refused. The image offset is read before the palette offset, which decides both the message and
// what is kept.
void RomExportDialogTest::refusesBadOffsetsAndStaysOpen_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("message");
    QTest::addColumn<quint32>("imageOffset");  // after the refusal
    // The offset expected here is the prefilled one, so it is the message that shows the refusal.
    QTest::newRow("prefix") << "0x1A40"
                            << "3F00"
                            << "ImageOffset is not a valid Hex Value" << 0x1A40u;
    // One message only: reading stops at the image field, and the palette's error is not reported.
    QTest::newRow("both bad: image first") << " 12"
                                           << "G"
                                           << "ImageOffset is not a valid Hex Value" << 0x1A40u;
    // The image field was already read as 0x1A2B when the palette field failed, and a refused OK
    // does not undo that.
    QTest::newRow("palette bad, image kept") << "1a2b"
                                             << "-1"
                                             << "PaletteOffset is not a valid Hex Value" << 0x1A2Bu;
}

void RomExportDialogTest::refusesBadOffsetsAndStaysOpen() {
    QFETCH(QString, image);
    QFETCH(QString, palette);
    QFETCH(QString, message);
    QFETCH(quint32, imageOffset);
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Edit(&dialog, id::kExportImageOffset)->setText(image);
    Edit(&dialog, id::kExportPaletteOffset)->setText(palette);
    // Changed from its default so that the last check can tell whether a refused OK reads the
    // check boxes too.
    Check(&dialog, id::kFixPointers)->setChecked(true);

    QString shown, caption;
    ModalScript script;
    // The script must be waiting before Enter is pressed, since the key press returns only after
    // the message box is closed. The texts are copied out here because the box may be gone by
    // then.
    script.Then<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        caption = box->windowTitle();
        Press(box, QMessageBox::Ok);
    });
    // Enter in a field is the default button, OK.
    QTest::keyClick(Edit(&dialog, id::kExportImageOffset), Qt::Key_Return);
    QVERIFY2(script.Done(), qPrintable(script.Report()));
    QCOMPARE(shown, message);
    QCOMPARE(caption, QStringLiteral("tovane"));
    // Rejected is also the result of a dialog that has not finished, so visibility is what proves
    // that it stayed open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(options.m_nNewImageOffset, imageOffset);
    QCOMPARE(options.m_bFixPointers, 1);  // read back by the refused OK
}

// Changes controls of each kind, confirms, and follows the values into the options and from there
// into a second dialog.
void RomExportDialogTest::okReadsTheControlsBack() {
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Check(&dialog, id::kExportImage)->setChecked(false);
    Check(&dialog, id::kExportPalette)->setChecked(true);
    Check(&dialog, id::kBestCompression)->setChecked(true);
    // Typed as a cartridge address in lower case; the options end up with the ROM offset 0x1A2B,
    // without the leading 08.
    Edit(&dialog, id::kExportImageOffset)->setText(QStringLiteral("08001a2b"));
    Edit(&dialog, id::kExportPaletteOffset)->setText(QStringLiteral("3f20"));
    // The Format list: "as found" first and chosen, then every format of the table.
    auto* format = qobject_cast<QComboBox*>(dialog.Control(id::kExportFormat));
    QVERIFY(format != nullptr);
    QCOMPARE(format->currentText(), QStringLiteral("as found"));
    // The choices include "as found" itself, so the count needs no extra one.
    QCOMPARE(format->count(), static_cast<int>(CRomExport::FormatChoices().size()));
    QCOMPARE(format->itemText(1), QStringLiteral("lz77"));
    QCOMPARE(options.Format(), nullptr);
    format->setCurrentIndex(1);
    // A script without steps: a message box that opened by mistake would be rejected and reported
    // instead of blocking the click for good.
    ModalScript none;
    QTest::mouseClick(dialog.Control(id::kOk), Qt::LeftButton);
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(options.m_bExportImage, 0);
    QCOMPARE(options.m_bExportPalette, 1);
    QCOMPARE(options.m_bBestCompression, 1);
    QCOMPARE(options.m_nNewImageOffset, 0x1A2Bu);
    QCOMPARE(options.m_nNewPaletteOffset, 0x3F20u);
    QVERIFY(options.Format() != nullptr);
    // The format's own name is in upper case, while the list shows it as "lz77".
    QCOMPARE(QString::fromUtf8(options.Format()->name), QStringLiteral("LZ77"));

    // The next opening shows what was confirmed.
    RomExportDialog again(options, "tovane");
    QCOMPARE(qobject_cast<QComboBox*>(again.Control(id::kExportFormat))->currentText(), QStringLiteral("lz77"));
    QVERIFY(Check(&again, id::kExportPalette)->isChecked());
    QVERIFY(!Check(&again, id::kExportImage)->isChecked());
}

void RomExportDialogTest::cancelReadsNothing_data() {
    QTest::addColumn<int>("how");  // 0 Abbrechen, 1 Escape, 2 close box
    QTest::newRow("Abbrechen") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

// Leaves the dialog in three ways after changing a check box and a field, and expects the options
// to stay as prefilled each time.
void RomExportDialogTest::cancelReadsNothing() {
    QFETCH(int, how);
    CRomExport options = Prefilled();
    RomExportDialog dialog(options, "tovane");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Check(&dialog, id::kExportPalette)->setChecked(true);
    // Text that OK would refuse: if leaving the dialog read or validated the fields, a message box
    // would open and the empty script would report it.
    Edit(&dialog, id::kExportImageOffset)->setText(QStringLiteral("not hex"));
    ModalScript none;
    if (how == 0) {
        QTest::mouseClick(dialog.Control(id::kCancel), Qt::LeftButton);
    } else if (how == 1) {
        QTest::keyClick(Edit(&dialog, id::kExportImageOffset), Qt::Key_Escape);
    } else {
        dialog.close();
    }
    QVERIFY2(none.Done(), qPrintable(none.Report()));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(options.m_bExportPalette, 0);
    // The options keep the offset as text too, and it is still the eight digits that Prefill
    // wrote.
    QCOMPARE(options.m_strNewImageOffset, std::string("00001A40"));
}

// Supplies main with the QApplication that widgets need. The test class is declared in this source
// file, so its moc output has to be included after it.
QTEST_MAIN(RomExportDialogTest)
#include "rom_export_dialog_test.moc"
