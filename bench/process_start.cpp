// What one whole run of tovane-cli costs in a pipeline that starts it once per file:
// `tovane-cli lz77 compress IN OUT` over many small files, against starting a trivial
// program (/bin/true) the same way (both with stdout on /dev/null). The difference is the program's own start-up
// (loading and relocating its libraries, static initialisers) plus a tiny compress.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "bench/support/spawn.h"
#include "platform/atomic_file.h"

namespace tovane {
namespace {

constexpr int kFiles = 64;

// Runs the program with standard output on /dev/null.
void Run(benchmark::State& state, std::vector<std::string> args) {
    const int status = bench::RunQuietly(std::move(args));
    if (status < 0) state.SkipWithError("cannot start the program");
    else if (status != 0) state.SkipWithError("the program failed");
}

const bench::ScratchFolder& Folder() {
    static const bench::ScratchFolder folder("process");
    static const bool made = [] {
        for (int i = 0; i < kFiles; ++i)
            WriteFileAtomically(folder.File("in" + std::to_string(i)),
                                reference::TileLikeBytes(512 + 64 * static_cast<size_t>(i % 8), static_cast<uint32_t>(i)));
        return true;
    }();
    static_cast<void>(made);
    return folder;
}

void BM_TrivialProcess(benchmark::State& state) {
    for (auto _ : state) Run(state, {"/bin/true"});
}

void BM_Lz77CompressProcess(benchmark::State& state) {
    const bench::ScratchFolder& folder = Folder();
    int i = 0;
    for (auto _ : state) {
        const std::string name = std::to_string(i++ % kFiles);
        Run(state, {TOVANE_CLI_PATH, "--quiet", "lz77", "compress", folder.File("in" + name), folder.File("out" + name)});
    }
}

// The same run writing the block to standard output: the start-up without the flush of
// a replaced file (fsync of the file and its folder), which dominates on most disks.
void BM_Lz77CompressToStdoutProcess(benchmark::State& state) {
    const bench::ScratchFolder& folder = Folder();
    int i = 0;
    for (auto _ : state)
        Run(state, {TOVANE_CLI_PATH, "lz77", "compress", folder.File("in" + std::to_string(i++ % kFiles)), "-"});
}

BENCHMARK(BM_TrivialProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz77CompressProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lz77CompressToStdoutProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = [] {
    bench::DeclareRatio("tovane-cli lz77 compress of a small file / /bin/true, whole processes",
                        "BM_Lz77CompressProcess/real_time", "BM_TrivialProcess/real_time");
    bench::DeclareRatio("tovane-cli lz77 compress IN - / /bin/true, whole processes",
                        "BM_Lz77CompressToStdoutProcess/real_time", "BM_TrivialProcess/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
