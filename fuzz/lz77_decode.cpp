// The decoder on any bytes at any offset: it must stay inside its window and output area,
// and agree with the checked reference decoder whenever the stream is complete.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/reference/lz77_reference.h"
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
    if (tovane::reference::Decode(block, available, expected, &consumed)) {
        if (expected.size() != static_cast<size_t>(ws->m_nLength) || consumed != static_cast<size_t>(ws->m_nCursor))
            std::abort();
        if (!expected.empty() && std::memcmp(expected.data(), ws->m_output, expected.size()) != 0) std::abort();
    }
    return 0;
}
