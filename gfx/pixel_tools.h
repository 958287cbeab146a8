// The shapes of the pixel tools: which pixels a line, a rectangle's outline and a flood
// fill cover. Plain geometry over a bitmap's size and indices, shared by the document's
// edits and the window's preview of a shape being dragged.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"

namespace tovane {

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// From one end to the other, both included, each pixel once, with no gaps: one pixel per
// step along the longer axis (Bresenham).
std::vector<PixelPoint> LinePixels(PixelPoint from, PixelPoint to);
// The outline of the box with these opposite corners, each pixel once.
std::vector<PixelPoint> RectanglePixels(PixelPoint a, PixelPoint b);
// The pixels that share the start's index and reach it through left, right, up and down
// steps (not diagonals), as row-major positions (y * width + x), each once. Empty when
// the start is outside the picture.
std::vector<uint32_t> FloodRegion(const CIndexedBitmap& bitmap, PixelPoint start);

}  // namespace tovane
