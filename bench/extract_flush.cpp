// Extract of 2000 small images: every picture flushed to the disk as it is written
// (an fsync of the file and of the folder each) against one sync at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "exchange/extract.h"
#include "formats/block_format.h"
#include "platform/atomic_file.h"
#include "scan/index_files.h"

namespace tovane {
namespace {

constexpr int kImages = 2000;
constexpr uint32_t kFirst = 0x1000;
// Slots start at 0x1000 + 0x100 * i, so the last of the 2000 is at 0x7DF00 and the ROM ends at
// 0x7E000.
constexpr uint32_t kStride = 0x100;  // each block: 256 bytes of tiles, about 100 packed

// Built once, on the first call, and shared by both benchmarks. The folder is declared before the
// path because the path's initializer writes into it.
const std::string& Rom() {
    static const bench::ScratchFolder folder("extract");
    static const std::string rom = [] {
        std::vector<uint8_t> bytes(kFirst + size_t{kStride} * kImages, 0);
        std::vector<uint8_t> images;
        for (int i = 0; i < kImages; ++i) {
            const uint32_t at = kFirst + kStride * static_cast<uint32_t>(i);
            const std::vector<uint8_t> block =
                EncodeBlock(kLz77Format, reference::TileLikeBytes(256, static_cast<uint32_t>(i)), {1, false});
            // The cap keeps a block inside its own slot, and the last one inside the buffer.
            std::copy(block.begin(), block.begin() + std::min<size_t>(block.size(), kStride), bytes.begin() + at);
            // An index entry is the block's address with 0x08000000 set, low byte first: the block
            // at 0x1000 gives 00 10 00 08.
            for (int k = 0; k < 4; ++k) images.push_back(static_cast<uint8_t>((0x08000000u | at) >> (8 * k)));
        }
        const std::string path = folder.File("many.gba");
        WriteFileAtomically(path, bytes);
        WriteFileAtomically(ImageIndexPath(path), images);
        WriteFileAtomically(PaletteIndexPath(path), std::vector<uint8_t>{});
        return path;
    }();
    return rom;
}

void Extract(benchmark::State& state, bool flushEach) {
    // Fetched before the loop, so building the ROM is not timed.
    const std::string& rom = Rom();
    // Each variant writes to its own folder, which its later iterations reuse without emptying it
    // here.
    const std::string dir = rom + (flushEach ? ".each" : ".once");
    ExtractOptions options;
    options.flushEach = flushEach;
    for (auto _ : state) {
        const std::vector<ExtractedImage> images = ExtractImages(rom, dir, options);
        // The count is compared first, so back() is not reached on an empty list.
        if (images.size() != kImages || images.back().file.empty()) state.SkipWithError("not every image was written");
    }
}

void BM_Extract2000_FlushEach(benchmark::State& state) { Extract(state, true); }
void BM_Extract2000_FlushOnce(benchmark::State& state) { Extract(state, false); }

// Real time counts the waits for the disk, which CPU time would miss.
BENCHMARK(BM_Extract2000_FlushEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract2000_FlushOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const bool kRatios = [] {
    // The fixed iteration count and real time are part of a benchmark's reported name, so changing
    // Iterations(3) above means changing both names here.
    bench::DeclareRatio("extract of 2000 images, one sync at the end / a flush per picture",
                        "BM_Extract2000_FlushOnce/iterations:3/real_time", "BM_Extract2000_FlushEach/iterations:3/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
