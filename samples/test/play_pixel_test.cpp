// Which layer or object drew a pixel of the trace check ROM's screen, and from which
// block: three backgrounds of one priority (the lowest number in front, colour 0 showing
// the next), objects in front of them, 256-colour and 16-colour objects in 1D mapping,
// banks 2, 5, 9 and 3, and the objects gone while A is held.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/pixel_origin.h"
#include "emu/tracer.h"
#include "formats/block_format.h"
#include "platform/format.h"
#include "samples/test/emulator_runner.h"

namespace tovane::test {
namespace {

using emu::PixelOrigin;
using emu::SourceFormat;

// Each enumerator is the index of a directory word and of Check::at, so the order here must follow
// the ROM's directory. kEntries stands last and so gives the count that Load() loops to.
enum Entry { t1, p1, t2, p3, t3, p5, t4, p4, t5, m1, kEntries };

// The ROM's bytes with one file offset per Entry. The tests work out the expected pixels from
// these, independently of the running console.
struct Check {
    std::vector<uint8_t> rom;
    std::vector<uint32_t> at;
    std::vector<uint8_t> Decoded(Entry entry) const {
        // A compressed block opens with a word that holds its type in the low byte and the decoded
        // size above it: 0x00030010 >> 8 gives 0x300, 768 bytes. A raw block has no such word, so
        // t3 must not be read through here.
        std::vector<uint8_t> out(ReadLe32(rom, at[entry]) >> 8);
        // The source span runs on to the end of the ROM because the header does not give the
        // compressed length; the size of `out` tells how much to decode.
        DecodeBlock(std::span<const uint8_t>(rom).subspan(at[entry]), out);
        return out;
    }
};

Check Load() {
    Check c;
    c.rom = ReadFileBytes(TOVANE_TRACECHECK_ROM);
    // The mask turns a cartridge address into a file offset: 0x08001234 becomes 0x1234.
    const uint32_t directory = ReadLe32(c.rom, 0xC0) & 0x01FFFFFF;
    // The 4 skips the directory's first word, which is not an entry, so m1, entry 9, is read at
    // directory + 40.
    for (int i = 0; i < kEntries; ++i) c.at.push_back(ReadLe32(c.rom, directory + 4 + 4 * i) & 0x01FFFFFF);
    return c;
}

// `console` is declared before `tracer` because the tracer is built on it; members are destroyed
// in reverse order, so the tracer goes first.
struct Running {
    emu::Emulator console{TOVANE_TRACECHECK_ROM};
    std::unique_ptr<emu::Tracer> tracer;
    explicit Running(const Check& c) {
        // The ROM unpacks t2 with its own code, so no BIOS call or DMA leads back to that block.
        // The index hands its offset to the tracer, which can then know it by content.
        tracer = std::make_unique<emu::Tracer>(console, emu::TraceIndex{{c.at[t2]}, {}});
        while (console.Read32(0x03007C00) != 0x454E4F44 && console.FramesRun() < 60) tracer->RunFrame();  // "DONE"
        // The start-up may end in the middle of a frame; one more gives the tests a frame drawn
        // with everything in place.
        tracer->RunFrame();
    }
};

// Two pixels share a byte, the left one in the low four bits. For tile 2, column 5, row 3 the byte
// is 64 + 12 + 2 = 78 and the pixel its high half. The index goes out through `byte`, to be
// compared with the offset the tracer reports.
uint8_t Nibble(const std::vector<uint8_t>& tiles, uint32_t tile, int px, int py, uint32_t* byte) {
    *byte = tile * 32 + static_cast<uint32_t>(py * 4 + px / 2);
    return static_cast<uint8_t>(px & 1 ? tiles[*byte] >> 4 : tiles[*byte] & 0xF);
}

TEST(PlayPixels, ObjectsOfBothColourModesInOneDimensionalMapping) {
    const Check c = Load();
    Running run(c);
    const std::vector<uint8_t> t4Data = c.Decoded(t4), t5Data = c.Decoded(t5);
    struct Object {
        int number, left, top, width, height;
        bool colors256;
        uint32_t firstUnit;
    };
    // firstUnit counts 32-byte units of object memory. A 32x16 object of 256 colours takes 8 tiles
    // of 64 bytes, 16 units, so t4 fills units 0 to 31 and t5 follows from unit 32 with 8 units
    // for each object.
    const Object objects[] = {
        {0, 8, 8, 32, 16, true, 0},   {1, 8, 28, 32, 16, true, 16},
        {2, 8, 60, 16, 32, false, 32}, {3, 32, 60, 16, 32, false, 40}, {4, 56, 60, 16, 32, false, 48},
    };
    int seen = 0;
    for (const Object& o : objects) {
        SCOPED_TRACE("object " + std::to_string(o.number));
        for (int ty = 0; ty < o.height; ty += 3) {
            for (int tx = 0; tx < o.width; tx += 3) {
                const uint32_t units = o.colors256 ? 2 : 1;
                // In 1D mapping an object's tile rows follow each other without a gap. In object
                // 1, tx 9 and ty 12 lie in tile column 1 of row 1: 16 + 4 * 2 + 1 * 2 = 26.
                const uint32_t unit = o.firstUnit + static_cast<uint32_t>(ty / 8 * (o.width / 8)) * units + static_cast<uint32_t>(tx / 8) * units;
                uint32_t byte = 0;
                uint8_t colour = 0;
                if (o.colors256) {
                    byte = unit * 32 + static_cast<uint32_t>(ty % 8 * 8 + tx % 8);
                    colour = t4Data[byte];
                } else {
                    // Units count from the start of object memory but t5Data from the start of its
                    // block, so 32 comes off here. `byte` is then an offset in the block, while
                    // `unit` stays as the console numbers it.
                    colour = Nibble(t5Data, unit - 32, tx % 8, ty % 8, &byte);
                }
                const auto origin = emu::PixelAt(run.console, static_cast<unsigned>(o.left + tx), static_cast<unsigned>(o.top + ty));
                ASSERT_TRUE(origin.has_value());
                if (colour == 0) {
                    EXPECT_NE(origin->layer, PixelOrigin::Layer::obj);  // see-through: a background shows
                    continue;
                }
                ASSERT_EQ(origin->layer, PixelOrigin::Layer::obj) << tx << "," << ty;
                EXPECT_EQ(origin->object, o.number);
                EXPECT_EQ(origin->objWidth, o.width);
                EXPECT_EQ(origin->objHeight, o.height);
                EXPECT_EQ(origin->tile, unit);
                EXPECT_EQ(origin->colour, colour);
                EXPECT_EQ(origin->bank, o.colors256 ? std::nullopt : std::optional<uint8_t>(3));
                const emu::PixelBlocks blocks = emu::BlocksOf(*origin, *run.tracer);
                ASSERT_TRUE(blocks.tiles.has_value());
                EXPECT_EQ(blocks.tiles->block.offset, c.at[o.colors256 ? t4 : t5]);
                EXPECT_EQ(blocks.tiles->offset, byte);
                // All 256 object colours come from p4; bank 3 is its fourth row of 16.
                ASSERT_TRUE(blocks.palette.has_value());
                EXPECT_EQ(blocks.palette->block.offset, c.at[p4]);
                EXPECT_EQ(blocks.palette->offset, (o.colors256 ? 0u : 3u * 32) + colour * 2u);
                EXPECT_FALSE(emu::PictureWidthAt(run.console, *origin).has_value());
                ++seen;
            }
        }
    }
    // See-through pixels skip the checks above, so without this count a screen with no object
    // pixels would pass.
    EXPECT_GT(seen, 100);

    // While A is held the game hides its objects: the backgrounds show there.
    run.console.SetKeys(emu::KeyBit(emu::Key::a));
    run.tracer->RunFrame();
    run.tracer->RunFrame();
    // The box from (8, 8) to (72, 92) encloses all five objects: the last ones end at x 56 + 16
    // and y 60 + 32.
    for (int y = 8; y < 92; y += 4)
        for (int x = 8; x < 72; x += 4) EXPECT_NE(emu::PixelAt(run.console, static_cast<unsigned>(x), static_cast<unsigned>(y))->layer, PixelOrigin::Layer::obj);
}

TEST(PlayPixels, BackgroundsOfOnePriorityInFrontByNumber) {
    const Check c = Load();
    Running run(c);
    const std::vector<uint8_t> t1Data = c.Decoded(t1), t2Data = c.Decoded(t2);
    // t3 lies uncompressed in the ROM, so its 24 tiles of 32 bytes are copied as they are.
    const std::vector<uint8_t> t3Data(c.rom.begin() + c.at[t3], c.rom.begin() + c.at[t3] + 768);
    int seen[3] = {};
    // Right of the objects: only the three backgrounds, none scrolled.
    for (int y = 0; y < 160; y += 3) {
        for (int x = 96; x < 240; x += 5) {
            // The maps are 32 cells wide: x 101, y 9 is cell 1 * 32 + 12 = 44.
            const uint32_t cell = static_cast<uint32_t>(y / 8 * 32 + x / 8);
            // A map entry holds the tile in bits 0-9, the flips in bits 10 and 11 and the bank in
            // bits 12-15. Only BG0's map is in the ROM; the other two are worked out, their 24
            // tiles repeating along the cells, so cell 44 on BG1 is 0x5014: bank 5, tile 20.
            const uint16_t entries[3] = {static_cast<uint16_t>(c.rom[c.at[m1] + cell * 2] | c.rom[c.at[m1] + cell * 2 + 1] << 8),
                                         static_cast<uint16_t>(5 << 12 | cell % 24), static_cast<uint16_t>(9 << 12 | cell % 24)};
            const std::vector<uint8_t>* tiles[3] = {&t1Data, &t2Data, &t3Data};
            const Entry blockOf[3] = {t1, t2, t3}, paletteOf[3] = {p1, p3, p5};
            const auto origin = emu::PixelAt(run.console, static_cast<unsigned>(x), static_cast<unsigned>(y));
            ASSERT_TRUE(origin.has_value());
            int layer = 0;
            uint32_t byte = 0;
            uint8_t colour = 0;
            // Goes from front to back and stops at the first colour that is not 0, leaving that
            // layer's `byte` and `colour` for the checks below. `layer` ends at 3 when all three
            // are see-through.
            for (; layer < 3; ++layer) {
                int px = x % 8, py = y % 8;
                // A flip mirrors the pixel within its tile: column 1 is read from column 6.
                if (entries[layer] & 0x400) px = 7 - px;
                if (entries[layer] & 0x800) py = 7 - py;
                colour = Nibble(*tiles[layer], entries[layer] & 0x3FFu, px, py, &byte);
                if (colour != 0) break;
            }
            if (layer == 3) {
                EXPECT_EQ(origin->layer, PixelOrigin::Layer::backdrop) << x << "," << y;
                continue;
            }
            SCOPED_TRACE("BG" + std::to_string(layer) + " at " + std::to_string(x) + "," + std::to_string(y));
            ASSERT_EQ(static_cast<int>(origin->layer), static_cast<int>(PixelOrigin::Layer::bg0) + layer);
            EXPECT_EQ(origin->bank, std::optional<uint8_t>(static_cast<uint8_t>(entries[layer] >> 12)));
            EXPECT_EQ(origin->colour, colour);
            const emu::PixelBlocks blocks = emu::BlocksOf(*origin, *run.tracer);
            ASSERT_TRUE(blocks.tiles.has_value());
            EXPECT_EQ(blocks.tiles->block.offset, c.at[blockOf[layer]]);
            EXPECT_EQ(blocks.tiles->block.format, layer == 2 ? SourceFormat::raw : SourceFormat::lz77);
            EXPECT_EQ(blocks.tiles->offset, byte);
            // Each 16-colour palette block holds just the pixel's bank: its colour at 2 x index.
            ASSERT_TRUE(blocks.palette.has_value());
            EXPECT_EQ(blocks.palette->block.offset, c.at[paletteOf[layer]]);
            EXPECT_EQ(blocks.palette->offset, colour * 2u);
            // BG0's map is the raw block m1; the others were written by the game's code.
            EXPECT_EQ(blocks.entry.has_value(), layer == 0);
            if (layer == 0) {
                EXPECT_EQ(blocks.entry->block.offset, c.at[m1]);
            }
            ++seen[layer];
        }
    }
    // Each background must have been in front somewhere, or its checks never ran.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

}  // namespace
}  // namespace tovane::test
