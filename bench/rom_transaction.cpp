// A ROM transaction on a 32 MiB ROM, committed (the whole ROM written beside it, flushed
// and renamed, then the undo journal likewise), against one plain copy of the same file
// in the same process: read it whole, write a new file, fsync. The goal is at most three
// plain copies for:
//  - an in-place write of a 2 KiB block;
//  - a 2 KiB block moved elsewhere in the ROM and the 50 pointer words to it rewritten.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "platform/file.h"
#include "writeback/pointer_fixer.h"
#include "writeback/rom_transaction.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{32} << 20;
constexpr uint32_t kBlockSize = 2048;
constexpr uint32_t kBlockAt[2] = {0x0100000, 0x1F00000};  // the moved block goes back and forth
constexpr int kPointers = 50;

const bench::ScratchFolder& Temp() {
    static const bench::ScratchFolder folder("transaction");
    return folder;
}

void PutWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    for (uint32_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// A 32 MiB ROM with its pointer words to the block at kBlockAt[0], spread over the ROM.
struct Rom {
    std::string path;
    std::vector<uint32_t> pointers;

    explicit Rom(const std::string& name) : path(Temp().File(name)) {
        std::vector<uint8_t> bytes = reference::RandomBytes(kRomSize, 32);
        for (int i = 0; i < kPointers; ++i) {
            pointers.push_back(0x200 + static_cast<uint32_t>(i) * 0x9F000);
            PutWord(bytes, pointers.back(), 0x08000000u | kBlockAt[0]);
        }
        CFile out(path, CFile::Mode::createWrite);
        out.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.Flush();
        out.Close();
    }
};

void BM_PlainCopy32MiB(benchmark::State& state) {
    static const Rom rom("plain.gba");
    const std::string copy = Temp().File("copy.gba");
    std::vector<uint8_t> bytes(kRomSize);
    for (auto _ : state) {
        CFile in(rom.path, CFile::Mode::read);
        bytes.resize(in.Read(bytes.data(), static_cast<uint32_t>(kRomSize)));
        in.Close();
        std::filesystem::remove(copy);
        CFile out(copy, CFile::Mode::createWrite);
        out.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.Flush();
        out.Close();
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_Transaction32MiB_InPlace2KiB(benchmark::State& state) {
    static const Rom rom("in-place.gba");
    const std::vector<uint8_t> blocks[2] = {reference::RandomBytes(kBlockSize, 1), reference::RandomBytes(kBlockSize, 2)};
    int turn = 0;
    for (auto _ : state) {
        RomTransaction transaction(rom.path);
        transaction.Write(0x123400, blocks[turn ^= 1]);
        transaction.Commit("Write to Rom: image at 00123400");
    }
}

void BM_Transaction32MiB_MovedBlockAnd50Pointers(benchmark::State& state) {
    static const Rom rom("moved.gba");
    static int from = 0;  // where the block is now: runs of the benchmark go on from the last
    for (auto _ : state) {
        const int to = from ^ 1;
        RomTransaction transaction(rom.path);
        transaction.Write(kBlockAt[to], transaction.Bytes().subspan(kBlockAt[from], kBlockSize));
        // As Write to Rom does: the whole ROM searched for the pointers, the new block spared.
        const BlockExtent written{kBlockAt[to], kBlockSize, false};
        const std::array<uint8_t, 4> word = PointerBytes(kBlockAt[to]);
        const std::vector<uint32_t> matches =
            FindPointerMatches(transaction.Bytes(), kBlockAt[from], kBlockAt[to], std::span(&written, 1));
        if (matches.size() != rom.pointers.size()) {
            state.SkipWithError(("found " + std::to_string(matches.size()) + " pointers").c_str());
            break;
        }
        for (const uint32_t at : matches) transaction.Write(at, word);
        transaction.Commit("Write to Rom: image moved to " + std::to_string(kBlockAt[to]));
        from = to;
    }
}

BENCHMARK(BM_PlainCopy32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transaction32MiB_InPlace2KiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transaction32MiB_MovedBlockAnd50Pointers)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = [] {
    bench::DeclareRatio("transaction, 2 KiB in place on 32 MiB / one plain copy (goal <= 3)",
                        "BM_Transaction32MiB_InPlace2KiB/real_time", "BM_PlainCopy32MiB/real_time");
    bench::DeclareRatio("transaction, block moved + 50 pointers on 32 MiB / one plain copy (goal <= 3)",
                        "BM_Transaction32MiB_MovedBlockAnd50Pointers/real_time", "BM_PlainCopy32MiB/real_time");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
