// tovane-cli lz77 compress | decompress
#include <algorithm>
#include <iostream>
#include <span>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/stream_io.h"

namespace tovane::cli {
namespace {

int Compress(const std::vector<std::string>& args) {
    ArgParser parser("lz77 compress IN OUT [--best] [--min-disp N]",
                     "Compresses the bytes of IN (at most 32768) into an LZ77 block of type 0x10.\n"
                     "IN - reads standard input, OUT - writes standard output.");
    parser.Positional("IN", "file to compress (or a FIFO)")
        .Positional("OUT", "file to write the block to (replaced; or a FIFO)")
        .Flag("best", "write the shortest stream the format allows instead of the greedy one")
        .Option("min-disp", "N",
                "smallest displacement field, 0 to 4094 (default 1: every reference reaches at least "
                "two bytes back, safe for the BIOS's VRAM decompression)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    int32_t minDisp = 1;
    if (const auto text = parser.Value("min-disp")) {
        const auto value = ParseDecimal(*text, 0, kLz77Format.maxDistance - 2);
        if (!value) {
            PrintError("--min-disp needs a number from 0 to 4094, not '" + *text + "'");
            return kExitUsage;
        }
        minDisp = static_cast<int32_t>(*value);
    }

    RefuseOutput(parser.Arg(1), {parser.Arg(0)});
    const std::string inName = InputName(parser.Arg(0));
    InputBytes in = ReadWholeInput(parser.Arg(0), static_cast<size_t>(kLz77Format.maxEncodeSize));
    if (in.tooLarge) {
        PrintError(inName + " holds " + (in.fileSize ? std::to_string(in.fileSize) : "more than 32768") +
                   " bytes; an LZ77 block for writing back holds at most 32768");
        return kExitFailure;
    }
    const std::vector<uint8_t>& data = in.bytes;
    const auto n = static_cast<int32_t>(data.size());
    if (n != 0 && n <= minDisp + 1) {
        PrintError(inName + " holds " + std::to_string(n) + " bytes; with --min-disp " +
                   std::to_string(minDisp) + " a block needs more than " + std::to_string(minDisp + 1));
        return kExitFailure;
    }

    const std::vector<uint8_t> stream = EncodeBlock(kLz77Format, data, {minDisp, parser.Has("best")});
    WriteWholeOutput(parser.Arg(1), stream);
    (IsStandardStream(parser.Arg(1)) ? std::cerr : std::cout) << n << " bytes -> " << stream.size() << " bytes\n";
    return kExitOk;
}

// Reports why there is no block to decode at `where`.
int NoBlockAt(const std::string& where, const std::string& why) {
    PrintError("no LZ77 block at " + where + ": " + why);
    return kExitFailure;
}

int Decompress(const std::vector<std::string>& args) {
    ArgParser parser("lz77 decompress IN OUT [--offset HEX]",
                     "Decodes the LZ77 block (type 0x10) at a byte offset of IN, as the viewer does.\n"
                     "IN - reads standard input, OUT - writes standard output.");
    parser.Positional("IN", "file holding the block, such as a ROM (or a FIFO)")
        .Positional("OUT", "file to write the decoded bytes to (replaced; or a FIFO)")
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

    // IN is often a ROM: its side files are refused as outputs too.
    RefuseOutput(parser.Arg(1), {parser.Arg(0)}, IsOneShotPath(parser.Arg(0)) ? std::string() : parser.Arg(0));
    uint64_t length = 0;
    std::vector<uint8_t> window(static_cast<size_t>(CBlockWorkspace::kInputSize));
    std::string where;
    if (IsOneShotPath(parser.Arg(0))) {
        // A stream is read once, as far as a ROM can reach.
        const InputBytes in = ReadWholeInput(parser.Arg(0), kMaxRomSize);
        where = "offset " + std::string(parser.Value("offset").value_or("0")) + " of " + InputName(parser.Arg(0));
        if (in.tooLarge) return NoBlockAt(where, "the input holds more than 32 MiB");
        length = in.bytes.size();
        if (offset + uint64_t{4} > length)
            return NoBlockAt(where, "the file holds only " + std::to_string(length) + " bytes");
        const size_t n = std::min(window.size(), static_cast<size_t>(length - offset));
        std::copy_n(in.bytes.begin() + offset, n, window.begin());
        window.resize(n);
    } else {
        CFile in(parser.Arg(0), CFile::Mode::read);
        length = in.GetLength();
        in.Close();
        where = "offset " + std::string(parser.Value("offset").value_or("0")) + " of " + in.GetFilePath();
        if (offset + uint64_t{4} > length) {
            return NoBlockAt(where, "the file holds only " + std::to_string(length) + " bytes");
        }

        // The window's bytes from the offset on, as the viewer reads them.
        CFile block(parser.Arg(0), CFile::Mode::read);
        block.Seek(static_cast<int64_t>(offset), CFile::From::begin);
        window.resize(block.Read(window.data(), static_cast<uint32_t>(window.size())));
        block.Close();
    }
    std::vector<uint8_t> decoded(static_cast<size_t>(kLz77Format.maxDecodedSize));
    const BlockDecode result = DecodeAsWindow(window, decoded);
    window.resize(std::max(window.size(), kBlockHeaderSize));
    if (!kLz77Format.HasType(window[0])) {
        return NoBlockAt(where, "the type byte is not 0x10");
    }
    const uint32_t size = kLz77Format.declaredSize(window);
    if (size > static_cast<uint32_t>(kLz77Format.maxDecodedSize)) {
        return NoBlockAt(where, "its size field " + std::to_string(size) + " is above the largest block, 65536 bytes");
    }
    if (offset + static_cast<uint64_t>(result.consumed) > length) {
        PrintError("the LZ77 block at " + where + " runs past the end of the file");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(1), std::span<const uint8_t>(decoded.data(), static_cast<size_t>(result.length)));
    (IsStandardStream(parser.Arg(1)) ? std::cerr : std::cout) << result.consumed << " bytes -> " << result.length << " bytes\n";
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
    return RunSubcommand(args, kHelp, "lz77", {{"compress", Compress}, {"decompress", Decompress}});
}

}  // namespace tovane::cli
