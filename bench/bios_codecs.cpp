// The Huffman, run-length and difference filter codecs on 32 KiB of tile-like data: each
// decoder against the plain reference decoder of its format (bench/reference/), and the
// Huffman and run-length encoders against one plain pass over the input (every byte read,
// counted and copied out, the least an encoder of either format does); the run-length
// encoder also on 32 KiB of all-distinct bytes, of one value, and of runs of 2 and 3.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/reference/bios_reference.h"
#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "formats/block_format.h"

namespace tovane {
namespace {

// One size for all inputs: the ratios divide one benchmark's time by another's, which means
// something only when both handle the same number of bytes.
constexpr size_t kBlock = 32768;

// Built on the first call and kept, so the benchmarks that use it work on identical bytes.
const std::vector<uint8_t>& Tiles() {
    static const auto tiles = reference::TileLikeBytes(kBlock, 1);
    return tiles;
}

// Gives the tile-like block encoded in the given format, encoding it on first use. The format is
// found by address, so it must be one of the objects BlockFormats() lists; a copy with equal
// contents ends in the abort.
const std::vector<uint8_t>& Stream(const BlockFormat& format) {
    // Sized once and never resized, so the references handed out stay valid while other slots are
    // filled.
    static std::vector<std::vector<uint8_t>> streams(BlockFormats().size());
    for (size_t i = 0; i < BlockFormats().size(); ++i)
        if (BlockFormats()[i] == &format) {
            // An empty slot means not encoded yet.
            if (streams[i].empty()) streams[i] = EncodeBlock(format, Tiles(), {});
            return streams[i];
        }
    std::abort();
}

using ReferenceDecoder = bool (*)(const uint8_t*, size_t, std::vector<uint8_t>&, size_t*);

// The format only selects the stream; DecodeBlock is given just the bytes and the output. Stream
// and buffer are prepared before the loop, so neither is part of the measured time.
void Decode(benchmark::State& state, const BlockFormat* format) {
    const std::vector<uint8_t>& stream = Stream(*format);
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        // DoNotOptimize keeps the result in use and ClobberMemory makes the writes to out count as
        // observed; otherwise the compiler could drop work whose output nobody reads.
        benchmark::DoNotOptimize(DecodeBlock(stream, out));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, 32768 per iteration, not the length of the stream, so throughput
    // compares between formats that compress differently.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

void DecodeReference(benchmark::State& state, const BlockFormat* format, ReferenceDecoder decode) {
    const std::vector<uint8_t>& stream = Stream(*format);
    std::vector<uint8_t> out;
    // Reserved ahead so that output of up to 32768 bytes fits without the vector growing inside
    // the timed loop.
    out.reserve(kBlock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(stream.data(), stream.size(), out, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

void Encode(benchmark::State& state, const BlockFormat* format) {
    // The format itself says how much room encoding 32768 bytes may need; allocating it once keeps
    // that cost out of the loop.
    std::vector<uint8_t> out(format->encodedCapacity(kBlock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(format->encode(Tiles(), {}, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

// The run-length encoder's hardest inputs beside the tile-like block: no run at all, one
// run, and runs of 2 and 3 (every run just long enough to weigh against a literal).
const std::vector<uint8_t>& RleInput(int which) {
    // The first call builds all three inputs, whichever one is asked for. Their order is the index
    // used in the registrations below: 0 distinct, 1 equal, 2 runs of 2 and 3.
    static const std::vector<uint8_t> inputs[] = {
        [] {
            std::vector<uint8_t> v(kBlock);
            // Each byte is 7 above the last modulo 256, or 8 above where i >> 8 goes up: index 255
            // gives 249 and index 256 gives 1. Neighbours therefore never match and no run forms.
            for (size_t i = 0; i < kBlock; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
            return v;
        }(),
        std::vector<uint8_t>(kBlock, 0xAA),
        [] {
            std::vector<uint8_t> v;
            // Even k adds two zeros and odd k three ones: 0 0 1 1 1 0 0 and so on, five bytes a
            // pair. After 6553 pairs there are 32765 bytes; the next two runs bring 32770, and the
            // resize cuts the last run to one byte.
            for (size_t k = 0; v.size() < kBlock; ++k) v.insert(v.end(), k % 2 ? 3 : 2, static_cast<uint8_t>(k % 2));
            v.resize(kBlock);
            return v;
        }(),
    };
    // A negative index selects the tile-like block; others are not range-checked and must be 0 to
    // 2.
    return which < 0 ? Tiles() : inputs[which];
}

constexpr int kTileLike = -1;

void EncodeRle(benchmark::State& state, int which) {
    const std::vector<uint8_t>& input = RleInput(which);
    std::vector<uint8_t> out(kRleFormat.encodedCapacity(kBlock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kRleFormat.encode(input, {}, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

void PlainPassOf(benchmark::State& state, int which) {
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        // Cleared again in each iteration, so the clearing belongs to the cost of the pass.
        uint32_t counts[256] = {};
        const uint8_t* in = RleInput(which).data();
        for (size_t i = 0; i < kBlock; ++i) {
            ++counts[in[i]];
            out[i] = in[i];
        }
        // Both results have to be kept alive, or the counting or the copying could be optimised
        // away and the pass would look cheaper than it is.
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

// Takes no extra argument, so it registers under the bare name PlainPass, which the encode ratios
// below refer to.
void PlainPass(benchmark::State& state) { PlainPassOf(state, kTileLike); }

// BENCHMARK_CAPTURE registers under function/name, here Decode/Huffman4. The ratios below build
// the same strings, so a rename has to be made in both places.
BENCHMARK_CAPTURE(Decode, Huffman4, &kHuffman4Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeReference, Huffman4, &kHuffman4Format, reference::DecodeHuffman)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, Huffman8, &kHuffman8Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeReference, Huffman8, &kHuffman8Format, reference::DecodeHuffman)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, Rle, &kRleFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeReference, Rle, &kRleFormat, reference::DecodeRle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, Diff8, &kDiff8Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeReference, Diff8, &kDiff8Format, reference::DecodeDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, Diff16, &kDiff16Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeReference, Diff16, &kDiff16Format, reference::DecodeDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Encode, Huffman4, &kHuffman4Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Encode, Huffman8, &kHuffman8Format)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Encode, Rle, &kRleFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPass)->Unit(benchmark::kMicrosecond);
// The last argument is the RleInput index. EncodeRle and PlainPassOf need the same name and index
// in each pair, since their ratio is meant for one input.
BENCHMARK_CAPTURE(EncodeRle, Distinct, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlainPassOf, Distinct, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EncodeRle, Equal, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlainPassOf, Equal, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EncodeRle, Runs2And3, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlainPassOf, Runs2And3, 2)->Unit(benchmark::kMicrosecond);

// Runs during static initialisation, so the ratios are declared before main calls RunWithRatios.
// The bool exists only to give the lambda something to initialise.
const bool kFigures = [] {
    // The reference comes first because a speed-up is its time over the decoder's: 40 us against
    // 20 us gives 2. The encode ratios put the encoder first, so there a smaller figure is better.
    for (const char* name : {"Huffman4", "Huffman8", "Rle", "Diff8", "Diff16"})
        bench::DeclareRatio(std::string(name) + " decode speed-up over the plain reference (goal >= 1)",
                            std::string("DecodeReference/") + name, std::string("Decode/") + name);
    for (const char* name : {"Huffman4", "Huffman8", "Rle"})
        bench::DeclareRatio(std::string(name) + " encode time / one plain pass (goal <= 2)", std::string("Encode/") + name,
                            "PlainPass");
    for (const char* name : {"Distinct", "Equal", "Runs2And3"})
        bench::DeclareRatio(std::string("Rle encode time / one plain pass, ") + name + " (goal <= 2)", std::string("EncodeRle/") + name,
                            std::string("PlainPassOf/") + name);
    return true;
}();

// Walks BlockFormats() rather than a list of names, so a format added there is reported without a
// change here.
void ReportSizes() {
    for (const BlockFormat* format : BlockFormats())
        bench::ReportFigure(std::string(format->name) + " stream of 32 KiB tile-like", static_cast<double>(Stream(*format).size()),
                            "bytes");
}

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    // Goes first because it also encodes the stream of each listed format, which builds the
    // tile-like block; the benchmarks then find both ready instead of making them on first use.
    tovane::ReportSizes();
    return tovane::bench::RunWithRatios(argc, argv);
}
