// Stepping a raw view through the ROM as tile viewers do: by a byte, a tile, a row of
// tiles or a page, never before the first byte and never so far that the page would run
// past the ROM's end (the last page ends at the last byte).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gba.h"

namespace tovane {

enum class RawStep { byte, tile, row, page };

// What a step depends on: the ROM's length, the page's length in bytes, the width in
// tiles and the mode, whose tile is 32 or 64 bytes.
struct RawPlace {
    uint64_t romSize = 0;
    int32_t pageLength = 0;
    int32_t tilesPerRow = 1;
    ColorMode mode = ColorMode::bpp4;
};

// The bytes one step moves (at least 1).
uint32_t RawStepBytes(RawStep step, const RawPlace& place);

// The last offset a page starts at: the page then ends with the ROM (0 when the ROM is
// shorter than a page).
uint32_t LastRawOffset(const RawPlace& place);

// An offset typed or scrolled to, brought into 0 .. LastRawOffset.
uint32_t ClampRawOffset(uint64_t offset, const RawPlace& place);

// Where |steps| steps forward (steps > 0) or back (steps < 0) from offset lead, clamped
// to the ROM; nothing when the view would stay where it is (at either end).
std::optional<uint32_t> RawStepTarget(uint32_t offset, RawStep step, int steps, const RawPlace& place);

}  // namespace tovane
