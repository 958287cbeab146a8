#include "bench/reference/scan_reference.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "bench/reference/corpus.h"
#include "formats/workspace.h"
#include "platform/file.h"

namespace tovane::reference {

namespace {

constexpr uint32_t kChunk = 1024;
constexpr int kListSize = 20480;

// A fixed list with the linear duplicate search of the first version.
struct FixedList {
    uint32_t entries[kListSize];
    int count = 0;

    bool Contains(uint32_t value) const {
        for (int i = 0; i < count; ++i)
            if (entries[i] == value) return true;
        return false;
    }
    void Append(uint32_t value) {
        if (count < kListSize) entries[count++] = value;
    }
    std::vector<uint32_t> Vector() const { return std::vector<uint32_t>(entries, entries + count); }
};

uint32_t Size24(const uint8_t* b) { return b[1] + (b[2] << 8) + (b[3] << 16); }

bool HeaderOfAFormat(const uint8_t* h, ScanFormats formats) {
    if (h[0] == 0x10) return (h[4] & 0xC0) == 0;
    if (formats != ScanFormats::all) return false;
    if (h[0] == 0x24 || h[0] == 0x28) return (h[4] & 1) != 0;
    return h[0] == 0x30 || h[0] == 0x81 || h[0] == 0x82;
}

}  // namespace

ScanLists PointerScanFile(const std::string& romPath, ScanFormats formats) {
    CFile rom(romPath, CFile::Mode::read);
    const uint64_t length = rom.GetLength();
    auto palettes = std::make_unique<FixedList>();
    auto images = std::make_unique<FixedList>();

    // The last three bytes of a chunk are kept in front of the next one, so that a
    // pointer across the boundary is tested too.
    uint8_t buffer[3 + kChunk];
    uint32_t carried = 0;
    while (rom.GetPosition() < length) {
        const uint64_t position = rom.GetPosition();
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(kChunk, length - position));
        const uint32_t got = rom.Read(buffer + carried, want);
        if (got == 0) break;
        const uint64_t chunkEnd = rom.GetPosition();
        const uint32_t have = carried + got;
        for (uint32_t k = 0; k + 4 <= have; ++k) {
            const uint8_t* p = buffer + k;
            // 0x09: the second 16 MiB bank, which only a larger ROM has.
            if (p[3] != 0x08 && !(p[3] == 0x09 && length > 0x1000000)) continue;
            const uint32_t target = p[0] + (p[1] << 8) + (p[2] << 16) + (p[3] == 0x09 ? 0x1000000u : 0u);
            if (target >= length) continue;
            uint8_t h[5];
            rom.Seek(target, CFile::From::begin);
            const uint32_t headerBytes = rom.Read(h, 5);
            rom.Seek(static_cast<int64_t>(chunkEnd), CFile::From::begin);
            if (headerBytes < 5) continue;  // a target in the last four bytes has no header
            if (!HeaderOfAFormat(h, formats)) continue;
            const uint32_t size = Size24(h);
            const uint32_t pointer = 0x08000000u + target;
            if (size == 32 || size == 512) {
                const uint32_t value = size == 512 ? pointer + 0x10000000u : pointer;
                if (!palettes->Contains(value)) palettes->Append(value);
            }
            if (size > 32 && size <= 32768 && size % 32 == 0) {
                if (!images->Contains(pointer)) images->Append(pointer);
            }
        }
        carried = std::min<uint32_t>(have, 3);
        std::memmove(buffer, buffer + have - carried, carried);
    }
    rom.Close();

    ScanLists lists{images->Vector(), palettes->Vector()};
    std::sort(lists.images.begin(), lists.images.end());
    std::sort(lists.palettes.begin(), lists.palettes.end());
    return lists;
}

ScanLists DeepScanFile(const std::string& romPath, ScanFormats formats) {
    CFile rom(romPath, CFile::Mode::read);
    auto palettes = std::make_unique<FixedList>();
    auto images = std::make_unique<FixedList>();

    // A header that starts in the last four bytes of a chunk takes the rest from the
    // next one: those four bytes are kept in front of it.
    uint8_t buffer[4 + kChunk];
    uint32_t carried = 0;
    uint64_t base = 0;  // ROM offset of buffer[0]
    while (true) {
        const uint32_t got = rom.Read(buffer + carried, kChunk);
        if (got == 0) break;
        const uint32_t have = carried + got;
        for (uint32_t k = 0; k + 5 <= have; ++k) {
            const uint8_t* b = buffer + k;
            if (!HeaderOfAFormat(b, formats)) continue;
            const uint32_t size = Size24(b);
            const auto entry = static_cast<uint32_t>(0x08000000u + base + k);
            if (size == 32) palettes->Append(entry);
            if (size == 512) palettes->Append(entry + 0x10000000u);
            if (size > 64 && size <= 32768 && size % 32 == 0) images->Append(entry);
        }
        carried = std::min<uint32_t>(have, 4);
        std::memmove(buffer, buffer + have - carried, carried);
        base += have - carried;
    }
    rom.Close();
    return ScanLists{images->Vector(), palettes->Vector()};
}

namespace {

enum class Kind { block, header, table };

struct Item {
    Kind kind;
    std::vector<uint8_t> bytes;  // block streams and headers; tables are filled later
    uint32_t words = 0;
};

// Sizes of the real blocks, in turn: palettes of both kinds, images from the smallest
// of either scan to the largest (32768), and blocks that are not images.
constexpr uint32_t kBlockSizes[] = {32, 512, 64, 96, 128, 1024, 2048, 4096, 8192, 16384, 32736,
                                    0 /*random image size*/, 0, 0, 48, 40, 32768, 544};

std::vector<uint8_t> Header(uint32_t size, uint8_t firstFlag) {
    return {0x10, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
            firstFlag};
}

}  // namespace

std::vector<uint8_t> MakeScanRom(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rom = RandomBytes(size, seed ^ 0x5CA9u);
    if (size < 64) return rom;
    const char title[] = "TOVANE SCANTEST";
    if (size >= 0xA0 + sizeof title) std::memcpy(rom.data() + 0xA0, title, sizeof title - 1);

    auto workspace = std::make_unique<CBlockWorkspace>();
    std::vector<Item> items;
    const size_t blocks = std::max<size_t>(4, size / 32768);
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t n = kBlockSizes[i % std::size(kBlockSizes)];
        if (n == 0) n = 32 * (2 + rng() % 1022);  // 64 .. 32736
        const auto data = n == 32 || n == 512 ? RandomBytes(n, rng()) : TileLikeBytes(n, rng());
        workspace->Encode(kLz77Format, data.data(), static_cast<int32_t>(n), {1, false});
        items.push_back({Kind::block, std::vector<uint8_t>(workspace->m_packed, workspace->m_packed + workspace->m_nPackedLength)});
    }
    const size_t headers = size / 300;
    for (size_t i = 0; i < headers; ++i) {
        const uint32_t pick = rng() % 100;
        uint32_t n;
        uint8_t flag = static_cast<uint8_t>(rng() % 0x40);
        if (pick < 25) n = 32;
        else if (pick < 50) n = 512;
        else if (pick < 85) n = 32 * (2 + rng() % 1022);
        else {
            // Neither: a size no list takes, or a first flag byte that rules the block out.
            static constexpr uint32_t kOdd[] = {0, 16, 48, 33, 64, 32800, 65536, 0xFFFFFF};
            n = kOdd[rng() % std::size(kOdd)];
            if (rng() % 2) {
                n = pick % 2 ? 32 : 512;
                flag = static_cast<uint8_t>(0x40 | rng());
            }
        }
        items.push_back({Kind::header, Header(n, flag)});
    }
    const size_t pointers = size / 80;  // one aligned word in twenty
    for (size_t placed = 0; placed < pointers;) {
        const auto words = static_cast<uint32_t>(std::min<size_t>(4 + rng() % 29, pointers - placed));
        items.push_back({Kind::table, {}, words});
        placed += words;
    }
    std::shuffle(items.begin(), items.end(), rng);

    size_t used = 0;
    for (const Item& item : items) used += item.kind == Kind::table ? 4 * item.words : item.bytes.size();
    const size_t start = std::min<size_t>(0x200, size / 4);
    const size_t room = size > start + used ? size - start - used : 0;
    const size_t gap = room / (items.size() + 1);

    std::vector<uint32_t> targets;  // every header placed
    std::vector<std::pair<uint32_t, uint32_t>> tables;  // offset, words
    size_t at = start;
    for (const Item& item : items) {
        at += gap == 0 ? 0 : rng() % (2 * gap + 1);
        if (item.kind == Kind::header && rng() % 16 == 0) {
            // Now and then across a chunk boundary.
            const size_t boundary = (at / 1024 + 1) * 1024;
            at = boundary - 1 - rng() % 4;
        } else if (item.kind != Kind::header) {
            at = (at + 3) & ~size_t{3};
        }
        const size_t length = item.kind == Kind::table ? 4 * item.words : item.bytes.size();
        if (at + length > size) break;
        if (item.kind == Kind::table) {
            tables.emplace_back(static_cast<uint32_t>(at), item.words);
        } else {
            std::copy(item.bytes.begin(), item.bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
            targets.push_back(static_cast<uint32_t>(at));
        }
        at += length;
    }

    auto put = [&](size_t offset, uint32_t value) {
        if (offset + 4 > size) return;
        for (int i = 0; i < 4; ++i) rom[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto pointerTarget = [&]() -> uint32_t {
        const uint32_t pick = rng() % 100;
        if (pick < 60 && !targets.empty()) return 0x08000000u + targets[rng() % targets.size()];
        if (pick < 80) return 0x08000000u + static_cast<uint32_t>(rng() % size);
        if (pick < 88) return 0x08000000u + static_cast<uint32_t>(size + rng() % 4096);  // past the end
        if (pick < 92) return 0x08000000u + static_cast<uint32_t>(size - 1 - rng() % 4);  // the last four bytes
        return 0x09000000u + static_cast<uint32_t>(rng() % size);                    // upper 16 MiB
    };
    for (const auto& [offset, words] : tables)
        for (uint32_t w = 0; w < words; ++w) put(offset + 4 * w, pointerTarget());
    // Unaligned pointers at chunk ends, which a chunked scan must not miss.
    for (size_t boundary = 1024; boundary + 4 < size; boundary += 1024 * (1 + rng() % 64))
        put(boundary - 1 - rng() % 3, pointerTarget());
    return rom;
}

std::vector<uint8_t> MakeAllFormatsScanRom(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rom = RandomBytes(size, seed ^ 0xA11Fu);
    const BlockFormat* const formats[] = {&kLz77Format, &kHuffman4Format, &kHuffman8Format,
                                          &kRleFormat,  &kDiff8Format,    &kDiff16Format};
    // Palettes, images of both scans' smallest and larger sizes, and sizes no list takes.
    constexpr uint32_t kSizes[] = {32, 512, 64, 96, 1024, 4096, 48, 40, 544, 0};
    size_t at = std::min<size_t>(0x200, size);
    while (true) {
        std::vector<uint32_t> placed;
        const size_t groupStart = at;
        for (int i = 0; i < 24; ++i) {
            const BlockFormat& format = *formats[rng() % std::size(formats)];
            uint32_t n = kSizes[rng() % std::size(kSizes)];
            if (n == 0) n = 32 * (2 + rng() % 200);
            std::vector<uint8_t> stream;
            if (rng() % 8 == 0) {
                // A header of no valid block: a Huffman tree size byte that is even, or an
                // LZ77 stream whose first flag byte rules it out.
                stream = {format.types[0], static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0x42, 0, 0, 0};
                if (format.types[0] == 0x10) stream[4] = 0xC0;
            } else {
                const auto data = n == 32 || n == 512 ? RandomBytes(n, rng()) : TileLikeBytes(n, rng());
                stream = EncodeBlock(format, data, {});
            }
            if (at + stream.size() + 8 > size) break;
            std::memcpy(rom.data() + at, stream.data(), stream.size());
            placed.push_back(static_cast<uint32_t>(at));
            at = (at + stream.size() + 3) & ~size_t{3};  // back to back, 4-aligned
        }
        if (placed.empty()) break;
        // The group's pointer table, a stray pointer now and then.
        const size_t tableBytes = 4 * (placed.size() + 2);
        if (at + tableBytes > size) break;
        for (size_t i = 0; i < placed.size() + 2; ++i) {
            uint32_t target = i < placed.size() ? placed[i] : static_cast<uint32_t>(groupStart + rng() % (at - groupStart));
            if (i >= placed.size() && rng() % 2) target = static_cast<uint32_t>(rng() % (size + 64));
            const uint32_t pointer = 0x08000000u + target;
            for (int b = 0; b < 4; ++b) rom[at + 4 * i + static_cast<size_t>(b)] = static_cast<uint8_t>(pointer >> (8 * b));
        }
        at += tableBytes;
        at = (at + rng() % 4096 + 3) & ~size_t{3};  // filler
        if (at >= size) break;
    }
    return rom;
}

}  // namespace tovane::reference
