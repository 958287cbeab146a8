// Which of a format's encoders made a block: the one whose stream of the block's decoded
// bytes is the block's own, byte for byte. Writing new content with that encoder leaves
// an unedited block exactly as it was, and an edited one as its maker would have coded it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formats/block_format.h"

namespace tovane {

// The first of the format's encoders (BlockFormat::encoders, cheapest first) that gives
// the stream at the start of `block` (header and tokens; its padding aside) from the bytes
// it decodes to, each with minDisp; -1 when none does, when the block does not decode
// clean from these bytes, or when no format's type byte starts it.
int32_t FindBlockEncoder(std::span<const uint8_t> block, int32_t minDisp = 1);

// The encoder's name ("gbagfx"); nullptr for -1 or an index the format has not.
const char* EncoderName(const BlockFormat& format, int32_t encoder);
// The index of the named encoder; -1 when the format has none of that name.
int32_t EncoderIndex(const BlockFormat& format, std::string_view name);

}  // namespace tovane
