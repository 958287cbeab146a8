// The workspace's faults found in an afternoon of use, each checked where the user meets
// it: colours scrambled by a write, pictures lost to a stray key or command, drops, the
// Blocks dock and the picture apart, Go to Offset and Goto, the panel's painting, the
// View menu's docks, stale status texts, the window's size on small and dense screens,
// and the Import dialog's folder and the dock's column headers.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/qt/main_dialog.h"
#include "app/qt/rom_export_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "app/qt/test/workspace_support.h"
#include "app/qt/workspace_window.h"
#include "app/resource.h"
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

QTEST_MAIN(WorkspaceFaultsTest)
#include "workspace_faults_test.moc"
