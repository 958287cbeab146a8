/*
 * Works out which layer, tile, screen entry and palette slot one screen pixel comes from, by
 * redoing the console's drawing for that pixel alone. PixelAt asks each enabled layer for a
 * candidate through TextLayer, AffineLayer, BitmapLayer or ObjectAt and keeps the front one, or
 * the backdrop when there is none. BlocksOf then looks up the addresses found in the tracer, and
 * DescribePixel puts both into words. Registers and memory are read as they stand at the call. In
 * a PixelOrigin an address of 0 means there is none, which the later steps rely on.
 */
#include "emu/pixel_origin.h"

#include <cstdio>

namespace tovane::emu {
namespace {

constexpr uint32_t kDispcnt = 0x00;
constexpr int kScreenWidth = 240, kScreenHeight = 160;

// Views into the console's live memory, so one is built per query and not kept over a frame.
struct Console {
    std::span<const uint8_t> vram, palette, oam;
    const Emulator& emu;

    uint16_t Io(uint32_t offset) const { return emu.Io16(offset); }
    // Outside video memory this gives 0, which the tile readers treat as a see-through pixel.
    uint8_t Vram8(uint32_t at) const { return at < vram.size() ? vram[at] : 0; }
    uint16_t Vram16(uint32_t at) const {
        return at + 1 < vram.size() ? static_cast<uint16_t>(vram[at] | vram[at + 1] << 8) : 0;
    }
    // Not bounds-checked: callers stay within the 128 entries of 8 bytes, the highest read being
    // group 31's last parameter at 992 + 30.
    uint16_t Oam16(uint32_t at) const { return static_cast<uint16_t>(oam[at] | oam[at + 1] << 8); }
};

// A candidate in front of the backdrop, with what decides its place.
struct Drawn {
    PixelOrigin origin;
    // Lower is nearer the viewer. The registers give 0 to 3, so 4 lies behind any real layer.
    int priority = 4;
    int order = 0;  // objects before layers of the same priority, lower layers first
};

// The colour index of a tile's pixel; fills tileByte.
uint8_t TilePixel(const Console& c, uint32_t tileBase, bool colors256, int px, int py, PixelOrigin& o) {
    // One byte per pixel, 8 per row: px 3, py 2 is byte 19. The address stays an offset into video
    // memory here; callers add kVramAddress once the pixel is read.
    if (colors256) {
        o.tileByte = tileBase + static_cast<uint32_t>(py * 8 + px);
        return c.Vram8(o.tileByte);
    }
    // Two pixels per byte, the left one in the low four bits: px 5, py 2 is the high half of byte
    // 10.
    o.tileByte = tileBase + static_cast<uint32_t>(py * 4 + px / 2);
    const uint8_t both = c.Vram8(o.tileByte);
    return static_cast<uint8_t>(px & 1 ? both >> 4 : both & 0xF);
}

// Call it after colour is set and, for 16 colours, after bank, which is read unchecked. Object
// bank 3, colour 5 is index 53, so the slot is 0x05000200 + 106 = 0x0500026A.
void SetPaletteSlot(PixelOrigin& o, uint32_t objectBase) {
    const uint32_t index = o.colors == 256 ? o.colour : static_cast<uint32_t>(*o.bank) * 16 + o.colour;
    o.paletteSlot = kPaletteAddress + objectBase + index * 2;
}

// Nothing is returned for a see-through pixel, so that a layer behind can win.
std::optional<Drawn> TextLayer(const Console& c, int layer, int x, int y) {
    const uint16_t control = c.Io(0x08 + 2 * static_cast<uint32_t>(layer));
    const int hofs = c.Io(0x10 + 4 * static_cast<uint32_t>(layer)) & 0x1FF;
    const int vofs = c.Io(0x12 + 4 * static_cast<uint32_t>(layer)) & 0x1FF;
    const int size = control >> 14;
    const int widthPx = size & 1 ? 512 : 256, heightPx = size & 2 ? 512 : 256;
    // The map repeats in both directions: x 200 scrolled by 100 on a 256 wide map reads column 44.
    const int mx = (x + hofs) % widthPx, my = (y + vofs) % heightPx;
    // The screen blocks of a large layer: left to right, then top to bottom.
    int block = 0;
    if (mx >= 256) block += 1;
    // The lower half starts two blocks on only when the map is also 512 wide (size 3); in a 256
    // wide map it is the very next block.
    if (my >= 256) block += size == 3 ? 2 : 1;
    const uint32_t screenBase = ((control >> 8) & 0x1F) * 0x800u + static_cast<uint32_t>(block) * 0x800u;
    PixelOrigin o;
    o.layer = static_cast<PixelOrigin::Layer>(static_cast<int>(PixelOrigin::Layer::bg0) + layer);
    o.colors = control & 0x80 ? 256 : 16;
    // 32 entries of two bytes per row: mx 300, my 20 is row 2, column 5 of its block, so byte (64
    // + 5) * 2 = 138.
    const uint32_t entryAt = screenBase + static_cast<uint32_t>(((my % 256) / 8) * 32 + (mx % 256) / 8) * 2;
    o.entry = kVramAddress + entryAt;
    const uint16_t entry = c.Vram16(entryAt);
    o.tile = entry & 0x3FF;
    int px = mx % 8, py = my % 8;
    // Flipping mirrors the position inside the 8x8 tile, so it must come before the pixel is read.
    if (entry & 0x400) px = 7 - px;
    if (entry & 0x800) py = 7 - py;
    const uint32_t charBase = ((control >> 2) & 3) * 0x4000u;
    const uint32_t tileAt = charBase + o.tile * (o.colors == 256 ? 64u : 32u);
    if (tileAt >= kObjTilesInVram) return std::nullopt;  // a background never draws from object tiles
    if (o.colors == 16) o.bank = static_cast<uint8_t>(entry >> 12);
    o.colour = TilePixel(c, tileAt, o.colors == 256, px, py, o);
    o.tileByte += kVramAddress;
    if (o.colour == 0) return std::nullopt;
    SetPaletteSlot(o, 0);
    // Order 1 + layer leaves 0 to objects, which win at equal priority.
    return Drawn{o, control & 3, 1 + layer};
}

// Drops the top four bits and copies bit 27 into them: 0x0FFFFF00 becomes -256, one pixel to the
// left with 8 fraction bits.
int32_t Signed28(uint32_t value) { return static_cast<int32_t>(value << 4) >> 4; }

// Only for layers 2 and 3, whose matrix and reference point lie at 0x20 and 0x30.
std::optional<Drawn> AffineLayer(const Console& c, int layer, int x, int y) {
    const uint32_t regs = layer == 2 ? 0x20 : 0x30;
    const uint16_t control = c.Io(0x08 + 2 * static_cast<uint32_t>(layer));
    const auto pa = static_cast<int16_t>(c.Io(regs)), pb = static_cast<int16_t>(c.Io(regs + 2));
    const auto pc = static_cast<int16_t>(c.Io(regs + 4)), pd = static_cast<int16_t>(c.Io(regs + 6));
    const int32_t refX = Signed28(c.Io(regs + 8) | static_cast<uint32_t>(c.Io(regs + 10)) << 16);
    const int32_t refY = Signed28(c.Io(regs + 12) | static_cast<uint32_t>(c.Io(regs + 14)) << 16);
    // All terms carry 8 fraction bits. With refX 0x1000, pa 0x80 and pb 0, x 10 gives (4096 +
    // 1280) >> 8 = 21.
    int tx = static_cast<int>((refX + pa * x + pb * y) >> 8);
    int ty = static_cast<int>((refY + pc * x + pd * y) >> 8);
    const int side = 128 << (control >> 14);
    if (control & 0x2000) {
        // % keeps the sign in C++, hence the second step: -5 on a side of 128 becomes 123.
        tx = ((tx % side) + side) % side;
        ty = ((ty % side) + side) % side;
    } else if (tx < 0 || ty < 0 || tx >= side || ty >= side) {
        return std::nullopt;
    }
    PixelOrigin o;
    o.layer = static_cast<PixelOrigin::Layer>(static_cast<int>(PixelOrigin::Layer::bg0) + layer);
    o.affine = true;
    o.colors = 256;
    // Entries here are single bytes, with no flip or bank, in rows of side / 8: on a side of 256,
    // tx 21, ty 9 is entry 34.
    const uint32_t entryAt = ((control >> 8) & 0x1F) * 0x800u + static_cast<uint32_t>((ty / 8) * (side / 8) + tx / 8);
    o.entry = kVramAddress + entryAt;
    o.tile = c.Vram8(entryAt);
    const uint32_t tileAt = ((control >> 2) & 3) * 0x4000u + o.tile * 64u;
    if (tileAt >= kObjTilesInVram) return std::nullopt;
    o.colour = TilePixel(c, tileAt, true, tx % 8, ty % 8, o);
    o.tileByte += kVramAddress;
    if (o.colour == 0) return std::nullopt;
    SetPaletteSlot(o, 0);
    return Drawn{o, control & 3, 1 + layer};
}

std::optional<Drawn> BitmapLayer(const Console& c, int mode, int x, int y) {
    const uint16_t dispcnt = c.Io(kDispcnt);
    const uint16_t control = c.Io(0x0C);
    // Mode 3 fills one page with 16-bit pixels; modes 4 and 5 have a second page at 0xA000, chosen
    // by this bit.
    const uint32_t page = (mode != 3 && (dispcnt & 0x10)) ? 0xA000u : 0;
    PixelOrigin o;
    o.layer = PixelOrigin::Layer::bg2;
    o.bitmap = true;
    if (mode == 4) {
        o.colors = 256;
        o.tileByte = page + static_cast<uint32_t>(y * kScreenWidth + x);
        o.colour = c.Vram8(o.tileByte);
        o.tileByte += kVramAddress;
        if (o.colour == 0) return std::nullopt;
        SetPaletteSlot(o, 0);
    } else {
        // Mode 5 draws only 160x128, and beyond that the layer has no pixel.
        const int width = mode == 3 ? kScreenWidth : 160, height = mode == 3 ? kScreenHeight : 128;
        if (x >= width || y >= height) return std::nullopt;
        // 0 marks a colour stored in the pixel itself. No pixel value is see-through then, and
        // paletteSlot is left unset.
        o.colors = 0;
        o.tileByte = kVramAddress + page + static_cast<uint32_t>(y * width + x) * 2;
    }
    return Drawn{o, control & 3, 3};
}

// Width and height by shape, then size. There is no row for shape 3, so ObjectAt must skip it
// before indexing.
constexpr uint8_t kObjSizes[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

// The front object at (x, y): the lowest number whose pixel there is not see-through.
std::optional<Drawn> ObjectAt(const Console& c, int mode, int x, int y) {
    const uint16_t dispcnt = c.Io(kDispcnt);
    const bool oneD = dispcnt & 0x40;
    for (int n = 0; n < 128; ++n) {
        const uint32_t at = static_cast<uint32_t>(n) * 8;
        const uint16_t a0 = c.Oam16(at), a1 = c.Oam16(at + 2), a2 = c.Oam16(at + 4);
        const bool affine = a0 & 0x100;
        // Bit 0x200 has two meanings: it hides a plain object but doubles the box of an affine
        // one.
        if (!affine && (a0 & 0x200)) continue;  // hidden
        if (((a0 >> 10) & 3) >= 2) continue;    // an object window, or not drawn
        const int shape = a0 >> 14;
        if (shape == 3) continue;
        const int w = kObjSizes[shape][a1 >> 14][0], h = kObjSizes[shape][a1 >> 14][1];
        const bool doubled = affine && (a0 & 0x200);
        const int boxW = doubled ? 2 * w : w, boxH = doubled ? 2 * h : h;
        int top = a0 & 0xFF, left = a1 & 0x1FF;
        // The vertical position wraps at 256: top 250 with a box of 16 becomes -6, showing its
        // last ten rows at the screen's top.
        if (top + boxH > 256) top -= 256;
        if (left >= 256) left -= 512;
        const int dx = x - left, dy = y - top;
        if (dx < 0 || dy < 0 || dx >= boxW || dy >= boxH) continue;
        int tx = dx, ty = dy;
        if (affine) {
            // A parameter group spans four object entries, one value in the last two bytes of
            // each, hence the steps of 8 from 6.
            const uint32_t group = ((a1 >> 9) & 0x1F) * 32u;
            const auto pa = static_cast<int16_t>(c.Oam16(group + 6)), pb = static_cast<int16_t>(c.Oam16(group + 14));
            const auto pc = static_cast<int16_t>(c.Oam16(group + 22)), pd = static_cast<int16_t>(c.Oam16(group + 30));
            // The matrix turns about the box's centre, and the result is moved to the picture's
            // centre. For a 16 wide object in a doubled box, dx 16 gives cx 0 and tx 8.
            const int cx = dx - boxW / 2, cy = dy - boxH / 2;
            tx = ((pa * cx + pb * cy) >> 8) + w / 2;
            ty = ((pc * cx + pd * cy) >> 8) + h / 2;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        } else {
            // Plain objects only: in an affine object these bits are part of the group number.
            if (a1 & 0x1000) tx = w - 1 - tx;
            if (a1 & 0x2000) ty = h - 1 - ty;
        }
        PixelOrigin o;
        o.layer = PixelOrigin::Layer::obj;
        o.object = n;
        o.affine = affine;
        o.colors = a0 & 0x2000 ? 256 : 16;
        o.objWidth = static_cast<uint16_t>(w);
        o.objHeight = static_cast<uint16_t>(h);
        // Object tile numbers count 32-byte units, and a 256-colour tile takes two.
        const uint32_t units = o.colors == 256 ? 2 : 1;
        const uint32_t base = a2 & 0x3FF;
        const uint32_t rowStride = oneD ? static_cast<uint32_t>(w / 8) * units : 32;
        // For base 4, 16 colours, width 16, tx 9 and ty 10, the result is 4 + 2 + 1 = 7 with rows
        // packed, or 4 + 32 + 1 = 37 in the 32-unit grid.
        const uint32_t unit = (base + static_cast<uint32_t>(ty / 8) * rowStride + static_cast<uint32_t>(tx / 8) * units) & 0x3FF;
        // Bitmap modes keep the first half of object tiles for the picture.
        if (mode >= 3 && unit < 512) continue;
        o.tile = unit;
        if (o.colors == 16) o.bank = static_cast<uint8_t>(a2 >> 12);
        o.colour = TilePixel(c, kObjTilesInVram + unit * 32, o.colors == 256, tx % 8, ty % 8, o);
        o.tileByte += kVramAddress;
        if (o.colour == 0) continue;
        SetPaletteSlot(o, 0x200);
        return Drawn{o, (a2 >> 10) & 3, 0};
    }
    return std::nullopt;
}

// digits is a minimum, padded with zeros: 0x2A with 3 gives "0x02A".
std::string HexText(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string BlockText(const std::optional<Tracer::BlockByte>& block) {
    if (!block) return "from no known block";
    return std::string(SourceFormatName(block->block.format)) + " block " + HexText(block->block.offset, 8) + ", byte " +
           HexText(block->offset, 4);
}

}  // namespace

std::optional<PixelOrigin> PixelAt(const Emulator& console, unsigned x, unsigned y) {
    if (x >= kScreenWidth || y >= kScreenHeight) return std::nullopt;
    const Console c{console.Vram(), console.PaletteRam(), console.Oam(), console};
    const uint16_t dispcnt = c.Io(kDispcnt);
    PixelOrigin backdrop;
    backdrop.paletteSlot = kPaletteAddress;
    backdrop.colors = 256;
    if (dispcnt & 0x80) return backdrop;
    const int mode = dispcnt & 7;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);

    std::optional<Drawn> front;
    // Since priority and then order decide, the sequence of calls does not matter: at equal
    // priority BG0 beats BG1, and an object beats both.
    const auto consider = [&](std::optional<Drawn> drawn) {
        if (!drawn) return;
        if (!front || drawn->priority < front->priority ||
            (drawn->priority == front->priority && drawn->order < front->order))
            front = drawn;
    };
    for (int layer = 0; layer < 4; ++layer) {
        if (!(dispcnt & (0x100 << layer))) continue;
        if (mode == 0 || (mode == 1 && layer < 2)) consider(TextLayer(c, layer, xi, yi));
        else if ((mode == 1 && layer == 2) || (mode == 2 && layer >= 2)) consider(AffineLayer(c, layer, xi, yi));
        else if (mode >= 3 && mode <= 5 && layer == 2) consider(BitmapLayer(c, mode, xi, yi));
    }
    if (dispcnt & 0x1000) consider(ObjectAt(c, mode, xi, yi));
    return front ? front->origin : backdrop;
}

// Guesses, in tiles, how wide the picture under a text-layer pixel is, assuming its tiles are
// numbered row by row. Returns nothing when the neighbouring entries do not bear that out.
std::optional<uint16_t> PictureWidthAt(const Emulator& console, const PixelOrigin& origin) {
    const int layer = static_cast<int>(origin.layer) - static_cast<int>(PixelOrigin::Layer::bg0);
    if (layer < 0 || layer > 3 || origin.affine || origin.bitmap || origin.entry < kVramAddress) return std::nullopt;
    const std::span<const uint8_t> vram = console.Vram();
    const uint32_t at = origin.entry - kVramAddress;
    // Within the pixel's 32x32 screen block: entries of one row follow each other there.
    const uint32_t block = at & ~0x7FFu, column = (at & 0x7FF) / 2 % 32, row = (at & 0x7FF) / 2 / 32;
    // x and y must stay below 32; the column and row tests before each call see to it.
    const auto entry = [&](uint32_t x, uint32_t y) {
        const uint32_t e = block + (y * 32 + x) * 2;
        return static_cast<uint16_t>(vram[e] | vram[e + 1] << 8);
    };
    const uint16_t here = entry(column, row);
    // A flipped picture would have its numbers running the other way.
    if (here & 0xC00) return std::nullopt;
    // Its row goes on by one tile left or right, and the row below (or above) holds the
    // tile one picture row further: that step is the width.
    const auto sameKind = [&](uint16_t other) { return (other & 0xFC00) == (here & 0xFC00); };
    const int tile = here & 0x3FF;
    const auto tileAt = [&](uint32_t x, uint32_t y) { return entry(x, y) & 0x3FF; };
    const bool rowGoesOn = (column < 31 && sameKind(entry(column + 1, row)) && tileAt(column + 1, row) == tile + 1) ||
                           (column > 0 && sameKind(entry(column - 1, row)) && tileAt(column - 1, row) == tile - 1);
    if (!rowGoesOn) return std::nullopt;
    // Tile 0x21 with 0x22 to its right and 0x29 below gives a step of 8. The row above is tried
    // only when the one below gives less than 2, as at the picture's last row.
    int step = 0;
    if (row < 31 && sameKind(entry(column, row + 1))) step = tileAt(column, row + 1) - tile;
    if (step < 2 && row > 0 && sameKind(entry(column, row - 1))) step = tile - tileAt(column, row - 1);
    if (step < 2 || step > 256) return std::nullopt;
    return static_cast<uint16_t>(step);
}

std::string LayerName(const PixelOrigin& origin) {
    switch (origin.layer) {
    case PixelOrigin::Layer::backdrop: return "backdrop";
    case PixelOrigin::Layer::obj: return "OBJ " + std::to_string(origin.object);
    default: return "BG" + std::to_string(static_cast<int>(origin.layer) - static_cast<int>(PixelOrigin::Layer::bg0));
    }
}

// A member left empty means either no address or no block known for it; DescribePixel tells them
// apart by testing the origin's addresses again.
PixelBlocks BlocksOf(const PixelOrigin& origin, const Tracer& tracer) {
    PixelBlocks blocks;
    if (origin.tileByte != 0) blocks.tiles = tracer.BlockAt(origin.tileByte);
    if (origin.entry != 0) blocks.entry = tracer.BlockAt(origin.entry);
    if (origin.paletteSlot != 0) blocks.palette = tracer.BlockAt(origin.paletteSlot);
    return blocks;
}

// blocks must come from BlocksOf for this same origin, or the text pairs a pixel with another's
// sources.
std::string DescribePixel(const PixelOrigin& origin, const PixelBlocks& blocks) {
    std::string text = LayerName(origin);
    if (origin.layer == PixelOrigin::Layer::backdrop) {
        text += ", colour 0";
    } else {
        if (origin.bitmap)
            text += " bitmap";
        else
            text += " tile " + HexText(origin.tile, 3);
        if (origin.layer == PixelOrigin::Layer::obj)
            text += " (" + std::to_string(origin.objWidth) + "x" + std::to_string(origin.objHeight) + ")";
        if (origin.affine) text += ", affine";
        text += origin.colors == 0 ? std::string(", direct colour") : ", " + std::to_string(origin.colors) + " colours";
        if (origin.bank) text += ", bank " + std::to_string(*origin.bank);
        if (origin.colors != 0) text += ", colour " + std::to_string(origin.colour);
        text += " | " + std::string(origin.bitmap ? "pixels: " : "tiles: ") + BlockText(blocks.tiles);
    }
    if (origin.entry != 0) text += " | screen entry: " + BlockText(blocks.entry);
    if (origin.paletteSlot != 0) text += " | colour: " + BlockText(blocks.palette);
    return text;
}

}  // namespace tovane::emu
