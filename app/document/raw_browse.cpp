/*
 * Works out where a raw view may start and where a step takes it. Everything rests on the last
 * page's offset, and lengths or widths below 1 count as 1 so that a step always moves.
 */
#include "app/document/raw_browse.h"

#include <algorithm>
#include <cstdlib>

namespace tovane {

uint32_t RawStepBytes(RawStep step, const RawPlace& place) {
    const uint32_t tile = static_cast<uint32_t>(TileBytes(place.mode));
    switch (step) {
    case RawStep::byte: return 1;
    case RawStep::tile: return tile;
    case RawStep::row: return tile * static_cast<uint32_t>(std::max(place.tilesPerRow, 1));
    case RawStep::page: return static_cast<uint32_t>(std::max(place.pageLength, 1));
    }
    return 1;
}

uint32_t LastRawOffset(const RawPlace& place) {
    const uint64_t page = static_cast<uint64_t>(std::max(place.pageLength, 1));
    // A ROM of 1000 bytes with a page of 256 gives 744; a page as long as the ROM gives 0.
    return place.romSize > page ? static_cast<uint32_t>(place.romSize - page) : 0;
}

uint32_t ClampRawOffset(uint64_t offset, const RawPlace& place) {
    return static_cast<uint32_t>(std::min<uint64_t>(offset, LastRawOffset(place)));
}

std::optional<uint32_t> RawStepTarget(uint32_t offset, RawStep step, int steps, const RawPlace& place) {
    if (steps == 0) return std::nullopt;
    const int direction = steps;
    // Widened to 64 bits before the absolute value and the product, so neither the lowest int nor
    // a long page overflows.
    const uint64_t by = uint64_t{RawStepBytes(step, place)} * static_cast<uint64_t>(std::abs(int64_t{steps}));
    const uint32_t last = LastRawOffset(place);
    uint32_t target = 0;
    if (direction > 0) {
        // An offset already past the last page (a short last page asked for) stays.
        if (offset >= last) return std::nullopt;
        target = ClampRawOffset(uint64_t{offset} + by, place);
    } else {
        // A step back longer than the offset lands on 0 instead of wrapping.
        target = offset > by ? static_cast<uint32_t>(offset - by) : 0;
    }
    if (target == offset) return std::nullopt;
    return target;
}

}  // namespace tovane
