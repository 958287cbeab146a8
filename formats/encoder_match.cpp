/*
 * Identifies the encoder behind a block by decoding it, then re-encoding the result with each of
 * its format's encoders in turn until one reproduces the consumed bytes. The answer is an index
 * into the format's encoder list, usable as BlockEncodeOptions::encoder. The two small lookups
 * translate between that index and the encoder's name.
 */
#include "formats/encoder_match.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovane {

int32_t FindBlockEncoder(std::span<const uint8_t> block, int32_t minDisp) {
    const BlockFormat* format = FormatOf(block);
    if (format == nullptr || format->encoders.empty()) return -1;
    const uint32_t size = format->declaredSize(block);
    // Tested before the buffer is allocated: a 24-bit size field can ask for almost 16 MiB, and
    // encode takes no more than maxEncodeSize anyway.
    if (size > static_cast<uint32_t>(format->maxEncodeSize)) return -1;
    std::vector<uint8_t> decoded(size);
    const BlockDecode own = format->decode(block, decoded, {});
    if (own.status != BlockStatus::clean) return -1;
    const auto consumed = static_cast<size_t>(own.consumed);
    if (format->encodesTo != nullptr) {
        for (size_t i = 0; i < format->encoders.size(); ++i)
            if (format->encodesTo(decoded, {.minDisp = minDisp, .encoder = static_cast<int32_t>(i)},
                                  block.first(consumed)))
                return static_cast<int32_t>(i);
        return -1;
    }
    // One buffer of full capacity serves every attempt.
    std::vector<uint8_t> stream(format->encodedCapacity(size));
    for (size_t i = 0; i < format->encoders.size(); ++i) {
        const BlockEncodeOptions options{.minDisp = minDisp, .encoder = static_cast<int32_t>(i)};
        const size_t length = format->encode(decoded, options, stream);
        // The block's bytes decide where its tokens end, so an equal prefix of that length
        // is the whole of both streams.
        if (length >= consumed && std::equal(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(consumed), block.begin()))
            return static_cast<int32_t>(i);
    }
    return -1;
}

const char* EncoderName(const BlockFormat& format, int32_t encoder) {
    // The sign is tested first, since -1 cast to size_t would become a huge index.
    if (encoder < 0 || static_cast<size_t>(encoder) >= format.encoders.size()) return nullptr;
    return format.encoders[static_cast<size_t>(encoder)];
}

int32_t EncoderIndex(const BlockFormat& format, std::string_view name) {
    for (size_t i = 0; i < format.encoders.size(); ++i)
        if (name == format.encoders[i]) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace tovane
