// The display bitmap: pixels are indices into a colour table of up to 256 entries.
// Rows are stored top to bottom, one byte per pixel whatever the depth, so the
// renderer, the encoders and the codecs reach the indices directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovane {

// One colour-table entry, in the byte order of a device-independent bitmap.
struct ColorEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;

    friend bool operator==(const ColorEntry&, const ColorEntry&) = default;
};
static_assert(sizeof(ColorEntry) == 4);

class CIndexedBitmap {
public:
    static constexpr int kMaxEntries = 256;
    // Largest side and pixel count a surface takes; a larger Create fails.
    static constexpr int kMaxDimension = 65535;
    static constexpr int64_t kMaxPixels = int64_t{1} << 28;

    // Replaces whatever the surface held. bitsPerPixel is 1, 4 or 8. All 256 entries
    // start black and every pixel at index 0. A zero or negative side, another depth or
    // a size past the limits fails and leaves the surface empty.
    bool Create(int width, int height, int bitsPerPixel);
    void Destroy();

    bool HasBitmap() const { return m_bpp != 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // 1, 4 or 8; 0 without a bitmap.
    int GetBPP() const { return m_bpp; }
    // Entries the table holds: 2, 16 or 256; 0 without a bitmap.
    int GetMaxColorTableEntries() const { return m_bpp == 0 ? 0 : 1 << m_bpp; }

    // Entries at or past GetMaxColorTableEntries() are skipped: without a bitmap
    // nothing is set, and on Get the caller's entries there keep what they held.
    void SetColorTable(int first, int count, const ColorEntry* entries);
    void GetColorTable(int first, int count, ColorEntry* entries) const;
    // All 256 stored entries (those past the table's size stay black).
    const ColorEntry* ColorTable() const { return m_table.data(); }

    // Pixel access by index. Outside the picture Get gives 0 and Set does nothing; Set
    // keeps only the bits the depth holds.
    uint8_t GetPixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, uint8_t index);
    // By colour: the pixel takes the lowest entry equal to (red, green, blue); when no
    // entry is, the nearest one (lowest on ties). Get gives the entry the index selects.
    void SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue);
    ColorEntry GetPixel(int x, int y) const;

    // Row y (0 = top) of GetWidth() indices; valid while the surface is not recreated.
    uint8_t* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width); }
    const uint8_t* Row(int y) const {
        return m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
    }

    // How many entries the picture's own colours use, when its maker knows it: a
    // 16-colour render sets 16 on its 8-bit surface, so that a picture writer can store
    // it at 4 bits per pixel. 0 (the value after Create) means the whole table.
    void SetSignificantColors(int count) { m_significant = count; }
    int GetSignificantColors() const { return m_significant; }

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    int m_width = 0;
    int m_height = 0;
    int m_bpp = 0;
    int m_significant = 0;
    std::vector<uint8_t> m_pixels;
    std::array<ColorEntry, kMaxEntries> m_table{};
};

}  // namespace tovane
