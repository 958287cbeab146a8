// The two scans on a generated 32 MiB ROM as dense with pointers as a game: against the
// chunked read-and-seek references they replace, and against one plain pass that only
// reads the file and counts its 0x08 bytes. The whole job of `tovane-cli scan` (read,
// scan, write both index files safely) is timed in-process and as the program itself, and
// so is `tovane-cli list --json` on the full index files of either scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/reference/scan_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/spawn.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{32} << 20;

// The ROM lives in a folder of its own for the whole run.
class RomFile {
public:
    RomFile() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovane-bench-scan-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        m_folder = pattern;
        m_path = m_folder + "/generated.gba";
        const auto rom = reference::MakeScanRom(kRomSize, 2024);
        CFile out(m_path, CFile::Mode::createWrite);
        out.Write(rom.data(), static_cast<uint32_t>(rom.size()));
        out.Close();
    }
    ~RomFile() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_folder, m_path;
};

const RomFile& Rom() {
    static const RomFile rom;
    return rom;
}

const std::vector<uint8_t>& RomBytes() {
    static const std::vector<uint8_t> bytes = ReadRomForScan(Rom().Path());
    return bytes;
}

// The baseline: read the file once, front to back through one buffer, and count its
// 0x08 bytes.
void BM_PlainPass(benchmark::State& state) {
    for (auto _ : state) {
        CFile file(Rom().Path(), CFile::Mode::read);
        // Page-aligned as the scans' buffer is, so that both read at the same speed.
        struct alignas(4096) Buffer {
            uint8_t bytes[256 * 1024];
        };
        const auto buffer = std::make_unique<Buffer>();
        size_t count = 0;
        while (const uint32_t got = file.Read(buffer->bytes, sizeof buffer->bytes))
            count += static_cast<size_t>(std::count(buffer->bytes, buffer->bytes + got, uint8_t{0x08}));
        file.Close();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

// The same reads without the count: what no scan of the file can beat.
void BM_ReadAlone(benchmark::State& state) {
    for (auto _ : state) {
        CFile file(Rom().Path(), CFile::Mode::read);
        struct alignas(4096) Buffer {
            uint8_t bytes[256 * 1024];
        };
        const auto buffer = std::make_unique<Buffer>();
        size_t total = 0;
        while (const uint32_t got = file.Read(buffer->bytes, sizeof buffer->bytes)) total += got;
        file.Close();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

// Reading the whole file into memory of its own size, for comparison.
void BM_ReadWhole(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadRomForScan(Rom().Path()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

void BM_PointerScanReference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::PointerScanFile(Rom().Path()));
}

void BM_DeepScanReference(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(reference::DeepScanFile(Rom().Path()));
}

// Scanned from the file, as the commands do.
void BM_PointerScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ScanRomFile(Rom().Path(), false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

void BM_DeepScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ScanRomFile(Rom().Path(), true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

// The scans alone, on bytes already in memory.
void BM_PointerScanInMemory(benchmark::State& state) {
    const auto& rom = RomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(PointerScan(rom.data(), rom.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

void BM_DeepScanInMemory(benchmark::State& state) {
    const auto& rom = RomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(DeepScan(rom.data(), rom.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

// Read, scan, and both index files written to temporaries, flushed and renamed.
void BM_BuildIndexFiles(benchmark::State& state) {
    const bool deep = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(BuildIndexFiles(Rom().Path(), deep));
}

// What `tovane-cli list --json` does on a full index (20480 images and 20480 palettes,
// from either scan): read both index files, walk every block from one pass over the ROM,
// and make the JSON text. The index files are written once, beside a copy of the ROM.
class ListedRom {
public:
    explicit ListedRom(bool deep) {
        m_path = std::filesystem::path(Rom().Path()).replace_filename(deep ? "deep.gba" : "pointer.gba").string();
        std::filesystem::copy_file(Rom().Path(), m_path, std::filesystem::copy_options::overwrite_existing);
        BuildIndexFiles(m_path, deep);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const ListedRom& Listed(bool deep) {
    static const ListedRom pointer(false), everywhere(true);
    return deep ? everywhere : pointer;
}

void BM_ListJson(benchmark::State& state) {
    const ListedRom& rom = Listed(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(ListingJson(ListIndexFiles(rom.Path())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomSize));
}

// The installed program next to this one: build/bench/bench_scan -> build/bin/tovane-cli.
std::string CliPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto cli = self.parent_path().parent_path() / "bin" / "tovane-cli";
    return std::filesystem::exists(cli) ? cli.string() : std::string();
}

// Runs the program with these arguments (after its path) once per iteration, stdout to /dev/null.
void RunCli(benchmark::State& state, std::vector<std::string> args) {
    const std::string cli = CliPath();
    if (cli.empty()) {
        state.SkipWithError("tovane-cli not found beside the benchmarks");
        return;
    }
    args.insert(args.begin(), cli);
    for (auto _ : state) {
        if (bench::RunQuietly(args) != 0) {
            const std::string failed = "tovane-cli " + args[1] + " failed";
            state.SkipWithError(failed.c_str());
            return;
        }
    }
}

void BM_CliScan(benchmark::State& state) {
    std::vector<std::string> args = {"scan", Rom().Path()};
    if (state.range(0) != 0) args.push_back("--deep");
    RunCli(state, args);
}

void BM_CliList(benchmark::State& state) { RunCli(state, {"list", Listed(state.range(0) != 0).Path(), "--json"}); }

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerScanReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepScanReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerScanInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepScanInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndexFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const bool kFigures = [] {
    bench::DeclareRatio("Pointer scan speed-up over the reference (goal >= 50)", "BM_PointerScanReference",
                        "BM_PointerScan");
    bench::DeclareRatio("Deep scan speed-up over the reference (goal >= 50)", "BM_DeepScanReference", "BM_DeepScan");
    bench::DeclareRatio("Pointer scan / plain pass (goal <= 4)", "BM_PointerScan", "BM_PlainPass");
    bench::DeclareRatio("Deep scan / plain pass (goal <= 2)", "BM_DeepScan", "BM_PlainPass");
    bench::DeclareRatio("Pointer scan / reading the file alone", "BM_PointerScan", "BM_ReadAlone");
    bench::DeclareRatio("Deep scan / reading the file alone", "BM_DeepScan", "BM_ReadAlone");
    bench::DeclareRatio("Pointer scan in memory / plain pass", "BM_PointerScanInMemory", "BM_PlainPass");
    bench::DeclareRatio("Deep scan in memory / plain pass", "BM_DeepScanInMemory", "BM_PlainPass");
    bench::DeclareRatio("Pointer index build, in-process / plain pass (goal <= 4)", "BM_BuildIndexFiles/0",
                        "BM_PlainPass");
    bench::DeclareRatio("Deep index build, in-process / plain pass (goal <= 2)", "BM_BuildIndexFiles/1", "BM_PlainPass");
    bench::DeclareRatio("tovane-cli scan / plain pass (goal <= 4)", "BM_CliScan/0", "BM_PlainPass");
    bench::DeclareRatio("tovane-cli scan --deep / plain pass (goal <= 2)", "BM_CliScan/1", "BM_PlainPass");
    bench::DeclareRatio("list --json, full pointer index, in-process / plain pass (goal <= 3)", "BM_ListJson/0",
                        "BM_PlainPass");
    bench::DeclareRatio("list --json, full deep index, in-process / plain pass (goal <= 3)", "BM_ListJson/1",
                        "BM_PlainPass");
    bench::DeclareRatio("list --json, full pointer index / reading the file alone", "BM_ListJson/0", "BM_ReadAlone");
    bench::DeclareRatio("tovane-cli list --json, full pointer index / plain pass (goal <= 3)", "BM_CliList/0",
                        "BM_PlainPass");
    bench::DeclareRatio("tovane-cli list --json, full deep index / plain pass (goal <= 3)", "BM_CliList/1",
                        "BM_PlainPass");
    return true;
}();

void ReportFinds() {
    const auto& rom = RomBytes();
    const ScanLists pointer = PointerScan(rom.data(), rom.size());
    const ScanLists deep = DeepScan(rom.data(), rom.size());
    size_t pointers = 0;
    for (size_t k = 0; k + 4 <= rom.size(); k += 4) pointers += rom[k + 3] == 0x08 || rom[k + 3] == 0x09;
    bench::ReportFigure("Generated ROM: aligned words that look like pointers", static_cast<double>(pointers), "");
    bench::ReportFigure("Pointer scan: images", static_cast<double>(pointer.images.size()), "images");
    bench::ReportFigure("Pointer scan: palettes", static_cast<double>(pointer.palettes.size()), "palettes");
    bench::ReportFigure("Deep scan: images", static_cast<double>(deep.images.size()), "images");
    bench::ReportFigure("Deep scan: palettes", static_cast<double>(deep.palettes.size()), "palettes");
}

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    tovane::ReportFinds();
    return tovane::bench::RunWithRatios(argc, argv);
}
