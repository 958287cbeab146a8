// The main window's commands as the user runs them, each against a plain decode of the
// blocks it decodes, in the same process:
//  - Open File on a generated 32 MiB ROM whose index files exist: the title, both index
//    files, the first image, its palette, the render. Baseline: the plain reference
//    decoder on the same two blocks, each read from the ROM file.
//  - "Next" over every image of the demo ROM (decode, choose the palette, width, render,
//    apply the palette). Baselines: the plain decode of the same image blocks, and the
//    plain decode plus the render of each (the goal is at most twice that).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/resource.h"
#include "app/tovane_dlg.h"
#include "bench/reference/lz77_reference.h"
#include "bench/reference/scan_reference.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "formats/workspace.h"
#include "gfx/render.h"
#include "platform/file.h"
#include "platform/value_controls.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane {
namespace {

// A window without a screen: controls as values, file dialogs answered from a queue,
// message boxes answered OK and counted.
class QuietHost : public IDialogHost {
public:
    IControls& Controls() override { return controls; }
    int MessageBox(const Message&) override {
        ++messages;
        return kIdOk;
    }
    void SetCaption(const std::string&) override {}
    void Invalidate() override {}
    std::optional<std::string> FileDialog(const FileDialogRequest&) override {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> AskText(const TextRequest&) override { return std::nullopt; }
    std::optional<int> AskChoice(const Message&, const std::vector<std::string>&) override { return std::nullopt; }
    int RunRomExport(CRomExport&) override { return kIdCancel; }
    std::optional<RawRange> AskRawRange(const RawRangeRequest&) override { return std::nullopt; }
    void ShowAbout() override {}
    void EndDialog(int) override {}

    ValueControls controls;
    std::deque<std::string> answers;
    int messages = 0;
};

const bench::ScratchFolder& Temp() {
    static const bench::ScratchFolder folder("window");
    return folder;
}

void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    CFile out(path, CFile::Mode::createWrite);
    out.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    out.Close();
}

// A window with a ROM open, the way the user opened it.
struct OpenWindow {
    QuietHost host;
    std::unique_ptr<CTovaneDlg> dlg = std::make_unique<CTovaneDlg>(host);

    explicit OpenWindow(const std::string& rom) {
        dlg->OnInitDialog();
        Open(rom);
    }
    void Open(const std::string& rom) {
        host.answers.push_back(rom);
        dlg->OnCommand(id::kOpenFile);
    }
};

// The plain way to show a block: read its header from the ROM file, then as many bytes
// as a stream of that size can take, and decode them with the reference decoder.
std::vector<uint8_t> PlainDecode(const std::string& rom, uint32_t offset) {
    CFile file(rom, CFile::Mode::read);
    file.Seek(offset, CFile::From::begin);
    uint8_t header[4] = {};
    file.Read(header, 4);
    const uint32_t size = header[1] | header[2] << 8 | header[3] << 16;
    const uint32_t longest = 4 + size + size / 8 + 2;
    std::vector<uint8_t> window(std::min<uint32_t>(longest, CBlockWorkspace::kInputSize));
    file.Seek(offset, CFile::From::begin);
    window.resize(file.Read(window.data(), static_cast<uint32_t>(window.size())));
    file.Close();
    std::vector<uint8_t> out;
    reference::Decode(window.data(), window.size(), out);
    return out;
}

// ---- Open File on 32 MiB ----

struct BigRom {
    std::string path = Temp().File("generated.gba");
    uint32_t imageOffset = 0, paletteOffset = 0;
    size_t images = 0, palettes = 0;

    BigRom() {
        WriteWhole(path, reference::MakeScanRom(size_t{32} << 20, 2024));
        const ScanLists lists = BuildIndexFiles(path, false);
        images = lists.images.size();
        palettes = lists.palettes.size();
        // What the first opening shows is what every later one decodes.
        OpenWindow window(path);
        imageOffset = window.dlg->Doc().ImageOffset();
        paletteOffset = window.dlg->Doc().PaletteOffset();
    }
};

const BigRom& Big() {
    static const BigRom rom;
    return rom;
}

void BM_OpenFile32MiB(benchmark::State& state) {
    OpenWindow window(Big().path);
    for (auto _ : state) {
        window.Open(Big().path);
        benchmark::DoNotOptimize(window.dlg->Doc().Picture().Row(0));
    }
    if (window.host.messages != 0) state.SkipWithError("the window showed a message");
    bench::ReportFigure("Open File 32 MiB: image index entries", static_cast<double>(Big().images), "");
    bench::ReportFigure("Open File 32 MiB: palette index entries", static_cast<double>(Big().palettes), "");
}

void BM_OpenFile32MiB_PlainDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto image = PlainDecode(Big().path, Big().imageOffset);
        auto palette = PlainDecode(Big().path, Big().paletteOffset);
        benchmark::DoNotOptimize(image.data());
        benchmark::DoNotOptimize(palette.data());
    }
}

// ---- Next over the demo ROM ----

struct DemoRom {
    std::string path = Temp().File("demo.gba");
    bool generated = false;
    std::vector<uint32_t> images;  // offsets in index order
    std::vector<int32_t> widths;   // what Next makes of each
    size_t decodedBytes = 0;

    DemoRom() {
        const std::string bundled = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";
        if (std::filesystem::exists(bundled)) {
            std::filesystem::copy_file(bundled, path);
        } else {
            generated = true;
            WriteWhole(path, reference::MakeScanRom(size_t{1} << 20, 7));
        }
        OpenWindow window(path);  // the first opening writes the index files
        for (const uint32_t entry : ReadIndexEntries(ImageIndexPath(path))) images.push_back(EntryOffset(entry));
        // Entry 0 is shown by Open File; Next shows the others, then entry 0 again after
        // the walk starts over.
        window.dlg->Doc().ImagesForWalk().SeekToBegin();
        for (size_t i = 0; i < images.size(); ++i) {
            window.dlg->OnCommand(id::kNext);
            widths.push_back(window.dlg->Doc().TilesPerRow());
            decodedBytes += static_cast<size_t>(window.dlg->Doc().DataLength());
        }
    }
};

const DemoRom& Demo() {
    static const DemoRom rom;
    return rom;
}

void BM_NextEveryImage(benchmark::State& state) {
    OpenWindow window(Demo().path);
    for (auto _ : state) {
        window.dlg->Doc().ImagesForWalk().SeekToBegin();
        for (size_t i = 0; i < Demo().images.size(); ++i) window.dlg->OnCommand(id::kNext);
        benchmark::DoNotOptimize(window.dlg->Doc().Picture().Row(0));
    }
    if (window.host.messages != 0) state.SkipWithError("the window showed a message");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Demo().images.size()));
    bench::ReportFigure(Demo().generated ? "Next: images of the generated 1 MiB ROM (no demo ROM)"
                                  : "Next: images of samples/demo.gba",
                 static_cast<double>(Demo().images.size()), "");
    bench::ReportFigure("Next: decoded bytes per walk", static_cast<double>(Demo().decodedBytes), "bytes");
}

void BM_NextEveryImage_PlainDecode(benchmark::State& state) {
    for (auto _ : state) {
        for (const uint32_t offset : Demo().images) {
            auto decoded = PlainDecode(Demo().path, offset);
            benchmark::DoNotOptimize(decoded.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Demo().images.size()));
}

void BM_NextEveryImage_PlainDecodeAndRender(benchmark::State& state) {
    CIndexedBitmap bitmap;
    for (auto _ : state) {
        for (size_t i = 0; i < Demo().images.size(); ++i) {
            const auto decoded = PlainDecode(Demo().path, Demo().images[i]);
            RenderTiles(decoded.data(), bitmap, Demo().widths[i], static_cast<int>(decoded.size()), ColorMode::bpp4);
            benchmark::DoNotOptimize(bitmap.Row(0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Demo().images.size()));
}

BENCHMARK(BM_OpenFile32MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFile32MiB_PlainDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextEveryImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextEveryImage_PlainDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextEveryImage_PlainDecodeAndRender)->Unit(benchmark::kMicrosecond);

const bool kRatios = [] {
    bench::DeclareRatio("Open File, 32 MiB ROM with index files / plain decode", "BM_OpenFile32MiB",
                        "BM_OpenFile32MiB_PlainDecode");
    bench::DeclareRatio("Next, every demo image / plain decode", "BM_NextEveryImage",
                        "BM_NextEveryImage_PlainDecode");
    bench::DeclareRatio("Next, every demo image / plain decode + render (goal <= 2)", "BM_NextEveryImage",
                        "BM_NextEveryImage_PlainDecodeAndRender");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
