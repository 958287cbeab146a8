#include "scan/sizing.h"

#include <algorithm>
#include <limits>

namespace tovane {

namespace {

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The width the searches start from: inside 1..tileCount whenever the count is at least 1.
int32_t BringIntoRange(int32_t tilesPerRow, int32_t tileCount) {
    if (tilesPerRow < 1) return 1;
    if (tileCount >= 1 && tilesPerRow > tileCount) return tileCount;
    return tilesPerRow;
}

}  // namespace

int32_t IntSqrt(int32_t n) {
    // 64-bit arithmetic: the square of a mid near 2^31 must not overflow.
    int64_t lo = 0;
    int64_t hi = n;
    int64_t mid = 0;
    for (int step = 0; step < 20; ++step) {
        mid = lo + ((hi - lo) >> 1);  // halved rounding down, also for a negative n
        if (mid * mid > n) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return static_cast<int32_t>(mid);
}

int32_t StartTilesPerRow(int32_t length) {
    const int32_t tiles = IntSqrt(Saturate(int64_t{2} * length)) / 8;
    return tiles < 1 ? 1 : tiles;
}

int32_t TileCount(int32_t length, ColorMode mode) {
    if (mode == ColorMode::bpp4) return Saturate(int64_t{length} * 2 / 64);
    return length / 64;
}

int32_t SearchUp(int32_t tilesPerRow, int32_t tileCount) {
    int32_t t = BringIntoRange(tilesPerRow, tileCount);
    if (tileCount <= 0) return t;
    while (tileCount % t != 0) ++t;
    return t;
}

int32_t SearchDown(int32_t tilesPerRow, int32_t tileCount) {
    int32_t t = BringIntoRange(tilesPerRow, tileCount);
    if (tileCount <= 0) return t;
    while (tileCount % t != 0) --t;
    return t;
}

}  // namespace tovane
