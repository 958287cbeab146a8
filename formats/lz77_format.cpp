// The LZ77 row of the table of formats: the codec of formats/lz77.h behind the row's
// functions.
#include <memory>

#include "formats/block_format.h"
#include "formats/lz77.h"

namespace tovane {

namespace {

constexpr uint8_t kTypes[] = {lz77::kType};

// The scans look only for streams that start with two literals.
bool ScanHeader(const uint8_t* header) { return (header[4] & 0xC0) == 0; }

size_t Capacity(size_t n) { return lz77::EncodedCapacity(n); }

// About 700 KiB of chains and tables, made once for each thread that encodes and
// reused: encoding then allocates nothing. Left uninitialised: the encoders write every
// entry they read.
lz77::EncoderScratch& Scratch() {
    thread_local const std::unique_ptr<lz77::EncoderScratch> scratch(new lz77::EncoderScratch);
    return *scratch;
}

size_t Encode(std::span<const uint8_t> data, const BlockEncodeOptions& options, std::span<uint8_t> out) {
    return lz77::Encode(data, options, Scratch(), out);
}

bool EncodesTo(std::span<const uint8_t> data, const BlockEncodeOptions& options, std::span<const uint8_t> stream) {
    return lz77::EncodesTo(data, options, Scratch(), stream);
}

// Literals only, a flag byte per eight, is the longest; the last token may be a
// reference of two bytes cut to one output byte.
size_t MaxStreamLength(uint32_t n) { return lz77::kHeaderSize + size_t{n} + (size_t{n} + 7) / 8 + 1; }

}  // namespace

constinit const BlockFormat kLz77Format{
    .name = "LZ77",
    .key = "lz77",
    .types = kTypes,
    .maxDecodedSize = lz77::kMaxDecodedSize,
    .maxEncodeSize = lz77::kMaxEncodeSize,
    .maxDistance = lz77::kMaxDistance,
    .scanHeader = ScanHeader,
    .declaredSize = lz77::DeclaredSize,
    .decode = lz77::Decode,
    .walk = lz77::Walk,
    .encodedCapacity = Capacity,
    .encode = Encode,
    .encoders = lz77::kEncoderNames,
    .encodesTo = EncodesTo,
    .maxStreamLength = MaxStreamLength,
};

}  // namespace tovane
