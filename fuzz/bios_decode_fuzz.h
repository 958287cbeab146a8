// One BIOS decoder on any bytes: it stays inside its spans for any output size, its walk
// agrees with it, and a clean block is what the plain reference decoder reads.
#pragma once

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "bench/reference/bios_reference.h"
#include "formats/block_format.h"

namespace tovane::fuzz {

using ReferenceDecoder = bool (*)(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed);

inline int FuzzBiosDecode(const uint8_t* data, size_t size, std::span<const uint8_t> types, ReferenceDecoder reference) {
    if (size < 2) return 0;
    // The first byte picks the type byte and how small the output is; the rest is the block.
    std::vector<uint8_t> stream(data + 1, data + size);
    stream[0] = types[data[0] % types.size()];
    const BlockFormat* format = FormatOf(stream);
    if (format == nullptr) std::abort();
    const uint32_t declared = DeclaredBlockSize(stream);
    std::vector<uint8_t> out((data[0] & 0x80) ? declared / 2 : 65536);
    const BlockDecode decoded = format->decode(stream, out, {});
    if (decoded.consumed < 0 || static_cast<size_t>(decoded.consumed) > stream.size()) std::abort();
    if (decoded.length < 0 || static_cast<size_t>(decoded.length) > out.size()) std::abort();
    const BlockDecode walked = format->walk(stream, 0);
    if (decoded.status != BlockStatus::outputTooSmall &&
        (walked.status != decoded.status || walked.length != decoded.length || walked.consumed != decoded.consumed))
        std::abort();

    std::vector<uint8_t> expected;
    size_t consumed = 0;
    const bool complete = reference(stream.data(), stream.size(), expected, &consumed);
    if (complete != (walked.status == BlockStatus::clean)) std::abort();
    if (complete && decoded.status == BlockStatus::clean) {
        if (expected.size() != static_cast<size_t>(decoded.length) || consumed != static_cast<size_t>(decoded.consumed))
            std::abort();
        if (!expected.empty() && std::memcmp(expected.data(), out.data(), expected.size()) != 0) std::abort();
    }
    return 0;
}

}  // namespace tovane::fuzz
