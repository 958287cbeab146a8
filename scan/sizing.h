// Picture sizing shared by every command that shows a freshly decoded block: the
// starting width in tiles, the tile count, and the divisor searches that make the
// width divide the tile count.
#pragma once

#include <cstdint>

#include "platform/gba.h"

namespace tovane {

// Integer square root by 20 steps of bisection (lo = 0, hi = n; mid = lo + (hi - lo) / 2;
// mid * mid > n ? hi = mid : lo = mid; the result is the last mid). For n from 2 to
// 131072, twice the largest recorded block, it is floor(sqrt(n)); IntSqrt(1) is 0.
// Larger n get what the 20 steps reach, not the true root.
int32_t IntSqrt(int32_t n);

// Tiles per row to start with for a block of `length` decoded bytes:
// IntSqrt(2 * length) / 8 in both colour modes, raised to 1 when it comes out 0.
int32_t StartTilesPerRow(int32_t length);

// Whole tiles in `length` bytes: length * 2 / 64 in 16-colour mode, length / 64 in
// 256-colour mode.
int32_t TileCount(int32_t length, ColorMode mode);

// The nearest divisor of tileCount at or above / at or below tilesPerRow (while
// tileCount % t != 0: ++t, or --t). With a tile count of 0 every width divides it, so
// no step is taken and the width comes back unchanged (a negative count, which no
// length gives, is treated alike). The commands keep 1 <= width <= tile count; a width
// outside that is first brought into it (below 1 to 1, above a tile count of 1 or more
// to the tile count), so neither search divides by zero nor runs past the tile count.
int32_t SearchUp(int32_t tilesPerRow, int32_t tileCount);
int32_t SearchDown(int32_t tilesPerRow, int32_t tileCount);

}  // namespace tovane
