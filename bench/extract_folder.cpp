// extract of a ROM of 2000 images into a fresh folder against the plainest way to leave
// the same pictures there: one thread writing each file under its name (open, write,
// close), then one sync, as extract ends. The goal is at most 1.3 times the plain write
// with no more than four cores busy; extract runs on 1, 2, 4 and 8 threads, and each run
// reports the cores it kept busy (CPU time over wall time). The floors beside them, in
// memory on one thread: the PNG encoding of the same pictures, and zlib's deflate alone of
// their image data with the encoder's parameters, which the pictures' bytes depend on.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/reference/gfx_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "exchange/codecs.h"
#include "exchange/extract.h"
#include "exchange/picture.h"
#include "platform/atomic_file.h"

namespace tovane {
namespace {

struct Pictures {
    bench::ScratchFolder folder{"extract-folder"};
    std::string rom = folder.File("game.gba");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // what extract leaves
    std::vector<CIndexedBitmap> pictures;                             // the same, decoded
    std::vector<std::vector<uint8_t>> imageData;                      // their rows as deflate takes them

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
        for (const auto& [name, bytes] : files) {
            pictures.emplace_back();
            if (DecodePicture(bytes.data(), bytes.size(), pictures.back()) != LoadResult::loaded ||
                EncodePicture(pictures.back(), PictureFormat::png) != bytes)
                std::abort();  // the floors must encode what extract wrote
            imageData.push_back(Inflate(IdatStream(bytes)));
        }
    }

    static uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    }
    static std::vector<uint8_t> IdatStream(const std::vector<uint8_t>& png) {
        std::vector<uint8_t> stream;
        for (size_t at = 8; at + 12 <= png.size(); at += 12 + Word(png, at))
            if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
                stream.insert(stream.end(), png.begin() + static_cast<long>(at) + 8,
                              png.begin() + static_cast<long>(at + 8 + Word(png, at)));
        return stream;
    }
    static std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream) {
        std::vector<uint8_t> out(1 << 20);
        uLongf length = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
        out.resize(length);
        return out;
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

// The pictures encoded again in memory on one thread by one writer, as a worker encodes
// its share.
void BM_EncodeOnly(benchmark::State& state) {
    const Pictures& p = ThePictures();
    codec::PngWriter writer;
    std::vector<uint8_t> file;
    for (auto _ : state)
        for (const CIndexedBitmap& picture : p.pictures) {
            writer.Encode(picture, file);
            benchmark::DoNotOptimize(file.data());
        }
}

// zlib's deflate alone of every picture's image data, with the parameters that make the
// pictures' bytes (level 3, the default strategy, memory level 8, the smallest window
// that holds the data), and nothing else: the floor of any encoder giving these bytes.
// On 1 and 4 threads (the pictures shared out as extract shares them), timed by hand.
void DeflateAll(const std::vector<std::vector<uint8_t>>& pictures, std::atomic<size_t>& next) {
    std::vector<uint8_t> out(1 << 20);
    for (size_t i; (i = next++) < pictures.size();) {
        const std::vector<uint8_t>& data = pictures[i];
        int windowBits = 15;
        if (data.size() <= 16384)
            for (unsigned half = 1u << 14; data.size() + 262 <= half; half >>= 1) --windowBits;
        z_stream z{};
        if (deflateInit2(&z, 3, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_DeflateOnly(benchmark::State& state) {
    const Pictures& p = ThePictures();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&] { DeflateAll(p.imageData, next); });
        DeflateAll(p.imageData, next);
        for (std::thread& t : pool) t.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The same with one stream for each window size, reset between pictures: what deflate's
// own setup for each picture (its tables allocated and cleared) costs.
void BM_DeflateReused(benchmark::State& state) {
    const Pictures& p = ThePictures();
    std::vector<uint8_t> out(1 << 20);
    z_stream streams[16]{};
    bool ready[16]{};
    for (auto _ : state) {
        for (const std::vector<uint8_t>& data : p.imageData) {
            int windowBits = 15;
            if (data.size() <= 16384)
                for (unsigned half = 1u << 14; data.size() + 262 <= half; half >>= 1) --windowBits;
            z_stream& z = streams[windowBits];
            if (!ready[windowBits]) {
                if (deflateInit2(&z, 3, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
                ready[windowBits] = true;
            } else {
                deflateReset(&z);
            }
            z.next_in = const_cast<Bytef*>(data.data());
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
            benchmark::DoNotOptimize(out.data());
        }
    }
    for (int bits = 0; bits < 16; ++bits)
        if (ready[bits]) deflateEnd(&streams[bits]);
}

BENCHMARK(BM_DeflateReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PlainWriteOneThread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Extract)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

const bool kRatios = [] {
    for (const char* threads : {"1", "2", "4", "8", "0"})
        bench::DeclareRatio(std::string("extract on ") + (threads[0] == '0' ? "its own choice of" : threads) +
                                " threads / one thread writing the same files (goal <= 1.3)",
                            std::string("BM_Extract/") + threads + "/manual_time", "BM_PlainWriteOneThread/manual_time");
    bench::DeclareRatio("PNG encoding of the same pictures, in memory, one thread / one thread writing the files",
                        "BM_EncodeOnly", "BM_PlainWriteOneThread/manual_time");
    for (const char* threads : {"1", "4"})
        bench::DeclareRatio(std::string("deflate alone of their image data on ") + threads +
                                " threads / one thread writing the files",
                            std::string("BM_DeflateOnly/") + threads + "/manual_time", "BM_PlainWriteOneThread/manual_time");
    bench::DeclareRatio("deflate with one stream for each window size, reset between pictures / a stream for each picture",
                        "BM_DeflateReused", "BM_DeflateOnly/1/manual_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
