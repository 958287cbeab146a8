/*
 * Converts between tile data and bitmaps by way of colours, builds a sample ROM of compressed
 * images and palettes, and exports a ROM's images to PNG files. Rendering and encoding share a
 * grey ramp in which each pixel value has its own shade, so a pixel's colour identifies its value.
 * The export chains the steps for each image: decode, choose a width, render in grey, then apply a
 * palette and save.
 */
#include "bench/reference/gfx_reference.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>

#include "bench/reference/corpus.h"
#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/palette.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane::reference {

namespace {

ColorEntry Grey(int value) {
    const auto g = static_cast<uint8_t>(value);
    return ColorEntry{g, g, g, 255};
}

}  // namespace

// Gives -7 for an empty length, but 0 both on success and when the bitmap cannot be created, so
// callers must ask the bitmap itself. tilesPerRow must be above 0, as it is a divisor.
int RenderTilesByColor(const uint8_t* data, CIndexedBitmap& bitmap, int tilesPerRow, int length, ColorMode colorMode) {
    bitmap.Destroy();
    if (length <= 0) return -7;
    const bool mode16 = colorMode == ColorMode::bpp4;
    int rows;
    if (mode16) {
        const int tiles = length / 32;
        // A part-filled last row is kept for 4-bit tiles but dropped for 8-bit ones: 100 tiles at
        // 32 a row give 4 rows here and 3 there.
        rows = tiles / tilesPerRow + (tiles % tilesPerRow > 0 ? 1 : 0);
    } else {
        rows = length / (64 * tilesPerRow);
    }
    if (!bitmap.Create(8 * tilesPerRow, 8 * rows, 8)) return 0;
    const int n = mode16 ? 16 : 256;
    std::array<ColorEntry, 256> ramp{};
    // Sixteen shades are spaced 16 apart, 0 to 240; 256 shades use the value itself.
    for (int i = 0; i < n; ++i) ramp[static_cast<size_t>(i)] = Grey(mode16 ? 16 * i : i);
    bitmap.SetColorTable(0, n, ramp.data());
    // The last row may reach past the data; those pixels read as 0 instead of running off the
    // buffer.
    const auto byteAt = [&](int64_t at) { return at < length ? data[at] : uint8_t{0}; };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < tilesPerRow; ++c) {
            const int64_t k = int64_t{r} * tilesPerRow + c;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    int value;
                    if (mode16) {
                        const uint8_t b = byteAt(32 * k + 4 * y + x / 2);
                        value = x % 2 == 0 ? b & 0x0F : b >> 4;
                    } else {
                        value = byteAt(64 * k + 8 * y + x);
                    }
                    const ColorEntry& colour = ramp[static_cast<size_t>(value)];
                    bitmap.SetPixel(8 * c + x, 8 * r + y, colour.red, colour.green, colour.blue);
                }
            }
        }
    }
    return 0;
}

// Swaps the bitmap's colour table for the grey ramp, reads each pixel back as a shade to find its
// index, and puts the saved table back at the end. The bitmap is therefore changed during the call
// and must not be read elsewhere meanwhile. Pixels beyond the last whole 8x8 tile are left out.
EncodedTiles EncodeTilesByColor(CIndexedBitmap& bitmap, ColorMode colorMode) {
    const bool mode16 = colorMode == ColorMode::bpp4;
    const int n = mode16 ? 16 : 256;
    const int tx = bitmap.GetWidth() / 8;
    const int ty = bitmap.GetHeight() / 8;
    std::array<ColorEntry, 256> saved{};
    bitmap.GetColorTable(0, n, saved.data());
    std::array<ColorEntry, 256> ramp{};
    for (int i = 0; i < n; ++i) ramp[static_cast<size_t>(i)] = Grey(mode16 ? 16 * i : i);
    bitmap.SetColorTable(0, n, ramp.data());

    EncodedTiles result;
    for (int i = 0; i < n; ++i) {
        const ColorEntry& e = saved[static_cast<size_t>(i)];
        // Five bits a channel with red lowest: pure red (255, 0, 0) becomes 0x001F, stored as 1F
        // 00.
        const int word = (e.blue >> 3) << 10 | (e.green >> 3) << 5 | (e.red >> 3);
        result.palette.push_back(static_cast<uint8_t>(word & 0xFF));
        result.palette.push_back(static_cast<uint8_t>(word >> 8));
    }
    const auto indexAt = [&](int x, int y) {
        const ColorEntry c = bitmap.GetPixel(x, y);
        for (int i = 0; i < n; ++i) {
            const ColorEntry& g = ramp[static_cast<size_t>(i)];
            if (c.red == g.red && c.green == g.green && c.blue == g.blue) return i;
        }
        // A colour that is not on the ramp counts as index 0.
        return 0;
    };
    for (int row = 0; row < ty; ++row) {
        for (int col = 0; col < tx; ++col) {
            for (int y = 0; y < 8; ++y) {
                if (mode16) {
                    for (int j = 0; j < 4; ++j) {
                        const int left = indexAt(8 * col + 2 * j, 8 * row + y);
                        const int right = indexAt(8 * col + 2 * j + 1, 8 * row + y);
                        result.tiles.push_back(static_cast<uint8_t>(left | right << 4));
                    }
                } else {
                    for (int x = 0; x < 8; ++x) result.tiles.push_back(static_cast<uint8_t>(indexAt(8 * col + x, 8 * row + y)));
                }
            }
        }
    }
    bitmap.SetColorTable(0, n, saved.data());
    return result;
}

// The ROM is 0x200 bytes of header, a table with one pointer for each block, then the compressed
// blocks, each starting on a multiple of four. The same arguments give the same ROM.
std::vector<uint8_t> MakeGraphicsRom(size_t images, uint32_t seed) {
    std::mt19937 rng(seed);
    auto ws = std::make_unique<CBlockWorkspace>();
    constexpr size_t kPal16 = 40, kPal256 = 16;
    const size_t blocks = images + kPal16 + kPal256;
    // The pointer table is reserved up front, so the offsets of the blocks appended later are
    // final when written into it.
    std::vector<uint8_t> rom(0x200 + 4 * blocks, 0);
    const char title[] = "TOVANE GFXBENCH";
    std::copy(title, title + sizeof title - 1, rom.begin() + 0xA0);
    for (size_t i = 0; i < blocks; ++i) {
        // Palettes spread among the images, so each image has one after it.
        const size_t slot = i * 7 % blocks;
        uint32_t n;
        if (slot < kPal16) {
            n = 32;
        } else if (slot < kPal16 + kPal256) {
            n = 512;
        } else {
            // 32 to 511 tiles, so 1024 to 16352 bytes: always above 512, which is how the next
            // step tells an image from a palette.
            n = 32 * (32 + rng() % 480);
        }
        const auto data = n <= 512 ? RandomBytes(n, rng()) : TileLikeBytes(n, rng());
        ws->Encode(kLz77Format, data.data(), static_cast<int32_t>(n), {1, false});
        while (rom.size() % 4) rom.push_back(0);
        const auto offset = static_cast<uint32_t>(rom.size());
        rom.insert(rom.end(), ws->m_packed, ws->m_packed + ws->m_nPackedLength);
        // The GBA maps the cartridge at 0x08000000: offset 0x1234 is stored as 34 12 00 08.
        const uint32_t pointer = 0x08000000u | offset;
        for (int b = 0; b < 4; ++b) rom[0x200 + 4 * i + static_cast<size_t>(b)] = static_cast<uint8_t>(pointer >> (8 * b));
    }
    return rom;
}

size_t ExtractByWindowSteps(const std::string& romPath, const std::string& dir, ColorMode colorMode) {
    // Must come first: the index entries read below come from these files.
    EnsureIndexFiles(romPath);
    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(romPath));
    auto ws = std::make_unique<CBlockWorkspace>();
    CIndexedBitmap picture;
    size_t written = 0;
    for (const uint32_t entry : images) {
        const uint32_t offset = EntryOffset(entry);
        ws->DecodeToDisplay(offset, romPath);
        const int32_t length = ws->m_nLength;
        if (length <= 0 || length > CBlockWorkspace::kMaxEncodeSize) continue;
        const int32_t tilesPerRow = SearchUp(StartTilesPerRow(length), TileCount(length, colorMode));
        RenderTilesByColor(ws->m_display, picture, tilesPerRow, length, colorMode);
        // The renderer destroys the previous picture before anything else, so this cannot pass on
        // an earlier image's bitmap.
        if (!picture.HasBitmap()) continue;
        // The window reads the palette index file again for every image.
        const PaletteChoice choice = ChoosePalette(ReadIndexEntries(PaletteIndexPath(romPath)), offset, colorMode);
        ws->ReadPalette(choice.offset, romPath);
        // The palette goes on only after rendering, which places pixels by their grey shade and
        // sets the table to the ramp.
        ApplyPaletteArea(picture, ws->m_palette);
        char name[16];
        // Eight digits, ".png" and the terminator take 13 of the 16 characters; offset 0x1234
        // gives 00001234.png.
        std::snprintf(name, sizeof name, "%08" PRIX32 ".png", offset);
        if (SavePicture(picture, dir + "/" + name) == SaveResult::written) ++written;
    }
    return written;
}

}  // namespace tovane::reference
