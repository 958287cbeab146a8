// The headless trace: 600 frames of the demo ROM (ten seconds of the console) with the
// tracer following every write and reading every frame, against the same frames run
// without it (goal: at most 2x), and the traced frames a second against the console's
// own 59.73 (goal: at least 10x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/support/ratio.h"
#include "emu/emulator.h"
#include "emu/tracer.h"

namespace tovane {
namespace {

constexpr int kFrames = 600;
constexpr double kConsoleFramesPerSecond = 59.7275;
const std::string kDemo = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";

// One console per benchmark, reused: the demo cycles through its pictures for ever, so
// every stretch of 600 frames loads and shows blocks anew.
void BM_DemoFrames_Untraced(benchmark::State& state) {
    emu::Emulator console(kDemo);
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f) console.RunFrame();
}

void BM_DemoFrames_Traced(benchmark::State& state) {
    emu::Emulator console(kDemo);
    emu::Tracer tracer(console, {});
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) tracer.RunFrame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += kFrames;
    }
    if (tracer.Result().blocks.empty()) state.SkipWithError("the trace saw no block");
    if (seconds > 0)
        bench::ReportFigure("traced frames a second / the console's frames a second",
                            static_cast<double>(frames) / seconds / kConsoleFramesPerSecond, "x");
}

BENCHMARK(BM_DemoFrames_Untraced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFrames_Traced)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = [] {
    bench::DeclareRatio("600 frames of the demo ROM, traced / untraced", "BM_DemoFrames_Traced/real_time",
                        "BM_DemoFrames_Untraced/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
