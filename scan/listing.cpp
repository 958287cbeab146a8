#include "scan/listing.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "formats/block_format.h"
#include "formats/workspace.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "scan/index_files.h"

namespace tovane {

namespace {

// The window DecodeAt reads. No stream is longer (see CBlockWorkspace::kInputSize), so it
// also holds every byte a walk from the ROM alone can read.
constexpr auto kWindow = static_cast<size_t>(CBlockWorkspace::kInputSize);

// The bytes at one offset: the window (zeros past the ROM's end) and how many of its
// bytes lie inside the ROM.
struct Window {
    std::span<const uint8_t> bytes;
    size_t inside = 0;
};

// Windows of a ROM in memory, at offsets in any order.
class MemoryWindows {
public:
    explicit MemoryWindows(std::span<const uint8_t> rom) : m_rom(rom) {}

    Window At(uint32_t offset) {
        if (offset < m_rom.size() && m_rom.size() - offset >= kWindow) return {m_rom.subspan(offset, kWindow), kWindow};
        // Near the end: the ROM's last bytes, then zeros, made once for all such offsets.
        if (m_tail.empty()) {
            const size_t kept = std::min(m_rom.size(), kWindow);
            m_tailStart = m_rom.size() - kept;
            m_tail.assign(kept + kWindow, 0);
            if (kept > 0) std::memcpy(m_tail.data(), m_rom.data() + m_tailStart, kept);
        }
        const size_t at = std::min<size_t>(offset, m_rom.size());
        return {std::span<const uint8_t>(m_tail).subspan(at - m_tailStart, kWindow), m_rom.size() - at};
    }

private:
    std::span<const uint8_t> m_rom;
    std::vector<uint8_t> m_tail;
    size_t m_tailStart = 0;
};

// Windows of a ROM file at ascending offsets, read front to back through one buffer of
// a few hundred KiB: the file is read at most once, the gaps between blocks are skipped,
// and no memory the size of the ROM is set up (faulting that in costs more than the read).
class FileWindows {
public:
    explicit FileWindows(CFile& file) : m_file(file), m_length(file.GetLength()), m_buffer(kCapacity) {}

    Window At(uint32_t offset) {
        if (offset >= m_start + m_have && !m_atEnd) {
            // Beyond the bytes in hand: skip to the offset.
            m_start = std::min<uint64_t>(offset, m_length);
            m_have = 0;
            m_file.Seek(static_cast<int64_t>(m_start), CFile::From::begin);
        }
        if (offset + kWindow > m_start + kCapacity || (!m_atEnd && offset + kWindow > m_start + m_have)) {
            // Keep from the offset on and fill up behind it.
            const uint64_t from = std::min<uint64_t>(offset, m_start + m_have);
            const size_t keep = static_cast<size_t>(m_start + m_have - from);
            std::memmove(m_buffer.data(), m_buffer.data() + (from - m_start), keep);
            m_start = from;
            m_have = keep;
            Fill();
        }
        const uint64_t at = std::min<uint64_t>(offset, m_start + m_have);
        const auto skip = static_cast<size_t>(at - m_start);
        return {std::span<const uint8_t>(m_buffer).subspan(skip, kWindow), std::min(m_have - skip, kWindow)};
    }

private:
    static constexpr size_t kPiece = 256 * 1024;
    static constexpr size_t kCapacity = kPiece + kWindow;

    void Fill() {
        while (!m_atEnd && m_have < kCapacity) {
            const uint32_t got = m_file.Read(m_buffer.data() + m_have, static_cast<uint32_t>(kCapacity - m_have));
            if (got == 0) m_atEnd = true;  // also a file that became shorter
            m_have += got;
        }
        // Past the end the window reads zeros.
        if (m_atEnd) std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_have), m_buffer.end(), uint8_t{0});
    }

    CFile& m_file;
    uint64_t m_length;
    std::vector<uint8_t> m_buffer;
    uint64_t m_start = 0;  // file offset of m_buffer[0]
    size_t m_have = 0;     // file bytes in the buffer
    bool m_atEnd = false;
};

ListedImage ListImage(uint32_t entry, const Window& window) {
    const BlockDecode own = WalkBlock(window.bytes.first(window.inside), 0);
    if (own.status == BlockStatus::clean) return {entry, own.length, own.consumed, true};
    if (own.status == BlockStatus::reachesBeforeStart) {
        // The window's decode reads on from its own end and gives the declared size; its
        // cursor would need the rest of the stream walked, for a block that has no true
        // end. The bytes through the offending reference tell where it stops making sense.
        return {entry, static_cast<int32_t>(DeclaredBlockSize(window.bytes)), own.consumed, false};
    }
    // Past the end of the ROM or no header: as the window's decode, zeros past the end.
    const BlockDecode padded = WalkBlock(window.bytes, kAnyHistory);
    return {entry, padded.length, padded.consumed, false};
}

bool IsClean(const Window& window) {
    return WalkBlock(window.bytes.first(window.inside), 0).status == BlockStatus::clean;
}

// The rows of both lists in ascending order of offset: offset, then the list (images 0,
// palettes 1), then the place in it.
std::vector<uint64_t> OffsetOrder(std::span<const uint32_t> images, std::span<const uint32_t> palettes) {
    std::vector<uint64_t> order;
    order.reserve(images.size() + palettes.size());
    for (size_t i = 0; i < images.size(); ++i) order.push_back(uint64_t{EntryOffset(images[i])} << 32 | i);
    for (size_t i = 0; i < palettes.size(); ++i)
        order.push_back(uint64_t{EntryOffset(palettes[i])} << 32 | uint64_t{1} << 31 | i);
    std::sort(order.begin(), order.end());
    return order;
}

template <typename Windows>
void ListRows(Windows& windows, std::span<const uint64_t> keys, std::span<const uint32_t> images,
              std::span<const uint32_t> palettes, IndexListing& listing) {
    for (const uint64_t key : keys) {
        const auto offset = static_cast<uint32_t>(key >> 32);
        const auto index = static_cast<size_t>(key & 0x7FFFFFFF);
        const Window window = windows.At(offset);
        const BlockFormat* format = window.inside > 0 ? FormatOf(window.bytes) : nullptr;
        if ((key >> 31 & 1) == 0) {
            listing.images[index] = ListImage(images[index], window);
            listing.images[index].format = format;
        } else {
            listing.palettes[index] = {palettes[index], IsClean(window), format};
        }
    }
}

// Every row, visiting the offsets of both lists in ascending order.
template <typename Windows>
IndexListing List(Windows& windows, std::span<const uint32_t> images, std::span<const uint32_t> palettes) {
    IndexListing listing;
    listing.images.resize(images.size());
    listing.palettes.resize(palettes.size());
    ListRows(windows, OffsetOrder(images, palettes), images, palettes, listing);
    return listing;
}

void Append(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AppendFormat(std::string& out, const BlockFormat* format) {
    out += ", \"format\": ";
    if (format) {
        out += '"';
        out += format->key;
        out += '"';
    } else {
        out += "null";
    }
}

}  // namespace

bool IsCleanFind(std::span<const uint8_t> rom, uint32_t offset) {
    const std::span<const uint8_t> stream = offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>();
    return WalkBlock(stream, 0).status == BlockStatus::clean;
}

IndexListing ListEntries(std::span<const uint8_t> rom, std::span<const uint32_t> images,
                         std::span<const uint32_t> palettes) {
    // From memory the rows do not depend on each other: full index files (20480 + 20480
    // entries, every stream walked) are shared among a few threads taking pieces of the
    // order in turn, each with windows of its own, and joined before the listing is given.
    IndexListing listing;
    listing.images.resize(images.size());
    listing.palettes.resize(palettes.size());
    const std::vector<uint64_t> order = OffsetOrder(images, palettes);
    constexpr size_t kPiece = 256;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        MemoryWindows windows(rom);
        for (size_t begin; (begin = next.fetch_add(kPiece)) < order.size();)
            ListRows(windows, std::span(order).subspan(begin, std::min(kPiece, order.size() - begin)), images, palettes,
                     listing);
    };
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), order.size() / 2048 + 1});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    return listing;
}

IndexListing ListIndexFiles(const std::string& romPath) {
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(romPath));
    const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(romPath));
    CFile file(romPath, CFile::Mode::read);
    FileWindows windows(file);
    IndexListing listing = List(windows, images, palettes);
    file.Close();
    return listing;
}

namespace {

void AppendEncoder(std::string& out, const char* encoder) {
    // Encoder names are plain lower-case words: no escaping needed.
    out += encoder ? ", \"encoder\": \"" + std::string(encoder) + "\"" : std::string(", \"encoder\": null");
}

}  // namespace

std::string ListingJson(const IndexListing& listing, const ListingKey* rowKey) {
    const auto key = [&](std::string& out, uint32_t offset, bool palette) {
        if (rowKey != nullptr) out += ", \"" + rowKey->name + "\": " + rowKey->value(offset, palette);
    };
    std::string out;
    out.reserve(96 * (listing.images.size() + listing.palettes.size()) + 64);
    out += "{\n  \"images\": [";
    for (size_t i = 0; i < listing.images.size(); ++i) {
        const ListedImage& image = listing.images[i];
        out += i ? ",\n    {\"entry\": " : "\n    {\"entry\": ";
        Append(out, image.entry);
        out += ", \"offset\": ";
        Append(out, EntryOffset(image.entry));
        out += ", \"size\": ";
        Append(out, image.size);
        out += ", \"compressed\": ";
        Append(out, image.compressed);
        out += image.clean ? ", \"clean\": true" : ", \"clean\": false";
        if (image.map) {
            out += ", \"kind\": \"map\", \"tileset\": ";
            Append(out, image.tileset);
        }
        AppendFormat(out, image.format);
        if (listing.encodersMarked) AppendEncoder(out, image.encoder);
        key(out, EntryOffset(image.entry), false);
        out += "}";
    }
    out += listing.images.empty() ? "],\n  \"palettes\": [" : "\n  ],\n  \"palettes\": [";
    for (size_t i = 0; i < listing.palettes.size(); ++i) {
        const ListedPalette& palette = listing.palettes[i];
        out += i ? ",\n    {\"entry\": " : "\n    {\"entry\": ";
        Append(out, palette.entry);
        out += ", \"offset\": ";
        Append(out, EntryOffset(palette.entry));
        out += IsPalette256(palette.entry) ? ", \"colors\": 256" : ", \"colors\": 16";
        out += palette.clean ? ", \"clean\": true" : ", \"clean\": false";
        AppendFormat(out, palette.format);
        if (listing.encodersMarked) AppendEncoder(out, palette.encoder);
        key(out, EntryOffset(palette.entry), true);
        out += "}";
    }
    out += listing.palettes.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace tovane
