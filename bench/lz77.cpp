// The LZ77 encoders on 32 KiB of tile-like data: the greedy encoder against the plain
// exhaustive search it must equal, and the optimal encoder against the greedy one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/reference/lz77_reference.h"
#include "bench/support/ratio.h"
#include "formats/workspace.h"

namespace tovane {
namespace {

constexpr int32_t kBlock = 32768;
constexpr int kCorpusBlocks = 8;

const std::vector<std::vector<uint8_t>>& Corpus() {
    static const auto corpus = [] {
        std::vector<std::vector<uint8_t>> blocks;
        for (uint32_t seed = 1; seed <= kCorpusBlocks; ++seed) blocks.push_back(reference::TileLikeBytes(kBlock, seed));
        return blocks;
    }();
    return corpus;
}

CBlockWorkspace& Workspace() {
    static auto ws = std::make_unique<CBlockWorkspace>();
    return *ws;
}

void BM_EncodeReference(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        const auto& block = Corpus()[i++ % Corpus().size()];
        auto stream = reference::Encode(block.data(), kBlock, 1);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_Encode(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        const auto& block = Corpus()[i++ % Corpus().size()];
        Workspace().Encode(kLz77Format, block.data(), kBlock, {1, false});
        benchmark::DoNotOptimize(Workspace().m_packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_EncodeBest(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        const auto& block = Corpus()[i++ % Corpus().size()];
        Workspace().Encode(kLz77Format, block.data(), kBlock, {1, true});
        benchmark::DoNotOptimize(Workspace().m_packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_Decode(benchmark::State& state) {
    const auto& block = Corpus()[0];
    Workspace().Encode(kLz77Format, block.data(), kBlock, {1, false});
    const std::vector<uint8_t> stream(Workspace().m_packed, Workspace().m_packed + Workspace().m_nPackedLength);
    for (auto _ : state) {
        std::copy(stream.begin(), stream.end(), Workspace().m_input);
        Workspace().Decode();
        benchmark::DoNotOptimize(Workspace().m_output);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// The token walk (a block's length and stream bytes without output, as the listing, the
// free-space search and every write ask of each listed block) over the whole corpus,
// against the plain walk a token at a time.
const std::vector<std::vector<uint8_t>>& CorpusStreams() {
    static const std::vector<std::vector<uint8_t>> streams = [] {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& block : Corpus()) {
            Workspace().Encode(kLz77Format, block.data(), kBlock, {1, false});
            all.emplace_back(Workspace().m_packed, Workspace().m_packed + Workspace().m_nPackedLength);
        }
        return all;
    }();
    return streams;
}

void BM_Walk(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& stream : CorpusStreams()) benchmark::DoNotOptimize(lz77::Walk(stream, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * static_cast<int64_t>(Corpus().size()));
}

void BM_WalkPlain(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& stream : CorpusStreams())
            benchmark::DoNotOptimize(reference::Walk(stream.data(), stream.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * static_cast<int64_t>(Corpus().size()));
}

// Rounds over the whole corpus to keep the figures comparable between runs.
BENCHMARK(BM_EncodeReference)->Iterations(3 * kCorpusBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkPlain)->Unit(benchmark::kMicrosecond);

const bool kFigures = [] {
    bench::DeclareRatio("Encode speed-up over the exhaustive search (goal >= 20)", "BM_EncodeReference/iterations:24",
                        "BM_Encode");
    bench::DeclareRatio("EncodeBest time / Encode time (goal <= 5)", "BM_EncodeBest", "BM_Encode");
    bench::DeclareRatio("Walk speed-up over the plain walk a token at a time", "BM_WalkPlain", "BM_Walk");
    return true;
}();

void ReportSavings() {
    size_t greedy = 0, best = 0;
    for (const auto& block : Corpus()) {
        Workspace().Encode(kLz77Format, block.data(), kBlock, {1, false});
        greedy += static_cast<size_t>(Workspace().m_nPackedLength);
        Workspace().Encode(kLz77Format, block.data(), kBlock, {1, true});
        best += static_cast<size_t>(Workspace().m_nPackedLength);
    }
    bench::ReportFigure("Encode output over the corpus (8 x 32 KiB tile-like)", static_cast<double>(greedy), "bytes");
    bench::ReportFigure("EncodeBest saves against Encode", static_cast<double>(greedy - best), "bytes");
    bench::ReportFigure("EncodeBest saves against Encode (share)", 100.0 * static_cast<double>(greedy - best) / static_cast<double>(greedy), "%");
}

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    tovane::ReportSavings();
    return tovane::bench::RunWithRatios(argc, argv);
}
