// Redirects every pointer to a moved block: each occurrence of the four bytes of
// 0x08000000 | oldOffset anywhere in the ROM, aligned or not, becomes 0x08000000 | newOffset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tovane {

// Walks the ROM in 1024-byte chunks and tests every byte position, including values that
// straddle two chunks. For each match, onMatch is told the file offset before the chunk
// (with the replacement) is rewritten; every rewrite is on disk before the next call.
// Returns the number of pointers changed.
int FixPointersInRom(const std::string& romPath, uint32_t oldOffset, uint32_t newOffset,
                     const std::function<void(uint32_t matchOffset)>& onMatch);

}  // namespace tovane
