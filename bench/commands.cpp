// Whole tovane-cli processes on a generated 16 MiB ROM laid out like a game, with its
// index files, each against the plain process it should cost about as much as, in the
// same run: `cp ROM copy` for the commands that read (or rewrite) the ROM, and
// `lz77 decompress --offset` of the same block for `render` and `dump`, which need one
// block. The write, moved write and undo runs are timed alone; what restores the ROM
// between them is not. They are also set against the floor of any durable replace of
// the ROM (a copy beside it, flushed and renamed over it), measured in this process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/reference/scan_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "bench/support/spawn.h"
#include "exchange/extract.h"
#include "exchange/picture.h"
#include "gfx/bitmap.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{16} << 20;

// Runs the program, stdout on /dev/null; false when it failed.
bool Run(std::vector<std::string> args) { return bench::RunQuietly(std::move(args)) == 0; }

void Timed(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state)
        if (!Run(args)) {
            state.SkipWithError("the program failed");
            return;
        }
}

// The ROM, its index files, the largest image block that decodes, and two pictures of
// that block's size for the writes: one that fits in place, one that must move.
struct Game {
    bench::ScratchFolder folder{"commands"};
    std::string rom = folder.File("game.gba");
    std::string block;  // its offset in hexadecimal
    std::string fits = folder.File("fits.png"), grows = folder.File("grows.png");

    Game() {
        WriteFileAtomically(rom, reference::MakeScanRom(kRomSize, 16));
        BuildIndexFiles(rom, false);
        const std::vector<uint8_t> bytes = ReadRomForScan(rom);
        uint32_t best = 0;
        size_t bestSize = 0;
        std::vector<uint8_t> decoded;
        for (const uint32_t entry : ReadIndexEntries(ImageIndexPath(rom))) {
            const uint32_t at = EntryOffset(entry);
            if (DecodeBlock(bytes, at, decoded) == BlockResult::decoded && decoded.size() > bestSize &&
                decoded.size() % 32 == 0) {
                best = at;
                bestSize = decoded.size();
            }
        }
        block = Hex8(best);
        Run({TOVANE_CLI_PATH, "render", rom, block, fits, "--quiet"});
        CIndexedBitmap picture;
        LoadPicture(fits, picture);
        uint32_t seed = 1;
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                seed = seed * 1103515245u + 12345u;
                picture.SetPixelIndex(x, y, static_cast<uint8_t>(seed >> 27 & 15));
            }
        SavePicture(picture, grows);
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) picture.SetPixelIndex(x, y, static_cast<uint8_t>(x / 8 % 2));
        SavePicture(picture, fits);
    }
};

const Game& TheGame() {
    static const Game game;
    return game;
}

void BM_Cp(benchmark::State& state) {
    const Game& g = TheGame();
    Timed(state, {"/bin/cp", g.rom, g.folder.File("copy.gba")});
}

void BM_DecompressOffset(benchmark::State& state) {
    const Game& g = TheGame();
    Timed(state, {TOVANE_CLI_PATH, "lz77", "decompress", g.rom, g.folder.File("block.bin"), "--offset", g.block});
}

void BM_Render(benchmark::State& state) {
    const Game& g = TheGame();
    Timed(state, {TOVANE_CLI_PATH, "render", g.rom, g.block, g.folder.File("block.png")});
}

void BM_Dump(benchmark::State& state) {
    const Game& g = TheGame();
    Timed(state, {TOVANE_CLI_PATH, "dump", g.rom, g.block, g.folder.File("dump.bin")});
}

void BM_Free(benchmark::State& state) {
    const Game& g = TheGame();
    Timed(state, {TOVANE_CLI_PATH, "free", g.rom, "4096"});
}

// A copy of the game to write into, with its index files, made anew (untimed) before
// every timed run, so each write meets the same ROM and an empty journal.
std::string FreshCopy(const Game& g) {
    const std::string copy = g.folder.File("w.gba");
    for (const std::string& suffix : {std::string(".undo"), std::string(".lock")})
        std::filesystem::remove(copy + suffix);
    std::filesystem::copy_file(g.rom, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(ImageIndexPath(g.rom), ImageIndexPath(copy), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(PaletteIndexPath(g.rom), PaletteIndexPath(copy), std::filesystem::copy_options::overwrite_existing);
    return copy;
}

// Runs `before` untimed, then `args` timed by hand.
void TimedAfter(benchmark::State& state, const std::vector<std::vector<std::string>>& before,
                const std::vector<std::string>& args) {
    const Game& g = TheGame();
    for (auto _ : state) {
        FreshCopy(g);
        for (const auto& step : before)
            if (!Run(step)) {
                state.SkipWithError("a step before the timed run failed");
                return;
            }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = Run(args);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("the program failed");
            return;
        }
    }
}

std::vector<std::string> WriteInPlace(const Game& g) {
    return {TOVANE_CLI_PATH, "write", g.folder.File("w.gba"), g.fits, "--at", g.block};
}
std::vector<std::string> WriteMoved(const Game& g) {
    return {TOVANE_CLI_PATH, "write", g.folder.File("w.gba"), g.grows, "--at", g.block, "--image-to", "free",
            "--fix-pointers", "--overwrite"};
}

// The least a durable replace of the ROM costs, in this process (no program started):
// the old file copied into a new one beside it inside the kernel, flushed, renamed over
// the old one, and the folder flushed. A write or an undo must pay at least this.
void BM_DurableReplace(benchmark::State& state) {
    const Game& g = TheGame();
    const std::string temp = g.folder.File(".replace.tmp");
    for (auto _ : state) {
        const std::string target = FreshCopy(g);
        const auto start = std::chrono::steady_clock::now();
        const int from = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = from >= 0 && to >= 0;
        for (size_t left = kRomSize; ok && left > 0;) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, left, 0);
            ok = n > 0;
            if (ok) left -= static_cast<size_t>(n);
        }
        ok = ok && ::fsync(to) == 0 && ::rename(temp.c_str(), target.c_str()) == 0;
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        const int dir = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0) ::close(dir);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("the durable replace failed");
            return;
        }
    }
}

void BM_CpOfCopy(benchmark::State& state) {
    const Game& g = TheGame();
    TimedAfter(state, {}, {"/bin/cp", g.folder.File("w.gba"), g.folder.File("copy.gba")});
}
void BM_WriteInPlace(benchmark::State& state) { TimedAfter(state, {}, WriteInPlace(TheGame())); }
void BM_WriteMoved(benchmark::State& state) { TimedAfter(state, {}, WriteMoved(TheGame())); }
void BM_Undo(benchmark::State& state) {
    const Game& g = TheGame();
    TimedAfter(state, {WriteInPlace(g)}, {TOVANE_CLI_PATH, "undo", g.folder.File("w.gba")});
}

BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecompressOffset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Free)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpOfCopy)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DurableReplace)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriteInPlace)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriteMoved)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->UseManualTime();

const bool kRatios = [] {
    bench::DeclareRatio("render of one block / lz77 decompress --offset of it (goal <= 1.5)", "BM_Render/real_time",
                        "BM_DecompressOffset/real_time");
    bench::DeclareRatio("dump of one block / lz77 decompress --offset of it", "BM_Dump/real_time",
                        "BM_DecompressOffset/real_time");
    bench::DeclareRatio("free / cp of the ROM (goal <= 0.5)", "BM_Free/real_time", "BM_Cp/real_time");
    bench::DeclareRatio("write in place / cp of the ROM (goal <= 1.5)", "BM_WriteInPlace/manual_time",
                        "BM_CpOfCopy/manual_time");
    bench::DeclareRatio("write moved, pointers fixed / cp of the ROM (goal <= 2.5)", "BM_WriteMoved/manual_time",
                        "BM_CpOfCopy/manual_time");
    bench::DeclareRatio("undo of an in-place write / cp of the ROM (goal <= 1.5)", "BM_Undo/manual_time",
                        "BM_CpOfCopy/manual_time");
    bench::DeclareRatio("durable replace of the ROM (copy, fsync, rename over it) / cp of the ROM",
                        "BM_DurableReplace/manual_time", "BM_CpOfCopy/manual_time");
    bench::DeclareRatio("write in place / durable replace", "BM_WriteInPlace/manual_time",
                        "BM_DurableReplace/manual_time");
    bench::DeclareRatio("write moved, pointers fixed / durable replace", "BM_WriteMoved/manual_time",
                        "BM_DurableReplace/manual_time");
    bench::DeclareRatio("undo of an in-place write / durable replace", "BM_Undo/manual_time",
                        "BM_DurableReplace/manual_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
