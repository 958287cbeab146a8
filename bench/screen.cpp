// Whole screens: a 64 x 64-entry screen (512 x 512 pixels) drawn from its tileset and map,
// and an edited one imported back into a tileset and a map, each against drawing the
// same number of tiles alone with the tile renderer. A render is to stay under 5 ms and
// an import under 50 ms (per_screen).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "screen/screen.h"

namespace tovane {
namespace {

constexpr int32_t kSide = 64;
const ScreenShape kShape{ScreenKind::text, ColorMode::bpp4, kSide, kSide, ScreenLayout::screenBlocks};

struct Screen {
    std::vector<uint8_t> tiles = reference::TileLikeBytes(512 * 32, 41);
    std::vector<uint8_t> map;
    std::vector<uint8_t> cells;  // the 4096 tiles the screen shows, in order: what RenderTiles draws
    CIndexedBitmap edited;
    Screen() {
        std::mt19937 rng(42);
        for (int i = 0; i < kSide * kSide; ++i) {
            const auto word = EncodeScreenEntry({static_cast<uint16_t>(rng() % 512), rng() % 2 == 0, rng() % 2 == 0,
                                                 static_cast<uint8_t>(rng() % 4)});
            map.push_back(static_cast<uint8_t>(word & 0xFF));
            map.push_back(static_cast<uint8_t>(word >> 8));
            const size_t tile = (word & kScreenEntryTileMask) * 32u;
            cells.insert(cells.end(), tiles.begin() + static_cast<std::ptrdiff_t>(tile),
                         tiles.begin() + static_cast<std::ptrdiff_t>(tile + 32));
        }
        RenderScreen(kShape, tiles, map, ScreenColours(GreyRamp(ColorMode::bpp8)), edited);
        // Text drawn over a tenth of the cells: each of them a new tile.
        for (int cell = 0; cell < kSide * kSide; cell += 10) {
            const int x = cell % kSide * 8 + 1, y = cell / kSide * 8 + 2;
            edited.SetPixelIndex(x, y, static_cast<uint8_t>((edited.GetPixelIndex(x, y) & 0xF0) | 0x0F));
            edited.SetPixelIndex(x + 1, y, static_cast<uint8_t>((edited.GetPixelIndex(x + 1, y) & 0xF0) | 0x0E));
        }
    }
};

const Screen& TheScreen() {
    static const Screen screen;
    return screen;
}

void MsPerScreen(benchmark::State& state) {
    state.counters["per_screen"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenderTilesAlone(benchmark::State& state) {
    const Screen& s = TheScreen();
    CIndexedBitmap picture;
    for (auto _ : state) {
        RenderTiles(s.cells.data(), picture, kSide, static_cast<int>(s.cells.size()), ColorMode::bpp4);
        benchmark::DoNotOptimize(picture.Row(0));
    }
    MsPerScreen(state);
}

void BM_RenderScreen(benchmark::State& state) {
    const Screen& s = TheScreen();
    const auto colours = ScreenColours(GreyRamp(ColorMode::bpp8));
    CIndexedBitmap picture;
    for (auto _ : state) {
        RenderScreen(kShape, s.tiles, s.map, colours, picture);
        benchmark::DoNotOptimize(picture.Row(0));
    }
    MsPerScreen(state);
}

void BM_ImportScreen(benchmark::State& state) {
    const Screen& s = TheScreen();
    for (auto _ : state) {
        const ScreenImportResult result = ImportScreen(kShape, s.edited, s.tiles, s.map);
        if (!result.import) {
            state.SkipWithError(result.why.c_str());
            break;
        }
        benchmark::DoNotOptimize(result.import->map.data());
    }
    MsPerScreen(state);
}

BENCHMARK(BM_RenderTilesAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportScreen)->Unit(benchmark::kMicrosecond);

const bool kFigures = [] {
    bench::DeclareRatio("64x64-entry screen render / its 4096 tiles rendered alone", "BM_RenderScreen",
                        "BM_RenderTilesAlone");
    bench::DeclareRatio("64x64-entry screen import (a tenth of its cells edited) / its tiles rendered alone",
                        "BM_ImportScreen", "BM_RenderTilesAlone");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
