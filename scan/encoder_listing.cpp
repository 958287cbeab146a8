#include "scan/encoder_listing.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "formats/encoder_match.h"
#include "platform/file.h"
#include "platform/gba.h"

namespace tovane {

namespace {

const char* EncoderAt(std::span<const uint8_t> rom, uint32_t entry) {
    const uint32_t offset = entry & kRomOffsetMask;
    if (offset >= rom.size()) return nullptr;
    const std::span<const uint8_t> block = rom.subspan(offset);
    const BlockFormat* format = FormatOf(block);
    // References reach at least two bytes back, as every block Tovane writes.
    return format ? EncoderName(*format, FindBlockEncoder(block, 1)) : nullptr;
}

}  // namespace

void MarkEncoders(std::span<const uint8_t> rom, IndexListing& listing) {
    // A block the encoder reproduces costs about one encode of it (tens of decodes), and
    // the rows do not depend on each other: a few threads take rows in turn, each with
    // the encoders' scratch of its own, and are joined before the listing is given back.
    std::vector<std::pair<uint32_t, const char**>> rows;
    rows.reserve(listing.images.size() + listing.palettes.size());
    for (ListedImage& image : listing.images) rows.emplace_back(image.entry, &image.encoder);
    for (ListedPalette& palette : listing.palettes) rows.emplace_back(palette.entry, &palette.encoder);
    constexpr size_t kPiece = 8;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t begin; (begin = next.fetch_add(kPiece)) < rows.size();)
            for (size_t i = begin; i < std::min(begin + kPiece, rows.size()); ++i)
                *rows[i].second = EncoderAt(rom, rows[i].first);
    };
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), rows.size() / 32 + 1});
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    listing.encodersMarked = true;
}

void MarkEncodersInFile(const std::string& romPath, IndexListing& listing) {
    CFile file(romPath, CFile::Mode::read);
    const uint64_t size = std::min<uint64_t>(file.GetLength(), kMaxRomSize + 0x20000);
    std::vector<uint8_t> rom(static_cast<size_t>(size));
    rom.resize(file.Read(rom.data(), static_cast<uint32_t>(rom.size())));
    file.Close();
    MarkEncoders(rom, listing);
}

}  // namespace tovane
