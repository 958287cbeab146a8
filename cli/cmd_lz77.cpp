// tovane-cli lz77 compress | decompress
#include <algorithm>
#include <iostream>
#include <span>
#include <vector>

#include "cli/args.h"
#include "cli/block_command.h"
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

// Packs a file into an LZ77 block and unpacks one again, each direction a subcommand that RunLz77
// picks by name. Both follow the same path: parse the options, load the input, transform it in
// memory, write OUT, then report the sizes. Writing comes after the last check, so an error found
// on the way returns without sending any data to OUT. Compressing must rule out inputs too short
// for the chosen displacement, and decompressing checks the header and the end of the block after
// the decoder has run.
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
        // The upper bound is two below the format's greatest distance. A displacement field of d
        // reaches d + 1 bytes back, so the largest value accepted, 4094, reaches 4095.
        const auto value = ParseDecimal(*text, 0, kLz77Format.maxDistance - 2);
        if (!value) {
            PrintError("--min-disp needs a number from 0 to 4094, not '" + *text + "'");
            return kExitUsage;
        }
        minDisp = static_cast<int32_t>(*value);
    }

    // Checks OUT against IN before IN is read, so a clash is refused before any work is done.
    RefuseOutput(parser.Arg(1), {parser.Arg(0)});
    const std::string inName = InputName(parser.Arg(0));
    const auto read = ReadCompressInput(parser.Arg(0), inName, static_cast<size_t>(kLz77Format.maxEncodeSize), "an LZ77 block");
    if (!read) return kExitFailure;
    const std::vector<uint8_t>& data = *read;
    const auto n = static_cast<int32_t>(data.size());
    // An input must be longer than the shortest reach back. With the default of 1 that reach is 2
    // bytes, so 1 or 2 bytes are refused and 3 pass. An empty input skips this test and goes on to
    // the encoder.
    if (n != 0 && n <= minDisp + 1) {
        PrintError(inName + " holds " + std::to_string(n) + " bytes; with --min-disp " +
                   std::to_string(minDisp) + " a block needs more than " + std::to_string(minDisp + 1));
        return kExitFailure;
    }

    const std::vector<uint8_t> stream = EncodeBlock(kLz77Format, data, {minDisp, parser.Has("best")});
    WriteWholeOutput(parser.Arg(1), stream);
    ReportSizes(parser.Arg(1), n, stream.size());
    return kExitOk;
}

int Decompress(const std::vector<std::string>& args) {
    ArgParser parser("lz77 decompress IN OUT [--offset HEX]",
                     "Decodes the LZ77 block (type 0x10) at a byte offset of IN, as the viewer does.\n"
                     "IN - reads standard input, OUT - writes standard output.");
    AddDecompressArguments(parser);
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    BlockWindow read;
    // Fills the window, its offset, the file length and the text for messages. A status other than
    // kExitOk is handed back unchanged.
    if (const int refused = ReadBlockWindow(parser, "LZ77 block", read); refused != kExitOk) return refused;
    const auto noBlockAt = [&read](const std::string& why) { return NoBlockAt("LZ77 block", read.where, why); };
    std::vector<uint8_t>& window = read.bytes;
    const std::string& where = read.where;
    // Sized for the largest block the format decodes to, whatever the header declares. The part
    // past result.length is never written out.
    std::vector<uint8_t> decoded(static_cast<size_t>(kLz77Format.maxDecodedSize));
    const BlockDecode result = DecodeAsWindow(window, decoded);
    // Zero bytes fill up a window shorter than a header, so that the type and size can be read
    // without leaving the vector. This must follow the decoding, or the decoder would take the
    // padding for input. An empty window ends up with type byte 0 and is reported as no block.
    window.resize(std::max(window.size(), kBlockHeaderSize));
    if (!kLz77Format.HasType(window[0])) {
        return noBlockAt("the type byte is not 0x10");
    }
    const uint32_t size = kLz77Format.declaredSize(window);
    // A declared size of exactly 65536 passes and 65537 is refused.
    if (size > static_cast<uint32_t>(kLz77Format.maxDecodedSize)) {
        return noBlockAt("its size field " + std::to_string(size) + " is above the largest block, 65536 bytes");
    }
    // Adds in 64 bits so that the sum cannot wrap. A block at 1000 that consumes 200 bytes ends at
    // 1200: it fails in a file of 1100 bytes and passes in one of 1200.
    if (read.offset + static_cast<uint64_t>(result.consumed) > read.length) {
        PrintError("the LZ77 block at " + where + " runs past the end of the file");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(1), std::span<const uint8_t>(decoded.data(), static_cast<size_t>(result.length)));
    ReportSizes(parser.Arg(1), result.consumed, result.length);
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
    // Each name is tied to its handler here; a new subcommand needs an entry in this table and a
    // line in the help text above.
    return RunSubcommand(args, kHelp, "lz77", {{"compress", Compress}, {"decompress", Decompress}});
}

}  // namespace tovane::cli
