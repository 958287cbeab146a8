// tovane-cli tiles: an indexed picture as GBA tile bytes and palette words.
#include <iostream>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "exchange/picture.h"
#include "lz77/workspace.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "writeback/tile_encoder.h"

namespace tovane::cli {
int RunTiles(const std::vector<std::string>& args) {
    ArgParser parser("tiles PICTURE TILES_OUT PALETTE_OUT [--mode 16|256]",
                     "Turns an indexed picture (PNG or GIF, at most 8 bits per pixel) into the bytes the\n"
                     "tile encoder of Write to Rom makes: 8x8 tiles left to right, top to bottom, and the\n"
                     "colour table as BGR555 words (16 in 16-colour mode, 256 in 256-colour mode), each\n"
                     "written as a headerless file. Pixels past the last whole tile are left out; a block\n"
                     "holds at most 32768 bytes of tiles.");
    parser.Positional("PICTURE", "the indexed picture")
        .Positional("TILES_OUT", "file for the tile bytes (replaced)")
        .Positional("PALETTE_OUT", "file for the palette words (replaced)")
        .Option("mode", "16|256", "colour mode: 4 or 8 bits per pixel (default 16)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const auto mode = ColorModeOption(parser);
    if (!mode) return kExitUsage;
    const ColorMode colorMode = *mode;

    const std::string path = FullPath(parser.Arg(0));
    RefuseOutputOverInput(parser.Arg(1), path);
    RefuseOutputOverInput(parser.Arg(2), path);
    CIndexedBitmap picture;
    if (!ReadPictureArgument(path, picture)) return kExitFailure;
    if (TileDataLength(picture, colorMode) == 0) {
        PrintError(path + " is " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()) +
                   " pixels: no whole 8 x 8 tile");
        return kExitFailure;
    }
    if (picture.GetWidth() % 8 || picture.GetHeight() % 8)
        std::cerr << "tovane-cli: " << path << " is " << picture.GetWidth() << " x " << picture.GetHeight()
                  << " pixels; the pixels past the last whole tile are left out\n";

    std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize);
    std::vector<uint8_t> palette(CLzWorkspace::kPaletteSize);
    const int32_t length = EncodeTiles(picture, colorMode, tiles.data(), palette.data());
    const auto paletteBytes = static_cast<size_t>(PaletteBytes(colorMode));
    // Both complete before either is replaced: a failure leaves the old pair, not a mix.
    AtomicFile tilesOut(parser.Arg(1));
    tilesOut.Write(tiles.data(), static_cast<size_t>(length));
    AtomicFile paletteOut(parser.Arg(2));
    paletteOut.Write(palette.data(), paletteBytes);
    tilesOut.Commit();
    paletteOut.Commit();
    std::cout << path << ": " << picture.GetWidth() / 8 << " x " << picture.GetHeight() / 8 << " tiles -> "
              << FullPath(parser.Arg(1)) << " (" << length << " bytes), " << paletteBytes / 2 << " colours -> "
              << FullPath(parser.Arg(2)) << " (" << paletteBytes << " bytes)\n";
    return kExitOk;
}

}  // namespace tovane::cli
