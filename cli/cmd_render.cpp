// tovane-cli render: one block of a ROM as a picture, as the window shows it.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/traced.h"
#include "exchange/extract.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "exchange/rom_reader.h"
#include "formats/block_format.h"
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
namespace {

// True when a picture width tiles wide holds exactly the tiles: whole rows, and whole
// metatile rows in sprite-sheet order.
bool KeepsEveryTile(int32_t width, int32_t tiles, Metatile metatile) {
    // With 12 tiles in 2x2 metatiles, width 4 gives 3 rows and fails because 3 is odd, while width
    // 6 gives 2 rows and passes. Width and both metatile sides must not be zero, as each is a
    // divisor here.
    return width % metatile.width == 0 && tiles % width == 0 && (tiles / width) % metatile.height == 0;
}

}  // namespace

// Runs in a fixed order: settle the options, ask the trace how the game drew the block, get the
// tile bytes, choose a width, draw, pick colours and save. Explicit options outrank the trace, and
// the trace outranks the defaults. Colour mode has to be final before tiles are counted, and the
// width before anything is drawn. Colours come last because they only replace the finished
// bitmap's colour table.
int RunRender(const std::vector<std::string>& args) {
    ArgParser parser("render ROM OFFSET OUT [--mode 16|256] [--palette auto|gray|HEX|raw:HEX] [--bank N]\n"
                     "                  [--palette-file F] [--width N] [--raw LENGTH] [--metatile WxH]",
                     "Decodes the LZ77 block at OFFSET of ROM, draws it as 8x8 tiles and saves the picture\n"
                     "as OUT, in the format its extension names (.png or .gif). The width is the window's\n"
                     "starting width raised to the next divisor of the tile count, as Goto shows a block.\n"
                     "A block the trace beside the ROM (ROM.uses.json) saw drawn takes the game's colour\n"
                     "mode, palette, bank and object width instead, unless options name them.\n"
                     "With --raw the tiles are LENGTH bytes of the ROM from OFFSET as they lie, not compressed.\n"
                     "OFFSET and HEX are file offsets or ROM addresses (08000000-09FFFFFF). OUT - writes a\n"
                     "PNG to standard output.");
    parser.Positional("ROM", "the ROM image")
        .Positional("OFFSET", "the block's offset in hexadecimal")
        .Positional("OUT", "the picture to write (replaced)")
        .Option("mode", "16|256", "colour mode: 4 or 8 bits per pixel (default 16)")
        .Option("palette", "auto|gray|HEX",
                "auto (default): the palette the game drew the block with when the trace saw it, else the\n"
                "      one the window chooses from the ROM's palette index, which is built first when missing;\n"
                "      gray: the grey ramp; HEX: the palette block at that offset;\n"
                "      raw:HEX: 512 bytes of colour words at that offset as they lie (fewer at the ROM's end)")
        .Option("bank", "N", "16-colour mode over a 256-colour (or raw) palette: show bank N, 0 to 15 (default 0)")
        .Option("palette-file", "F", "the colours of a .pal, .gpl, .act or .gbapal file instead of --palette")
        .Option("width", "N", "tiles per row, 1 to 1024 (8192 pixels, the widest picture Import reads), instead of\n"
                              "      the starting width")
        .Option("raw", "LENGTH", "tiles from LENGTH raw bytes (32 to 65536, decimal or 0x hex; fewer at the ROM's end)")
        .Option("metatile", "WxH", "lay the tiles out metatile by metatile (sprite sheets), W x H tiles each");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    // Not const, because the trace may replace it further down when neither --mode nor --bank is
    // given.
    auto mode = ColorModeOption(parser);
    if (!mode) return kExitUsage;
    const auto offset = OffsetArgument("OFFSET", parser.Arg(1));
    if (!offset) return kExitUsage;
    const std::string out = parser.Arg(2);
    if (!IsPictureOutput(out)) {
        PrintError("OUT must end in .png or .gif, or be -: " + out);
        return kExitUsage;
    }
    // Both the ROM and the palette file count as inputs that OUT must not replace. When
    // --palette-file is absent, an empty name takes its place.
    RefuseOutput(out, {parser.Arg(0), parser.Value("palette-file").value_or("")}, parser.Arg(0));
    // Must be known before --width is parsed, since the width is checked against the metatile's
    // width.
    const auto metatile = MetatileOption(parser);
    if (!metatile) return kExitUsage;
    // An empty result can mean that the option was not given or that the file could not be used.
    // This flag tells the two apart.
    bool badPaletteFile = false;
    const auto fileColours = PaletteFileOption(parser, &badPaletteFile);
    if (badPaletteFile) return kExitFailure;
    // Zero stands for no --width; the option itself cannot give it, as its range starts at 1.
    int32_t width = 0;
    if (const auto text = parser.Value("width")) {
        const auto value = ParseDecimal(*text, 1, kMaxPictureSide / 8);
        if (!value) {
            PrintError("--width needs a number from 1 to 1024 tiles (Import reads pictures at most 8192 pixels wide), "
                       "not '" + *text + "'");
            return kExitUsage;
        }
        // A row must hold whole metatiles: with 2x2 metatiles a width of 5 is refused here, before
        // the block is read. Whether the tile count fits the width is tested after decoding.
        if (*value % metatile->width) {
            PrintError("--width " + *text + " is not a multiple of the metatile width " + std::to_string(metatile->width));
            return kExitUsage;
        }
        width = static_cast<int32_t>(*value);
    }
    int bank = 0;
    if (const auto text = parser.Value("bank")) {
        const auto value = ParseDecimal(*text, 0, kBankCount - 1);
        if (!value) {
            PrintError("--bank needs a number from 0 to 15, not '" + *text + "'");
            return kExitUsage;
        }
        // Testing the mode this early is enough, because the trace leaves the mode alone once
        // --bank is given.
        if (*mode != ColorMode::bpp4) {
            PrintError("--bank chooses 16 colours of 256: it needs --mode 16");
            return kExitUsage;
        }
        bank = static_cast<int>(*value);
    }
    std::optional<uint32_t> rawLength;
    if (const auto text = parser.Value("raw")) {
        rawLength = ParseLength(*text, 32, 65536);
        if (!rawLength) {
            PrintError("--raw needs a length from 32 to 65536 bytes (decimal or 0x hex), not '" + *text + "'");
            return kExitUsage;
        }
    }
    // Says where the colours come from. The value is changed by the options, then possibly by the
    // trace, and last by the palette index, so the branches near the end act on the final choice.
    enum class Colours { automatic, grey, block, raw } colours = Colours::automatic;
    uint32_t paletteOffset = 0;
    if (const auto text = parser.Value("palette")) {
        if (*text == "gray" || *text == "grey") {
            colours = Colours::grey;
        } else if (text->starts_with("raw:")) {
            // Four characters are skipped, the length of "raw:", so raw:1000 is read as offset
            // 0x1000.
            const auto value = ParseRomOffset(text->substr(4));
            if (!value) {
                PrintError("--palette raw: needs the colour words' offset in hexadecimal, not '" + text->substr(4) + "'");
                return kExitUsage;
            }
            colours = Colours::raw;
            // What is neither grey, raw: nor auto must be the offset of a compressed palette
            // block. The word auto falls through and keeps the default.
            paletteOffset = *value;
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

    // This also keeps the trace's palette out, since that is considered just for the automatic
    // choice.
    if (fileColours) colours = Colours::grey;  // the file's colours replace the ROM's: no index needed
    const std::string rom = FullPath(parser.Arg(0));
    // Only the bytes the picture and its palette come from are read, not the whole ROM.
    RomReader reader(rom);
    const uint64_t romSize = reader.Size();
    // How the game drew the block, when the trace saw it: its colour mode unless --mode
    // or --bank names one (--bank is for 16 colours). Whether the ROM still holds the
    // traced blocks takes the headers at their offsets, and nothing more of the ROM.
    const emu::TraceUses trace = ReadTraceFor(rom);
    std::optional<emu::TracedPicture> traced;
    // Without a trace, traced stays empty and each later use falls back to the options or the
    // defaults. The callback fetches one block header at a time, so the check does not load whole
    // blocks.
    if (trace.Trace() != nullptr)
        traced = trace.Picture(
            romSize, [&](uint32_t at) { return reader.Bytes(at, kBlockHeaderSize); }, *offset, rawLength.has_value());
    if (traced && !parser.Value("mode") && !parser.Value("bank")) mode = traced->mode;
    // Fixed from here on: the tile count, the drawing and the choice of palette must all use the
    // same mode.
    const ColorMode colorMode = *mode;
    // The trace's palette is for the mode the game drew the block in.
    bool paletteTraced = false;
    // The modes have to agree. If the game drew the block in 16 colours and --mode 256 is given,
    // the traced palette is passed over and the index is searched instead.
    if (colours == Colours::automatic && traced && traced->palette && traced->mode == colorMode) {
        colours = traced->palette->raw ? Colours::raw : Colours::block;
        paletteOffset = traced->palette->offset;
        // A --bank from the command line wins over the bank the game used.
        if (!parser.Value("bank")) bank = traced->palette->bank;
        paletteTraced = true;
    }
    std::vector<uint8_t> decoded;
    if (rawLength) {
        // Raw tiles: the bytes as they lie, fewer at the ROM's end.
        if (*offset >= romSize || romSize - *offset < 32) {
            // The offset is compared with the size first, so the subtraction cannot wrap. The
            // minimum of 32 bytes is one 8x8 tile at 4 bits per pixel.
            PrintError(rom + ": fewer than 32 bytes are left at " + Hex8(*offset) + " (the ROM is " +
                       Hex8(static_cast<uint32_t>(romSize)) + " bytes long)");
            return kExitFailure;
        }
        decoded = reader.Bytes(*offset, *rawLength);
    } else if (std::string why; reader.Decode(*offset, decoded, &why) != BlockResult::decoded) {
        // The reason was filled in by the failed Decode call in the condition above.
        PrintError(rom + ": " + why);
        return kExitFailure;
    }
    // Taken from the bytes actually obtained, not from --raw: with 100 bytes left in the ROM, a
    // request for 4096 gives a length of 100.
    const auto length = static_cast<int32_t>(decoded.size());
    // A tile takes 32 bytes in 16-colour mode and 64 in 256-colour mode, so 2048 bytes are 64
    // tiles or 32.
    const int32_t tiles = TileCount(length, colorMode);
    // Applies to a width the user named; the automatic width is fitted to the tile count below.
    // With no tile at all the check is skipped and the missing bitmap is reported instead.
    if (width && tiles > 0 && !KeepsEveryTile(width, tiles, *metatile)) {
        // A last row that is not whole would drop tiles or add some, and writing the
        // picture back would change the block's size.
        std::string widths;
        // Collects the usable widths for the message in steps of the metatile width. For 12 tiles
        // this lists 1, 2, 3, 4, 6 and 12 when plain, but just 2 and 6 with 2x2 metatiles.
        for (int32_t w = metatile->width; w <= kMaxPictureSide / 8 && w <= tiles; w += metatile->width)
            if (KeepsEveryTile(w, tiles, *metatile)) widths += (widths.empty() ? "" : ", ") + std::to_string(w);
        PrintError("--width " + std::to_string(width) + " does not lay the " + std::to_string(tiles) +
                   " tiles out in whole rows" +
                   (metatile->Plain() ? "" : " of " + std::to_string(metatile->width) + "x" +
                                                 std::to_string(metatile->height) + " metatiles") +
                   ": the picture would lose or gain tiles. Widths that keep every tile: " +
                   (widths.empty() ? "none" : widths));
        return kExitFailure;
    }
    // The object width seen in the trace replaces the starting width that is derived from the
    // length.
    const int32_t start = traced && traced->width ? *traced->width : StartTilesPerRow(length);
    // SearchUp raises the start to a divisor of the tile count, so a start of 8 with 20 tiles
    // becomes 10. The result is then fitted to the metatile. A width from --width skips both
    // steps, having passed the check above.
    const int32_t tilesPerRow = width ? width : MetatileRowWidth(SearchUp(start, tiles), *metatile);
    CIndexedBitmap picture;
    RenderInMetatileOrder(decoded.data(), picture, tilesPerRow, length, colorMode, *metatile);
    // Too few bytes for a row leave no bitmap. This has to be caught before the colour table is
    // set or the size is printed.
    if (!picture.HasBitmap()) {
        PrintError(std::string(rawLength ? "the raw bytes" : "the block") + " at " + Hex8(*offset) + " hold" + (rawLength ? "" : "s") + " " + std::to_string(length) + " bytes, no whole row of " +
                   std::to_string(tilesPerRow) + (colorMode == ColorMode::bpp4 ? " 16" : " 256") + "-colour tiles");
        return kExitFailure;
    }

    // Holds for the grey choice, for which none of the ROM palette branches below touches the
    // picture's colour table.
    std::string colourText = "grey ramp";
    // The index is needed in this case alone. A grey, named, traced or file palette gets past
    // without building it.
    if (colours == Colours::automatic) {
        EnsureIndexFiles(rom);
        // The index is read only as far as the walk to the image's palette goes.
        IndexEntryReader palettes(PaletteIndexPath(rom));
        uint32_t first = 0;
        // Reading one entry ahead shows whether the index is empty. If it is, colours stays
        // automatic, no later palette branch matches, and the picture keeps the grey ramp.
        if (!palettes.Next(first)) {
            std::cerr << "tovane-cli: the palette index " << PaletteIndexPath(rom) << " is empty; using the grey ramp\n";
        } else {
            bool firstTaken = false;
            // Gives back the entry already taken before reading on. For an index of 100, 200, 300
            // the search sees all three; without this it would start at 200.
            const auto next = [&](uint32_t& entry) {
                if (firstTaken) return palettes.Next(entry);
                firstTaken = true;
                entry = first;
                return true;
            };
            const PaletteChoice choice = ChoosePaletteFrom(next, *offset, colorMode);
            paletteOffset = choice.offset;
            // From here the chosen palette is treated like one named by offset, including the
            // failure when it does not decode.
            colours = Colours::block;
        }
    }
    // Room for 256 colour words of two bytes. It starts zeroed, so a 32-byte palette sets the
    // first 16 colours and leaves the other words 0.
    std::array<uint8_t, 512> area{};
    int32_t paletteLength = 0;
    if (colours == Colours::block) {
        std::vector<uint8_t> block;
        if (reader.Decode(paletteOffset, block) != BlockResult::decoded) {
            PrintError(rom + ": no palette block at " + Hex8(paletteOffset));
            return kExitFailure;
        }
        // Keeps the block's full length, even above 512, because the bank decision below tests it.
        // The copy is cut to what the area can hold.
        paletteLength = static_cast<int32_t>(block.size());
        std::copy_n(block.begin(), std::min(block.size(), area.size()), area.begin());
        colourText = "palette " + Hex8(paletteOffset) + (paletteTraced ? " from the trace" : "");
    } else if (colours == Colours::raw) {
        // Offsets at or past the end have no colour words at all. Nearer the end, a shorter read
        // is accepted and its length appears in the summary.
        if (paletteOffset >= romSize) {
            PrintError(rom + ": the ROM ends before " + Hex8(paletteOffset) + ": no colour words there");
            return kExitFailure;
        }
        const RawPalette raw = RawPaletteFrom(reader.Bytes(paletteOffset, sizeof(RawPalette::area)));
        area = raw.area;
        paletteLength = raw.length;
        colourText = "raw palette " + Hex8(paletteOffset) + " (" + std::to_string(raw.length) + " bytes)" +
                     (paletteTraced ? " from the trace" : "");
    }
    if (colours == Colours::block || colours == Colours::raw) {
        // As the window shows it: 16-colour mode over 256 colours takes one bank.
        if (colorMode == ColorMode::bpp4 && (colours == Colours::raw || IsPalette256Length(paletteLength))) {
            // A raw palette comes this way whatever its length, a compressed one only at a
            // 256-colour length. Banks are 16 colours each, so bank 3 starts at colour 48.
            const auto entries = BankEntries(area.data(), bank);
            picture.SetColorTable(0, 256, entries.data());
            colourText += ", bank " + std::to_string(bank);
        } else {
            // The bank has no meaning for this palette, so the option gives a warning and the
            // picture is still written.
            if (parser.Value("bank"))
                std::cerr << "tovane-cli: the palette at " << Hex8(paletteOffset)
                          << " has 16 colours; --bank is left out\n";
            ApplyPaletteArea(picture, area.data());
        }
    }

    // The file's colours go on last, over the grey ramp that was forced when the option was read.
    if (fileColours) {
        ApplyPaletteColours(picture, *fileColours);
        colourText = "colours of " + InputName(*parser.Value("palette-file"));
    }
    // No failure return follows, so OUT is written once everything about the picture is settled.
    // When the picture goes to standard output, the summary goes to standard error, as text among
    // the PNG bytes would spoil the image.
    WritePictureOutput(picture, out);
    (IsStandardStream(out) ? std::cerr : std::cout) << OutputName(out) << ": " << picture.GetWidth() << " x "
                                                    << picture.GetHeight() << " pixels, " << length
                                                    << (rawLength ? " raw" : "") << " bytes = " << tiles
                                                    << " tiles of " << ColorCount(colorMode) << " colours, "
                                                    << tilesPerRow
              << " per row, " << colourText << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
