// Finding which encoder made a block (FindBlockEncoder) on tile-like blocks of 2 KiB, the
// common size of a game's pictures: per block, for blocks each encoder made (the later in
// the list, the more encoders are tried) and for one none of them made, against one
// decode of the same block, the work a listing does anyway.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "formats/encoder_match.h"
#include "formats/lz77.h"

namespace tovane {
namespace {

constexpr size_t kBlock = 2048;
constexpr int kBlocks = 16;

// Blocks by encoder e (0..3), and (4) streams of literals only, which no encoder makes.
const std::vector<std::vector<uint8_t>>& Streams(int e) {
    static const auto streams = [] {
        std::vector<std::vector<std::vector<uint8_t>>> all(5);
        for (uint32_t seed = 1; seed <= kBlocks; ++seed) {
            const std::vector<uint8_t> data = reference::TileLikeBytes(kBlock, seed);
            for (int32_t encoder = 0; encoder < 4; ++encoder)
                all[static_cast<size_t>(encoder)].push_back(lz77::Encode(data, {.minDisp = 1, .encoder = encoder}));
            std::vector<uint8_t> literals = {lz77::kType, 0x00, 0x08, 0x00};
            for (size_t i = 0; i < data.size(); ++i) {
                if (i % 8 == 0) literals.push_back(0);
                literals.push_back(data[i]);
            }
            all[4].push_back(literals);
        }
        return all;
    }();
    return streams[static_cast<size_t>(e)];
}

void BM_Decode(benchmark::State& state) {
    std::vector<uint8_t> out(kBlock);
    size_t i = 0;
    for (auto _ : state) {
        const auto& stream = Streams(0)[i++ % kBlocks];
        benchmark::DoNotOptimize(lz77::Decode(stream, out).length);
    }
}

void BM_FindEncoder(benchmark::State& state) {
    const int e = static_cast<int>(state.range(0));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FindBlockEncoder(Streams(e)[i++ % kBlocks]));
    state.SetLabel(e < 4 ? lz77::kEncoderNames[e] : "none");
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindEncoder)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

const bool kFigures = [] {
    for (int e = 0; e <= 4; ++e)
        bench::DeclareRatio(std::string("Finding the encoder of a 2 KiB block made by ") +
                                (e < 4 ? lz77::kEncoderNames[e] : "none of them") + " / one decode",
                            "BM_FindEncoder/" + std::to_string(e), "BM_Decode");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
