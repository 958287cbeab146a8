// tovane-cli tiles: an indexed picture as GBA tile bytes and palette words.
#include <iostream>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "exchange/remap.h"
#include "formats/workspace.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/stream_io.h"
#include "writeback/tile_encoder.h"

namespace tovane::cli {
// Reads the command line, gets an indexed picture, encodes it as tile bytes and palette words, and
// writes the two as a pair of outputs. The picture comes either straight from the input with its
// own indices or through a nearest-colour mapping, and from there both ways share the same path.
// The size checks come before encoding, and the optional metatile reordering comes before the cut
// to a tile count. Messages about the picture go to standard error, because standard output may be
// carrying the bytes themselves.
int RunTiles(const std::vector<std::string>& args) {
    ArgParser parser("tiles PICTURE TILES_OUT PALETTE_OUT [--mode 16|256] [--palette-file F] [--remap] [--metatile WxH] "
                     "[--num-tiles N]",
                     "Turns an indexed picture (PNG or GIF, at most 8 bits per pixel) into the bytes the\n"
                     "tile encoder of Write to Rom makes: 8x8 tiles left to right, top to bottom, and the\n"
                     "colour table as BGR555 words (16 in 16-colour mode, 256 in 256-colour mode), each\n"
                     "written as a headerless file. Pixels past the last whole tile are left out; a block\n"
                     "holds at most 32768 bytes of tiles. In 16-colour mode an index of 16 or more is taken\n"
                     "modulo 16 in a picture of more than 16 colours (stderr says how many pixels had one).\n"
                     "PICTURE may be - (standard input) and either output - (standard output).");
    parser.Positional("PICTURE", "the indexed picture (or any picture with --remap)")
        .Positional("TILES_OUT", "file for the tile bytes (replaced)")
        .Positional("PALETTE_OUT", "file for the palette words (replaced)")
        .Option("mode", "16|256", "colour mode: 4 or 8 bits per pixel (default 16)")
        .Option("palette-file", "F", "the colours written: a .pal, .gpl, .act or .gbapal file's, not the picture's")
        .Flag("remap", "map each pixel to the nearest colour of --palette-file (else the picture's own table);\n"
                       "      any PNG or GIF, truecolour too")
        .Option("metatile", "WxH", "read the tiles metatile by metatile (sprite sheets), W x H tiles each")
        .Option("num-tiles", "N", "keep only the first N tiles (in the order written), as a tileset whose\n"
                                  "      picture has blank cells after its last tile");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const auto mode = ColorModeOption(parser);
    if (!mode) return kExitUsage;
    const ColorMode colorMode = *mode;
    const auto metatile = MetatileOption(parser);
    if (!metatile) return kExitUsage;
    // The flag tells a bad count from one that was not given. Further down, a count that is not
    // above 0 means no limit.
    bool badCount = false;
    const int32_t numTiles = NumTilesOption(parser, &badCount);
    if (badCount) return kExitUsage;
    bool bad = false;
    // An empty result with the flag clear means no palette file was asked for. A palette that
    // cannot be used ends with the failure code, not the usage code the other options give.
    const auto colours = PaletteFileOption(parser, &bad);
    if (bad) return kExitFailure;

    const std::string input = parser.Arg(0);
    const std::string path = InputName(input);
    const std::string paletteFile = parser.Value("palette-file").value_or("");
    // Each output is compared with both inputs before the picture is read, so an output naming an
    // input is caught while that input is still whole.
    RefuseOutput(parser.Arg(1), {input, paletteFile});
    RefuseOutput(parser.Arg(2), {input, paletteFile});
    CIndexedBitmap picture;
    if (parser.Has("remap")) {
        RgbPicture rgb;
        if (!ReadPictureInputRgb(input, rgb)) return kExitFailure;
        std::vector<ColorEntry> target;
        if (colours) {
            target = *colours;
        } else {
            // The picture's own table: only an indexed picture has one.
            CIndexedBitmap own;
            // The pixels were read above as plain RGB, so the colour table takes a second read of
            // the same input. A one-shot path such as standard input has been used up by then and
            // cannot give one.
            if (!IsOneShotPath(input) && LoadPicture(FullPath(input), own) == LoadResult::loaded) {
                target = PictureColours(own, ColorCount(colorMode));
            } else {
                PrintError("--remap of " + path + " needs --palette-file: the picture has no colour table of its own");
                return kExitUsage;
            }
        }
        // Cuts a longer palette down but does not pad a shorter one. With a 256-colour file in
        // 16-colour mode only the first 16 colours are candidates, so the mapping yields no index
        // that a 4-bit pixel could not hold.
        if (target.size() > static_cast<size_t>(ColorCount(colorMode))) target.resize(static_cast<size_t>(ColorCount(colorMode)));
        RemapOutcome remapped = RemapToPalette(rgb, target);
        picture = std::move(remapped.picture);
        std::cerr << "tovane-cli: " << path << ": " << remapped.unmatched << " of " << remapped.distinctColours
                  << " colours had no exact match in the palette\n";
    } else {
        if (!ReadPictureInput(input, picture)) return kExitFailure;
        // Done on the picture as it was read, before a palette file's colours are applied to it.
        ReportHighIndices(picture, colorMode, path);
        if (colours) ApplyPaletteColours(picture, *colours);
    }
    // Has to come before the metatile test: a picture 7 pixels wide has 7 / 8 = 0 tiles across,
    // and 0 passes any remainder check.
    if (TileDataLength(picture, colorMode) == 0) {
        PrintError(path + " is " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()) +
                   " pixels: no whole 8 x 8 tile");
        return kExitFailure;
    }
    // Only a warning: a 20 x 17 picture goes on as 2 x 2 tiles, without its last 4 columns and
    // last row.
    if (picture.GetWidth() % 8 || picture.GetHeight() % 8)
        std::cerr << "tovane-cli: " << path << " is " << picture.GetWidth() << " x " << picture.GetHeight()
                  << " pixels; the pixels past the last whole tile are left out\n";
    const int tilesWide = picture.GetWidth() / 8, tilesHigh = picture.GetHeight() / 8;
    // Both metatile sides are divisors here and must not be 0. With 2 x 2 metatiles, 6 x 4 tiles
    // pass and 5 x 4 are refused, since 5 % 2 is 1.
    if (tilesWide % metatile->width || tilesHigh % metatile->height) {
        PrintError(path + " is " + std::to_string(tilesWide) + " x " + std::to_string(tilesHigh) +
                   " tiles: not whole metatiles of " + std::to_string(metatile->width) + " x " +
                   std::to_string(metatile->height));
        return kExitFailure;
    }

    // EncodeTiles gets bare pointers without sizes, so both buffers are made at their largest size
    // first and trimmed to what the mode and the picture use afterwards.
    std::vector<uint8_t> tiles(CBlockWorkspace::kMaxEncodeSize);
    std::vector<uint8_t> palette(CBlockWorkspace::kPaletteSize);
    int32_t length = EncodeTiles(picture, colorMode, tiles.data(), palette.data());
    tiles.resize(static_cast<size_t>(length));
    // Runs before the --num-tiles cut, so that N counts tiles in the order written. In a picture
    // of 4 x 2 tiles with 2 x 2 metatiles, the first four tiles are then 0, 1, 4 and 5 of the
    // picture, not 0 to 3.
    if (!metatile->Plain())
        tiles = RowMajorToMetatile(tiles.data(), TileBytes(colorMode), tilesWide, tilesHigh, *metatile);
    if (numTiles > 0) {
        // A tile in 16-colour mode is 8 x 8 x 4 bits = 32 bytes, so 2048 bytes are 64 tiles.
        // Asking for 10 keeps 320 bytes; asking for 65 is refused, not padded.
        const int32_t count = length / TileBytes(colorMode);
        if (numTiles > count) {
            PrintError(path + ": " + NumTilesRefusal(numTiles, count));
            return kExitFailure;
        }
        length = numTiles * TileBytes(colorMode);
        tiles.resize(static_cast<size_t>(length));
    }
    // A BGR555 word is 2 bytes, so 16 colours take 32 bytes and 256 take 512. The report below
    // divides by 2 to get the colour count back.
    const auto paletteBytes = static_cast<size_t>(PaletteBytes(colorMode));
    palette.resize(paletteBytes);
    // One stream among the outputs is enough to send both this way, so an ordinary file beside it
    // is written without the paired commit.
    if (IsOneShotPath(parser.Arg(1)) || IsOneShotPath(parser.Arg(2))) {
        // A stream cannot wait for the other file: tiles first, then the palette.
        WriteWholeOutput(parser.Arg(1), tiles);
        WriteWholeOutput(parser.Arg(2), palette);
    } else {
        // Both complete before either is replaced: a failure leaves the old pair, not a mix.
        AtomicFile tilesOut(parser.Arg(1));
        tilesOut.Write(tiles);
        AtomicFile paletteOut(parser.Arg(2));
        paletteOut.Write(palette);
        tilesOut.Commit();
        paletteOut.Commit();
    }
    // The summary moves to standard error as soon as one output is standard output; otherwise its
    // text would end up among the tile or palette bytes.
    const bool toStdout = IsStandardStream(parser.Arg(1)) || IsStandardStream(parser.Arg(2));
    std::ostream& report = toStdout ? std::cerr : std::cout;
    // These are the picture's dimensions, also when --num-tiles kept fewer; the count after them
    // and the byte length describe what was written.
    report << path << ": " << tilesWide << " x " << tilesHigh << " tiles";
    if (numTiles > 0) report << ", the first " << numTiles;
    report << " -> " << OutputName(parser.Arg(1)) << " ("
           << length << " bytes), " << paletteBytes / 2 << " colours -> " << OutputName(parser.Arg(2)) << " ("
           << paletteBytes << " bytes)\n";
    return kExitOk;
}

}  // namespace tovane::cli
