// Any bytes as a block's stream (the first byte picks minDisp): whether the greedy and
// gbagfx encoders make it must be told the same by the check of its tokens as by a whole
// encode compared byte for byte, and a stream that does not decode clean must be read
// without a step outside it.
#include <cstdlib>
#include <memory>
#include <vector>

#include "formats/lz77.h"
#include "formats/lz77_stream_match.h"

namespace lz77 = tovane::lz77;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<lz77::EncoderScratch> scratch(new lz77::EncoderScratch);
    if (size < 1) return 0;
    const int32_t minDisp = data[0] % 4;
    const std::vector<uint8_t> stream(data + 1, data + size);
    const uint32_t declared = lz77::DeclaredSize(stream);
    if (declared > static_cast<uint32_t>(lz77::kMaxEncodeSize)) return 0;
    std::vector<uint8_t> decoded(declared);
    const tovane::BlockDecode own = lz77::Decode(stream, decoded);
    for (int32_t e = 0; e < 2; ++e) {
        if (own.status != tovane::BlockStatus::clean) {
            // Not a block any encoder made: any answer, read within the bytes.
            (void)lz77::GreedyEncodesTo(decoded, minDisp, e == 0, *scratch, stream);
            continue;
        }
        const std::vector<uint8_t> consumed(stream.begin(), stream.begin() + own.consumed);
        const std::vector<uint8_t> whole = lz77::Encode(decoded, {.minDisp = minDisp, .encoder = e});
        const bool same = whole.size() >= consumed.size() && std::equal(consumed.begin(), consumed.end(), whole.begin());
        const lz77::Verdict verdict = lz77::GreedyEncodesTo(decoded, minDisp, e == 0, *scratch, consumed);
        if (verdict != lz77::Verdict::undecided && (verdict == lz77::Verdict::encodes) != same) std::abort();
        if (lz77::EncodesTo(decoded, {.minDisp = minDisp, .encoder = e}, *scratch, consumed) != same) std::abort();
    }
    return 0;
}
