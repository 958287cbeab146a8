// The steps `compress`/`decompress` and `lz77 compress`/`lz77 decompress` share: reading
// the bytes to code, finding the block's window, the size line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "platform/stream_io.h"

namespace tovane::cli {

// IN of a compress, read whole: nothing, the reason printed, when it holds more than
// `limit` bytes. `block` names what the bytes go into ("a block", "an LZ77 block").
std::optional<std::vector<uint8_t>> ReadCompressInput(const std::string& in, const std::string& inName, size_t limit,
                                                      const std::string& block);

// Prints why there is no block to decode at `where`; `block` is "block" or "LZ77 block".
int NoBlockAt(const std::string& block, const std::string& where, const std::string& why);

// IN, OUT and --offset HEX, a decompress's arguments.
void AddDecompressArguments(ArgParser& parser);

// The bytes a decompress decodes: the viewer's input window from --offset on.
struct BlockWindow {
    uint32_t offset = 0;
    uint64_t length = 0;         // of the whole input
    std::vector<uint8_t> bytes;  // at most CBlockWorkspace::kInputSize, fewer at the end of IN
    std::string where;           // "offset HEX of FILE", for messages
};

// --offset, the outputs refused, then IN (positional 0) read from the offset as the viewer
// reads it: a stream once, as far as a ROM can reach, a file from the offset on. kExitOk
// with `window` filled, or the exit status with the reason printed.
int ReadBlockWindow(const ArgParser& parser, const std::string& block, BlockWindow& window);

// "N bytes -> M bytes", on stderr when the output is standard output.
template <class From, class To>
void ReportSizes(const std::string& out, From from, To to) {
    (IsStandardStream(out) ? std::cerr : std::cout) << from << " bytes -> " << to << " bytes\n";
}

}  // namespace tovane::cli
