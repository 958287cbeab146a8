// The difference filters of 8-bit and 16-bit units and their rows.
#include <algorithm>

#include "formats/bios_codecs.h"

namespace tovane::bios::diff {

namespace {

// Decode and Walk share this body, so their length and consumed count come from the same
// arithmetic. kWrite only adds the output size check and the stores.
template <bool kWrite>
BlockDecode Run(std::span<const uint8_t> stream, std::span<uint8_t> out) {
    static constexpr uint8_t kTypes[] = {kType8, kType16};
    BlockDecode result;
    uint32_t size = 0;
    if (!StartDecode<kWrite>(stream, out, kTypes, result, size)) return result;
    const size_t unit = stream[0] == kType8 ? 1 : 2;
    // A size of 5 in halfwords gives (5 + 1) / 2 * 2 = 6 stream bytes.
    const size_t want = (size + unit - 1) / unit * unit;  // whole units
    // Whole units present, at most want. The subtraction cannot wrap because StartDecode has
    // already turned away streams shorter than the header. With want 6 and a stream of 9 bytes, 5
    // / 2 * 2 = 4, so the block is truncated after two halfwords.
    const size_t have = std::min(want, (stream.size() - kBlockHeaderSize) / unit * unit);
    const uint8_t* in = stream.data() + kBlockHeaderSize;
    // Output bytes, as opposed to stream bytes: have 6 with size 5 gives 5.
    const size_t length = std::min<size_t>(have, size);
    if (kWrite) {
        uint8_t* const dst = out.data();
        if (unit == 1) {
            uint8_t value = 0;
            // The running value starts at 0, so the first unit passes through unchanged. The cast
            // wraps each sum: 0xFF + 0x02 gives 0x01.
            for (size_t i = 0; i < length; ++i) dst[i] = value = static_cast<uint8_t>(value + in[i]);
        } else {
            uint16_t value = 0;
            for (size_t i = 0; i < have; i += 2) {
                // have is even here, so in[i + 1] stays inside the stream.
                value = static_cast<uint16_t>(value + (in[i] | in[i + 1] << 8));
                dst[i] = static_cast<uint8_t>(value);
                // For size 5 the last halfword starts at i = 4 and 5 < 5 fails, so its high byte
                // is dropped. Without the test it would land one past the declared size, which may
                // be the end of `out`.
                if (i + 1 < length) dst[i + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
    }
    result.length = static_cast<int32_t>(length);
    if (have < want) {
        result.status = BlockStatus::truncated;
        result.consumed = static_cast<int32_t>(stream.size());
    } else {
        // Counts the units but not the zeros Encode pads with: an 8-bit block of 5 bytes consumes
        // 9, while Encode returns 12.
        result.consumed = static_cast<int32_t>(kBlockHeaderSize + want);
    }
    return result;
}

}  // namespace

BlockDecode Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) { return Run<true>(stream, out); }
// The empty output span is never touched, since StartDecode skips its size check when kWrite is
// false.
BlockDecode Walk(std::span<const uint8_t> stream) { return Run<false>(stream, {}); }

size_t Encode(std::span<const uint8_t> data, int unit, std::span<uint8_t> out) {
    const size_t n = data.size();
    // The capacity test covers every store below, padding included. For n = 5 it asks for 13 / 4 *
    // 4 = 12 bytes, and the 16-bit filter writes 4 + 6 = 10, padded to 12.
    if ((unit != 1 && unit != 2) || n > static_cast<size_t>(kMaxEncodeSize) || out.size() < EncodedCapacity(n)) return 0;
    uint8_t* const dst = out.data();
    PutHeader(dst, unit == 1 ? kType8 : kType16, n);
    size_t at = kBlockHeaderSize;
    if (unit == 1) {
        uint8_t last = 0;
        for (size_t i = 0; i < n; ++i) {
            // Wraps the opposite way to the decoder's sum: 0x01 after 0xFF stores 0x02.
            dst[at++] = static_cast<uint8_t>(data[i] - last);
            last = data[i];
        }
    } else {
        uint16_t last = 0;
        for (size_t i = 0; i < n; i += 2) {
            // An odd last byte is a halfword with a zero high byte.
            const auto value = static_cast<uint16_t>(data[i] | (i + 1 < n ? data[i + 1] << 8 : 0));
            const auto delta = static_cast<uint16_t>(value - last);
            dst[at++] = static_cast<uint8_t>(delta);
            dst[at++] = static_cast<uint8_t>(delta >> 8);
            last = value;
        }
    }
    return PadToWord(dst, at);
}

}  // namespace tovane::bios::diff

namespace tovane {

namespace {

// The rows keep spans over these arrays, so they need static storage.
constexpr uint8_t kDiff8Types[] = {bios::diff::kType8};
constexpr uint8_t kDiff16Types[] = {bios::diff::kType16};

// The options are ignored because a filter has exactly one stream per input.
size_t Diff8Encode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::diff::Encode(data, 1, out);
}
size_t Diff16Encode(std::span<const uint8_t> data, const BlockEncodeOptions&, std::span<uint8_t> out) {
    return bios::diff::Encode(data, 2, out);
}

// One unit per unit; a 16-bit filter's odd size takes a whole last unit.
size_t DiffMaxStreamLength(uint32_t n) { return kBlockHeaderSize + size_t{n} + 1; }

}  // namespace

// Both rows use the same Decode and Walk, which take the unit from the type byte. Only the type
// list, the names and the encoder differ.
constinit const BlockFormat kDiff8Format = BiosRow<bios::diff::Decode, bios::diff::Walk>(
    "difference 8-bit", "diff8", kDiff8Types, bios::AnyHeader, bios::diff::EncodedCapacity, Diff8Encode,
    DiffMaxStreamLength);
constinit const BlockFormat kDiff16Format = BiosRow<bios::diff::Decode, bios::diff::Walk>(
    "difference 16-bit", "diff16", kDiff16Types, bios::AnyHeader, bios::diff::EncodedCapacity, Diff16Encode,
    DiffMaxStreamLength);

}  // namespace tovane
