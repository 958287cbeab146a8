/*
 * Follows the demo ROM's picture directory from the word at 0xC0, and separately rebuilds from the
 * source art the bytes its blocks should decode to. ReadDemoDirectory passes every pointer it
 * reads through RomOffset, so callers get file offsets they can use on the ROM directly. EncodeArt
 * never looks at the ROM: it loads the PNG that ArtPath names and runs the tile encoder on it,
 * which gives tests an independent side to compare with.
 */
#include "samples/test/demo_rom.h"

#include <stdexcept>

#include "exchange/picture.h"
#include "formats/workspace.h"
#include "gfx/bitmap.h"

#include "samples/test/emulator_runner.h"
#include "tests/temp_dir.h"
#include "writeback/tile_encoder.h"

namespace tovane::test {
namespace {

uint32_t RomOffset(uint32_t pointer, size_t romSize, const char* what) {
    // Passes only addresses whose top byte is 0x08 and which lie inside the file. In a ROM of
    // 0x20000 bytes, 0x0801F800 gives 0x1F800 and 0x08020000 throws.
    if ((pointer & 0xFF000000) != 0x08000000 || (pointer & 0x1FFFFFF) >= romSize)
        throw std::runtime_error(std::string("the demo directory's ") + what + " does not point into the ROM");
    return pointer & 0x1FFFFFF;
}

}  // namespace

DemoDirectory ReadDemoDirectory(const std::vector<uint8_t>& rom) {
    const uint32_t at = RomOffset(ReadLe32(rom, 0xC0), rom.size(), "address");
    const uint32_t count = ReadLe32(rom, at);
    // Bounds the loop below, so a misread count cannot send it through the whole ROM.
    if (count == 0 || count > 64) throw std::runtime_error("the demo directory lists " + std::to_string(count) + " pictures");
    DemoDirectory directory;
    directory.framesPerPage = ReadLe32(rom, at + 4);
    directory.tileTableOffset = RomOffset(ReadLe32(rom, at + 8), rom.size(), "tile table");
    directory.paletteTableOffset = RomOffset(ReadLe32(rom, at + 12), rom.size(), "palette table");
    const uint32_t layouts = RomOffset(ReadLe32(rom, at + 16), rom.size(), "layout table");
    directory.titleFrames = ReadLe32(rom, at + 20);
    directory.titleTilesOffset = RomOffset(ReadLe32(rom, at + 24), rom.size(), "title tileset");
    directory.titleMapOffset = RomOffset(ReadLe32(rom, at + 28), rom.size(), "title map");
    directory.titlePaletteOffset = RomOffset(ReadLe32(rom, at + 32), rom.size(), "title palette");
    for (uint32_t i = 0; i < count; ++i) {
        DemoPage page;
        page.tilesOffset = RomOffset(ReadLe32(rom, directory.tileTableOffset + 4 * i), rom.size(), "tile pointer");
        page.paletteOffset = RomOffset(ReadLe32(rom, directory.paletteTableOffset + 4 * i), rom.size(), "palette pointer");
        // One packed word per page, lowest byte first: 0x0001141E is 30 tiles wide, 20 high,
        // colour mode 1.
        const uint32_t layout = ReadLe32(rom, layouts + 4 * i);
        page.widthTiles = static_cast<int>(layout & 0xFF);
        page.heightTiles = static_cast<int>(layout >> 8 & 0xFF);
        page.colorMode = static_cast<int>(layout >> 16 & 0xFF);
        directory.pages.push_back(page);
    }
    return directory;
}

PngHeader ReadPngHeader(const std::string& path) {
    const std::vector<uint8_t> png = ReadFileBytes(path);
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk, so the reads at 16 to 25 stay
    // in bounds.
    if (png.size() < 33 || png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R')
        throw std::runtime_error(path + " is not a PNG");
    auto be32 = [&](size_t i) {
        return static_cast<uint32_t>(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
    };
    return {be32(16), be32(20), png[24], png[25]};
}

std::string ArtPath(const DemoArt& art) { return std::string(TOVANE_DEMO_ART) + "/" + art.name + ".png"; }

PictureData EncodeArt(const DemoArt& art) {
    CIndexedBitmap bitmap;
    std::string why;
    if (LoadPicture(ArtPath(art), bitmap, &why) != LoadResult::loaded) throw std::runtime_error(why);
    PictureData data;
    // The encoder writes into this buffer, so it starts at the largest size and is cut to the
    // returned length afterwards.
    data.tiles.resize(CBlockWorkspace::kMaxEncodeSize);
    data.palette.resize(art.colorMode == 0 ? 32 : 512);
    const int32_t length = EncodeTiles(bitmap, ColorModeFromDialog(art.colorMode), data.tiles.data(), data.palette.data());
    data.tiles.resize(static_cast<size_t>(length));
    return data;
}

}  // namespace tovane::test
