// Pictures made and read without libpng or giflib, so the codecs are checked against a
// second implementation: a PNG writer and reader on zlib alone, and a GIF writer whose
// LZW stream uses literal codes only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tovane::test {

struct Rgb {
    uint8_t r, g, b;
};

struct PngLayout {
    int width = 8;
    int height = 8;
    int bitDepth = 8;
    int colorType = 3;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    std::vector<Rgb> palette;       // PLTE, colour type 3
    std::vector<uint8_t> trns;      // tRNS bytes, if any
    std::vector<uint16_t> samples;  // width * height * channels, row by row
};
std::vector<uint8_t> MakePng(const PngLayout& layout);

// Chunk-level facts and the pixel samples of a non-interlaced PNG (palette or grey).
struct PngFacts {
    bool valid = false;
    int width = 0, height = 0, bitDepth = 0, colorType = 0, interlace = 0;
    int paletteEntries = -1;  // -1: no PLTE
    std::vector<Rgb> palette;
    std::vector<uint8_t> samples;  // one per pixel, unpacked
};
PngFacts ReadPngFacts(const std::vector<uint8_t>& file);

struct GifLayout {
    int screenWidth = 8, screenHeight = 8;
    int left = 0, top = 0, width = 8, height = 8;
    bool interlaced = false;
    int background = 0;
    std::vector<Rgb> globalMap;  // size a power of two 2..256, or empty
    std::vector<Rgb> localMap;   // same
    bool withExtensions = false;  // a comment and a graphic control extension first
    std::vector<uint8_t> pixels;  // width * height, row by row (top to bottom); empty: no data
};
std::vector<uint8_t> MakeGif(const GifLayout& layout);

// Runs pngcheck on a file; returns its output, or "" when pngcheck is not installed.
std::string RunPngcheck(const std::string& path);

}  // namespace tovane::test
