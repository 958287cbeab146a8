#include "scan/encoder_listing.h"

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
    for (ListedImage& image : listing.images) image.encoder = EncoderAt(rom, image.entry);
    for (ListedPalette& palette : listing.palettes) palette.encoder = EncoderAt(rom, palette.entry);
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
