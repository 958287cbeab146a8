// Who points here: every place in the ROM holding the four bytes of a pointer to an
// offset (0x08000000 + offset, little-endian; offsets from 16 MiB on give the 0x09 top
// byte), found as the pointer fixer finds what it changes when the block moves: at any
// byte position. A word-aligned one is a pointer the program can load; an unaligned one
// is usually chance, but a move changes it too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovane {

struct PointerReference {
    uint32_t offset = 0;  // where the pointer's first byte is
    bool aligned = false;
    // The bytes around it, the pointer in brackets: "00 11 .. 77 [00 04 00 08] 88 .. FF".
    std::string preview;
};

struct References {
    uint32_t target = 0;
    // Every match, in ascending order; only the first kMaxReferences carry rows.
    uint64_t count = 0;
    uint64_t alignedCount = 0;
    std::vector<PointerReference> rows;
};

inline constexpr size_t kMaxReferences = 10000;
// The preview's bytes on either side of the pointer.
inline constexpr uint32_t kReferenceContext = 8;

References FindReferences(std::span<const uint8_t> rom, uint32_t target);

// The bytes from `before` ahead of at to `after` past its four, cut at the ROM's ends.
std::string ReferencePreview(std::span<const uint8_t> rom, uint32_t at, uint32_t before = kReferenceContext,
                             uint32_t after = kReferenceContext);

}  // namespace tovane
