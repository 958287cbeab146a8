// The checksum a commit and an undo work out over a whole 16 MiB ROM: Crc32 (carry-less
// folding where the processor has it) against zlib's crc32_z on the same bytes, one thread.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <zlib.h>

#include "bench/support/ratio.h"
#include "writeback/crc32.h"

namespace tovane {
namespace {

const std::vector<uint8_t>& Rom() {
    static const std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> bytes(size_t{16} << 20);
        std::mt19937 rng(1);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        return bytes;
    }();
    return rom;
}

void BM_ZlibCrc16MiB(benchmark::State& state) {
    const std::vector<uint8_t>& rom = Rom();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, rom.data(), rom.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom.size()));
}

void BM_Crc32_16MiB(benchmark::State& state) {
    const std::vector<uint8_t>& rom = Rom();
    if (Crc32(rom) != static_cast<uint32_t>(crc32_z(0, rom.data(), rom.size()))) {
        state.SkipWithError("not zlib's checksum");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Crc32(rom));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom.size()));
    state.SetLabel(Crc32IsFolded() ? "folded" : "zlib's");
}

BENCHMARK(BM_ZlibCrc16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_16MiB)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
    bench::DeclareRatio("Crc32 / zlib's crc32_z over 16 MiB, one thread", "BM_Crc32_16MiB", "BM_ZlibCrc16MiB");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
