/*
 * Goes once through the pointer fixer's matches, tallying them and building a hex preview for each
 * until the rows reach their cap; the totals go on counting after that.
 */
#include "app/document/references.h"

#include <algorithm>

#include "platform/format.h"
#include "writeback/pointer_fixer.h"

namespace tovane {

References FindReferences(std::span<const uint8_t> rom, uint32_t target) {
    References found;
    found.target = target;
    // The fixer's own search, with the pointer replaced by itself: every position it
    // would change, overlapping ones included.
    const std::vector<uint32_t> matches = FindPointerMatches(rom, target, target);
    found.count = matches.size();
    for (const uint32_t at : matches) {
        const bool aligned = at % 4 == 0;
        if (aligned) ++found.alignedCount;
        if (found.rows.size() < kMaxReferences)
            found.rows.push_back({.offset = at, .aligned = aligned, .preview = ReferencePreview(rom, at)});
    }
    return found;
}

std::string ReferencePreview(std::span<const uint8_t> rom, uint32_t at, uint32_t before, uint32_t after) {
    if (at >= rom.size()) return {};
    const uint64_t first = at > before ? at - before : 0;
    // Computed in 64 bits so that at + 4 cannot wrap. With a ROM of 10 bytes and at = 8 the end is
    // 10, so a pointer cut short still gets its closing bracket after the last byte.
    const uint64_t pointerEnd = std::min<uint64_t>(uint64_t{at} + 4, rom.size());
    const uint64_t end = std::min<uint64_t>(pointerEnd + after, rom.size());
    std::string text;
    // Two digits and a separator for each byte, plus the two brackets.
    text.reserve(static_cast<size_t>(end - first) * 3 + 2);
    for (uint64_t i = first; i < end; ++i) {
        if (i == at) text += i == first ? "[" : " [";
        else if (i != first) text += ' ';
        text += HexDigits(rom[static_cast<size_t>(i)], 2);
        if (i + 1 == pointerEnd) text += ']';
    }
    return text;
}

}  // namespace tovane
