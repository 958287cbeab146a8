// Undo and redo of pixel edits: 1000 edits of every tool on a 32 KiB block's picture
// (256 x 256 pixels in 16 colours), each undone and redone, against the plain history
// that keeps a copy of the whole picture per step. The goal is under 16 ms per step (a
// frame); the slowest single step is reported beside the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "exchange/picture.h"
#include "gfx/render.h"

namespace tovane {
namespace {

constexpr int kBlock = 32768;
constexpr int kEdits = 1000;

// The edits, drawn from one seed: pencil drags, lines, rectangles, fills and colours.
void MakeEdits(Document& doc) {
    std::mt19937 random(1000);
    const auto any = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const int side = doc.Picture().GetWidth();
    while (doc.UndoSteps() < static_cast<size_t>(kEdits)) {
        const auto ink = static_cast<uint8_t>(any(16));
        PixelPoint a{any(side), any(side)};
        switch (any(10)) {
        case 0: case 1: case 2: case 3: {
            doc.DrawPixels(std::vector<PixelPoint>{a}, ink, Document::Stroke::begin);
            for (int segment = 0; segment < 6; ++segment) {
                const PixelPoint b{std::clamp(a.x + any(21) - 10, 0, side - 1), std::clamp(a.y + any(21) - 10, 0, side - 1)};
                doc.DrawPixels(LinePixels(a, b), ink, Document::Stroke::extend);
                a = b;
            }
            break;
        }
        case 4: case 5: doc.DrawLine(a, {any(side), any(side)}, ink); break;
        case 6: case 7: doc.DrawRectangle(a, {any(side), any(side)}, ink); break;
        case 8: doc.FloodFill(a, ink); break;
        default: doc.SetPaletteColour(any(16), static_cast<uint16_t>(any(0x8000))); break;
        }
    }
}

struct Session {
    bench::ScratchFolder folder{"editing"};
    Document doc;
    std::vector<uint8_t> original;  // the pixels before the edits

    Session() {
        CIndexedBitmap picture;
        RenderTiles(reference::TileLikeBytes(kBlock, 31).data(), picture, 32, kBlock, ColorMode::bpp4);
        SavePicture(picture, folder.File("block.png"));
        doc.Import(folder.File("block.png"));
        original = Pixels();
        MakeEdits(doc);
    }
    std::vector<uint8_t> Pixels() const {
        const CIndexedBitmap& p = doc.Picture();
        return {p.Row(0), p.Row(0) + static_cast<size_t>(p.GetWidth()) * static_cast<size_t>(p.GetHeight())};
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

double g_slowestStep = 0;  // milliseconds

void BM_UndoRedo1000Edits(benchmark::State& state) {
    Session& session = TheSession();
    Document& doc = session.doc;
    for (auto _ : state) {
        for (int i = 0; i < 2 * kEdits; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!(i < kEdits ? doc.Undo() : doc.Redo())) {
                state.SkipWithError("a step was missing");
                return;
            }
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            g_slowestStep = std::max(g_slowestStep, took.count());
            if (i == kEdits - 1 && session.Pixels() != session.original) {
                state.SkipWithError("the undos did not lead back to the picture");
                return;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * kEdits);
}

// The plain history: the whole picture copied per step, a step back copies it back.
void BM_UndoRedo1000SnapshotsReference(benchmark::State& state) {
    Session& session = TheSession();
    std::vector<CIndexedBitmap> snapshots(kEdits + 1, session.doc.Picture());
    CIndexedBitmap shown = session.doc.Picture();
    for (auto _ : state) {
        for (int i = 0; i < 2 * kEdits; ++i) {
            shown = snapshots[static_cast<size_t>(i < kEdits ? kEdits - 1 - i : i - kEdits + 1)];
            benchmark::DoNotOptimize(shown.Row(0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * kEdits);
}

BENCHMARK(BM_UndoRedo1000Edits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoRedo1000SnapshotsReference)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = [] {
    bench::DeclareRatio("undo + redo of 1000 edits on a 32 KiB picture / the same with a copy of the picture per step",
                        "BM_UndoRedo1000Edits/real_time", "BM_UndoRedo1000SnapshotsReference/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    const int status = ::tovane::bench::RunWithRatios(argc, argv);
    if (::tovane::g_slowestStep > 0)
        std::printf("slowest single undo or redo step of the 1000 edits: %.3f ms (goal < 16)\n", ::tovane::g_slowestStep);
    return status;
}
