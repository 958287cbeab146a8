// tovane-cli screen: a whole background (tileset, map and palette) drawn as one picture,
// and such a picture written back as the tileset and map it makes.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/screen_session.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "emu/screen_uses.h"
#include "exchange/extract.h"
#include "exchange/palette_file.h"
#include "gfx/palette.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/stream_io.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/map_guess.h"
#include "scan/scanner.h"
#include "screen/screen.h"
#include "writeback/pointer_fixer.h"
#include "writeback/rom_transaction.h"
#include "writeback/screen_write.h"

namespace tovane::cli {
namespace {

// Both subcommands append this text to their own help. They wrap their first part in std::string
// because two character pointers cannot be added. As an example of the pixel rule, bank 3 with
// colour 5 is stored as 3 x 16 + 5 = 53.
constexpr const char* kShapeHelp =
    "MAP is the tilemap block's offset, or raw:OFFSET:LENGTH for LENGTH bytes of entries as they\n"
    "lie (both hexadecimal); --tiles takes the same forms. The screen's size comes from the map's\n"
    "length (1024, 2048 or 4096 entries: 32x32, 64x32 or 64x64 in the console's 2 KiB screen\n"
    "blocks) unless --width gives it; an affine screen is the square its bytes make. A 16-colour\n"
    "screen's picture holds bank x 16 + colour in every pixel, with all 256 colours in its palette.";

// Adds the options that ReadScreen reads back by name, so a name changed here must change there
// too. The defaults in these texts are not set by the parser: ReadScreen finds the missing tileset
// itself and passes width 0 when none is given.
void ShapeOptions(ArgParser& parser) {
    parser.Option("tiles", "OFFSET|raw:OFFSET:LENGTH",
                  "the tileset block, or LENGTH raw bytes of tiles at OFFSET (default: the tileset the\n"
                  "      trace ROM.uses.json names for the map, else the image block `list --json` offers)")
        .Option("width", "ENTRIES", "entries a row, 1 to 1024 (rows of a map a game copies itself; 32 and 64 wide\n"
                                    "      screens of 32 or 64 rows are laid out in screen blocks)")
        .Option("mode", "16|256", "colour mode of the tiles (default 16)")
        .Flag("affine", "an affine screen: one byte an entry, 256-colour tiles, 16 to 128 entries a side");
}

// What both subcommands read: the ROM, the map, the tileset and the screen's shape.
struct Screen {
    // The full path, made once in ReadScreen, so that messages, index files, trace lookups and the
    // write plan all use the same name.
    std::string rom;
    // The ROM as read once. Raw parts, tileset, map and palette blocks are all taken from this
    // copy, so they belong to the same state of the file.
    std::vector<uint8_t> bytes;
    uint32_t mapOffset = 0;
    uint32_t tilesOffset = 0;
    std::optional<uint32_t> mapRaw;  // raw bytes of this length instead of a block
    std::optional<uint32_t> tilesRaw;
    // The map's plain bytes, whether decoded from a block or copied raw; later steps need mapRaw
    // only for reporting and for planning the write.
    std::vector<uint8_t> map;
    std::vector<uint8_t> tiles;
    // Filled last, since it is worked out from the length of map.
    ScreenShape shape;
};

// OFFSET, or raw:OFFSET:LENGTH; false, the reason printed, when the text is neither.
bool PartArgument(const std::string& name, const std::string& text, ScreenPart& part) {
    // Clears what an earlier use left, so that after the plain form rawLength is empty, which is
    // how callers know the part is a packed block.
    part = {};
    if (!text.starts_with("raw:")) {
        const auto offset = OffsetArgument(name, text);
        if (!offset) return false;
        part.offset = *offset;
        return true;
    }
    // The search starts at 4 to step over the colon of "raw:" itself. In raw:1000:800 it finds
    // index 8, so the length text is "800" (2048 bytes) and the offset text is the 4 characters
    // from index 4, "1000".
    const size_t colon = text.find(':', 4);
    const auto length = colon == std::string::npos ? std::nullopt : ParseHex(std::string_view(text).substr(colon + 1));
    // A missing second colon, text that is not hexadecimal, zero and too large a number all end in
    // this one message. The length is checked before the offset, so when both are wrong the length
    // is the one reported.
    if (!length || *length == 0 || *length > kMaxRomSize) {
        PrintError(name + " raw:OFFSET:LENGTH needs a hexadecimal length from 1 to 2000000, not '" + text + "'");
        return false;
    }
    const auto offset = OffsetArgument(name, text.substr(4, colon - 4));
    if (!offset) return false;
    part.offset = *offset;
    part.rawLength = *length;
    return true;
}

// The raw bytes of a part, when they lie inside the ROM.
bool RawArgument(const Screen& screen, uint32_t offset, uint32_t length, std::vector<uint8_t>& out) {
    // The offset is tested first so that the subtraction cannot wrap, and the sum of offset and
    // length, which could overflow 32 bits, is never formed. In a ROM of 0x1000 bytes, offset
    // 0xF00 with length 0x100 passes and length 0x101 is refused.
    if (offset >= screen.bytes.size() || screen.bytes.size() - offset < length) {
        PrintError(screen.rom + ": the ROM ends before the " + HexSize(length) + " raw bytes at " + Hex8(offset) + " do");
        return false;
    }
    out.assign(screen.bytes.begin() + offset, screen.bytes.begin() + offset + length);
    return true;
}

// The counterpart of RawArgument for packed blocks: same arguments but no length, same printed
// reason and same bool, so ReadScreen can choose between the two in one expression. After false
// the contents of out are not to be used; ReadScreen gives up at once.
bool DecodeArgument(const Screen& screen, uint32_t offset, std::vector<uint8_t>& out) {
    if (const BlockResult result = DecodeBlock(screen.bytes, offset, out); result != BlockResult::decoded) {
        PrintError(screen.rom + ": " + BlockMessage(result, screen.bytes, offset));
        return false;
    }
    return true;
}

// Nothing, the reason printed (status in *status), when the arguments make no screen.
std::optional<Screen> ReadScreen(const ArgParser& parser, const std::string& romArg, const std::string& mapArg,
                                 int* status) {
    *status = kExitUsage;
    // Up to the point where the ROM is read, every early return carries the usage status; after it
    // the failure status, and success is set only beside the final return. Callers can therefore
    // return *status unchanged whenever they get nothing.
    const auto mode = ColorModeOption(parser);
    if (!mode) return std::nullopt;
    ScreenPart mapPart, tilesPart;
    if (!PartArgument("MAP", mapArg, mapPart)) return std::nullopt;
    const auto tilesText = parser.Value("tiles");
    if (tilesText && !PartArgument("--tiles", *tilesText, tilesPart)) return std::nullopt;
    // Zero stands for "not given" and lets ScreenShapeFor derive the width from the map's length.
    // It cannot clash with a real value, as --width starts at 1.
    int32_t width = 0;
    if (const auto text = parser.Value("width")) {
        const auto value = ParseDecimal(*text, 1, 1024);
        if (!value) {
            PrintError("--width needs a number of entries from 1 to 1024, not '" + *text + "'");
            return std::nullopt;
        }
        width = static_cast<int32_t>(*value);
    }
    const bool affine = parser.Has("affine");
    // Only a mode the user typed is refused. The default is 16 colours, so testing *mode alone
    // would reject every plain --affine; the mode is replaced by 256 colours further down.
    if (affine && parser.Value("mode") && *mode != ColorMode::bpp8) {
        PrintError("an affine screen's tiles have 256 colours: leave out --mode 16");
        return std::nullopt;
    }
    *status = kExitFailure;
    Screen screen;
    screen.rom = FullPath(romArg);
    screen.bytes = ReadRomForScan(screen.rom);
    screen.mapOffset = mapPart.offset;
    screen.mapRaw = mapPart.rawLength;
    // Both helpers return true on success and have printed their reason otherwise, hence the
    // negation in both arms.
    if (screen.mapRaw ? !RawArgument(screen, screen.mapOffset, *screen.mapRaw, screen.map)
                      : !DecodeArgument(screen, screen.mapOffset, screen.map))
        return std::nullopt;
    if (!tilesText) {
        // The trace's tileset first, the listing's guess second.
        EnsureIndexFiles(screen.rom);
        const std::optional<ScreenGuess> guess = GuessScreen(screen.rom, screen.mapOffset);
        // Takes over the whole part, offset and raw length together. A guess that names raw tiles
        // thus goes through the same range check below as raw tiles given with --tiles.
        if (guess) tilesPart = guess->settings.tiles;
        if (!guess) {
            PrintError("the block at " + Hex8(screen.mapOffset) +
                       " is not offered as a map with a tileset (list --json): name the tileset with --tiles");
            return std::nullopt;
        }
    }
    screen.tilesOffset = tilesPart.offset;
    screen.tilesRaw = tilesPart.rawLength;
    if (screen.tilesRaw ? !RawArgument(screen, screen.tilesOffset, *screen.tilesRaw, screen.tiles)
                        : !DecodeArgument(screen, screen.tilesOffset, screen.tiles))
        return std::nullopt;
    // An affine screen gets 256 colours here whatever mode was parsed. The length passed is in
    // bytes, not entries: a text map of 1024 two-byte entries arrives as 2048.
    const ShapeResult shape = ScreenShapeFor(affine ? ScreenKind::affine : ScreenKind::text, affine ? ColorMode::bpp8 : *mode,
                                             static_cast<int32_t>(screen.map.size()), width);
    // The result holds either a shape or the reason there is none, so shape must be tested before
    // it is read.
    if (!shape.shape) {
        PrintError("the map at " + Hex8(screen.mapOffset) + ": " + shape.why);
        return std::nullopt;
    }
    screen.shape = *shape.shape;
    *status = kExitOk;
    return screen;
}

// Gives texts such as "32 x 32 entries, 16 colours, screen blocks" or "16 x 16 entries, affine".
// The affine form leaves out the colours because ReadScreen gives such a screen 256 in every case.
// Render and Write share it, so both describe a screen alike.
std::string ShapeText(const ScreenShape& shape) {
    return std::to_string(shape.width) + " x " + std::to_string(shape.height) + " entries, " +
           (shape.kind == ScreenKind::affine ? std::string("affine")
                                             : std::to_string(ColorCount(shape.mode)) + " colours" +
                                                   (shape.layout == ScreenLayout::screenBlocks ? ", screen blocks"
                                                                                               : ", rows"));
}

// Checks the output name and the palette arguments before it reads the ROM, then settles the
// colours in falling order: palette file, --palette, the trace, the palette index, and a grey ramp
// when none of these gives a colour.
int Render(const std::vector<std::string>& args) {
    ArgParser parser("screen render ROM MAP OUT [--tiles OFFSET|raw:OFFSET:LENGTH] [--palette OFFSET|auto|raw:HEX]\n"
                     "                         [--palette-file F] [--width ENTRIES] [--mode 16|256] [--affine]",
                     std::string("Draws the screen the map at MAP makes of its tileset's tiles and saves it as OUT\n"
                                 "(.png or .gif; - writes a PNG to standard output).\n") + kShapeHelp);
    parser.Positional("ROM", "the ROM image")
        .Positional("MAP", "the map block's offset, or raw:OFFSET:LENGTH")
        .Positional("OUT", "the picture");
    ShapeOptions(parser);
    parser.Option("palette", "OFFSET|auto|raw:HEX",
                  "auto (default): the palette the trace ROM.uses.json saw the map's tiles drawn with, placed\n"
                  "      where the game loaded it; without a trace the first palette of the index at or after\n"
                  "      the tileset (256 colours for a 16-colour screen, whose banks it holds); OFFSET: the palette block there; raw:HEX: 512\n"
                  "      bytes of colour words as they lie. A palette of 16 colours shows in every bank.")
        .Option("palette-file", "F", "the colours of a .pal, .gpl, .act or .gbapal file instead of --palette");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const std::string out = parser.Arg(2);
    if (!IsPictureOutput(out)) {
        PrintError("OUT must end in .png or .gif, or be -: " + out);
        return kExitUsage;
    }
    // The state "automatic" covers both a missing --palette and the word auto. Later steps change
    // it to block or raw once a source is found; if it is still automatic after them, there is no
    // palette to read.
    enum class Colours { automatic, block, raw } colours = Colours::automatic;
    uint32_t paletteOffset = 0;
    if (const auto text = parser.Value("palette"); text && *text != "auto") {
        // Unlike MAP and --tiles, the raw form takes an offset and no length here, so cutting off
        // the four characters of "raw:" leaves the whole number.
        const bool raw = text->starts_with("raw:");
        const auto value = OffsetArgument("--palette", raw ? text->substr(4) : *text);
        if (!value) return kExitUsage;
        colours = raw ? Colours::raw : Colours::block;
        paletteOffset = *value;
    }
    RefuseOutput(out, {parser.Arg(0), parser.Value("palette-file").value_or("")}, parser.Arg(0));
    bool badPaletteFile = false;
    // An empty result can mean that no file was asked for or that the file could not be used. The
    // flag tells the two apart, and must be tested before the empty result is taken as leave to
    // use --palette.
    const auto fileColours = PaletteFileOption(parser, &badPaletteFile);
    if (badPaletteFile) return kExitFailure;
    const std::optional<Screen> screen = ReadScreen(parser, parser.Arg(0), parser.Arg(1), &status);
    if (!screen) return status;

    std::vector<ColorEntry> table;
    std::string colourText;
    if (fileColours) {
        table = *fileColours;
        colourText = "colours of " + InputName(*parser.Value("palette-file"));
    } else {
        int32_t firstColour = 0;  // the colour slot the palette's first word fills
        // The trace is asked only when the user left the choice open and the map is a block. A
        // guess that is not traced is passed over here, though ReadScreen may have taken its
        // tileset; its colours come from the index below.
        if (colours == Colours::automatic && !screen->mapRaw) {
            if (const auto guess = GuessScreen(screen->rom, screen->mapOffset);
                guess && guess->traced && guess->settings.colours != ScreenColourSource::automatic) {
                colours = guess->settings.colours == ScreenColourSource::raw ? Colours::raw : Colours::block;
                paletteOffset = guess->settings.paletteOffset;
                firstColour = guess->settings.firstColour;
            }
        }
        // Reached with "automatic" only if the trace settled nothing. An empty palette index
        // leaves it so, which skips both reads below and ends in the grey ramp.
        if (colours == Colours::automatic) {
            EnsureIndexFiles(screen->rom);
            const std::vector<uint32_t> entries = ReadIndexEntries(PaletteIndexPath(screen->rom));
            if (!entries.empty()) {
                // A 16-colour text screen still asks for a 256-colour palette, because each map
                // entry picks one of 16 banks: colour 3 of bank 2 is slot 35, beyond the end of a
                // 16-colour palette.
                const ColorMode kind = screen->shape.kind == ScreenKind::text && screen->shape.mode == ColorMode::bpp4
                                           ? ColorMode::bpp8
                                           : screen->shape.mode;
                paletteOffset = ChoosePalette(entries, screen->tilesOffset, kind).offset;
                colours = Colours::block;
            }
        }
        std::vector<uint8_t> words;
        if (colours == Colours::block) {
            // An offset chosen by the trace or the index is held to the same test as a typed one:
            // if no block decodes there, the command fails and does not go on to the grey ramp.
            if (DecodeBlock(screen->bytes, paletteOffset, words) != BlockResult::decoded) {
                PrintError(screen->rom + ": no palette block at " + Hex8(paletteOffset));
                return kExitFailure;
            }
            colourText = "palette " + Hex8(paletteOffset);
        } else if (colours == Colours::raw) {
            // Must come before subspan, which is undefined for an offset past the end. An offset
            // equal to the size is refused too, since no byte is left there.
            if (paletteOffset >= screen->bytes.size()) {
                PrintError(screen->rom + ": the ROM ends before " + Hex8(paletteOffset) + ": no colour words there");
                return kExitFailure;
            }
            // Only the first raw.length bytes of the area are copied, so the colour count follows
            // what RawPaletteFrom reports and not the size of its buffer.
            const RawPalette raw = RawPaletteFrom(std::span<const uint8_t>(screen->bytes).subspan(paletteOffset));
            words.assign(raw.area.begin(), raw.area.begin() + raw.length);
            colourText = "raw palette " + Hex8(paletteOffset);
        }
        // Only a traced palette can have a first colour other than 0. Its words are then set at
        // their slots by PlacedPaletteWords; reading them from slot 0 would give every bank the
        // wrong colours.
        if (firstColour != 0 && !words.empty()) {
            for (const uint16_t word : emu::PlacedPaletteWords(words, firstColour)) table.push_back(PaletteWordToEntry(word));
            colourText += " from colour " + std::to_string(firstColour);
        } else {
            // Each colour takes two bytes. The test on i + 1 drops an odd last byte, so 33 bytes
            // give 16 colours, and the table stops at 256 however long the block is.
            for (size_t i = 0; i + 1 < words.size() && table.size() < 256; i += 2)
                table.push_back(PaletteWordToEntry(PaletteWordAt(words.data() + i)));
        }
        // Catches a missing palette and one that decoded to less than a word. The ramp is cut to
        // the mode's colour count, 16 or 256, and the text is replaced so that the report does not
        // credit a palette that gave nothing.
        if (table.empty()) {
            const auto& ramp = GreyRamp(screen->shape.mode);
            table.assign(ramp.begin(), ramp.begin() + ColorCount(screen->shape.mode));
            colourText = "grey ramp";
        }
        colourText += " (" + std::to_string(table.size()) + " colours)";
    }
    CIndexedBitmap picture;
    if (!RenderScreen(screen->shape, screen->tiles, screen->map, ScreenColours(table), picture)) {
        PrintError("the screen of " + ShapeText(screen->shape) + " is larger than a picture can be");
        return kExitFailure;
    }
    // When OUT is "-" the PNG itself goes to standard output, so the summary that follows moves to
    // standard error; in the same stream it would end up inside the picture's data.
    WritePictureOutput(picture, out);
    (IsStandardStream(out) ? std::cerr : std::cout)
        << OutputName(out) << ": " << picture.GetWidth() << " x " << picture.GetHeight() << " pixels, "
        << ShapeText(screen->shape) << ", map " << (screen->mapRaw ? "raw " : "") << Hex8(screen->mapOffset) << ", tileset "
        << (screen->tilesRaw ? "raw " : "") << Hex8(screen->tilesOffset)
        << " (" << screen->tiles.size() / static_cast<size_t>(TileBytes(screen->shape.mode)) << " tiles), "
        << colourText << "\n";
    return kExitOk;
}

// --NAME-to: nothing (in place), an offset, or free space; *bad when the text is neither.
ScreenBlockRequest Destination(const ArgParser& parser, const std::string& option, ScreenBlock block, uint32_t current,
                               bool* bad) {
    // With neither toFree nor target set, the request means "in place only", which is what a
    // missing option leaves. The flag *bad is set but never cleared, so two calls can share one
    // and a good second option does not hide a bad first.
    ScreenBlockRequest request{.block = block, .current = current};
    if (const auto text = parser.Value(option)) {
        // The word is tested before the text is read as a number, so "free" never reaches
        // OffsetArgument, which would take it for a malformed offset.
        if (*text == "free") {
            request.toFree = true;
        } else if (const auto offset = OffsetArgument("--" + option, *text)) {
            request.target = *offset;
        } else {
            *bad = true;
        }
    }
    return request;
}

// Turns the picture back into blocks in stages: lock the ROM, read picture and screen, import the
// picture against the present tileset and map, plan, then commit. Everything up to the commit can
// fail with the ROM untouched, because each stage only fills memory and the plan refuses as a
// whole.
int Write(const std::vector<std::string>& args) {
    ArgParser parser("screen write ROM IN MAP [--tiles OFFSET|raw:OFFSET:LENGTH] [--palette OFFSET] [--map-to HEX|free]\n"
                     "                        [--tiles-to HEX|free] [--fix-pointers] [--best] [--overwrite]\n"
                     "                        [--width ENTRIES] [--mode 16|256] [--affine]",
                     std::string("Cuts the screen picture IN into 8x8 tiles and writes the tileset and the map they\n"
                                 "make (and with --palette its colours) into the ROM as one transaction that\n"
                                 "tovane-cli undo takes back. A cell that did not change keeps its entry; a changed\n"
                                 "one takes a tile of the tileset it equals, flipped or not, else a new tile at the\n"
                                 "tileset's end. Each block goes in place when it fits, else where --map-to or\n"
                                 "--tiles-to say; a block that did not change is not written. Raw bytes are\n"
                                 "written in place only, and a result longer than them is refused.\n") +
                         kShapeHelp);
    parser.Positional("ROM", "the ROM image to change")
        .Positional("IN", "the screen picture, as screen render writes it (- reads standard input)")
        .Positional("MAP", "the map block's offset, or raw:OFFSET:LENGTH");
    ShapeOptions(parser);
    parser.Option("palette", "OFFSET", "write the picture's colours over the palette block there too (as many as it holds)")
        .Option("map-to", "HEX|free", "where the map block goes when it does not fit in place")
        .Option("tiles-to", "HEX|free", "where the tileset block goes when it does not fit in place")
        .Flag("fix-pointers", "redirect every pointer to a moved block")
        .Flag("best", "use the optimal encoder")
        .Flag("overwrite", "write a moved block even over listed blocks or bytes that are not filler");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    std::optional<uint32_t> paletteOffset;
    // Read before the lock is taken, so a malformed offset ends the command without waiting for or
    // holding up another writer.
    if (const auto text = parser.Value("palette")) {
        paletteOffset = OffsetArgument("--palette", *text);
        if (!paletteOffset) return kExitUsage;
    }
    // The read, the import and the write under the writers' lock.
    std::unique_ptr<FileLock> lock;
    // The lock is declared outside the lambda so that it outlives Attempt and is held until Write
    // returns. Taken any later, another writer could change the ROM between the read of the screen
    // and the commit, and the plan would rest on stale tiles.
    if (!Attempt([&] { lock = LockRomForWriting(parser.Arg(0)); })) return kExitFailure;
    CIndexedBitmap picture;
    if (!ReadPictureInput(parser.Arg(1), picture)) return kExitFailure;
    const std::optional<Screen> screen = ReadScreen(parser, parser.Arg(0), parser.Arg(2), &status);
    if (!screen) return status;
    bool bad = false;
    std::vector<ScreenBlockRequest> requests;
    // The order is fixed: requests[0] is the tileset and requests[1] the map, and the lines below
    // fill them by index. The palette, when there is one, is added after both.
    requests.push_back(Destination(parser, "tiles-to", ScreenBlock::tiles, screen->tilesOffset, &bad));
    requests.push_back(Destination(parser, "map-to", ScreenBlock::map, screen->mapOffset, &bad));
    // Tested after both calls, so that mistakes in --tiles-to and --map-to are both reported in
    // one run.
    if (bad) return kExitUsage;
    // A raw length marks the request as plain bytes rather than a packed block. It is copied from
    // the screen as read, so the limit on the write is the same length the user named or the guess
    // supplied.
    requests[0].rawLength = screen->tilesRaw;
    requests[1].rawLength = screen->mapRaw;

    // The tiles and map read from the ROM go in along with the picture, because the import
    // compares against them: without them no cell could keep its entry and no tile could be
    // reused.
    const ScreenImportResult imported =
        ImportScreen(screen->shape, picture, screen->tiles, screen->map, 0,
                     TracedPlacement(screen->rom, screen->mapOffset, screen->tilesOffset));
    if (!imported.import) {
        PrintError(InputName(parser.Arg(1)) + ": " + imported.why);
        return kExitFailure;
    }
    // These are copies, since the import result is needed again for the counts in the report after
    // the requests have been moved into the plan.
    requests[0].decoded = imported.import->tiles;
    requests[1].decoded = imported.import->map;
    if (paletteOffset) {
        std::vector<uint8_t> words;
        // Decoded from the bytes ReadScreen took under the lock. The old colours are needed in
        // full, as the block is written back whole and only some of its words may change.
        if (DecodeBlock(screen->bytes, *paletteOffset, words) != BlockResult::decoded) {
            PrintError(screen->rom + ": no palette block at " + Hex8(*paletteOffset));
            return kExitFailure;
        }
        // A picture of 16 entries (a 4-bit file) changes only the first 16 colours.
        const size_t count = std::min<size_t>({words.size() / 2, 256, static_cast<size_t>(picture.GetMaxColorTableEntries())});
        // A colour the picture left as it was keeps its word (bit 15 too); the bytes past
        // 256 colours stay.
        std::vector<uint8_t> bytes = words;
        // The count is the smallest of three: a 512-byte block and a 16-entry picture give
        // min(256, 256, 16) = 16, so slots 16 to 255 keep their words.
        for (size_t i = 0; i < count; ++i) {
            const ColorEntry was = PaletteWordToEntry(PaletteWordAt(words.data() + 2 * i));
            const ColorEntry now = picture.ColorTable()[i];
            // Compares what the colours look like, not the words. Word 0x801F shows the same red
            // as 0x001F, so if the picture still has that red the word stays 0x801F; converting
            // every entry would change words nobody edited and make an unchanged palette count as
            // changed.
            if (was.red != now.red || was.green != now.green || was.blue != now.blue)
                PutPaletteWord(bytes.data() + 2 * i, EntryToPaletteWord(now));
        }
        // No target and no raw length are set, so the palette can go back only as a block in its
        // own place. Its decoded size is that of the old block, because the bytes began as a copy
        // of it.
        requests.push_back({.block = ScreenBlock::palette, .current = *paletteOffset, .decoded = std::move(bytes)});
    }
    const ScreenWriteOptions options{.fixPointers = parser.Has("fix-pointers"),
                                     .bestCompression = parser.Has("best"),
                                     .overwrite = parser.Has("overwrite")};
    // A refusal leaves the lambda by a plain return, which Attempt cannot tell from success. This
    // flag carries the refusal out, and the exit status needs both.
    bool failed = false;
    const bool done = Attempt([&] {
        // The requests are moved away here and must not be read afterwards; the report below works
        // from plan.blocks instead.
        ScreenWritePlan plan = PlanScreenWrite(screen->rom, std::move(requests), options);
        if (plan.Refused()) {
            for (const std::string& refusal : plan.refusals) PrintError(refusal);
            // The advice is given only if pointers are not to be fixed or no destination was
            // named, since otherwise the user has already followed it. It depends on the phrase
            // searched for below, so a change to the wording of that refusal must be made here as
            // well. The break keeps it to one line when several blocks do not fit.
            if (!parser.Has("fix-pointers") || (!parser.Value("tiles-to") && !parser.Value("map-to")))
                for (const std::string& refusal : plan.refusals)
                    if (refusal.find("does not fit in place") != std::string::npos) {
                        PrintError("give --tiles-to free or --map-to free (the block named) with --fix-pointers to "
                                   "move it and redirect its pointers");
                        break;
                    }
            failed = true;
            return;
        }
        // plan.rom is used only behind this test: a plan in which nothing changed has nothing to
        // open a ROM for. The journal's warnings come out before the commit, so they are seen even
        // if the commit fails.
        if (plan.Writes())
            for (const std::string& warning : plan.rom->JournalWarnings()) PrintError(warning);
        // Saved before the commit is handed the plan, so that the closing message tells what was
        // planned even if the commit alters the plan's state.
        const bool writes = plan.Writes();
        const CommitOutcome outcome = CommitScreenWrite(plan);
        for (const std::string& warning : outcome.warnings) PrintError(warning);
        const ScreenImport& counts = *imported.import;
        std::cout << InputName(parser.Arg(1)) << ": " << ShapeText(screen->shape) << "; " << counts.kept
                  << " entries kept, " << counts.reused << " took a tile of the tileset, " << counts.appended
                  << " new tiles\n";
        // Printed after the commit has returned, so no line claims a write that failed. Blocks
        // that did not change are listed as well, which shows why a ROM may be left as it was.
        for (const PlannedScreenBlock& block : plan.blocks) {
            std::string name = ScreenBlockName(block.block);
            // Raises the first letter by ASCII arithmetic: 't' is 116, and 116 - 97 + 65 = 84 is
            // 'T'. This needs ScreenBlockName to give a name that is not empty and starts with a
            // small letter.
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
            if (block.unchanged) {
                std::cout << name << " at " << Hex0x8(block.current) << ": unchanged, not written\n";
                continue;
            }
            // The redirected pointers come before the line of the block they lead to; a block
            // without any prints that line alone.
            for (const uint32_t pointer : block.pointers) std::cout << PointerChangedMessage(pointer) << "\n";
            std::cout << name << (block.moved ? " moved from " + Hex0x8(block.current) + " to " : " written in place at ")
                      << Hex0x8(block.offset) << " (" << HexSize(block.length) << " bytes)\n";
        }
        std::cout << (writes ? "Wrote " + screen->rom : "Nothing changed: " + screen->rom + " is as it was") << "\n";
    });
    // Success needs both: done is false when the work in Attempt failed, and failed is true when
    // the plan was refused.
    return done && !failed ? kExitOk : kExitFailure;
}

}  // namespace

int RunScreen(const std::vector<std::string>& args) {
    static const char kHelp[] =
        "usage: tovane-cli screen COMMAND ...\n"
        "\n"
        "A whole background: the tileset, the tilemap and the palette banks as one picture.\n"
        "\n"
        "commands:\n"
        "  render        draw a map block with its tileset and palette as one picture\n"
        "  write         cut a screen picture into its tileset and map and write both into the ROM\n"
        "\n"
        "MAP and --tiles name a block by its offset, or raw bytes as raw:OFFSET:LENGTH (hexadecimal);\n"
        "raw bytes are written back in place only. Without --tiles the trace ROM.uses.json names the\n"
        "tileset, else list --json's guess. `tovane-cli screen COMMAND --help` tells the rest.\n";
    // The names in this table are what the user types, and kHelp lists them separately, so a new
    // subcommand has to be added in both places. Render and Write are local to this file and are
    // reached only through here.
    return RunSubcommand(args, kHelp, "screen", {{"render", Render}, {"write", Write}});
}

}  // namespace tovane::cli
