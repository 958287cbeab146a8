/*
 * Settles the format first and the encoder second, since an encoder index has meaning only within
 * its format.
 */
#include "writeback/block_coding.h"

#include "formats/encoder_match.h"

namespace tovane {

const char* BlockCoding::EncoderName() const {
    if (encoder >= 0) return tovane::EncoderName(*format, encoder);
    // -1 codes with the format's first encoder (LZ77's greedy one).
    return format->encoders.empty() || optimal ? nullptr : format->encoders[0];
}

BlockCoding ChooseBlockCoding(std::span<const uint8_t> rom, uint32_t current, const BlockFormat* wanted,
                              bool bestCompression, int32_t minDisp) {
    // An offset at or past the ROM's end gives an empty span, as subspan must not start beyond the
    // end.
    const std::span<const uint8_t> old = current < rom.size() ? rom.subspan(current) : std::span<const uint8_t>{};
    const BlockFormat* own = FormatOf(old);
    BlockCoding coding;
    coding.format = wanted ? wanted : own ? own : &kLz77Format;
    if (bestCompression) {
        coding.optimal = true;
        coding.encoder = EncoderIndex(*coding.format, "optimal");
        return coding;
    }
    // Without a recognised old block, own is null and never equals the chosen format, so the
    // encoder stays -1.
    if (coding.format == own) {
        coding.encoder = FindBlockEncoder(old, minDisp);
        coding.ownEncoder = coding.encoder >= 0;
    }
    return coding;
}

}  // namespace tovane
