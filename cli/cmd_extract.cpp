// tovane-cli extract: every image of a ROM's image index as a PNG, with an index.json.
#include <chrono>
#include <cstdio>
#include <iostream>

#include <unistd.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/traced.h"
#include "exchange/extract.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/side_files.h"

namespace tovane::cli {
// Collects the options, adds what the trace knows, extracts the pictures, and then writes
// index.json from the list that ExtractImages returned. A block without a picture does not fail
// the run: it is reported as skipped and the exit status stays kExitOk.
int RunExtract(const std::vector<std::string>& args) {
    ArgParser parser("extract ROM DIR [--mode 16|256] [--palette auto|raw:HEX] [--palette-file F] [--clean] [--metatile WxH]",
                     "Saves every image of ROM's image index as DIR/<offset>.png (offset as 8 hexadecimal\n"
                     "digits), drawn at the width Goto shows and coloured with the palette the window\n"
                     "chooses, and lists them in DIR/index.json: offset, decoded size, palette offset\n"
                     "(null: grey ramp), tiles per row, file name (null, with the problem, for a\n"
                     "block that gives no picture) and whether the find is clean (its stream decodes\n"
                     "from the ROM's bytes alone, as `list` tells). The index files are built first\n"
                     "when missing; DIR is created when missing. The pictures reach the disk together at\n"
                     "the end. Progress is shown on stderr when it is a terminal. A block the trace beside\n"
                     "the ROM (ROM.uses.json) saw drawn takes the game's colour mode (unless --mode names\n"
                     "one), object width and palette (with --palette auto).");
    parser.Positional("ROM", "the ROM image")
        .Positional("DIR", "the folder for the pictures")
        .Option("mode", "16|256", "colour mode: 4 or 8 bits per pixel (default 16)")
        .Option("palette", "auto|raw:HEX",
                "auto (default): the palette the game drew each block with when the trace saw it, else the\n"
                "      one the window chooses; raw:HEX: colour every image with 512 bytes of raw colour words at HEX (fewer at the ROM's end);\n"
                "      index.json lists HEX as each image's palette")
        .Option("palette-file", "F", "colour every picture with a .pal, .gpl, .act or .gbapal file's colours")
        .Flag("clean", "save pictures of clean finds only; the others are listed with file null")
        .Option("metatile", "WxH", "lay the tiles out metatile by metatile (sprite sheets), W x H tiles each");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    ExtractOptions options;
    const auto colorMode = ColorModeOption(parser);
    if (!colorMode) return kExitUsage;
    options.colorMode = *colorMode;
    // Leaving --palette out and giving "auto" come to the same thing: rawPalette is not set. For
    // any other text the "raw:" prefix is required and its 4 characters are cut off, so raw:1000
    // passes 1000 to ParseRomOffset.
    if (const auto text = parser.Value("palette"); text && *text != "auto") {
        const auto at = text->starts_with("raw:") ? ParseRomOffset(text->substr(4)) : std::nullopt;
        if (!at) {
            PrintError("--palette is auto or raw:HEX, the offset of raw colour words, not '" + *text + "'");
            return kExitUsage;
        }
        options.rawPalette = *at;
    }
    options.cleanOnly = parser.Has("clean");
    const auto metatile = MetatileOption(parser);
    if (!metatile) return kExitUsage;
    options.metatile = *metatile;
    bool bad = false;
    options.colours = PaletteFileOption(parser, &bad);
    // The bad flag separates a palette file that was refused from an option that was not given.
    // This ends with kExitFailure, unlike the malformed options above, which are usage errors.
    if (bad) return kExitFailure;

    const std::string rom = FullPath(parser.Arg(0));
    const std::string dir = FullPath(parser.Arg(1));
    const std::string indexJson = dir + "/index.json";
    // Done before extraction, so a clash between index.json and the ROM's files is caught before
    // any picture is made.
    RefuseOutputOverRomFiles(indexJson, rom);
    const emu::TraceUses trace = ReadTraceFor(rom);
    if (!trace.Empty()) {
        const bool modeGiven = parser.Value("mode").has_value();
        // A palette named by the user, by offset or by file, takes precedence over the traced one.
        const bool paletteAuto = !options.rawPalette && !options.colours;
        // The callback holds references to trace and to options itself, so both must stay alive
        // and in place until ExtractImages returns.
        options.traced = [&trace, modeGiven, paletteAuto, &options](
                             uint32_t offset, std::span<const uint8_t> bytes) -> std::optional<TracedShow> {
            const std::optional<emu::TracedPicture> picture = trace.Picture(bytes, offset);
            if (!picture) return std::nullopt;
            TracedShow show;
            // With --mode given, show.mode stays empty and the user's mode applies; the traced
            // width is still used.
            if (!modeGiven) show.mode = picture->mode;
            show.width = picture->width;
            // The trace's palette is for the mode the game drew the block in.
            const ColorMode mode = show.mode.value_or(options.colorMode);
            // If the game drew the block with bpp4 but --mode 256 was given, the modes differ and
            // the traced palette is left out.
            if (paletteAuto && picture->palette && picture->mode == mode)
                show.palette = TracedShow::Palette{picture->palette->raw, picture->palette->offset, picture->palette->bank};
            return show;
        };
    }
    const auto start = std::chrono::steady_clock::now();
    bool shown = false;
    if (::isatty(2)) options.progress = [&](size_t done, size_t total) {
        // Runs shorter than a second print no progress. Once a line has been shown the time test
        // is skipped, and the carriage return makes each update overwrite the last.
        if (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
        shown = true;
        std::fprintf(stderr, "\rextract: %zu of %zu images", done, total);
        std::fflush(stderr);
    };
    const std::vector<ExtractedImage> images = ExtractImages(rom, dir, options);
    // Ends the progress line, which has no newline of its own, so that later output starts on a
    // fresh line.
    if (shown) std::fputc('\n', stderr);
    // The index is built from the returned list, so it has to follow the extraction.
    const std::string json = ExtractIndexJson(rom, options.colorMode, images);
    WriteFileAtomically(indexJson, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                        Durability::flushed, Links::notFollowed);

    size_t written = 0;
    // An empty file name marks an entry without a picture: with 120 entries, 3 of them empty, the
    // summary says 117 of 120.
    for (const ExtractedImage& image : images) written += image.file.empty() ? 0 : 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", seconds);
    std::cout << written << " of " << images.size() << " images -> " << dir << " in " << took << "\n";
    if (options.cleanOnly) {
        // Counts the finds by their clean mark, not by missing files, since a clean find can also
        // lack a picture.
        size_t unclean = 0;
        for (const ExtractedImage& image : images) unclean += image.clean ? 0 : 1;
        if (unclean > 0) std::cout << "  left out: " << unclean << (unclean == 1 ? " find" : " finds") << " not clean\n";
    }
    for (const ExtractedImage& image : images)
        if (!image.problem.empty()) std::cout << "  skipped: " << image.problem << "\n";
    return kExitOk;
}

}  // namespace tovane::cli
