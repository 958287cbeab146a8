/*
 * Turns shapes into lists of pixels and leaves the drawing to the caller. LinePixels and
 * RectanglePixels work on coordinates alone and do not clip, so their points can lie outside a
 * picture; FloodRegion reads a bitmap and returns positions inside it, in the order the runs were
 * filled rather than sorted.
 */
#include "gfx/pixel_tools.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tovane {

std::vector<PixelPoint> LinePixels(PixelPoint from, PixelPoint to) {
    std::vector<PixelPoint> pixels;
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    pixels.reserve(static_cast<size_t>(std::max(dx, -dy)) + 1);
    // dy is kept negative, so one running sum serves both axes. From (0,0) to (3,1) it starts at 3
    // - 1 = 2 and the line visits (0,0), (1,0), (2,1), (3,1).
    int error = dx + dy;
    PixelPoint at = from;
    for (;;) {
        pixels.push_back(at);
        if (at == to) break;
        // Taken before either axis changes error, so both tests judge the same value; when both
        // pass, the step is diagonal.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            at.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            at.y += sy;
        }
    }
    return pixels;
}

std::vector<PixelPoint> RectanglePixels(PixelPoint a, PixelPoint b) {
    const int left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const int top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    std::vector<PixelPoint> pixels;
    for (int x = left; x <= right; ++x) pixels.push_back({x, top});
    // In a box one row high the bottom row is the top row and would be listed twice.
    if (bottom != top)
        for (int x = left; x <= right; ++x) pixels.push_back({x, bottom});
    // The sides without the corners the rows already hold.
    for (int y = top + 1; y < bottom; ++y) {
        pixels.push_back({left, y});
        if (right != left) pixels.push_back({right, y});
    }
    return pixels;
}

std::vector<uint32_t> FloodRegion(const CIndexedBitmap& bitmap, PixelPoint start) {
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    std::vector<uint32_t> region;
    // This has to come before GetPixelIndex, which reads 0 outside the picture and would pass for
    // a real index.
    if (!bitmap.HasBitmap() || start.x < 0 || start.y < 0 || start.x >= width || start.y >= height) return region;
    const uint8_t target = bitmap.GetPixelIndex(start.x, start.y);
    std::vector<uint8_t> seen(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const auto position = [width](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x); };
    // Runs along a row: fill a whole run, then look for runs above and below it.
    std::vector<PixelPoint> pending{start};
    while (!pending.empty()) {
        const PixelPoint seed = pending.back();
        pending.pop_back();
        const uint8_t* row = bitmap.Row(seed.y);
        // Runs above and below can both queue the same run before it is filled, so a seed is
        // checked again when it is popped.
        if (seen[position(seed.x, seed.y)] || row[seed.x] != target) continue;
        int left = seed.x, right = seed.x;
        while (left > 0 && row[left - 1] == target && !seen[position(left - 1, seed.y)]) --left;
        while (right + 1 < width && row[right + 1] == target && !seen[position(right + 1, seed.y)]) ++right;
        for (int x = left; x <= right; ++x) {
            seen[position(x, seed.y)] = 1;
            region.push_back(static_cast<uint32_t>(position(x, seed.y)));
        }
        for (const int y : {seed.y - 1, seed.y + 1}) {
            if (y < 0 || y >= height) continue;
            const uint8_t* next = bitmap.Row(y);
            // A run beside may begin further left than this one, hence the seed at x == left even
            // if its left neighbour matches; filling it later widens it both ways.
            for (int x = left; x <= right; ++x) {
                // One seed per run of the row beside.
                if (next[x] == target && !seen[position(x, y)] && (x == left || next[x - 1] != target))
                    pending.push_back({x, y});
            }
        }
    }
    return region;
}

}  // namespace tovane
