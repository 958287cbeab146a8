// The blocks dock opening a generated 32 MiB ROM with full index files (20480 entries
// each, from the pointer scan and from the deep scan), on the offscreen platform: the
// whole SetRom (read the ROM and both index files, walk every block, reset both models)
// against its plain part, reading the ROM and listing the entries, and against reading
// the ROM alone. What SetRom adds to those is the cost of the window's stall.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/document/rom_snapshot.h"
#include "app/qt/blocks_dock.h"
#include "bench/reference/scan_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{32} << 20;

class ListedRoms {
public:
    ListedRoms() : m_folder("blocks-dock") {
        const auto rom = reference::MakeScanRom(kRomSize, 2024);
        for (const bool deep : {false, true}) {
            std::string& path = deep ? m_deep : m_pointer;
            path = m_folder.File(deep ? "deep.gba" : "pointer.gba");
            CFile out(path, CFile::Mode::createWrite);
            out.Write(rom.data(), static_cast<uint32_t>(rom.size()));
            out.Close();
            BuildIndexFiles(path, deep);
        }
    }
    const std::string& Path(bool deep) const { return deep ? m_deep : m_pointer; }

private:
    bench::ScratchFolder m_folder;
    std::string m_pointer, m_deep;
};

const ListedRoms& Roms() {
    static const ListedRoms roms;
    return roms;
}

void BM_SetRom(benchmark::State& state) {
    const std::string& path = Roms().Path(state.range(0) != 0);
    qt::BlocksDock dock;
    for (auto _ : state) {
        dock.SetRom(QString::fromStdString(path), ColorMode::bpp4);
        benchmark::DoNotOptimize(dock.ImageModel().rowCount());
    }
    if (dock.ImageModel().rowCount() != static_cast<int>(kMaxIndexEntries)) state.SkipWithError("index not full");
}

// The ROM at path as the document holds it once read.
std::shared_ptr<const RomSnapshot> SnapshotOf(const std::string& path) {
    auto snapshot = std::make_shared<RomSnapshot>();
    snapshot->bytes = ReadRomForScan(path);
    return snapshot;
}

// What the window does on the window's thread when it opens the ROM: the document's
// snapshot and entries handed to Show (walk every block, reset both models), the ROM not
// read again. The budget is one frame, 16 ms.
void BM_ShowSnapshot(benchmark::State& state) {
    const std::string& path = Roms().Path(state.range(0) != 0);
    const std::shared_ptr<const RomSnapshot> rom = SnapshotOf(path);
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(path));
    const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(path));
    qt::BlocksDock dock;
    for (auto _ : state) {
        dock.Show(rom, images, palettes, ColorMode::bpp4);
        benchmark::DoNotOptimize(dock.ImageModel().rowCount());
    }
}

// The part of Show left to the window's thread when the blocks were walked on another
// (ListBlocks): filling both tables, in the rows' own order (the Index column ascending,
// as the dock starts) or sorted by the Compressed column. The budget is well under a frame.
void BM_ShowListed(benchmark::State& state) {
    const std::string& path = Roms().Path(state.range(0) != 0);
    const std::shared_ptr<const RomSnapshot> rom = SnapshotOf(path);
    const qt::BlockListing listed = qt::ListBlocks(rom, ReadIndexEntries(ImageIndexPath(path)),
                                               ReadIndexEntries(PaletteIndexPath(path)));
    qt::BlocksDock dock;
    if (state.range(1) != 0) dock.ImageView()->sortByColumn(qt::BlockListModel::imageCompressed, Qt::DescendingOrder);
    for (auto _ : state) {
        state.PauseTiming();
        qt::BlockListing listing = listed;
        state.ResumeTiming();
        dock.Show(std::move(listing), ColorMode::bpp4);
        benchmark::DoNotOptimize(dock.ImageModel().rowCount());
    }
}

// The walk alone, as the window's worker runs it.
void BM_ListBlocks(benchmark::State& state) {
    const std::string& path = Roms().Path(state.range(0) != 0);
    const std::shared_ptr<const RomSnapshot> rom = SnapshotOf(path);
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(path));
    const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(path));
    for (auto _ : state) benchmark::DoNotOptimize(qt::ListBlocks(rom, images, palettes));
}

void BM_ReadAndList(benchmark::State& state) {
    const std::string& path = Roms().Path(state.range(0) != 0);
    for (auto _ : state) {
        const std::vector<uint8_t> rom = ReadRomForScan(path);
        const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(path));
        const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(path));
        benchmark::DoNotOptimize(ListEntries(rom, images, palettes));
    }
}

void BM_ReadRom(benchmark::State& state) {
    const std::string& path = Roms().Path(false);
    for (auto _ : state) benchmark::DoNotOptimize(ReadRomForScan(path));
}

BENCHMARK(BM_SetRom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowListed)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRom)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tovane::bench::DeclareRatio("SetRom / read and list, pointer scan's index", "BM_SetRom/0", "BM_ReadAndList/0");
    tovane::bench::DeclareRatio("SetRom / read and list, deep scan's index", "BM_SetRom/1", "BM_ReadAndList/1");
    tovane::bench::DeclareRatio("SetRom / reading the ROM alone, deep scan's index", "BM_SetRom/1", "BM_ReadRom");
    return tovane::bench::RunWithRatios(argc, argv);
}
