// extract of a ROM of 2000 images into a fresh folder against the plainest way to leave
// the same pictures there: one thread writing each file under its name (open, write,
// close), then one sync, as extract ends. The goal is at most 1.3 times the plain write
// with no more than four cores busy; extract runs on 1, 2, 4 and 8 threads, and each run
// reports the cores it kept busy (CPU time over wall time).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/reference/gfx_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "exchange/extract.h"
#include "platform/atomic_file.h"

namespace tovane {
namespace {

struct Pictures {
    bench::ScratchFolder folder{"extract-folder"};
    std::string rom = folder.File("game.gba");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // what extract leaves

    Pictures() {
        WriteFileAtomically(rom, reference::MakeGraphicsRom(2000, 5));
        const std::string once = folder.File("once");
        ExtractImages(rom, once, {});
        for (const auto& entry : std::filesystem::directory_iterator(once)) {
            std::vector<uint8_t> bytes(static_cast<size_t>(entry.file_size()));
            const int fd = ::open(entry.path().c_str(), O_RDONLY);
            const ssize_t got = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
            files.emplace_back(entry.path().filename().string(), std::move(bytes));
        }
    }
};

const Pictures& ThePictures() {
    static const Pictures pictures;
    return pictures;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A fresh folder for each run, the last one removed untimed; the run itself timed by hand.
template <typename Run>
void EachInAFreshFolder(benchmark::State& state, const std::string& name, Run run) {
    const Pictures& p = ThePictures();
    const std::string dir = p.folder.File(name);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        run(dir);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += CpuSeconds() - cpuBefore;
    }
    state.counters["cores"] = wall > 0 ? cpu / wall : 0;
}

void BM_PlainWriteOneThread(benchmark::State& state) {
    EachInAFreshFolder(state, "plain", [](const std::string& dir) {
        std::filesystem::create_directories(dir);
        for (const auto& [name, bytes] : ThePictures().files) {
            const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
            ::close(fd);
        }
        SyncFileSystem(dir);
    });
}

void BM_Extract(benchmark::State& state) {
    ExtractOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    EachInAFreshFolder(state, "extract", [&](const std::string& dir) { ExtractImages(ThePictures().rom, dir, options); });
}

BENCHMARK(BM_PlainWriteOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Extract)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

const bool kRatios = [] {
    for (const char* threads : {"1", "2", "4", "8", "0"})
        bench::DeclareRatio(std::string("extract on ") + (threads[0] == '0' ? "its own choice of" : threads) +
                                " threads / one thread writing the same files (goal <= 1.3)",
                            std::string("BM_Extract/") + threads + "/manual_time", "BM_PlainWriteOneThread/manual_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
