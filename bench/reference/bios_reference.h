// Plain decoders of the BIOS's Huffman, run-length and difference filter blocks, written
// for clarity, not speed: each reads the stream the way the BIOS does, one byte, one bit,
// one unit at a time, checking every read. The oracles of the fuzz targets and the
// baselines of the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovane::reference {

// Each gives false when the stream is not a complete block of its format (another type
// byte, a size above 65536, a tree size byte that is even, a node outside the tree, or too
// few bytes); out then holds nothing useful. consumed: the stream bytes the BIOS reads.
bool DecodeHuffman(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed = nullptr);
bool DecodeRle(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed = nullptr);
bool DecodeDiff(const uint8_t* stream, size_t streamSize, std::vector<uint8_t>& out, size_t* consumed = nullptr);

}  // namespace tovane::reference
