// `list --json` on a game-shaped ROM: 16 MiB with 1500 LZ77 pictures of tile-like bytes
// (a few hundred bytes to 8 KiB, most near 2 KiB) and 300 palettes, all coded as the
// decompilation projects' converter codes them, each reached from a pointer table. The
// listing with every row's encoder found (MarkEncodersInFile) against the same listing
// without it, against the encoders found by whole encodes compared afterwards on one
// thread (how it was first done), against the same listing with every row's block decoded
// (the floor: a stream is checked against what it decodes to), and against one plain pass
// over the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/reference/corpus.h"
#include "bench/support/ratio.h"
#include "bench/support/scratch_folder.h"
#include "formats/encoder_match.h"
#include "formats/lz77.h"
#include "platform/file.h"
#include "scan/encoder_listing.h"
#include "scan/listing.h"
#include "scan/map_guess.h"
#include "scan/scanner.h"

namespace tovane {
namespace {

constexpr size_t kRomSize = size_t{16} << 20;
constexpr int kPictures = 1500;
constexpr int kPalettes = 300;
constexpr int32_t kGbagfx = static_cast<int32_t>(lz77::Encoder::gbagfx);

class GameRom {
public:
    GameRom() : m_folder("encoder-listing"), m_path(m_folder.File("game.gba")) {
        std::vector<uint8_t> rom(kRomSize, 0xFF);
        std::fill_n(rom.begin(), 0x200, uint8_t{0});
        std::mt19937 rng(22);
        uint32_t table = 0x200;
        uint32_t at = 0x10000;
        const auto place = [&](const std::vector<uint8_t>& stream) {
            std::copy(stream.begin(), stream.end(), rom.begin() + at);
            const uint32_t pointer = 0x08000000 | at;
            for (int i = 0; i < 4; ++i) rom[table + static_cast<uint32_t>(i)] = static_cast<uint8_t>(pointer >> (8 * i));
            table += 4;
            at += static_cast<uint32_t>(stream.size() + 3) / 4 * 4;
        };
        const size_t sizes[] = {256, 512, 1024, 2048, 2048, 2048, 2048, 4096, 8192};
        for (int i = 0; i < kPictures; ++i) {
            const size_t n = sizes[rng() % std::size(sizes)] + 32 * (rng() % 8);
            place(lz77::Encode(reference::TileLikeBytes(n, static_cast<uint32_t>(i) + 1),
                               {.minDisp = 1, .encoder = kGbagfx}));
        }
        for (int i = 0; i < kPalettes; ++i) {
            std::vector<uint8_t> words(32);
            for (uint8_t& b : words) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
            place(lz77::Encode(words, {.minDisp = 1, .encoder = kGbagfx}));
        }
        CFile out(m_path, CFile::Mode::createWrite);
        out.Write(rom.data(), static_cast<uint32_t>(rom.size()));
        out.Close();
        BuildIndexFiles(m_path, false);
    }
    const std::string& Path() const { return m_path; }

private:
    bench::ScratchFolder m_folder;
    std::string m_path;
};

const GameRom& Game() {
    static const GameRom rom;
    return rom;
}

// The baseline: read the file once through one buffer and count its 0x08 bytes.
void BM_PlainPass(benchmark::State& state) {
    for (auto _ : state) {
        CFile file(Game().Path(), CFile::Mode::read);
        const auto buffer = std::make_unique<uint8_t[]>(256 * 1024);
        size_t count = 0;
        while (const uint32_t got = file.Read(buffer.get(), 256 * 1024))
            count += static_cast<size_t>(std::count(buffer.get(), buffer.get() + got, uint8_t{0x08}));
        file.Close();
        benchmark::DoNotOptimize(count);
    }
}

// The first way of finding a row's encoder: every encoder's whole stream, then a compare.
const char* EncoderByWholeEncodes(std::span<const uint8_t> rom, uint32_t entry) {
    const uint32_t offset = entry & 0x01FFFFFF;
    if (offset >= rom.size()) return nullptr;
    const std::span<const uint8_t> block = rom.subspan(offset);
    if (FormatOf(block) != &kLz77Format) return nullptr;
    std::vector<uint8_t> decoded(lz77::DeclaredSize(block));
    const BlockDecode own = lz77::Decode(block, decoded);
    if (own.status != BlockStatus::clean || decoded.size() > static_cast<size_t>(lz77::kMaxEncodeSize)) return nullptr;
    for (int32_t e = 0; e < 4; ++e) {
        const std::vector<uint8_t> stream = EncodeBlock(kLz77Format, decoded, {.minDisp = 1, .encoder = e});
        if (stream.size() >= static_cast<size_t>(own.consumed) &&
            std::equal(block.begin(), block.begin() + own.consumed, stream.begin()))
            return lz77::kEncoderNames[e];
    }
    return nullptr;
}

void MarkByWholeEncodes(const std::string& path, IndexListing& listing) {
    CFile file(path, CFile::Mode::read);
    std::vector<uint8_t> rom(static_cast<size_t>(file.GetLength()));
    rom.resize(file.Read(rom.data(), static_cast<uint32_t>(rom.size())));
    file.Close();
    for (ListedImage& row : listing.images) row.encoder = EncoderByWholeEncodes(rom, row.entry);
    for (ListedPalette& row : listing.palettes) row.encoder = EncoderByWholeEncodes(rom, row.entry);
    listing.encodersMarked = true;
}

// The floor of any marking: every row's block decoded, shared among four threads as
// MarkEncoders shares its rows. A stream is checked against the bytes it decodes to, so
// those are needed whatever the check costs; the ROM's bytes are read once beforehand (the
// listing reads the blocks anyway).
const std::vector<uint8_t>& RomBytes() {
    static const std::vector<uint8_t> rom = [] {
        CFile file(Game().Path(), CFile::Mode::read);
        std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
        bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
        file.Close();
        return bytes;
    }();
    return rom;
}

size_t DecodeEveryRow(const IndexListing& listing) {
    const std::vector<uint8_t>& rom = RomBytes();
    std::vector<uint32_t> entries;
    for (const ListedImage& row : listing.images) entries.push_back(row.entry);
    for (const ListedPalette& row : listing.palettes) entries.push_back(row.entry);
    std::atomic<size_t> next{0};
    std::atomic<size_t> decoded{0};
    const auto work = [&] {
        std::vector<uint8_t> out(lz77::kMaxDecodedSize);
        for (size_t i; (i = next.fetch_add(8)) < entries.size();)
            for (size_t k = i; k < std::min(i + 8, entries.size()); ++k) {
                const uint32_t offset = entries[k] & 0x01FFFFFF;
                if (offset < rom.size())
                    decoded += static_cast<size_t>(lz77::Decode(std::span(rom).subspan(offset), out).length);
            }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < 4; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return decoded.load();
}

void BM_DecodeEveryRow(benchmark::State& state) {
    const std::string& path = Game().Path();
    const IndexListing listing = ListIndexFiles(path);
    RomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeEveryRow(listing));
}

// What `list --json` does without a trace: 0 without the encoders, 1 with them, 2 with
// them found by whole encodes, 3 without them but with every row's block decoded (the
// floor of 1).
void BM_ListJson(benchmark::State& state) {
    const std::string& path = Game().Path();
    RomBytes();
    for (auto _ : state) {
        IndexListing listing = ListIndexFiles(path);
        MarkMapsInFile(path, listing);
        if (state.range(0) == 1) MarkEncodersInFile(path, listing);
        if (state.range(0) == 2) MarkByWholeEncodes(path, listing);
        if (state.range(0) == 3) benchmark::DoNotOptimize(DecodeEveryRow(listing));
        benchmark::DoNotOptimize(ListingJson(listing));
    }
}

void BM_MarkEncoders(benchmark::State& state) {
    const std::string& path = Game().Path();
    IndexListing listing = ListIndexFiles(path);
    for (auto _ : state) {
        MarkEncodersInFile(path, listing);
        benchmark::DoNotOptimize(listing.images.data());
    }
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkEncoders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEveryRow)->Unit(benchmark::kMillisecond);

const bool kFigures = [] {
    bench::DeclareRatio("list --json with encoders / without (goal <= 1.2)", "BM_ListJson/1", "BM_ListJson/0");
    bench::DeclareRatio("list --json with encoders / without, plus decoding every row (the floor)", "BM_ListJson/1",
                        "BM_ListJson/3");
    bench::DeclareRatio("list --json with encoders by whole encodes / without", "BM_ListJson/2", "BM_ListJson/0");
    bench::DeclareRatio("list --json with encoders / plain pass", "BM_ListJson/1", "BM_PlainPass");
    bench::DeclareRatio("list --json without encoders / plain pass", "BM_ListJson/0", "BM_PlainPass");
    bench::DeclareRatio("Marking the encoders alone / plain pass", "BM_MarkEncoders", "BM_PlainPass");
    bench::DeclareRatio("Marking the encoders alone / decoding every row's block (the floor)", "BM_MarkEncoders",
                        "BM_DecodeEveryRow");
    bench::DeclareRatio("list --json without encoders, plus decoding every row / without (the floor of the goal)",
                        "BM_ListJson/3", "BM_ListJson/0");
    return true;
}();

}  // namespace
}  // namespace tovane

TOVANE_BENCH_MAIN()
