// Redirects every pointer to a moved block: each occurrence of the four bytes of
// 0x08000000 | oldOffset anywhere in the ROM, aligned or not, becomes 0x08000000 | newOffset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "writeback/free_space.h"

namespace tovane {

// The four bytes of a ROM pointer to a file offset, little-endian.
std::array<uint8_t, 4> PointerBytes(uint32_t offset);

// The offsets, in ascending order, at which the fixer replaces the old pointer: every
// byte position, as if each replacement were made before the search went on (so a
// replacement that forms a new match with the bytes after it is seen). Positions whose
// four bytes touch a spared range (the blocks the same command just wrote) are left
// alone, whatever they hold.
std::vector<uint32_t> FindPointerMatches(std::span<const uint8_t> rom, uint32_t oldOffset, uint32_t newOffset,
                                         std::span<const BlockExtent> spared = {});

// What is told of each pointer changed, by Write to Rom and by fix-pointers:
// "Ptr found at 000001F4. Changed." (the offset of the pointer, not of the block).
std::string PointerChangedMessage(uint32_t matchOffset);

// fix-pointers on its own: the matches replaced in the ROM as one transaction (with its
// undo record). onMatch is told each offset, in order, once the commit is on disk (a
// failed commit reports none); onWarning is told, before the commit, what it drops of the
// undo journal (damaged records). Returns the number of pointers changed.
int FixPointersInRom(const std::string& romPath, uint32_t oldOffset, uint32_t newOffset,
                     const std::function<void(uint32_t matchOffset)>& onMatch,
                     const std::function<void(const std::string& warning)>& onWarning = {});

}  // namespace tovane
