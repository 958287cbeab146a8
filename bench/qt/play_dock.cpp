// The Play dock running the demo ROM in the workspace window on the offscreen platform,
// the trace on: each frame run by the traced console, turned into the dock's picture and
// painted, against the same frames of the console alone (no trace, no window). The goal
// is a frame well inside the console's 16.7 ms; the ratio is what the trace and the
// window add. The dock then plays on its own clock for two seconds: the frames a second
// it kept, against the console's 59.73, and how long a call posted to the window waits
// meanwhile (the console runs on the window's thread: this is what the user feels).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/qt/play_dock.h"
#include "app/qt/workspace_window.h"
#include "app/qt/main_dialog.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "emu/emulator.h"
#include "emu/play_session.h"

namespace tovane {
namespace {

constexpr int kFrames = 600;
const std::string kDemo = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";

// One window with the demo open (scanned once), shared by the benchmarks.
struct Window {
    bench::ScratchFolder folder{"play-dock"};
    std::string rom = folder.File("demo.gba");
    qt::WorkspaceWindow window{"tovane", false};
    Window() {
        std::filesystem::copy_file(kDemo, rom);
        window.resize(1440, 900);
        window.show();
        window.Panel().SetUnattended(true);
        window.OpenRom(QString::fromStdString(rom));
        while (window.Scanning()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        window.Panel().SetUnattended(false);
        QApplication::processEvents();
    }
};

Window& Shared() {
    static Window window;
    return window;
}

void BM_ConsoleAlone(benchmark::State& state) {
    emu::Emulator console(kDemo);
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f) console.RunFrame();
}

void BM_PlayDockTraced(benchmark::State& state) {
    qt::PlayDock& dock = Shared().window.Play();
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            dock.RunFrames(1);
            dock.Screen()->repaint();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += kFrames;
    }
    if (dock.Session() == nullptr || !dock.Session()->Recording()) state.SkipWithError("the dock did not trace");
    if (frames > 0) bench::ReportFigure("the dock's traced, painted frame", seconds * 1000 / static_cast<double>(frames), "ms (the console's frame: 16.74 ms)");
}

// Wall-clock play: one run of two seconds.
void BM_PlayDockOnItsClock(benchmark::State& state) {
    qt::PlayDock& dock = Shared().window.Play();
    for (auto _ : state) {
        const uint64_t before = dock.Frames();
        QElapsedTimer clock;
        clock.start();
        dock.Play();
        // The window's responsiveness meanwhile: how long a posted call waits for its turn.
        double waitedMs = 0, worstMs = 0;
        int calls = 0;
        while (clock.elapsed() < 2000) {
            QElapsedTimer posted;
            posted.start();
            bool ran = false;
            QTimer::singleShot(0, &dock, [&] {
                const double ms = static_cast<double>(posted.nsecsElapsed()) * 1e-6;
                waitedMs += ms;
                worstMs = std::max(worstMs, ms);
                ++calls;
                ran = true;
            });
            while (!ran) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 7) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        dock.Pause();
        const double shown = static_cast<double>(dock.Frames() - before) / (static_cast<double>(clock.nsecsElapsed()) * 1e-9);
        bench::ReportFigure("frames a second the dock kept, trace on", shown, "(the console's: 59.73)");
        if (calls > 0) {
            bench::ReportFigure("a posted call's wait while playing, mean", waitedMs / calls, "ms");
            bench::ReportFigure("a posted call's wait while playing, worst", worstMs, "ms");
        }
    }
}

BENCHMARK(BM_ConsoleAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayDockTraced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayDockOnItsClock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tovane::bench::DeclareRatio("600 frames in the Play dock, traced and painted / the console alone",
                                "BM_PlayDockTraced/real_time", "BM_ConsoleAlone/real_time");
    return tovane::bench::RunWithRatios(argc, argv);
}
