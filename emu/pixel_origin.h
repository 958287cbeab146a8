// Where a pixel of the console's screen came from: which background layer or object drew
// it, the tile and the byte of video memory holding its colour index, the screen entry
// that named the tile and the palette slot of its colour; with a tracer, the ROM block
// (and the byte of its data) each of those holds. Read from the display registers, the
// screen entries and the objects as they are after a frame, the way the console draws:
// the lowest priority number in front, objects before backgrounds of the same priority,
// colour 0 see-through. Windows, blending and mosaic are not followed; registers changed
// during a frame (per-line effects) count with the value last written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "emu/emulator.h"
#include "emu/tracer.h"

namespace tovane::emu {

struct PixelOrigin {
    enum class Layer : uint8_t { backdrop, bg0, bg1, bg2, bg3, obj };
    Layer layer = Layer::backdrop;
    int object = -1;         // obj: its number in object memory
    bool bitmap = false;     // BG2 of modes 3 to 5: pixels straight from video memory
    bool affine = false;     // a rotated or scaled layer or object
    uint16_t colors = 16;    // 16, 256, or 0 for direct 15-bit colours (modes 3 and 5)
    std::optional<uint8_t> bank;  // 16 colours: the palette bank
    uint32_t tile = 0;       // the tile the entry or the object names (objects: in 32-byte units)
    uint8_t colour = 0;      // the index the pixel holds (within the bank for 16 colours)
    uint32_t tileByte = 0;   // the video memory address of the byte holding it (0: none)
    uint32_t entry = 0;      // background tiles: the address of the screen entry (0: none)
    uint32_t paletteSlot = 0;  // the palette memory address of its colour (0: direct colour)
    uint16_t objWidth = 0, objHeight = 0;  // obj: its size in pixels
};

// The pixel at (x, y) of the last frame; nothing outside the screen. A forced blank
// shows the backdrop.
std::optional<PixelOrigin> PixelAt(const Emulator& console, unsigned x, unsigned y);

// A text layer's picture laid out as its tiles are stored, as games and the demo show
// one: the pixel's row of screen entries goes on by one tile (same bank, no flips), and
// the entry below (or above) names the tile one picture row further; that step is the
// width in tiles. Nothing otherwise (an object, an affine layer, a map of repeated tiles).
std::optional<uint16_t> PictureWidthAt(const Emulator& console, const PixelOrigin& origin);

// "BG0", "OBJ 12", "backdrop".
std::string LayerName(const PixelOrigin& origin);

// The ROM blocks behind a pixel, as the tracer knows them (each nothing when it does not).
struct PixelBlocks {
    std::optional<Tracer::BlockByte> tiles;    // the tile byte's block
    std::optional<Tracer::BlockByte> entry;    // the screen entry's
    std::optional<Tracer::BlockByte> palette;  // the colour's
};
PixelBlocks BlocksOf(const PixelOrigin& origin, const Tracer& tracer);

// One line for the user: the layer, the tile, the colour, and for each part the block and
// byte it came from, e.g. "BG0 tile 0x001, 16 colours, bank 0, colour 3 | tiles: lz77
// block 0x00000238, byte 0x000A | screen entry: from no known block | colour: lz77 block
// 0x00000540, byte 0x0006".
std::string DescribePixel(const PixelOrigin& origin, const PixelBlocks& blocks);

}  // namespace tovane::emu
