// tovane-cli compress | decompress: one block of any of the BIOS's formats.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/block_command.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/stream_io.h"

namespace tovane::cli {
namespace {

// This is message text alone; FormatByKey decides what is accepted, so a new key has to be added
// here as well.
const char* const kFormatKeys = "lz77, huffman4, huffman8, rle, diff8 or diff16";

}  // namespace

// Settles the format first, because the format's maxEncodeSize is the limit for reading IN. The
// output is written after encoding has succeeded, so a failed encode leaves OUT unwritten by this
// command.
int RunCompress(const std::vector<std::string>& args) {
    ArgParser parser("compress IN OUT [--format F]",
                     "Compresses the bytes of IN (at most 32768) into one block of a BIOS format.\n"
                     "IN - reads standard input, OUT - writes standard output.");
    parser.Positional("IN", "file to compress (or a FIFO)")
        .Positional("OUT", "file to write the block to (replaced; or a FIFO)")
        .Option("format", "F",
                "lz77 (default; greedy, every reference at least two bytes back), huffman4, huffman8, "
                "rle, diff8 or diff16");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const std::string key = parser.Value("format").value_or("lz77");
    const BlockFormat* format = FormatByKey(key);
    if (format == nullptr) {
        PrintError("--format needs one of " + std::string(kFormatKeys) + ", not '" + key + "'");
        return kExitUsage;
    }
    // Comes before IN is read, so the check on the output does not wait for a long input or a
    // stream.
    RefuseOutput(parser.Arg(1), {parser.Arg(0)});
    const std::string inName = InputName(parser.Arg(0));
    const auto read = ReadCompressInput(parser.Arg(0), inName, static_cast<size_t>(format->maxEncodeSize), "a block");
    if (!read) return kExitFailure;
    const std::vector<uint8_t>& data = *read;
    if (format == &kLz77Format && data.size() == 1) {
        // Every reference must reach two bytes back, so the first two bytes are literals.
        PrintError(inName + " holds 1 bytes; with --min-disp 1 a block needs more than 2");
        return kExitFailure;
    }
    const std::vector<uint8_t> stream = EncodeBlock(*format, data, {});
    // An empty stream is how EncodeBlock reports that it could not code the data, so it must not
    // be written as a result.
    if (stream.empty()) {
        PrintError("no " + std::string(format->name) + " block can hold the bytes of " + inName +
                   ": no code tree of the BIOS's layout fits them");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(1), stream);
    ReportSizes(parser.Arg(1), data.size(), stream.size());
    return kExitOk;
}

// Narrows down step by step: the window is read, its type byte picks the format, the declared size
// is checked against that format, and then the block is decoded. Each failure returns before OUT
// is written.
int RunDecompress(const std::vector<std::string>& args) {
    ArgParser parser("decompress IN OUT [--offset HEX]",
                     "Decodes the block at a byte offset of IN in the format its type byte names\n"
                     "(0x10 LZ77, 0x24 and 0x28 Huffman, 0x30 run-length, 0x81 and 0x82 difference\n"
                     "filters), as the viewer does. IN - reads standard input, OUT - writes standard output.");
    AddDecompressArguments(parser);
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    BlockWindow read;
    if (const int refused = ReadBlockWindow(parser, "block", read); refused != kExitOk) return refused;
    const auto noBlockAt = [&read](const std::string& why) { return NoBlockAt("block", read.where, why); };
    std::vector<uint8_t>& window = read.bytes;
    const std::string& where = read.where;

    // The type byte and size field are read next, so the window must cover a whole header even if
    // the read came back short. Missing bytes become zeros, and a longer window keeps its size.
    window.resize(std::max(window.size(), kBlockHeaderSize));
    const BlockFormat* format = FormatOf(window);
    if (format == nullptr) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", window[0]);
        return noBlockAt(std::string("the type byte ") + type + " is that of no format");
    }
    const uint32_t size = format->declaredSize(window);
    // Checked ahead of decoding so that the message can give the declared size and the format's
    // own limit.
    if (size > static_cast<uint32_t>(format->maxDecodedSize)) {
        return noBlockAt("its size field " + std::to_string(size) + " is above the largest block, " +
                                    std::to_string(format->maxDecodedSize) + " bytes");
    }
    // The buffer has the largest decoded size whatever the header declares; result.length later
    // tells how much of it is real output.
    std::vector<uint8_t> decoded(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    const BlockDecode result = DecodeAsWindow(window, decoded);
    if (result.status == BlockStatus::badHeader)
        return noBlockAt(std::string("the header is not that of a ") + format->name + " block");
    // Measures the block's end against the whole input, not the window. With offset 256, 50 bytes
    // consumed and a length of 300, the end is 306 and the block is refused. The cast keeps the
    // sum in 64 bits.
    if (read.offset + static_cast<uint64_t>(result.consumed) > read.length) {
        PrintError("the " + std::string(format->name) + " block at " + where + " runs past the end of the file");
        return kExitFailure;
    }
    // Writes the decoded part alone; the rest of the buffer is still filler.
    WriteWholeOutput(parser.Arg(1), std::span<const uint8_t>(decoded.data(), static_cast<size_t>(result.length)));
    ReportSizes(parser.Arg(1), result.consumed, result.length);
    return kExitOk;
}

}  // namespace tovane::cli
