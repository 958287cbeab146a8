// The decoder on any bytes at any offset: it must stay inside its window and output area,
// and agree with the checked reference decoder whenever the stream is complete. Straight
// over the block's own bytes, with a little or no history before the output, it must
// give what the token walk gives and write nothing past the decoded length.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bench/reference/lz77_reference.h"
#include "formats/lz77.h"
#include "formats/workspace.h"

using tovane::CBlockWorkspace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto ws = std::make_unique<CBlockWorkspace>();
    if (size < 2) return 0;
    // The first two bytes choose where in the rest the block starts, like an offset in a ROM.
    const size_t offset = (data[0] | data[1] << 8) % (size - 1);
    const uint8_t* block = data + 2 + offset;
    const size_t available = size - 2 - offset;
    // Bytes past the block keep what the window held before, as DecodeAt leaves them.
    std::memcpy(ws->m_input, block, std::min(available, static_cast<size_t>(CBlockWorkspace::kInputSize)));
    ws->Decode();
    if (ws->m_nCursor < 4 || ws->m_nCursor > CBlockWorkspace::kInputSize) std::abort();
    if (ws->m_nLength < 0 || ws->m_nLength > CBlockWorkspace::kMaxDecodedSize) std::abort();

    std::vector<uint8_t> expected;
    size_t consumed = 0;
    const bool complete = tovane::reference::Decode(block, available, expected, &consumed);
    if (complete) {
        if (expected.size() != static_cast<size_t>(ws->m_nLength) || consumed != static_cast<size_t>(ws->m_nCursor))
            std::abort();
        if (!expected.empty() && std::memcmp(expected.data(), ws->m_output, expected.size()) != 0) std::abort();
    }

    // A block's own bytes in a buffer of their own, so that a read past them is seen; the
    // history is the bytes just before the block, as a decode inside a ROM may have them.
    const std::vector<uint8_t> own(block, block + available);
    const std::span<const uint8_t> history(data + 2, std::min<size_t>(offset, data[0] % 2 == 0 ? 0 : 300));
    constexpr size_t kMarked = 32;
    static std::vector<uint8_t> out(tovane::lz77::kMaxDecodedSize + kMarked);
    const size_t declared = tovane::lz77::DeclaredSize(own);
    const size_t room = std::min<size_t>(declared, tovane::lz77::kMaxDecodedSize);
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(room + kMarked), 0xEE);
    const tovane::lz77::DecodeResult direct = tovane::lz77::Decode(own, std::span(out).first(room), history);
    const tovane::lz77::DecodeResult walked = tovane::lz77::Walk(own, history.size());
    if (direct.status != walked.status || direct.length != walked.length || direct.consumed != walked.consumed)
        std::abort();
    for (size_t i = static_cast<size_t>(direct.length); i < room + kMarked; ++i)
        if (out[i] != 0xEE) std::abort();
    if (history.empty() && complete &&
        (direct.status != tovane::lz77::DecodeStatus::clean ||
         (!expected.empty() && std::memcmp(expected.data(), out.data(), expected.size()) != 0)))
        std::abort();
    return 0;
}
