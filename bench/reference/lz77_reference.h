// Plain implementations of the LZ77 codec, written for clarity, not speed: the oracles
// that the workspace's decoder and encoders are checked against, and the baselines the
// benchmarks measure them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovane::reference {

// Greedy encoder with an exhaustive search of every distance at every position.
std::vector<uint8_t> Encode(const uint8_t* src, int32_t n, int32_t minDisp);

// Decodes a stream held in a buffer, checking every read; returns false when the
// stream is not a block of type 0x10 or ends before its size is reached.
bool Decode(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed = nullptr);

// The decoder as small open decoders write it, for speed and nothing else: a byte loop
// that trusts the stream (no check of the input's length or of references before the
// start), given an output of the header's size. The decoder's speed is measured against it.
void DecodeTrusting(const uint8_t* stream, uint8_t* out);

// The token walk of a stream without output, a token at a time: the length a decode would
// give and the stream bytes it would read, stopping at a reference before the first output
// byte (more than beforeSize back); not complete for a stream that is not a block or ends
// early (complete false); reachesBefore when a reference reaches too far.
struct PlainWalk {
    size_t length = 0;
    size_t consumed = 0;
    bool complete = false;
    bool reachesBefore = false;
};
PlainWalk Walk(const uint8_t* stream, size_t streamSize, size_t beforeSize);

}  // namespace tovane::reference
