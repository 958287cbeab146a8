// tovane-cli free: where a moved block may go.
#include <cstdio>
#include <iostream>

#include "cli/args.h"
#include "cli/commands.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/gba.h"
#include "platform/large_buffer.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "writeback/block_write.h"
#include "writeback/free_space.h"

namespace tovane::cli {

// Turns a ROM and a byte count into the places where a block of that size fits. The arguments are
// checked first, then the index files are made sure of, and the whole image is loaded into one
// buffer. The blocks the two index files name are worked out against that buffer and kept out of
// the runs searched in it. The JSON and the plain text are two printings of the same runs and the
// same end offset.
int RunFree(const Args& args) {
    ArgParser parser("free ROM SIZE [--json]",
                     "Lists the free runs of ROM that hold at least SIZE bytes: runs of one filler value\n"
                     "(0xFF or 0x00) that overlap no block the index files list (built first when\n"
                     "missing), in ROM order, and the end of the ROM, past which a block may also go.\n"
                     "SIZE is decimal, or hexadecimal with 0x.");
    parser.Positional("ROM", "the ROM image")
        .Positional("SIZE", "the bytes a block needs")
        .Flag("json", "print one JSON object with \"runs\" [{\"offset\", \"length\", \"filler\"}] and \"end\"");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const std::string& sizeText = parser.Arg(1);
    // The length test keeps a bare "0x" with the decimal parser, since no digits follow the
    // prefix.
    const bool hex = sizeText.size() > 2 && sizeText[0] == '0' && (sizeText[1] == 'x' || sizeText[1] == 'X');
    std::optional<int64_t> size = ParseDecimal(sizeText, 1, kMaxRomSize);
    // The hexadecimal reading replaces the decimal one even when it fails, so 0x100 means 256 and
    // a malformed 0x text ends in the usage error below.
    if (hex) {
        const auto value = ParseHex(sizeText);
        size = value ? std::optional<int64_t>(*value) : std::nullopt;
    }
    // ParseHex is given no bounds, so the range is tested here for both notations. The casts of
    // the size to uint32_t further down rely on it.
    if (!size || *size < 1 || *size > int64_t{kMaxRomSize}) {
        PrintError("SIZE needs a number of bytes from 1 to 33554432, not '" + sizeText + "'");
        return kExitUsage;
    }

    const std::string rom = FullPath(parser.Arg(0));
    CFile(rom, CFile::Mode::read).Close();  // an unreadable ROM stops here, before anything is written
    // Has to come before the two ReadIndexEntries calls, which read the files this step builds
    // when they are missing.
    EnsureIndexFiles(rom);
    // Read once, on threads, into small pages: huge ones can stall the command for a
    // tenth of a second while the kernel compacts memory for them.
    uint64_t length = 0;
    CFile file = OpenRomForScan(rom, &length);
    LargeBuffer buffer(static_cast<size_t>(length), LargeBuffer::Pages::small);
    ReadInto(file, buffer);
    file.Close();
    const std::span<const uint8_t> bytes = buffer.Bytes();
    const std::vector<BlockExtent> listed =
        ListedBlocksNearFreeRuns(bytes, ReadIndexEntries(ImageIndexPath(rom)), ReadIndexEntries(PaletteIndexPath(rom)),
                                 static_cast<uint32_t>(*size));
    const std::vector<FreeRun> runs = FindFreeRuns(bytes, static_cast<uint32_t>(*size), listed);
    // Rounds the ROM's length up to a multiple of 4: 1001 bytes give 1004, while 1000 stays 1000.
    const uint32_t end = static_cast<uint32_t>((bytes.size() + 3) / 4 * 4);

    if (parser.Has("json")) {
        std::cout << "{\"rom\": " << JsonString(rom) << ", \"size\": " << *size << ", \"runs\": [";
        // The comma goes in front of each entry but the first, so an empty list still prints as
        // []. The filler is widened to int to appear as a number, 255 or 0, instead of a raw
        // character.
        for (size_t i = 0; i < runs.size(); ++i)
            std::cout << (i ? ", " : "") << "{\"offset\": " << runs[i].offset << ", \"length\": " << runs[i].length
                      << ", \"filler\": " << int{runs[i].filler} << "}";
        std::cout << "], \"end\": " << end << "}\n";
        return kExitOk;
    }
    std::cout << runs.size() << (runs.size() == 1 ? " free run" : " free runs") << " of at least " << *size
              << " bytes in " << rom << "\n";
    if (!runs.empty()) std::cout << "  offset      length  filler\n";
    for (const FreeRun& run : runs) {
        char line[64];
        std::snprintf(line, sizeof line, "  %s  %8u  %02X\n", Hex8(run.offset).c_str(), static_cast<unsigned>(run.length),
                      run.filler);
        std::cout << line;
    }
    std::cout << "  end of the ROM: " << Hex8(end) << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
