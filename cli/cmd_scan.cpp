// tovane-cli scan | list: build the index files beside a ROM, and show what they hold.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <span>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "lz77/workspace.h"
#include "platform/file.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane::cli {
namespace {

size_t CountLargePalettes(const std::vector<uint32_t>& palettes) {
    size_t n = 0;
    for (const uint32_t entry : palettes) n += IsPalette256(entry) ? 1 : 0;
    return n;
}

}  // namespace

int RunScan(const std::vector<std::string>& args) {
    ArgParser parser("scan ROM [--deep]",
                     "Builds the two index files beside ROM (ROM.spr for images, ROM.pal for palettes),\n"
                     "replacing existing ones. The pointer scan records the LZ77 blocks that a pointer\n"
                     "in the ROM leads to; the deep scan every LZ77 header anywhere, which finds blocks\n"
                     "no pointer reaches and many false ones. Each index keeps at most 20480 entries.");
    parser.Positional("ROM", "the ROM image (at most 32 MiB)").Flag("deep", "run the deep scan instead of the pointer scan");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const std::string rom = FullPath(parser.Arg(0));
    const bool deep = parser.Has("deep");
    const auto start = std::chrono::steady_clock::now();
    const ScanLists lists = BuildIndexFiles(rom, deep);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    const size_t large = CountLargePalettes(lists.palettes);
    char took[32];
    std::snprintf(took, sizeof took, "%.1f ms", ms);
    std::cout << (deep ? "Deep scan of " : "Pointer scan of ") << rom << " in " << took << "\n"
              << "  images:   " << lists.images.size() << " -> " << ImageIndexPath(rom) << "\n"
              << "  palettes: " << lists.palettes.size() << " (" << lists.palettes.size() - large << " of 16 colors, "
              << large << " of 256 colors) -> " << PaletteIndexPath(rom) << "\n";
    return kExitOk;
}

struct ImageRow {
    uint32_t entry;
    int32_t size, compressed;
};

int RunList(const std::vector<std::string>& args) {
    ArgParser parser("list ROM [--json]",
                     "Lists the entries of the index files beside ROM: for each image its entry, ROM\n"
                     "offset, decoded size and compressed size; for each palette its entry, offset and\n"
                     "colors (16 or 256). When either index file is missing, both are built first with\n"
                     "the pointer scan, as opening the ROM in the window does.");
    parser.Positional("ROM", "the ROM image").Flag("json", "print one JSON object with \"images\" and \"palettes\" arrays");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const std::string rom = FullPath(parser.Arg(0));
    const bool json = parser.Has("json");
    CFile(rom, CFile::Mode::read).Close();  // an unreadable ROM stops here, before anything is written
    const bool built = EnsureIndexFiles(rom);
    const std::vector<uint32_t> imageEntries = ReadIndexEntries(ImageIndexPath(rom));
    const std::vector<uint32_t> paletteEntries = ReadIndexEntries(PaletteIndexPath(rom));

    std::vector<uint8_t> window(static_cast<size_t>(CLzWorkspace::kInputSize));
    std::vector<uint8_t> decoded(static_cast<size_t>(lz77::kMaxDecodedSize));
    std::vector<ImageRow> images;
    images.reserve(imageEntries.size());
    for (const uint32_t entry : imageEntries) {
        // The window's bytes as DecodeAt reads them, and zeros past the end of the ROM
        // rather than what the entry before left: each row depends on its own block alone.
        CFile file(rom, CFile::Mode::read);
        file.Seek(static_cast<int64_t>(EntryOffset(entry)), CFile::From::begin);
        const uint32_t got = file.Read(window.data(), static_cast<uint32_t>(window.size()));
        file.Close();
        const lz77::DecodeResult block = lz77::DecodeAsWindow(std::span(window).first(got), decoded);
        images.push_back({entry, block.length, block.consumed});
    }

    if (json) {
        std::cout << "{\n  \"images\": [";
        for (size_t i = 0; i < images.size(); ++i) {
            std::cout << (i ? ",\n    " : "\n    ") << "{\"entry\": " << images[i].entry
                      << ", \"offset\": " << EntryOffset(images[i].entry) << ", \"size\": " << images[i].size
                      << ", \"compressed\": " << images[i].compressed << "}";
        }
        std::cout << (images.empty() ? "],\n" : "\n  ],\n") << "  \"palettes\": [";
        for (size_t i = 0; i < paletteEntries.size(); ++i) {
            const uint32_t entry = paletteEntries[i];
            std::cout << (i ? ",\n    " : "\n    ") << "{\"entry\": " << entry << ", \"offset\": " << EntryOffset(entry)
                      << ", \"colors\": " << (IsPalette256(entry) ? 256 : 16) << "}";
        }
        std::cout << (paletteEntries.empty() ? "]\n}\n" : "\n  ]\n}\n");
        return kExitOk;
    }

    if (built)
        std::cout << "No index files beside the ROM: built them with the pointer scan.\n";
    std::cout << ImageIndexPath(rom) << ": " << images.size() << (images.size() == 1 ? " image\n" : " images\n");
    if (!images.empty()) std::cout << "  entry     offset         size  compressed\n";
    for (const ImageRow& row : images) {
        char line[80];
        std::snprintf(line, sizeof line, "  %s  %s  %9" PRId32 "  %10" PRId32 "\n", Hex8(row.entry).c_str(),
                      Hex8(EntryOffset(row.entry)).c_str(), row.size, row.compressed);
        std::cout << line;
    }
    std::cout << PaletteIndexPath(rom) << ": " << paletteEntries.size()
              << (paletteEntries.size() == 1 ? " palette\n" : " palettes\n");
    if (!paletteEntries.empty()) std::cout << "  entry     offset     colors\n";
    for (const uint32_t entry : paletteEntries) {
        char line[64];
        std::snprintf(line, sizeof line, "  %s  %s  %6d\n", Hex8(entry).c_str(), Hex8(EntryOffset(entry)).c_str(),
                      IsPalette256(entry) ? 256 : 16);
        std::cout << line;
    }
    return kExitOk;
}

}  // namespace tovane::cli
