/*
 * Reads the input of the block commands and words their failures. For a compress the whole input
 * is read under a size limit; for a decompress ReadBlockWindow takes the parsed arguments, checks
 * the offset and output, and fills a BlockWindow with the bytes to decode. One-shot paths are read
 * whole and then cut, while ordinary files are read from the offset on; both ways leave the same
 * fields set.
 */
#include "cli/block_command.h"

#include <algorithm>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "formats/workspace.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/parse.h"

namespace tovane::cli {

std::optional<std::vector<uint8_t>> ReadCompressInput(const std::string& in, const std::string& inName, size_t limit,
                                                      const std::string& block) {
    InputBytes read = ReadWholeInput(in, limit);
    if (read.tooLarge) {
        // A fileSize of 0 means the size is not known, so the message falls back to "more than"
        // the limit.
        PrintError(inName + " holds " +
                   (read.fileSize ? std::to_string(read.fileSize) : "more than " + std::to_string(limit)) + " bytes; " +
                   block + " for writing back holds at most " + std::to_string(limit));
        return std::nullopt;
    }
    // The explicit move matters: a member of a local is not moved implicitly on return, so the
    // bytes would be copied.
    return std::move(read.bytes);
}

int NoBlockAt(const std::string& block, const std::string& where, const std::string& why) {
    PrintError("no " + block + " at " + where + ": " + why);
    return kExitFailure;
}

void AddDecompressArguments(ArgParser& parser) {
    parser.Positional("IN", "file holding the block, such as a ROM (or a FIFO)")
        .Positional("OUT", "file to write the decoded bytes to (replaced; or a FIFO)")
        .Option("offset", "HEX", "file offset of the block's header (default 0)");
}

int ReadBlockWindow(const ArgParser& parser, const std::string& block, BlockWindow& window) {
    if (const auto text = parser.Value("offset")) {
        const auto value = ParseHex(*text);
        if (!value) {
            PrintError("--offset needs a hexadecimal number, not '" + *text + "'");
            return kExitUsage;
        }
        window.offset = *value;
    }
    const std::string& inPath = parser.Arg(0);
    const uint32_t offset = window.offset;
    // IN is often a ROM: its side files are refused as outputs too.
    RefuseOutput(parser.Arg(1), {inPath}, IsOneShotPath(inPath) ? std::string() : inPath);
    // Starts at full size because this size caps both reads below; each branch then shrinks it to
    // the bytes it got.
    window.bytes.assign(static_cast<size_t>(CBlockWorkspace::kInputSize), 0);
    const std::string at = "offset " + std::string(parser.Value("offset").value_or("0")) + " of ";
    if (IsOneShotPath(inPath)) {
        // A stream is read once, as far as a ROM can reach.
        const InputBytes in = ReadWholeInput(inPath, kMaxRomSize);
        window.where = at + InputName(inPath);
        if (in.tooLarge) return NoBlockAt(block, window.where, "the input holds more than 32 MiB");
        window.length = in.bytes.size();
        // At least 4 bytes must follow the offset, so a 100-byte input accepts offsets up to 96.
        // The sum is made in 64 bits because offset FFFFFFFE plus 4 would wrap to 2 in 32 bits and
        // pass.
        if (offset + uint64_t{4} > window.length)
            return NoBlockAt(block, window.where, "the file holds only " + std::to_string(window.length) + " bytes");
        // The check above keeps this subtraction from going below zero.
        const size_t n = std::min(window.bytes.size(), static_cast<size_t>(window.length - offset));
        std::copy_n(in.bytes.begin() + offset, n, window.bytes.begin());
        window.bytes.resize(n);
    } else {
        CFile in(inPath, CFile::Mode::read);
        window.length = in.GetLength();
        in.Close();
        window.where = at + in.GetFilePath();
        if (offset + uint64_t{4} > window.length)
            return NoBlockAt(block, window.where, "the file holds only " + std::to_string(window.length) + " bytes");
        // The window's bytes from the offset on, as the viewer reads them.
        CFile file(inPath, CFile::Mode::read);
        file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
        window.bytes.resize(file.Read(window.bytes.data(), static_cast<uint32_t>(window.bytes.size())));
        file.Close();
    }
    return kExitOk;
}

}  // namespace tovane::cli
