// The LZ77 encoders on 32 KiB of tile-like data: the greedy encoder against the plain
// exhaustive search it must equal, and the optimal encoder against the greedy one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/reference/lz77_reference.h"
#include "bench/support/ratio.h"
#include "formats/lz77.h"
#include "formats/workspace.h"

namespace tovane {
namespace {

// Times packing, walking and unpacking of LZ77 blocks, each against a plainer or greedier
// counterpart, and counts the bytes the optimal encoder saves. All inputs derive from fixed seeds
// and are kept in function-local statics. Packing goes through one shared workspace, whose result
// stands only until the next Encode, so the functions that collect streams copy each one out
// first. main takes the byte counts, then runs the benchmarks, whose ratios are looked up by
// registered name.
constexpr int32_t kBlock = 32768;
constexpr int kCorpusBlocks = 8;
constexpr int32_t kSmallBlock = 2048;

const std::vector<std::vector<uint8_t>>& Corpus() {
    static const auto corpus = [] {
        std::vector<std::vector<uint8_t>> blocks;
        for (uint32_t seed = 1; seed <= kCorpusBlocks; ++seed) blocks.push_back(reference::TileLikeBytes(kBlock, seed));
        return blocks;
    }();
    return corpus;
}

// One heap workspace for the whole program. Every caller gets the same buffers, so a result in
// m_packed must be used or copied before anyone encodes again, and two threads must not use it
// together.
CBlockWorkspace& Workspace() {
    static auto ws = std::make_unique<CBlockWorkspace>();
    return *ws;
}

void BM_EncodeReference(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        // Passes go round the corpus: with eight blocks, pass 8 is back at block 0. A time is thus
        // an average over different data, even only when the passes make whole rounds.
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
        // The false picks the greedy encoder, the one the exhaustive reference search is compared
        // with; BM_EncodeBest passes true for the optimal one.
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
    // The stream is copied out of the workspace, cut to its packed length, so each pass can lay it
    // in m_input, where Decode looks for it. That refill is part of the measured time.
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
            // The copy is made before the next round of the loop, whose Encode reuses m_packed.
            all.emplace_back(Workspace().m_packed, Workspace().m_packed + Workspace().m_nPackedLength);
        }
        return all;
    }();
    return streams;
}

void BM_Walk(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& stream : CorpusStreams()) benchmark::DoNotOptimize(lz77::Walk(stream, 0));
    // Counts the bytes the streams would unpack to, 8 x 32768 = 262144 a pass, though the walk
    // writes none, so the rate compares with decoding.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * static_cast<int64_t>(Corpus().size()));
}

void BM_WalkPlain(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& stream : CorpusStreams())
            benchmark::DoNotOptimize(reference::Walk(stream.data(), stream.size(), 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock * static_cast<int64_t>(Corpus().size()));
}

// Decoding, against the trusting byte loop of small open decoders, on the corpus, on the
// streams that are worst for a decoder: all literals (incompressible bytes), the shortest
// references one byte back (three bytes a token), and the longest ones; and on the corpus
// in small blocks.
std::vector<uint8_t> WorstStream(int kind) {
    // After the type byte 0x10 comes the size in three bytes, low byte first: 0x00 + 0x80 x 256 =
    // 32768. It must agree with kBlock, where the loop below stops.
    std::vector<uint8_t> stream = {0x10, 0x00, 0x80, 0x00};  // 32768 bytes
    const std::vector<uint8_t> random = reference::RandomBytes(kBlock, 77);
    size_t pos = 0;
    while (pos < static_cast<size_t>(kBlock)) {
        // The first group is literals for every kind, because a reference needs earlier output to
        // copy from. It supplies eight bytes.
        const bool literals = kind == 0 || pos == 0;
        // One flag bit for each of the next eight tokens: 0 is a literal, 1 a reference.
        stream.push_back(literals ? 0x00 : 0xFF);
        for (int token = 0; token < 8 && pos < static_cast<size_t>(kBlock); ++token) {
            if (literals) {
                stream.push_back(random[pos++]);
            } else {
                // The length field has four bits and stores the count less 3, so 3 and 18 are its
                // ends, giving 0x00 and 0xF0 below. After the eight literals 32760 bytes remain,
                // exactly 10920 references of 3 or 1820 of 18, so the last one ends on the
                // declared size. Another block size could make it run over.
                const size_t count = kind == 1 ? 3 : 18;
                stream.push_back(static_cast<uint8_t>((count - 3) << 4));
                stream.push_back(0x00);  // distance 1
                pos += count;
            }
        }
    }
    return stream;
}

// The corpus as 2 KiB blocks, each coded on its own, the size most of a game's pictures
// have: every reference lies in a block's first 4096 bytes, where one could reach before
// its start.
const std::vector<std::vector<uint8_t>>& SmallBlockStreams() {
    static const std::vector<std::vector<uint8_t>> streams = [] {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& block : Corpus())
            for (size_t at = 0; at < block.size(); at += kSmallBlock) {
                // 2048 divides 32768 evenly, so each block gives 16 pieces, 128 in all, and no
                // piece reads past its block's end.
                Workspace().Encode(kLz77Format, block.data() + at, kSmallBlock, {1, false});
                all.emplace_back(Workspace().m_packed, Workspace().m_packed + Workspace().m_nPackedLength);
            }
        return all;
    }();
    return streams;
}

// Set 0 is the corpus, 1 to 3 are WorstStream kinds 0 to 2, and 4 is the small blocks; set 2, for
// example, is worst[1], the shortest references. Other numbers are not checked.
const std::vector<std::vector<uint8_t>>& DecodeInputs(int set) {
    static const std::vector<std::vector<uint8_t>> worst[3] = {{WorstStream(0)}, {WorstStream(1)}, {WorstStream(2)}};
    if (set == 4) return SmallBlockStreams();
    return set == 0 ? CorpusStreams() : worst[set - 1];
}

// The sets differ in size, so the byte count comes from the streams' own headers: 262144 for the
// corpus, 32768 for a single worst stream.
size_t DecodedBytes(int set) {
    size_t bytes = 0;
    for (const auto& stream : DecodeInputs(set)) bytes += lz77::DeclaredSize(stream);
    return bytes;
}

void BM_DecodeSet(benchmark::State& state) {
    // Fetched before the loop, so building the streams is not timed.
    const auto& inputs = DecodeInputs(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(65536);
    for (auto _ : state)
        for (const auto& stream : inputs) {
            benchmark::DoNotOptimize(lz77::Decode(stream, out));
            // Makes the compiler treat memory as read here, so the decoder's writes into out
            // cannot be dropped.
            benchmark::ClobberMemory();
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DecodedBytes(static_cast<int>(state.range(0)))));
}

void BM_DecodeTrusting(benchmark::State& state) {
    const auto& inputs = DecodeInputs(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(65536);
    for (auto _ : state)
        for (const auto& stream : inputs) {
            // Gets bare pointers and no lengths, so it depends on well-formed streams and on out
            // being large enough; the largest block here fills half of it.
            reference::DecodeTrusting(stream.data(), out.data());
            benchmark::ClobberMemory();
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DecodedBytes(static_cast<int>(state.range(0)))));
}

// Rounds over the whole corpus to keep the figures comparable between runs.
BENCHMARK(BM_EncodeReference)->Iterations(3 * kCorpusBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkPlain)->Unit(benchmark::kMicrosecond);
// DenseRange includes both ends, giving sets 0 to 4, the same five the ratios name.
BENCHMARK(BM_DecodeSet)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTrusting)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

const bool kFigures = [] {
    // The 24 is 3 * kCorpusBlocks written out; if either factor changes, this name must follow or
    // it no longer matches.
    bench::DeclareRatio("Encode speed-up over the exhaustive search (goal >= 20)", "BM_EncodeReference/iterations:24",
                        "BM_Encode");
    bench::DeclareRatio("EncodeBest time / Encode time (goal <= 5)", "BM_EncodeBest", "BM_Encode");
    bench::DeclareRatio("Walk speed-up over the plain walk a token at a time", "BM_WalkPlain", "BM_Walk");
    // The labels stand in the order of DecodeInputs' set numbers, since the loop uses one index
    // for both.
    const char* sets[] = {"tile-like corpus", "all literals", "shortest references", "longest references",
                          "2 KiB tile-like blocks"};
    for (int set = 0; set < 5; ++set)
        bench::DeclareRatio(std::string("Decode speed-up over the trusting byte loop, ") + sets[set] + " (goal >= 1)",
                            "BM_DecodeTrusting/" + std::to_string(set), "BM_DecodeSet/" + std::to_string(set));
    return true;
}();

// Sizes do not vary between runs, so one pass outside the timed benchmarks is enough. Each length
// is added up before the next Encode replaces it. The difference is unsigned, so it relies on the
// optimal total not exceeding the greedy one.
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
    // With 200 bytes greedy and 190 optimal this gives 5 %.
    bench::ReportFigure("EncodeBest saves against Encode (share)", 100.0 * static_cast<double>(greedy - best) / static_cast<double>(greedy), "%");
}

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    // Runs first, which also builds the corpus before any timed loop asks for it.
    tovane::ReportSavings();
    return tovane::bench::RunWithRatios(argc, argv);
}
