// tovane-cli render: one block of a ROM as a picture, as the window shows it.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "exchange/extract.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/stream_io.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane::cli {
int RunRender(const std::vector<std::string>& args) {
    ArgParser parser("render ROM OFFSET OUT [--mode 16|256] [--palette auto|gray|HEX] [--palette-file F] [--width N] "
                     "[--metatile WxH]",
                     "Decodes the LZ77 block at OFFSET of ROM, draws it as 8x8 tiles and saves the picture\n"
                     "as OUT, in the format its extension names (.png or .gif). The width is the window's\n"
                     "starting width raised to the next divisor of the tile count, as Goto shows a block.\n"
                     "OFFSET and HEX are file offsets or ROM addresses (08000000-09FFFFFF). OUT - writes a\n"
                     "PNG to standard output.");
    parser.Positional("ROM", "the ROM image")
        .Positional("OFFSET", "the block's offset in hexadecimal")
        .Positional("OUT", "the picture to write (replaced)")
        .Option("mode", "16|256", "colour mode: 4 or 8 bits per pixel (default 16)")
        .Option("palette", "auto|gray|HEX",
                "auto (default): the palette the window chooses from the ROM's palette index, which is\n"
                "      built first when missing; gray: the grey ramp; HEX: the palette block at that offset")
        .Option("palette-file", "F", "the colours of a .pal, .gpl, .act or .gbapal file instead of --palette")
        .Option("width", "N", "tiles per row, 1 to 1024 (8192 pixels, the widest picture Import reads), instead of\n"
                              "      the starting width")
        .Option("metatile", "WxH", "lay the tiles out metatile by metatile (sprite sheets), W x H tiles each");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const auto mode = ColorModeOption(parser);
    if (!mode) return kExitUsage;
    const ColorMode colorMode = *mode;
    const auto offset = OffsetArgument("OFFSET", parser.Arg(1));
    if (!offset) return kExitUsage;
    const std::string out = parser.Arg(2);
    if (!IsPictureOutput(out)) {
        PrintError("OUT must end in .png or .gif, or be -: " + out);
        return kExitUsage;
    }
    RefuseOneShotOutputOverInput(out, parser.Arg(0));
    const auto metatile = MetatileOption(parser);
    if (!metatile) return kExitUsage;
    bool badPaletteFile = false;
    const auto fileColours = PaletteFileOption(parser, &badPaletteFile);
    if (badPaletteFile) return kExitFailure;
    int32_t width = 0;
    if (const auto text = parser.Value("width")) {
        const auto value = ParseDecimal(*text, 1, kMaxPictureSide / 8);
        if (!value) {
            PrintError("--width needs a number from 1 to 1024 tiles (Import reads pictures at most 8192 pixels wide), "
                       "not '" + *text + "'");
            return kExitUsage;
        }
        if (*value % metatile->width) {
            PrintError("--width " + *text + " is not a multiple of the metatile width " + std::to_string(metatile->width));
            return kExitUsage;
        }
        width = static_cast<int32_t>(*value);
    }
    enum class Colours { automatic, grey, block } colours = Colours::automatic;
    uint32_t paletteOffset = 0;
    if (const auto text = parser.Value("palette")) {
        if (*text == "gray" || *text == "grey") {
            colours = Colours::grey;
        } else if (*text != "auto") {
            const auto value = ParseRomOffset(*text);
            if (!value) {
                PrintError("--palette is auto, gray or a palette block's offset, not '" + *text + "'");
                return kExitUsage;
            }
            colours = Colours::block;
            paletteOffset = *value;
        }
    }

    if (fileColours) colours = Colours::grey;  // the file's colours replace the ROM's: no index needed
    const std::string rom = FullPath(parser.Arg(0));
    const std::vector<uint8_t> bytes = ReadRomForScan(rom);
    std::vector<uint8_t> decoded;
    if (const BlockResult result = DecodeBlock(bytes, *offset, decoded); result != BlockResult::decoded) {
        PrintError(rom + ": " + BlockMessage(result, bytes, *offset));
        return kExitFailure;
    }
    const auto length = static_cast<int32_t>(decoded.size());
    const int32_t tiles = TileCount(length, colorMode);
    const int32_t tilesPerRow = width ? width : MetatileRowWidth(SearchUp(StartTilesPerRow(length), tiles), *metatile);
    CIndexedBitmap picture;
    RenderInMetatileOrder(decoded.data(), picture, tilesPerRow, length, colorMode, *metatile);
    if (!picture.HasBitmap()) {
        PrintError("the block at " + Hex8(*offset) + " holds " + std::to_string(length) + " bytes, no whole row of " +
                   std::to_string(tilesPerRow) + (colorMode == ColorMode::bpp4 ? " 16" : " 256") + "-colour tiles");
        return kExitFailure;
    }

    std::string colourText = "grey ramp";
    if (colours == Colours::automatic) {
        EnsureIndexFiles(rom);
        const std::vector<uint32_t> entries = ReadIndexEntries(PaletteIndexPath(rom));
        if (entries.empty()) {
            std::cerr << "tovane-cli: the palette index " << PaletteIndexPath(rom) << " is empty; using the grey ramp\n";
        } else {
            const PaletteChoice choice = ChoosePalette(entries, *offset, colorMode);
            paletteOffset = choice.offset;
            colours = Colours::block;
        }
    }
    if (colours == Colours::block) {
        const auto area = ReadPaletteArea(bytes, paletteOffset);
        if (!area) {
            PrintError(rom + ": no palette block at " + Hex8(paletteOffset));
            return kExitFailure;
        }
        ApplyPaletteArea(picture, area->data());
        colourText = "palette " + Hex8(paletteOffset);
    }

    if (fileColours) {
        ApplyPaletteColours(picture, *fileColours);
        colourText = "colours of " + InputName(*parser.Value("palette-file"));
    }
    WritePictureOutput(picture, out);
    (IsStandardStream(out) ? std::cerr : std::cout) << OutputName(out) << ": " << picture.GetWidth() << " x " << picture.GetHeight() << " pixels, " << length
              << " bytes = " << tiles << " tiles of " << ColorCount(colorMode) << " colours, " << tilesPerRow
              << " per row, " << colourText << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
