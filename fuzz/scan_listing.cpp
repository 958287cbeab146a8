// The listing of index entries over any bytes taken as a ROM: an entry at every offset
// (and past the end) reads nothing outside the bytes, is clean exactly when the checked
// decoder decodes it from the bytes alone, and reads the same from the files.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "formats/block_format.h"
#include "fuzz/scratch_file.h"
#include "platform/file.h"
#include "scan/index_files.h"
#include "scan/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tovane::fuzz::ScratchFile scratch("rom.gba");
    // Destroyed before the scratch file, so that its folder is empty when it goes.
    static const struct IndexFiles {
        const std::string& rom;
        ~IndexFiles() {
            std::error_code ignored;
            std::filesystem::remove(tovane::ImageIndexPath(rom), ignored);
            std::filesystem::remove(tovane::PaletteIndexPath(rom), ignored);
        }
    } indexFiles{scratch.Path()};
    // An exact copy, so that a read past the end is caught by the sanitizer.
    const std::vector<uint8_t> rom(data, data + size);
    std::vector<uint32_t> images, palettes;
    for (uint32_t offset = 0; offset <= size + 4 && images.size() < tovane::kMaxIndexEntries; ++offset) {
        images.push_back(tovane::ImageEntry(offset));
        palettes.push_back(tovane::PaletteEntry(offset, offset % 2 == 0));
    }
    const tovane::IndexListing listing = tovane::ListEntries(rom, images, palettes);
    if (listing.images.size() != images.size() || listing.palettes.size() != palettes.size()) std::abort();
    std::vector<uint8_t> out(static_cast<size_t>(tovane::kLz77Format.maxDecodedSize));
    for (size_t i = 0; i < images.size(); ++i) {
        const uint32_t offset = tovane::EntryOffset(images[i]);
        const std::span<const uint8_t> rest = offset < rom.size() ? std::span(rom).subspan(offset) : std::span<const uint8_t>();
        const bool clean = tovane::DecodeBlock(rest, out).status == tovane::BlockStatus::clean;
        if (listing.images[i].clean != clean || listing.palettes[i].clean != clean) std::abort();
        if (clean && listing.images[i].size != static_cast<int32_t>(tovane::DeclaredBlockSize(rest))) std::abort();
    }

    tovane::CFile file(scratch.Path(), tovane::CFile::Mode::createWrite);
    file.Write(rom.data(), static_cast<uint32_t>(rom.size()));
    file.Close();
    tovane::WriteIndexFiles(scratch.Path(), images, palettes);
    const tovane::IndexListing fromFile = tovane::ListIndexFiles(scratch.Path());
    for (size_t i = 0; i < images.size(); ++i) {
        const tovane::ListedImage& a = listing.images[i];
        const tovane::ListedImage& b = fromFile.images[i];
        if (a.entry != b.entry || a.size != b.size || a.compressed != b.compressed || a.clean != b.clean) std::abort();
        if (fromFile.palettes[i].clean != listing.palettes[i].clean) std::abort();
    }
    return 0;
}
