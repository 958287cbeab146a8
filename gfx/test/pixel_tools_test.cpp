// The tools' shapes: lines without gaps or doubled pixels in every octant, rectangle
// outlines down to one pixel, and flood fills that stop at other indices, at the edges
// and at diagonal contacts, checked against a plain search on random pictures.
#include "gfx/pixel_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>
#include <set>
#include <string>

namespace tovane {
namespace {

// Dropping duplicates here is the point: a set smaller than the vector it came from means some
// pixel was listed twice. The drawing order is lost, so checks on order use the vector itself.
std::set<std::pair<int, int>> AsSet(const std::vector<PixelPoint>& pixels) {
    std::set<std::pair<int, int>> set;
    for (const PixelPoint& p : pixels) set.insert({p.x, p.y});
    return set;
}

TEST(PixelTools, LinesRunEndToEndWithOnePixelPerStep) {
    struct Case {
        PixelPoint from, to;
    };
    // The list covers a single point, flat and upright lines, an exact diagonal, and shallow and
    // steep slopes, some running backwards and some through negative coordinates. The pair (0,0)
    // to (9,2) and its reverse checks that swapping the ends still starts at the given first
    // point.
    for (const Case c : {Case{{0, 0}, {0, 0}}, Case{{0, 0}, {7, 0}}, Case{{7, 0}, {0, 0}}, Case{{3, 9}, {3, -2}},
                         Case{{0, 0}, {5, 5}}, Case{{0, 0}, {9, 2}}, Case{{9, 2}, {0, 0}}, Case{{-4, 1}, {2, -11}},
                         Case{{5, 5}, {-3, 8}}, Case{{1, 1}, {2, 7}}}) {
        const std::string name = std::to_string(c.from.x) + "," + std::to_string(c.from.y) + " to " +
                                 std::to_string(c.to.x) + "," + std::to_string(c.to.y);
        const std::vector<PixelPoint> line = LinePixels(c.from, c.to);
        // This has to stop the test, because front() and back() on an empty vector are undefined.
        ASSERT_FALSE(line.empty()) << name;
        EXPECT_EQ(line.front(), c.from) << name;
        EXPECT_EQ(line.back(), c.to) << name;
        // One pixel per step of the longer axis: no gaps, nothing twice.
        const int steps = std::max(std::abs(c.to.x - c.from.x), std::abs(c.to.y - c.from.y));
        // From (-4,1) to (2,-11) the axes differ by 6 and 12, so 13 pixels are expected. When both
        // ends are the same point, steps is 0 and one pixel remains.
        EXPECT_EQ(line.size(), static_cast<size_t>(steps) + 1) << name;
        EXPECT_EQ(AsSet(line).size(), line.size()) << name;
        // The ends and the pixel count are already fixed, so a limit of one per axis forces the
        // longer axis to advance by exactly one at every step. A gap anywhere would exceed the
        // limit.
        for (size_t i = 1; i < line.size(); ++i) {
            EXPECT_LE(std::abs(line[i].x - line[i - 1].x), 1) << name;
            EXPECT_LE(std::abs(line[i].y - line[i - 1].y), 1) << name;
        }
    }
    // Straight lines stay on their row or column.
    for (const PixelPoint& p : LinePixels({2, 4}, {12, 4})) EXPECT_EQ(p.y, 4);
}

TEST(PixelTools, RectanglesAreTheirOutlineOnce) {
    struct Case {
        PixelPoint a, b;
        size_t pixels;
    };
    // When both sides are at least 2 pixels long, the outline has 2 * (width + height) - 4 pixels,
    // since each corner belongs to two sides. Corners (0,0) and (3,2) span 4 by 3, giving 10;
    // (5,7) and (1,2) span 5 by 6, giving 18, with the corners passed in reverse. A rectangle one
    // pixel thick is just its length, as in the cases with 5 and 7.
    for (const Case c : {Case{{0, 0}, {0, 0}, 1}, Case{{0, 0}, {4, 0}, 5}, Case{{2, 0}, {2, 6}, 7},
                         Case{{0, 0}, {1, 1}, 4}, Case{{0, 0}, {3, 2}, 10}, Case{{5, 7}, {1, 2}, 18}}) {
        const std::vector<PixelPoint> outline = RectanglePixels(c.a, c.b);
        EXPECT_EQ(outline.size(), c.pixels);
        EXPECT_EQ(AsSet(outline).size(), outline.size()) << "a pixel twice";
        const int left = std::min(c.a.x, c.b.x), right = std::max(c.a.x, c.b.x);
        const int top = std::min(c.a.y, c.b.y), bottom = std::max(c.a.y, c.b.y);
        for (const PixelPoint& p : outline) {
            // Lying on a side's row or column is not enough, as that line extends beyond the
            // rectangle; the next check bounds it. Together with the count and the absence of
            // duplicates, the two leave only the exact outline.
            EXPECT_TRUE(p.x == left || p.x == right || p.y == top || p.y == bottom);
            EXPECT_TRUE(p.x >= left && p.x <= right && p.y >= top && p.y <= bottom);
        }
    }
}

// Builds a bitmap from rows of digits, each digit being the pixel's index. The first row sets the
// width, so there must be at least one row and none may be longer than the first. The creation
// check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
CIndexedBitmap Picture(const std::vector<std::string>& rows) {
    CIndexedBitmap bitmap;
    EXPECT_TRUE(bitmap.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            bitmap.SetPixelIndex(static_cast<int>(x), static_cast<int>(y), static_cast<uint8_t>(rows[y][x] - '0'));
    return bitmap;
}

// The region as rows of 'x' over '.', to compare with the picture.
std::vector<std::string> Marked(const CIndexedBitmap& bitmap, const std::vector<uint32_t>& region) {
    std::vector<std::string> rows(static_cast<size_t>(bitmap.GetHeight()), std::string(static_cast<size_t>(bitmap.GetWidth()), '.'));
    // A region entry is y * width + x, so division gives the row and the remainder the column: at
    // width 5, entry 12 is row 2, column 2. A repeated entry marks the same cell again and cannot
    // be seen in the result.
    for (const uint32_t at : region)
        rows[at / static_cast<uint32_t>(bitmap.GetWidth())][at % static_cast<uint32_t>(bitmap.GetWidth())] = 'x';
    return rows;
}

TEST(PixelTools, FloodFillStopsAtOtherIndicesEdgesAndDiagonals) {
    struct Case {
        const char* name;
        std::vector<std::string> picture;
        PixelPoint start;
        std::vector<std::string> region;
    };
    const std::vector<Case> cases = {
        {"a ring keeps its inside out", {"00000", "01110", "01010", "01110", "00000"}, {0, 0},
         {"xxxxx", "x...x", "x...x", "x...x", "xxxxx"}},
        {"the inside of the ring alone", {"00000", "01110", "01010", "01110", "00000"}, {2, 2},
         {".....", ".....", "..x..", ".....", "....."}},
        {"diagonal contact is no path", {"0111", "1011", "1101", "1110"}, {0, 0}, {"x...", "....", "....", "...."}},
        {"a comb reached through its back", {"0101", "0101", "0000"}, {0, 0}, {"x.x.", "x.x.", "xxxx"}},
        {"a spiral", {"00000", "11110", "00010", "01110", "00000"}, {0, 2},
         {"xxxxx", "....x", "xxx.x", "x...x", "xxxxx"}},
        {"another index than the one clicked", {"2200", "2000", "0002"}, {1, 0}, {"xx..", "x...", "...."}},
    };
    for (const Case& c : cases) {
        const CIndexedBitmap bitmap = Picture(c.picture);
        const std::vector<uint32_t> region = FloodRegion(bitmap, c.start);
        EXPECT_EQ(Marked(bitmap, region), c.region) << c.name;
        // Marked hides repeats, so they are counted separately here.
        EXPECT_EQ(std::set<uint32_t>(region.begin(), region.end()).size(), region.size()) << c.name << ": a pixel twice";
    }
    const CIndexedBitmap bitmap = Picture({"00", "00"});
    // The points lie left of the picture, one row below it and one column right of it; the last
    // two equal the height and the width, the first values out of range.
    for (const PixelPoint outside : {PixelPoint{-1, 0}, PixelPoint{0, 2}, PixelPoint{2, 0}})
        EXPECT_TRUE(FloodRegion(bitmap, outside).empty());
    // A bitmap on which Create was never called has no pixel to start from, so even (0,0) gives an
    // empty region.
    EXPECT_TRUE(FloodRegion(CIndexedBitmap{}, {0, 0}).empty());
}

TEST(PixelTools, FloodFillIsThePlainSearchOnRandomPictures) {
    // The fixed seed and plain remainders, instead of library distributions, give the same
    // pictures on every run, so a reported round number is enough to reproduce a failure.
    std::mt19937 random(19);
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 40);
        CIndexedBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(width, height, 8));
        // Two to four indices keep equal neighbours frequent, so regions grow and branch instead
        // of ending after a pixel or two.
        const uint32_t colours = 2 + random() % 3;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.SetPixelIndex(x, y, static_cast<uint8_t>(random() % colours));
        const PixelPoint start{static_cast<int>(random() % static_cast<uint32_t>(width)),
                               static_cast<int>(random() % static_cast<uint32_t>(height))};
        // Breadth first over the four neighbours.
        std::set<uint32_t> expected;
        std::deque<PixelPoint> queue{start};
        const uint8_t target = bitmap.GetPixelIndex(start.x, start.y);
        while (!queue.empty()) {
            const PixelPoint p = queue.front();
            queue.pop_front();
            // Neighbours are queued unchecked, so points outside the picture arrive here; the
            // bounds must be tested before the pixel is read.
            if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height || bitmap.GetPixelIndex(p.x, p.y) != target) continue;
            // A pixel can be queued by several of its neighbours. Only the first insertion goes on
            // to queue more, which is what makes the search end.
            if (!expected.insert(static_cast<uint32_t>(p.y * width + p.x)).second) continue;
            for (const PixelPoint step : {PixelPoint{1, 0}, PixelPoint{-1, 0}, PixelPoint{0, 1}, PixelPoint{0, -1}})
                queue.push_back({p.x + step.x, p.y + step.y});
        }
        const std::vector<uint32_t> region = FloodRegion(bitmap, start);
        // The order of the region is left open by comparing sets; the size check after it then
        // catches a pixel returned twice.
        ASSERT_EQ(std::set<uint32_t>(region.begin(), region.end()), expected) << "round " << round;
        ASSERT_EQ(region.size(), expected.size()) << "round " << round;
    }
}

}  // namespace
}  // namespace tovane
