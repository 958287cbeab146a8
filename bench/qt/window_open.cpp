// The whole workspace window started on the offscreen platform, shown and settled, with
// nothing open against the same with a generated 32 MiB ROM with full index files opened
// (20480 entries from the pointer scan) until the Blocks dock lists every row and the
// picture is drawn. The ratio is what opening the ROM adds to the window's start; the
// longest step the window's thread took meanwhile (the open itself, and the gaps a 1 ms
// timer saw between its turns) is what the user feels as a freeze. Goals: at most 1.2x
// the empty start, no step over 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <string>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/workspace_window.h"
#include "bench/reference/scan_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "platform/atomic_file.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{32} << 20;

struct ListedRom {
    bench::ScratchFolder folder{"window-open"};
    std::string path = folder.File("game.gba");
    ListedRom() {
        WriteFileAtomically(path, reference::MakeScanRom(kRomSize, 2024));
        BuildIndexFiles(path, false);
    }
};

const ListedRom& Rom() {
    static const ListedRom rom;
    return rom;
}

// The longest gap between the turns of a 1 ms timer, less the millisecond it waits.
class StepProbe {
public:
    StepProbe() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double ms = static_cast<double>(m_since.nsecsElapsed()) * 1e-6 - 1;
            m_longest = std::max(m_longest, ms);
            m_since.restart();
        });
        m_since.start();
        m_timer.start();
    }
    void Saw(double ms) { m_longest = std::max(m_longest, ms); }
    double Longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Turns of the event loop until nothing is left to do for a few milliseconds in a row.
void Settle() {
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 5) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (turn.nsecsElapsed() > 500000) quiet.restart();
    }
}

double g_longestStep = 0;

void BM_EmptyWindow(benchmark::State& state) {
    for (auto _ : state) {
        qt::WorkspaceWindow window{"tovane", false};
        window.resize(1440, 900);
        window.show();
        Settle();
    }
}

void BM_WindowWithRom(benchmark::State& state) {
    const ListedRom& rom = Rom();
    const int rows = static_cast<int>(ReadIndexEntries(ImageIndexPath(rom.path)).size());
    for (auto _ : state) {
        qt::WorkspaceWindow window{"tovane", false};
        window.resize(1440, 900);
        window.show();
        window.Panel().SetUnattended(true);
        StepProbe probe;
        QElapsedTimer open;
        open.start();
        window.OpenRom(QString::fromStdString(rom.path));
        probe.Saw(static_cast<double>(open.nsecsElapsed()) * 1e-6);
        QElapsedTimer limit;
        limit.start();
        while (window.Blocks().ImageModel().rowCount() < rows && limit.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        Settle();
        if (window.Blocks().ImageModel().rowCount() < rows) {
            state.SkipWithError("the Blocks dock did not list every entry");
            return;
        }
        g_longestStep = std::max(g_longestStep, probe.Longest());
    }
    bench::ReportFigure("the longest step of the window's thread while opening", g_longestStep, "ms (goal: at most 16)");
}

BENCHMARK(BM_EmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowWithRom)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tovane::bench::DeclareRatio("window with the ROM open / empty window (goal <= 1.2)", "BM_WindowWithRom/real_time",
                                "BM_EmptyWindow/real_time");
    return tovane::bench::RunWithRatios(argc, argv);
}
