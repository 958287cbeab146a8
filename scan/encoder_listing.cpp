#include "scan/encoder_listing.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "formats/encoder_match.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/large_buffer.h"

namespace tovane {

namespace {

// `bytes` start at the block and hold at least what FindBlockEncoder reads of it.
const char* EncoderOf(std::span<const uint8_t> bytes) {
    const BlockFormat* format = FormatOf(bytes);
    // References reach at least two bytes back, as every block Tovane writes.
    return format ? EncoderName(*format, FindBlockEncoder(bytes, 1)) : nullptr;
}

// The rows' encoders from the bytes at each row's offset (empty past the ROM's end). A
// block the encoder reproduces costs a check of its stream (several decodes), and the rows
// do not depend on each other: a few threads take rows in turn, each with the encoders'
// scratch of its own, and are joined before the listing is given back.
template <class BytesAt>
void MarkRows(IndexListing& listing, const BytesAt& bytesAt) {
    std::vector<std::pair<uint32_t, const char**>> rows;
    rows.reserve(listing.images.size() + listing.palettes.size());
    for (ListedImage& image : listing.images) rows.emplace_back(image.entry, &image.encoder);
    for (ListedPalette& palette : listing.palettes) rows.emplace_back(palette.entry, &palette.encoder);
    constexpr size_t kPiece = 8;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t begin; (begin = next.fetch_add(kPiece)) < rows.size();)
            for (size_t i = begin; i < std::min(begin + kPiece, rows.size()); ++i) {
                const std::span<const uint8_t> bytes = bytesAt(rows[i].first & kRomOffsetMask);
                *rows[i].second = bytes.empty() ? nullptr : EncoderOf(bytes);
            }
    };
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), rows.size() / 32 + 1});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    listing.encodersMarked = true;
}

// The most bytes FindBlockEncoder reads of a block: its format's longest stream for the
// largest input the format's encoders take (a larger size field has no encoder), the
// header alone for a format without encoders.
uint64_t Reach() {
    uint64_t reach = kBlockHeaderSize;
    for (const BlockFormat* format : BlockFormats()) {
        if (format->encoders.empty()) continue;
        reach = std::max<uint64_t>(reach, format->maxStreamLength
                                              ? format->maxStreamLength(static_cast<uint32_t>(format->maxEncodeSize))
                                              : std::numeric_limits<uint64_t>::max());
    }
    return reach;
}

}  // namespace

void MarkEncoders(std::span<const uint8_t> rom, IndexListing& listing) {
    MarkRows(listing, [&](uint32_t offset) {
        return offset < rom.size() ? rom.subspan(offset) : std::span<const uint8_t>();
    });
}

void MarkEncodersInFile(const std::string& romPath, IndexListing& listing) {
    CFile file(romPath, CFile::Mode::read);
    const uint64_t size = std::min<uint64_t>(file.GetLength(), kMaxRomSize + 0x20000);
    // Only what the rows' blocks can take is read, in ascending order, stretches closer
    // than a read's own cost merged: a game's blocks cover a part of its ROM.
    struct Stretch {
        uint64_t start;
        uint64_t end;
        uint64_t at;  // where its bytes begin in the buffer
    };
    std::vector<uint64_t> offsets;
    for (const ListedImage& image : listing.images) offsets.push_back(image.entry & kRomOffsetMask);
    for (const ListedPalette& palette : listing.palettes) offsets.push_back(palette.entry & kRomOffsetMask);
    std::sort(offsets.begin(), offsets.end());
    const uint64_t reach = Reach();
    constexpr uint64_t kMergeGap = 16 * 1024;
    std::vector<Stretch> stretches;
    uint64_t total = 0;
    for (const uint64_t offset : offsets) {
        if (offset >= size) break;
        const uint64_t end = reach >= size - offset ? size : offset + reach;
        if (!stretches.empty() && offset <= stretches.back().end + kMergeGap) {
            total += std::max(end, stretches.back().end) - stretches.back().end;
            stretches.back().end = std::max(end, stretches.back().end);
        } else {
            stretches.push_back({offset, end, total});
            total += end - offset;
        }
    }
    // Memory that costs a few page faults and no zeroing (platform/large_buffer.h).
    LargeBuffer buffer(static_cast<size_t>(total));
    for (Stretch& stretch : stretches) {
        file.Seek(static_cast<int64_t>(stretch.start), CFile::From::begin);
        uint64_t got = 0;
        while (got < stretch.end - stretch.start) {
            const uint32_t read = file.Read(buffer.data() + stretch.at + got,
                                            static_cast<uint32_t>(stretch.end - stretch.start - got));
            if (read == 0) break;  // a file that became shorter: its blocks end there
            got += read;
        }
        stretch.end = stretch.start + got;
    }
    file.Close();
    const std::span<const uint8_t> bytes = buffer.Bytes();
    MarkRows(listing, [&](uint32_t offset) {
        const auto after = std::upper_bound(stretches.begin(), stretches.end(), uint64_t{offset},
                                            [](uint64_t at, const Stretch& s) { return at < s.start; });
        if (after == stretches.begin()) return std::span<const uint8_t>();
        const Stretch& s = *(after - 1);
        if (offset >= s.end) return std::span<const uint8_t>();
        return bytes.subspan(static_cast<size_t>(s.at + (offset - s.start)), static_cast<size_t>(s.end - offset));
    });
}

}  // namespace tovane
