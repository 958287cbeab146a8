// tovane-cli lz77 compress | decompress
#include <algorithm>
#include <iostream>
#include <span>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "lz77/workspace.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/gba.h"

namespace tovane::cli {
namespace {

int Compress(const std::vector<std::string>& args) {
    ArgParser parser("lz77 compress IN OUT [--best] [--min-disp N]",
                     "Compresses the bytes of IN (at most 32768) into an LZ77 block of type 0x10.");
    parser.Positional("IN", "file to compress")
        .Positional("OUT", "file to write the block to (replaced)")
        .Flag("best", "write the shortest stream the format allows instead of the greedy one")
        .Option("min-disp", "N",
                "smallest displacement field, 0 to 4094 (default 1: every reference reaches at least "
                "two bytes back, safe for the BIOS's VRAM decompression)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    int32_t minDisp = 1;
    if (const auto text = parser.Value("min-disp")) {
        const auto value = ParseDecimal(*text, 0, CLzWorkspace::kMaxDistance - 2);
        if (!value) {
            PrintError("--min-disp needs a number from 0 to 4094, not '" + *text + "'");
            return kExitUsage;
        }
        minDisp = static_cast<int32_t>(*value);
    }

    RefuseOutputOverInput(parser.Arg(1), parser.Arg(0));
    CFile in(parser.Arg(0), CFile::Mode::read);
    const uint64_t length = in.GetLength();
    if (length > static_cast<uint64_t>(CLzWorkspace::kMaxEncodeSize)) {
        PrintError(in.GetFilePath() + " holds " + std::to_string(length) +
                   " bytes; an LZ77 block for writing back holds at most 32768");
        return kExitFailure;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length));
    const uint32_t got = in.Read(data.data(), static_cast<uint32_t>(length));
    data.resize(got);
    in.Close();
    const auto n = static_cast<int32_t>(data.size());
    if (n != 0 && n <= minDisp + 1) {
        PrintError(in.GetFilePath() + " holds " + std::to_string(n) + " bytes; with --min-disp " +
                   std::to_string(minDisp) + " a block needs more than " + std::to_string(minDisp + 1));
        return kExitFailure;
    }

    const std::vector<uint8_t> stream = lz77::Encode(data, {minDisp, parser.Has("best")});
    WriteFileAtomically(parser.Arg(1), stream);
    std::cout << n << " bytes -> " << stream.size() << " bytes\n";
    return kExitOk;
}

// Reports why there is no block to decode at `where`.
int NoBlockAt(const std::string& where, const std::string& why) {
    PrintError("no LZ77 block at " + where + ": " + why);
    return kExitFailure;
}

int Decompress(const std::vector<std::string>& args) {
    ArgParser parser("lz77 decompress IN OUT [--offset HEX]",
                     "Decodes the LZ77 block (type 0x10) at a byte offset of IN, as the viewer does.");
    parser.Positional("IN", "file holding the block, such as a ROM")
        .Positional("OUT", "file to write the decoded bytes to (replaced)")
        .Option("offset", "HEX", "file offset of the block's header (default 0)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    uint32_t offset = 0;
    if (const auto text = parser.Value("offset")) {
        const auto value = ParseHex(*text);
        if (!value) {
            PrintError("--offset needs a hexadecimal number, not '" + *text + "'");
            return kExitUsage;
        }
        offset = *value;
    }

    RefuseOutputOverInput(parser.Arg(1), parser.Arg(0));
    CFile in(parser.Arg(0), CFile::Mode::read);
    const uint64_t length = in.GetLength();
    in.Close();
    const std::string where = "offset " + std::string(parser.Value("offset").value_or("0")) + " of " + in.GetFilePath();
    if (offset + uint64_t{4} > length) {
        return NoBlockAt(where, "the file holds only " + std::to_string(length) + " bytes");
    }

    // The window's bytes from the offset on, as the viewer reads them.
    std::vector<uint8_t> window(static_cast<size_t>(CLzWorkspace::kInputSize));
    CFile block(parser.Arg(0), CFile::Mode::read);
    block.Seek(static_cast<int64_t>(offset), CFile::From::begin);
    window.resize(block.Read(window.data(), static_cast<uint32_t>(window.size())));
    block.Close();
    std::vector<uint8_t> decoded(static_cast<size_t>(lz77::kMaxDecodedSize));
    const lz77::DecodeResult result = lz77::DecodeAsWindow(window, decoded);
    window.resize(std::max(window.size(), lz77::kHeaderSize));
    const uint8_t* header = window.data();
    const uint32_t size = lz77::DeclaredSize(window);
    if (header[0] != kLz77Type) {
        return NoBlockAt(where, "the type byte is not 0x10");
    }
    if (size > static_cast<uint32_t>(CLzWorkspace::kMaxDecodedSize)) {
        return NoBlockAt(where, "its size field " + std::to_string(size) + " is above the largest block, 65536 bytes");
    }
    if (offset + static_cast<uint64_t>(result.consumed) > length) {
        PrintError("the LZ77 block at " + where + " runs past the end of the file");
        return kExitFailure;
    }
    WriteFileAtomically(parser.Arg(1), std::span<const uint8_t>(decoded.data(), static_cast<size_t>(result.length)));
    std::cout << result.consumed << " bytes -> " << result.length << " bytes\n";
    return kExitOk;
}

}  // namespace

int RunLz77(const std::vector<std::string>& args) {
    static const char* kHelp =
        "usage: tovane-cli lz77 compress IN OUT [--best] [--min-disp N]\n"
        "       tovane-cli lz77 decompress IN OUT [--offset HEX]\n\n"
        "The LZ77 format of the console BIOS (type 0x10).\n\n"
        "commands:\n"
        "  compress      compress a file of at most 32768 bytes into a block\n"
        "  decompress    decode the block at an offset of a file\n";
    if (args.empty()) {
        std::cerr << kHelp;
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kHelp;
        return kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "compress") return Compress(rest);
    if (args[0] == "decompress") return Decompress(rest);
    PrintError("unknown lz77 command '" + args[0] + "'");
    std::cerr << kHelp;
    return kExitUsage;
}

}  // namespace tovane::cli
