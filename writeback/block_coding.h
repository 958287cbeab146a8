// How a block written over or in place of an old one is coded: in which format, and by
// which of the format's encoders. By default the old block's own format, by the encoder
// that made the old block (formats/encoder_match.h), so that an unedited block goes back
// byte for byte and an edited one as its maker would have coded it.
#pragma once

#include <cstdint>
#include <span>

#include "formats/block_format.h"

namespace tovane {

struct BlockCoding {
    const BlockFormat* format = &kLz77Format;
    int32_t encoder = -1;      // an index of format->encoders; -1: greedy, or optimal with best compression
    bool ownEncoder = false;   // encoder is the one that made the old block
    bool optimal = false;      // best compression asked for the optimal encoder
    BlockEncodeOptions Options(int32_t minDisp) const {
        return {.minDisp = minDisp, .optimal = optimal, .encoder = encoder};
    }
    // The encoder's name as `list --json` gives it ("greedy" for -1 without optimal).
    const char* EncoderName() const;
};

// The coding of a block written for the one at `current` of the ROM as it is now: in
// `wanted`, or (nullptr) the old block's format, LZ77 where no block starts there. In the
// old block's format, its own encoder when one of ours reproduces it with minDisp; with
// best compression always the optimal one.
BlockCoding ChooseBlockCoding(std::span<const uint8_t> rom, uint32_t current, const BlockFormat* wanted,
                              bool bestCompression, int32_t minDisp);

}  // namespace tovane
