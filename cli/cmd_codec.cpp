// tovane-cli compress | decompress: one block of any of the BIOS's formats.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "formats/block_format.h"
#include "formats/workspace.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/stream_io.h"

namespace tovane::cli {
namespace {

const char* const kFormatKeys = "lz77, huffman4, huffman8, rle, diff8 or diff16";

}  // namespace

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
    RefuseOutput(parser.Arg(1), {parser.Arg(0)});
    const std::string inName = InputName(parser.Arg(0));
    const auto limit = static_cast<size_t>(format->maxEncodeSize);
    InputBytes in = ReadWholeInput(parser.Arg(0), limit);
    if (in.tooLarge) {
        PrintError(inName + " holds " + (in.fileSize ? std::to_string(in.fileSize) : "more than " + std::to_string(limit)) +
                   " bytes; a block for writing back holds at most " + std::to_string(limit));
        return kExitFailure;
    }
    const std::vector<uint8_t>& data = in.bytes;
    if (format == &kLz77Format && data.size() == 1) {
        // Every reference must reach two bytes back, so the first two bytes are literals.
        PrintError(inName + " holds 1 bytes; with --min-disp 1 a block needs more than 2");
        return kExitFailure;
    }
    const std::vector<uint8_t> stream = EncodeBlock(*format, data, {});
    if (stream.empty()) {
        PrintError("no " + std::string(format->name) + " block can hold the bytes of " + inName +
                   ": no code tree of the BIOS's layout fits them");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(1), stream);
    (IsStandardStream(parser.Arg(1)) ? std::cerr : std::cout) << data.size() << " bytes -> " << stream.size() << " bytes\n";
    return kExitOk;
}

int RunDecompress(const std::vector<std::string>& args) {
    ArgParser parser("decompress IN OUT [--offset HEX]",
                     "Decodes the block at a byte offset of IN in the format its type byte names\n"
                     "(0x10 LZ77, 0x24 and 0x28 Huffman, 0x30 run-length, 0x81 and 0x82 difference\n"
                     "filters), as the viewer does. IN - reads standard input, OUT - writes standard output.");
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
    const auto noBlockAt = [](const std::string& where, const std::string& why) {
        PrintError("no block at " + where + ": " + why);
        return kExitFailure;
    };

    RefuseOutput(parser.Arg(1), {parser.Arg(0)}, IsOneShotPath(parser.Arg(0)) ? std::string() : parser.Arg(0));
    uint64_t length = 0;
    std::vector<uint8_t> window(static_cast<size_t>(CBlockWorkspace::kInputSize));
    std::string where;
    if (IsOneShotPath(parser.Arg(0))) {
        const InputBytes in = ReadWholeInput(parser.Arg(0), kMaxRomSize);
        where = "offset " + std::string(parser.Value("offset").value_or("0")) + " of " + InputName(parser.Arg(0));
        if (in.tooLarge) return noBlockAt(where, "the input holds more than 32 MiB");
        length = in.bytes.size();
        if (offset + uint64_t{4} > length) return noBlockAt(where, "the file holds only " + std::to_string(length) + " bytes");
        const size_t n = std::min(window.size(), static_cast<size_t>(length - offset));
        std::copy_n(in.bytes.begin() + offset, n, window.begin());
        window.resize(n);
    } else {
        CFile in(parser.Arg(0), CFile::Mode::read);
        length = in.GetLength();
        in.Close();
        where = "offset " + std::string(parser.Value("offset").value_or("0")) + " of " + in.GetFilePath();
        if (offset + uint64_t{4} > length) return noBlockAt(where, "the file holds only " + std::to_string(length) + " bytes");
        CFile block(parser.Arg(0), CFile::Mode::read);
        block.Seek(static_cast<int64_t>(offset), CFile::From::begin);
        window.resize(block.Read(window.data(), static_cast<uint32_t>(window.size())));
        block.Close();
    }
    window.resize(std::max(window.size(), kBlockHeaderSize));
    const BlockFormat* format = FormatOf(window);
    if (format == nullptr) {
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", window[0]);
        return noBlockAt(where, std::string("the type byte ") + type + " is that of no format");
    }
    const uint32_t size = format->declaredSize(window);
    if (size > static_cast<uint32_t>(format->maxDecodedSize)) {
        return noBlockAt(where, "its size field " + std::to_string(size) + " is above the largest block, " +
                                    std::to_string(format->maxDecodedSize) + " bytes");
    }
    std::vector<uint8_t> decoded(static_cast<size_t>(CBlockWorkspace::kMaxDecodedSize));
    const BlockDecode result = DecodeAsWindow(window, decoded);
    if (result.status == BlockStatus::badHeader)
        return noBlockAt(where, std::string("the header is not that of a ") + format->name + " block");
    if (offset + static_cast<uint64_t>(result.consumed) > length) {
        PrintError("the " + std::string(format->name) + " block at " + where + " runs past the end of the file");
        return kExitFailure;
    }
    WriteWholeOutput(parser.Arg(1), std::span<const uint8_t>(decoded.data(), static_cast<size_t>(result.length)));
    (IsStandardStream(parser.Arg(1)) ? std::cerr : std::cout) << result.consumed << " bytes -> " << result.length << " bytes\n";
    return kExitOk;
}

}  // namespace tovane::cli
