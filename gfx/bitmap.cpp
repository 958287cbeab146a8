/*
 * Keeps a picture as one index byte per pixel beside a 256-entry colour table. Create sets the
 * size, depth and zeroed pixels, and Destroy goes back to the empty state. In that state the table
 * size is 0 and no coordinate is inside, so the pixel and table calls need no separate test for a
 * missing bitmap.
 */
#include "gfx/bitmap.h"

#include <algorithm>

namespace tovane {

bool CIndexedBitmap::Create(int width, int height, int bitsPerPixel) {
    // Runs before the checks, so a refused size or depth still leaves the surface empty.
    Destroy();
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return false;
    // Multiplied in 64 bits, since 65535 x 65535 does not fit in an int.
    if (int64_t{width} * height > kMaxPixels) return false;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) return false;
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    m_width = width;
    m_height = height;
    m_bpp = bitsPerPixel;
    return true;
}

void CIndexedBitmap::Destroy() {
    m_width = 0;
    m_height = 0;
    m_bpp = 0;
    m_significant = 0;
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_table.fill(ColorEntry{});
}

void CIndexedBitmap::SetColorTable(int first, int count, const ColorEntry* entries) {
    const int size = GetMaxColorTableEntries();
    for (int i = 0; i < count; ++i) {
        const int at = first + i;
        if (at >= size) break;
        // A negative first skips the leading entries without shifting the rest: with first -2,
        // entries[2] goes to slot 0.
        if (at >= 0) m_table[static_cast<size_t>(at)] = entries[i];
    }
}

void CIndexedBitmap::GetColorTable(int first, int count, ColorEntry* entries) const {
    const int size = GetMaxColorTableEntries();
    for (int i = 0; i < count; ++i) {
        const int at = first + i;
        if (at >= size) break;
        if (at >= 0) entries[i] = m_table[static_cast<size_t>(at)];
    }
}

uint8_t CIndexedBitmap::GetPixelIndex(int x, int y) const { return Inside(x, y) ? Row(y)[x] : 0; }

void CIndexedBitmap::SetPixelIndex(int x, int y, uint8_t index) {
    if (!Inside(x, y)) return;
    // The table size is a power of two, so size - 1 is a bit mask: at 4 bits per pixel 0x1F
    // becomes 0x0F.
    Row(y)[x] = static_cast<uint8_t>(index & (GetMaxColorTableEntries() - 1));
}

void CIndexedBitmap::SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
    if (!Inside(x, y)) return;
    const int size = GetMaxColorTableEntries();
    int best = 0;
    int bestDistance = -1;
    for (int i = 0; i < size; ++i) {
        const ColorEntry& e = m_table[static_cast<size_t>(i)];
        const int dr = e.red - red, dg = e.green - green, db = e.blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    Row(y)[x] = static_cast<uint8_t>(best);
}

ColorEntry CIndexedBitmap::GetPixel(int x, int y) const {
    if (!Inside(x, y)) return ColorEntry{};
    // In range for any byte, even one written through Row past the depth's table, since 256
    // entries are stored.
    return m_table[Row(y)[x]];
}

}  // namespace tovane
