// tovane-cli scan | list: build the index files beside a ROM, and show what they hold.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/document/screen_session.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/traced.h"
#include "formats/block_format.h"
#include "platform/file.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/encoder_listing.h"
#include "scan/listing.h"
#include "scan/map_guess.h"
#include "scan/scanner.h"

namespace tovane::cli {
namespace {

// Walks every entry once and counts those that IsPalette256 accepts. RunScan takes the 16-color
// number as the rest of the list, so an entry belongs to exactly one of the two groups and the two
// numbers add up to the total.
size_t CountLargePalettes(const std::vector<uint32_t>& palettes) {
    size_t n = 0;
    for (const uint32_t entry : palettes) n += IsPalette256(entry) ? 1 : 0;
    return n;
}

// Rows of LZ77 blocks (and of no block) keep their columns; another format is named at the end.
std::string FormatMark(const BlockFormat* format) {
    // The comparison is by address: only the shared kLz77Format object itself goes unmarked, not a
    // copy with the same key. The null test stands first so that format->key is read from a real
    // format only.
    return format == nullptr || format == &kLz77Format ? std::string() : std::string("  ") + format->key;
}

}  // namespace

// Parses, hands the full path to BuildIndexFiles and reports from the lists it returns, without
// reading the index files back. Nothing here catches an exception, so one thrown during the build
// passes to the caller and no report is printed.
int RunScan(const std::vector<std::string>& args) {
    ArgParser parser("scan ROM [--deep] [--all-formats]",
                     "Builds the two index files beside ROM (ROM.spr for images, ROM.pal for palettes),\n"
                     "replacing existing ones. The pointer scan records the LZ77 blocks that a pointer\n"
                     "in the ROM leads to; the deep scan every LZ77 header anywhere, which finds blocks\n"
                     "no pointer reaches and many false ones. Each index keeps at most 20480 entries.");
    parser.Positional("ROM", "the ROM image (at most 32 MiB)")
        .Flag("deep", "run the deep scan instead of the pointer scan")
        .Flag("all-formats", "also find Huffman, run-length and difference filter blocks (programs\n"
                             "      that read the index files as LZ77 only may misread them)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const std::string rom = FullPath(parser.Arg(0));
    const bool deep = parser.Has("deep");
    // The steady clock cannot be set back or forward while the scan runs, so the difference is
    // never negative. It spans the whole of BuildIndexFiles, not the parsing before it.
    const auto start = std::chrono::steady_clock::now();
    const ScanLists lists = BuildIndexFiles(rom, deep, parser.Has("all-formats") ? ScanFormats::all : ScanFormats::lz77);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // The count is at most the size of the list, so the unsigned subtraction below cannot wrap:
    // 120 palettes with 5 large ones print as 115 of 16 colors and 5 of 256.
    const size_t large = CountLargePalettes(lists.palettes);
    char took[32];
    // Formatting into a buffer leaves the number format of std::cout as it was; 1234.56 becomes
    // "1234.6 ms".
    std::snprintf(took, sizeof took, "%.1f ms", ms);
    std::cout << (deep ? "Deep scan of " : "Pointer scan of ") << rom << " in " << took << "\n"
              << "  images:   " << lists.images.size() << " -> " << ImageIndexPath(rom) << "\n"
              << "  palettes: " << lists.palettes.size() << " (" << lists.palettes.size() - large << " of 16 colors, "
              << large << " of 256 colors) -> " << PaletteIndexPath(rom) << "\n";
    return kExitOk;
}

// One listing feeds two reports. The JSON branch adds its marks to the listing and returns; the
// text branch below prints the listing as ListIndexFiles gave it, so its rows never show a map,
// encoder or use.
int RunList(const std::vector<std::string>& args) {
    ArgParser parser("list ROM [--json]",
                     "Lists the entries of the index files beside ROM: for each image its entry, ROM\n"
                     "offset, decoded size and compressed size; for each palette its entry, offset and\n"
                     "colors (16 or 256). A find that is not clean (its stream runs past the end of the\n"
                     "ROM or refers to bytes before its own start) is marked \"unclean\". When either\n"
                     "index file is missing, both are built first with the pointer scan, as opening the\n"
                     "ROM in the window does.");
    parser.Positional("ROM", "the ROM image")
        .Flag("json", "print one JSON object with \"images\" and \"palettes\" arrays, each find with \"clean\";\n"
                      "      a tilemap's row adds \"kind\": \"map\" and its tileset's offset, \"tileset\"; every row has\n"
                      "      \"format\": \"lz77\", \"huffman4\", \"huffman8\", \"rle\", \"diff8\", \"diff16\" or null,\n"
                      "      then \"encoder\": the encoder that makes its stream byte for byte (greedy, gbagfx,\n"
                      "      optimal, grit) or null; with a trace beside the ROM (ROM.uses.json) every row ends\n"
                      "      with \"use\", how the game used it");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const std::string rom = FullPath(parser.Arg(0));
    const bool json = parser.Has("json");
    CFile(rom, CFile::Mode::read).Close();  // an unreadable ROM stops here, before anything is written
    // The flag is told in the text report only. JSON output has to stay one object, so a build
    // that happens on the way goes unmentioned there.
    const bool built = EnsureIndexFiles(rom);
    IndexListing listing = ListIndexFiles(rom);

    if (json) {
        // Tilemaps are told by their decoded entries: only the JSON, whose rows take a key more.
        MarkMapsInFile(rom, listing);
        MarkTracedMaps(rom, listing);  // what the game was seen doing outweighs the guess
        MarkEncodersInFile(rom, listing);
        // With a trace beside the ROM, each row says how the game used the block.
        const emu::TraceUses trace = ReadTraceFor(rom);
        // With no trace the rows get no "use" key at all, so a reader can tell "no trace" from a
        // traced ROM by the key being absent.
        if (trace.Trace() == nullptr) {
            std::cout << ListingJson(listing);
            return kExitOk;
        }
        // The lambda holds trace by reference and ListingJson gets the address of use, so both
        // must live until the text is made. The answer depends on the offset alone; the second
        // argument is ignored.
        const ListingKey use{"use", [&](uint32_t offset, bool) { return emu::UseJson(trace.Block(offset)); }};
        std::cout << ListingJson(listing, &use);
        return kExitOk;
    }

    // Rows keep their columns; a find that is not clean gets one more.
    std::string out;
    if (built) out += "No index files beside the ROM: built them with the pointer scan.\n";
    // Only a count of exactly 1 takes the singular, so an empty index reads "0 images", and the
    // column heads are then left out.
    out += ImageIndexPath(rom) + ": " + std::to_string(listing.images.size()) +
           (listing.images.size() == 1 ? " image\n" : " images\n");
    if (!listing.images.empty()) out += "  entry     offset         size  compressed\n";
    for (const ListedImage& row : listing.images) {
        char line[96];
        // The strings from Hex8 and FormatMark are temporaries that live to the end of this call,
        // so their pointers hold just long enough. Sizes are padded on the left: 2048 gets five
        // blanks to fill nine places. The optional marks come last, so they cannot shift a column.
        std::snprintf(line, sizeof line, "  %s  %s  %9" PRId32 "  %10" PRId32 "%s%s\n", Hex8(row.entry).c_str(),
                      Hex8(EntryOffset(row.entry)).c_str(), row.size, row.compressed, row.clean ? "" : "  unclean",
                      FormatMark(row.format).c_str());
        out += line;
    }
    out += PaletteIndexPath(rom) + ": " + std::to_string(listing.palettes.size()) +
           (listing.palettes.size() == 1 ? " palette\n" : " palettes\n");
    if (!listing.palettes.empty()) out += "  entry     offset     colors\n";
    for (const ListedPalette& row : listing.palettes) {
        char line[64];
        // The number of colors comes from the entry itself, by the same IsPalette256 test that
        // RunScan counts with, and not from the decoded size.
        std::snprintf(line, sizeof line, "  %s  %s  %6d%s%s\n", Hex8(row.entry).c_str(), Hex8(EntryOffset(row.entry)).c_str(),
                      IsPalette256(row.entry) ? 256 : 16, row.clean ? "" : "  unclean", FormatMark(row.format).c_str());
        out += line;
    }
    std::cout << out;
    return kExitOk;
}

}  // namespace tovane::cli
