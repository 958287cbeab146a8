// What the tests know of the demo ROM: its pictures in page order, and how to read its
// picture directory (the word at 0xC0 points to it) the way the demo itself does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovane::test {

struct DemoArt {
    const char* name;  // samples/demo/art/<name>.png
    int colorMode;     // 0: 16 colours, 1: 256 colours
};

// The pages, in the order the demo shows them.
inline constexpr DemoArt kDemoPages[] = {
    {"title", 0}, {"shapes", 0}, {"bricks", 0}, {"wheel", 1}, {"sunset", 1}, {"sphere", 1},
};
// Blocks in the ROM that no pointer reaches.
inline constexpr DemoArt kDemoHidden[] = {{"hidden16", 0}, {"hidden256", 1}};

struct DemoPage {
    uint32_t tilesOffset;    // file offsets of the LZ77 blocks
    uint32_t paletteOffset;
    int widthTiles;
    int heightTiles;
    int colorMode;
};

struct DemoDirectory {
    uint32_t framesPerPage = 0;
    std::vector<DemoPage> pages;
    // Where the pointers to the blocks are: the two tables.
    uint32_t tileTableOffset = 0;
    uint32_t paletteTableOffset = 0;
    // The title background shown before the first page: its frames and blocks.
    uint32_t titleFrames = 0;
    uint32_t titleTilesOffset = 0;
    uint32_t titleMapOffset = 0;
    uint32_t titlePaletteOffset = 0;
    // The frame at which page `index` has been on screen for half its time.
    uint32_t MidPageFrame(size_t index) const {
        return titleFrames + framesPerPage * static_cast<uint32_t>(index) + framesPerPage / 2;
    }
};

// Throws std::runtime_error when the ROM holds no readable picture directory.
DemoDirectory ReadDemoDirectory(const std::vector<uint8_t>& rom);

// Width, height, bit depth and colour type from a PNG's header.
struct PngHeader {
    uint32_t width, height;
    int bitDepth, colorType;
};
PngHeader ReadPngHeader(const std::string& path);

std::string ArtPath(const DemoArt& art);

struct PictureData {
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> palette;  // 32 or 512 bytes of colour words
};
// The picture's tile bytes and palette words as Tovane's tile encoder makes them.
PictureData EncodeArt(const DemoArt& art);

}  // namespace tovane::test
