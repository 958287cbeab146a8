// The whole workspace window started on the offscreen platform, shown and settled, with
// nothing open against the same with a generated 32 MiB ROM with full index files opened
// (20480 entries from the pointer scan) until the Blocks dock lists every row and the
// picture is drawn. The ratio is what opening the ROM adds to the window's start; the
// longest step the window's thread took meanwhile (the open call itself, and the gaps a
// 1 ms timer saw between its turns) is what the user feels as a freeze: measured also for
// the empty start (the window's own first layout and paint) and for an open in a window
// that has settled. Goals: at most 1.2x the empty start, no step of the open over 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/blocks_dock.h"
#include "app/qt/main_dialog.h"
#include "app/qt/picture_view.h"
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

// Paints of the picture view while it shows the ROM's first picture: a run counts only
// once that picture has reached the screen.
class PictureDrawn : public QObject {
public:
    explicit PictureDrawn(qt::WorkspaceWindow& window) : m_doc(window.Panel().Core().Doc()) {
        window.View().installEventFilter(this);
    }
    bool Drawn() const { return m_drawn; }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_doc.Source() == PictureSource::indexEntry) m_drawn = true;
        return false;
    }

private:
    const Document& m_doc;
    bool m_drawn = false;
};

// Opens the ROM and turns the event loop until its first picture is drawn, the Blocks dock
// lists every row and nothing is left to do; false (the run's error said) when that fails.
bool OpenAndSettle(benchmark::State& state, qt::WorkspaceWindow& window, StepProbe& probe) {
    const ListedRom& rom = Rom();
    static const int rows = static_cast<int>(ReadIndexEntries(ImageIndexPath(rom.path)).size());
    const PictureDrawn picture(window);
    const Document& doc = window.Panel().Core().Doc();
    window.Panel().SetUnattended(true);
    QElapsedTimer open;
    open.start();
    window.OpenRom(QString::fromStdString(rom.path));
    probe.Saw(static_cast<double>(open.nsecsElapsed()) * 1e-6);
    const auto done = [&] { return window.Blocks().ImageModel().rowCount() == rows && picture.Drawn(); };
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 1);
    Settle();
    if (!done() || doc.Source() != PictureSource::indexEntry) {
        state.SkipWithError("the first picture was not drawn or the Blocks dock did not list every entry");
        return false;
    }
    return true;
}

// The longest step of each run: their median and the worst, since a machine shared with
// other work stalls a run now and then.
struct Steps {
    std::vector<double> runs;
    void Add(const StepProbe& probe) { runs.push_back(probe.Longest()); }
    void Report(const std::string& what, const std::string& goal) {
        if (runs.empty()) return;
        std::sort(runs.begin(), runs.end());
        bench::ReportFigure(what + ", median run", runs[runs.size() / 2], "ms" + goal);
        bench::ReportFigure(what + ", worst run", runs.back(), "ms");
    }
};
Steps g_emptySteps, g_startSteps, g_openSteps;

// Each run ends once the window has settled: taking it down (its threads joined, the
// ROM's memory given back) is not part of its start and is left out of the time.
void BM_EmptyWindow(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_unique<qt::WorkspaceWindow>("tovane", false);
        window->resize(1440, 900);
        window->show();
        StepProbe probe;
        Settle();
        g_emptySteps.Add(probe);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    g_emptySteps.Report("the longest step of the window's thread, empty window's start", "");
}

// The floor of an open that does not block the window's thread: the empty start, then
// the whole window painted once more, as it is once the ROM's picture, rows and colours
// arrive after the window's own first paint.
void BM_EmptyWindowPaintedAgain(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_unique<qt::WorkspaceWindow>("tovane", false);
        window->resize(1440, 900);
        window->show();
        Settle();
        for (QWidget* widget : window->findChildren<QWidget*>()) widget->update();
        window->update();
        Settle();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The ROM opened as the window starts (the command line's ROM): the reading runs beside
// the window's own first layout and paint.
void BM_WindowWithRom(benchmark::State& state) {
    Rom();
    for (auto _ : state) {
        auto window = std::make_unique<qt::WorkspaceWindow>("tovane", false);
        window->resize(1440, 900);
        window->show();
        StepProbe probe;
        if (!OpenAndSettle(state, *window, probe)) return;
        g_startSteps.Add(probe);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    g_startSteps.Report("the longest step of the window's thread, start with the ROM",
                        " (the window's own first paint included)");
}

// The ROM opened in a window that has started and settled already: every step of the
// window's thread meanwhile is the open's.
void BM_OpenInSettledWindow(benchmark::State& state) {
    Rom();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<qt::WorkspaceWindow>("tovane", false);
        window->resize(1440, 900);
        window->show();
        Settle();
        state.ResumeTiming();
        StepProbe probe;
        if (!OpenAndSettle(state, *window, probe)) return;
        g_openSteps.Add(probe);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    g_openSteps.Report("the longest step of the window's thread, open in a settled window", " (goal: at most 16)");
}

BENCHMARK(BM_EmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyWindowPaintedAgain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowWithRom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenInSettledWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tovane::bench::DeclareRatio("window with the ROM open / empty window (goal <= 1.2)", "BM_WindowWithRom/real_time",
                                "BM_EmptyWindow/real_time");
    tovane::bench::DeclareRatio("empty window painted again / empty window (the floor)",
                                "BM_EmptyWindowPaintedAgain/real_time", "BM_EmptyWindow/real_time");
    tovane::bench::DeclareRatio("window with the ROM open / empty window painted again",
                                "BM_WindowWithRom/real_time", "BM_EmptyWindowPaintedAgain/real_time");
    return tovane::bench::RunWithRatios(argc, argv);
}
