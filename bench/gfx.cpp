// Tiles to pictures: the renderer against the plain one that sets every pixel by colour,
// a 32 KiB block rendered and saved as PNG against a plain decode of the same block, and
// extracting every picture of a ROM of 2000 images against the window's steps.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/reference/corpus.h"
#include "bench/reference/gfx_reference.h"
#include "bench/reference/lz77_reference.h"
#include "bench/support/ratio.h"
#include "exchange/extract.h"
#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "gfx/render.h"

namespace tovane {
namespace {

// Input comes from function-local statics filled on first use with fixed seeds, so the fast code
// and its reference work on the same bytes. Block() is raw tile data, Stream() the same block
// packed, and Rom() a generated ROM in a temporary folder that is removed at exit. The ratios at
// the end find their measurements by registered name, so a changed argument, iteration count or
// clock needs the matching string changed too.
constexpr int kBlock = 32768;
constexpr size_t kRomImages = 2000;

const std::vector<uint8_t>& Block() {
    static const auto block = reference::TileLikeBytes(kBlock, 21);
    return block;
}

// Packed once by the reference encoder, so BM_Decode and BM_DecodeRenderPng unpack one and the
// same stream.
const std::vector<uint8_t>& Stream() {
    static const auto stream = reference::Encode(Block().data(), kBlock, 1);
    return stream;
}

const std::vector<uint8_t>& PaletteArea() {
    static const auto area = reference::RandomBytes(512, 22);
    return area;
}

// tilesPerRow 32: 256 x 256 in 16-colour mode, 256 x 128 in 256-colour mode.
void BM_RenderReference(benchmark::State& state) {
    const ColorMode mode = ColorModeFromDialog(static_cast<int32_t>(state.range(0)));
    CIndexedBitmap picture;
    for (auto _ : state) {
        // At 4 bits a pixel a tile takes 32 bytes, so 32768 bytes make 1024 tiles, 32 rows of 32;
        // at 8 bits it takes 64, which leaves 512 tiles in 16 rows.
        reference::RenderTilesByColor(Block().data(), picture, 32, kBlock, mode);
        benchmark::DoNotOptimize(picture.Row(0));
    }
    // Throughput counts tile bytes read, not pixels set: a 256-colour run fills half the pixels
    // for the same figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_Render(benchmark::State& state) {
    const ColorMode mode = ColorModeFromDialog(static_cast<int32_t>(state.range(0)));
    CIndexedBitmap picture;
    for (auto _ : state) {
        RenderTiles(Block().data(), picture, 32, kBlock, mode);
        benchmark::DoNotOptimize(picture.Row(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_Decode(benchmark::State& state) {
    std::vector<uint8_t> out;
    size_t consumed = 0;
    for (auto _ : state) {
        reference::Decode(Stream().data(), Stream().size(), out, &consumed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// Decode, render, colour, and encode the PNG in memory: what Save as... costs.
void BM_DecodeRenderPng(benchmark::State& state) {
    const ColorMode mode = ColorModeFromDialog(static_cast<int32_t>(state.range(0)));
    static auto ws = std::make_unique<CBlockWorkspace>();
    CIndexedBitmap picture;
    size_t bytes = 0;
    for (auto _ : state) {
        // Decode takes no arguments and reads m_input, so the stream is laid there for each pass
        // and the copy counts in the time. std::copy checks no bound: the stream must fit.
        std::copy(Stream().begin(), Stream().end(), ws->m_input);
        ws->Decode();
        RenderTiles(ws->m_output, picture, 32, ws->m_nLength, mode);
        // EncodePicture gets nothing but the picture and the format, so the colours must be in the
        // picture before it runs.
        ApplyPaletteArea(picture, PaletteArea().data());
        const auto file = EncodePicture(picture, PictureFormat::png);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

struct RomOnDisk {
    std::string dir;
    std::string rom;
    RomOnDisk() {
        // The process id keeps two runs at the same time out of each other's folder.
        dir = (std::filesystem::temp_directory_path() / ("tovane-bench-gfx-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        rom = dir + "/bench.gba";
        const auto bytes = reference::MakeGraphicsRom(kRomImages, 5);
        std::FILE* file = std::fopen(rom.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ~RomOnDisk() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // this destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const RomOnDisk& Rom() {
    static const RomOnDisk rom;
    return rom;
}

void BM_ExtractReference(benchmark::State& state) {
    const std::string out = Rom().dir + "/reference";
    std::filesystem::create_directories(out);
    size_t written = 0;
    for (auto _ : state) written = reference::ExtractByWindowSteps(Rom().rom, out, ColorMode::bpp4);
    state.counters["pictures"] = static_cast<double>(written);
}

void BM_Extract(benchmark::State& state) {
    const std::string out = Rom().dir + "/fast-" + std::to_string(state.range(0));
    ExtractOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    size_t written = 0;
    for (auto _ : state) {
        // The count adds up within one pass, so it restarts at zero; otherwise three passes would
        // report three times the pictures. An image with an empty file name is not counted.
        written = 0;
        for (const ExtractedImage& image : ExtractImages(Rom().rom, out, options)) written += image.file.empty() ? 0 : 1;
    }
    state.counters["pictures"] = static_cast<double>(written);
}

BENCHMARK(BM_RenderReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRenderPng)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractReference)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time, because extract may use several threads and the library's default CPU time covers the
// main thread alone.
BENCHMARK(BM_Extract)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Initialising this constant declares the ratios before main runs. For a speed-up the reference
// comes first: 30 ms over 10 ms gives 3.
const bool kFigures = [] {
    bench::DeclareRatio("Render speed-up over setting pixels by colour, 16 colours", "BM_RenderReference/0", "BM_Render/0");
    bench::DeclareRatio("Render speed-up over setting pixels by colour, 256 colours", "BM_RenderReference/1",
                        "BM_Render/1");
    bench::DeclareRatio("Decode + render + PNG of a 32 KiB block / plain decode, 16 colours", "BM_DecodeRenderPng/0",
                        "BM_Decode");
    bench::DeclareRatio("Decode + render + PNG of a 32 KiB block / plain decode, 256 colours", "BM_DecodeRenderPng/1",
                        "BM_Decode");
    // A full name joins the function, its argument, the fixed iteration count and the clock:
    // Arg(1), Iterations(3) and UseRealTime() give /1/iterations:3/real_time.
    bench::DeclareRatio("extract of 2000 images: speed-up over the window's steps, one thread",
                        "BM_ExtractReference/iterations:2/real_time", "BM_Extract/1/iterations:3/real_time");
    bench::DeclareRatio("extract of 2000 images: speed-up over the window's steps, its own choice of threads (at most 4)",
                        "BM_ExtractReference/iterations:2/real_time", "BM_Extract/0/iterations:3/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
