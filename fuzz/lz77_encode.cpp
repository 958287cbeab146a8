// Every encoder on any input: the stream decodes to the input, the optimal one is never
// longer than the others, the greedy one equals the exhaustive search, and each stream is
// put down to the first encoder that makes it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/reference/lz77_reference.h"
#include "formats/encoder_match.h"
#include "formats/workspace.h"

using tovane::CBlockWorkspace;
using tovane::kLz77Format;

namespace {

// Decodes the workspace's last stream with the reference decoder, so an encoder fault cannot be
// hidden by a matching fault in the decoder beside it. The stream must also fill whole 4-byte
// words.
void CheckRoundTrip(const CBlockWorkspace& ws, const uint8_t* src, int32_t n) {
    std::vector<uint8_t> decoded;
    if (!tovane::reference::Decode(ws.m_packed, static_cast<size_t>(ws.m_nPackedLength), decoded)) std::abort();
    if (decoded.size() != static_cast<size_t>(n) || (n > 0 && std::memcmp(decoded.data(), src, decoded.size()) != 0))
        std::abort();
    if (ws.m_nPackedLength % 4 != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto ws = std::make_unique<CBlockWorkspace>();
    if (size < 1) return 0;
    const int32_t minDisp = data[0] % 4;
    const uint8_t* src = data + 1;
    // Longer input is cut to the encoder's limit, not rejected.
    const auto n = static_cast<int32_t>(std::min(size - 1, static_cast<size_t>(CBlockWorkspace::kMaxEncodeSize)));
    // With minDisp 3, inputs of 1 to 4 bytes are skipped; an empty input goes on and must
    // round-trip too.
    if (n != 0 && n <= minDisp + 1) return 0;

    ws->Encode(kLz77Format, src, n, {minDisp, false});
    CheckRoundTrip(*ws, src, n);
    // Kept now because the next Encode overwrites the workspace's stream and its length.
    const int32_t greedy = ws->m_nPackedLength;
    if (n <= 4096) {
        const auto expected = tovane::reference::Encode(src, n, minDisp);
        if (expected.size() != static_cast<size_t>(greedy) || std::memcmp(expected.data(), ws->m_packed, expected.size()) != 0)
            std::abort();
    }
    ws->Encode(kLz77Format, src, n, {minDisp, true});
    CheckRoundTrip(*ws, src, n);
    const int32_t optimal = ws->m_nPackedLength;
    if (optimal > greedy) std::abort();
    std::vector<std::vector<uint8_t>> streams;
    for (int32_t e = 0; e < static_cast<int32_t>(kLz77Format.encoders.size()); ++e) {
        ws->Encode(kLz77Format, src, n, {.minDisp = minDisp, .encoder = e});
        CheckRoundTrip(*ws, src, n);
        if (ws->m_nPackedLength < optimal) std::abort();
        // Copied out, as each encoder writes to the same m_packed.
        streams.emplace_back(ws->m_packed, ws->m_packed + ws->m_nPackedLength);
    }
    for (size_t e = 0; e < streams.size(); ++e) {
        // The search needs no bound: it stops at e at the latest, where the stream equals itself.
        // If encoders 0 and 2 make the same bytes, both streams must be put down to 0.
        size_t first = 0;
        while (streams[first] != streams[e]) ++first;
        if (tovane::FindBlockEncoder(streams[e], minDisp) != static_cast<int32_t>(first)) std::abort();
    }
    return 0;
}
