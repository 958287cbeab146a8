// Scans on the runner's thread: the same index files as the scan on the calling thread,
// progress up to 100, a cancelled scan (from the runner or the widget's button) that
// leaves the old index files byte for byte, file errors, and a runner destroyed mid-scan.
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>

#include "app/qt/scan_runner.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

using namespace tovane;
using namespace tovane::qt;
using tovane::test::ReadFileBytes;
using tovane::test::RomBuilder;
using tovane::test::TempDir;

namespace {

namespace fs = std::filesystem;

// Several pieces of the file reader long, with blocks of both kinds behind pointers.
std::vector<uint8_t> ScannedRom(size_t size) {
    RomBuilder rom(size, 0);
    rom.Bytes(0x1000, tovane::test::RandomBytes(size - 0x2000, 9));
    for (uint32_t i = 0; i < 16; ++i) {
        const auto at = static_cast<uint32_t>(size / 20 * (i + 1));
        rom.Block(at, tovane::test::TileLikeBytes(i % 4 == 0 ? 32 : 512 + 64 * i, i));
        rom.Pointer(0x200 + 4 * i, at);
    }
    return rom.Data();
}

// Waits for the runner's one finished signal.
bool WaitForFinish(QSignalSpy& finished) { return QTest::qWaitFor([&] { return finished.count() > 0; }, 60000); }

}  // namespace

class ScanRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void aFinishedScanWritesWhatBuildIndexFilesWrites();
    void aCancelledScanLeavesTheOldIndexFiles();
    void errorsAndARunnerDestroyedWhileScanning();
};

void ScanRunnerTest::aFinishedScanWritesWhatBuildIndexFilesWrites() {
    const std::vector<uint8_t> bytes = ScannedRom(0x200000 + 77);
    for (const bool deep : {false, true}) {
        TempDir here, there;
        const std::string expectedRom = here.File("rom.gba"), rom = there.File("rom.gba");
        tovane::test::WriteFileBytes(expectedRom, bytes);
        tovane::test::WriteFileBytes(rom, bytes);
        const ScanLists expected = BuildIndexFiles(expectedRom, deep);
        QVERIFY(!expected.images.empty() && !expected.palettes.empty());

        QWidget statusBar;
        ScanRunner runner;
        ScanProgressWidget widget(runner, &statusBar);
        QSignalSpy started(&runner, &ScanRunner::started);
        QSignalSpy progress(&runner, &ScanRunner::progress);
        QSignalSpy finished(&runner, &ScanRunner::finished);
        QVERIFY(widget.isHidden());
        QVERIFY(runner.start(QString::fromStdString(rom), deep));
        QCOMPARE(started.count(), 1);
        QVERIFY(runner.isRunning());
        QVERIFY(!widget.isHidden());
        QVERIFY(!runner.start(QString::fromStdString(rom), deep));  // one scan at a time
        QVERIFY(WaitForFinish(finished));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!runner.isRunning());
        QCOMPARE(finished.front().at(0).toBool(), true);
        QCOMPARE(finished.front().at(1).toString(),
                 QStringLiteral("Found %1 images and %2 palettes.").arg(expected.images.size()).arg(expected.palettes.size()));
        QCOMPARE(ReadFileBytes(ImageIndexPath(rom)), ReadFileBytes(ImageIndexPath(expectedRom)));
        QCOMPARE(ReadFileBytes(PaletteIndexPath(rom)), ReadFileBytes(PaletteIndexPath(expectedRom)));

        QVERIFY(progress.count() >= 1);
        int last = -1;
        for (const QList<QVariant>& report : progress) {
            const int percent = report.at(0).toInt();
            QVERIFY(percent > last && percent <= 100);
            last = percent;
        }
        QCOMPARE(last, 100);
        QCOMPARE(widget.Bar()->value(), 100);
        QVERIFY(widget.isHidden());
    }
    QCOMPARE(ScanRunner::foundMessage(1, 1), QStringLiteral("Found 1 image and 1 palette."));
    QCOMPARE(ScanRunner::foundMessage(0, 2), QStringLiteral("Found 0 images and 2 palettes."));
}

void ScanRunnerTest::aCancelledScanLeavesTheOldIndexFiles() {
    // Large enough that the scan is still reading when it is cancelled; should a scan ever
    // finish first, the case is tried again with fresh old files.
    const std::vector<uint8_t> bytes = ScannedRom(size_t{16} << 20);
    TempDir dir;
    const std::string rom = dir.File("rom.gba");
    tovane::test::WriteFileBytes(rom, bytes);
    const std::vector<uint8_t> oldImages{0x00, 0x10, 0x00, 0x08, 0x44}, oldPalettes{0x00, 0x20, 0x00, 0x08};
    // (Cancels between pieces of the file are the core's tests; from here the scan of a
    // ROM in the page cache is too quick to catch mid-way for sure.)
    enum class How { rightAway, byTheButton };
    struct Case {
        const char* name;
        bool deep;
        How how;
    };
    const Case cases[] = {
        {"pointer scan, cancelled right away", false, How::rightAway},
        {"deep scan, cancelled right away", true, How::rightAway},
        {"pointer scan, the widget's Cancel button", false, How::byTheButton},
    };
    for (const Case& c : cases) {
        bool cancelled = false;
        for (int attempt = 0; attempt < 3 && !cancelled; ++attempt) {
            tovane::test::WriteFileBytes(ImageIndexPath(rom), oldImages);
            tovane::test::WriteFileBytes(PaletteIndexPath(rom), oldPalettes);
            QWidget statusBar;
            ScanRunner runner;
            ScanProgressWidget widget(runner, &statusBar);
            QSignalSpy finished(&runner, &ScanRunner::finished);
            QVERIFY(runner.start(QString::fromStdString(rom), c.deep));
            if (c.how == How::rightAway) runner.cancel();
            if (c.how == How::byTheButton) {
                QTest::mouseClick(widget.CancelButton(), Qt::LeftButton);
                QVERIFY(!widget.CancelButton()->isEnabled());
            }
            QVERIFY2(WaitForFinish(finished), c.name);
            QCOMPARE(finished.count(), 1);
            if (finished.front().at(0).toBool()) continue;  // it won the race: again
            cancelled = true;
            QCOMPARE(finished.front().at(1).toString(), ScanRunner::cancelledMessage());
            QVERIFY2(ReadFileBytes(ImageIndexPath(rom)) == oldImages, c.name);
            QVERIFY2(ReadFileBytes(PaletteIndexPath(rom)) == oldPalettes, c.name);
            QVERIFY2(tovane::test::Temporaries(dir.Path()).empty(), c.name);
            QVERIFY(widget.isHidden());
            // The runner scans again after a cancel, to the end.
            QSignalSpy again(&runner, &ScanRunner::finished);
            QVERIFY(runner.start(QString::fromStdString(rom), false));
            QVERIFY(WaitForFinish(again));
            QCOMPARE(again.front().at(0).toBool(), true);
            QCOMPARE(ReadIndexEntries(ImageIndexPath(rom)), ScanRomFile(rom, false).images);
        }
        QVERIFY2(cancelled, c.name);
    }
}

void ScanRunnerTest::errorsAndARunnerDestroyedWhileScanning() {
    TempDir dir;
    const std::string missing = dir.File("missing.gba");
    {
        ScanRunner runner;
        QSignalSpy finished(&runner, &ScanRunner::finished);
        runner.cancel();  // nothing to cancel
        QVERIFY(runner.start(QString::fromStdString(missing), true));
        QVERIFY(WaitForFinish(finished));
        QCOMPARE(finished.front().at(0).toBool(), false);
        QCOMPARE(finished.front().at(1).toString(), QString::fromStdString(missing + " was not found."));
        QVERIFY(!fs::exists(ImageIndexPath(missing)));
    }
    {
        // Above 32 MiB: the refusal naming the file and its size.
        const std::string large = dir.File("large.gba");
        tovane::test::WriteFileBytes(large, {1, 2, 3});
        fs::resize_file(large, (32u << 20) + 1);
        ScanRunner runner;
        QSignalSpy finished(&runner, &ScanRunner::finished);
        QVERIFY(runner.start(QString::fromStdString(large), false));
        QVERIFY(WaitForFinish(finished));
        QCOMPARE(finished.front().at(0).toBool(), false);
        QVERIFY(finished.front().at(1).toString().contains(QString::fromStdString(large)));
        QVERIFY(finished.front().at(1).toString().contains(QStringLiteral("33554433")));
        QVERIFY(!fs::exists(ImageIndexPath(large)));
    }
    {
        // Destroyed while it scans: it waits for its thread, and nothing arrives later.
        const std::string rom = dir.File("rom.gba");
        tovane::test::WriteFileBytes(rom, ScannedRom(size_t{8} << 20));
        auto runner = std::make_unique<ScanRunner>();
        int arrived = 0;
        connect(runner.get(), &ScanRunner::finished, this, [&] { ++arrived; });
        QVERIFY(runner->start(QString::fromStdString(rom), true));
        runner.reset();
        QTest::qWait(50);
        QCOMPARE(arrived, 0);
        QVERIFY(tovane::test::Temporaries(dir.Path()).empty());
    }
}

QTEST_MAIN(ScanRunnerTest)
#include "scan_runner_test.moc"
