// tovane-cli palette convert | export: palette files between formats, and a ROM's
// palette block as a palette file.
#include <iostream>
#include <span>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/pipeline.h"
#include "exchange/extract.h"
#include "exchange/palette_file.h"
#include "gfx/palette.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/stream_io.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane::cli {
namespace {

// Moves colours into a palette file, either from another palette file or from a block in a ROM.
// Both commands reduce their source to a list of ColorEntry values and hand it to WriteColours,
// while OUT's extension picks the format. Export first gathers the plain or decompressed words in
// one byte vector, trims it to whole colours and parses it as if it were a .gbapal file. The
// checks on OUT's name and on clashes with the inputs come before the source is read for its
// colours.
constexpr const char* kFormats =
    "Palette files by extension: .pal (JASC-PAL), .gpl (GIMP), .act (Adobe colour table),\n"
    ".gbapal (little-endian BGR555 words).";

// Prints the error itself, so the callers just return kExitUsage.
bool CheckOutputName(const std::string& out) {
    if (PaletteFormatForPath(out) != PaletteFormat::none) return true;
    PrintError("OUT must end in .pal, .gpl, .act or .gbapal: " + out);
    return false;
}

// Colours that are BGR555 words go to a .pal as the decompilation toolchain writes one, so
// a tree's palettes converted to words and back come out as they were.
void WriteColours(const std::string& out, const std::vector<ColorEntry>& colours, const std::string& from,
                  bool ofWords) {
    // The choice follows where the colours came from, not OUT's extension: Export passes true, and
    // Convert passes true when IN is a .gbapal file.
    if (ofWords)
        WritePaletteFileOfWords(out, colours);
    else
        WritePaletteFile(out, colours);
    std::cout << from << ": " << colours.size() << (colours.size() == 1 ? " colour -> " : " colours -> ")
              << OutputName(out) << "\n";
}

// Checks OUT before opening IN, then passes the colours on unchanged. Any loss or scaling the
// target format brings happens in the writing step.
int Convert(const std::vector<std::string>& args) {
    ArgParser parser("palette convert IN OUT",
                     std::string("Reads the palette file IN and writes its colours as OUT, each in the format its\n"
                                 "extension names. Colours written as BGR555 words lose their low 3 bits. Words\n"
                                 "written as a .pal scale each component by 255 / 31 (rounded down) and give 256\n"
                                 "colours, black after the last, when there are more than 16.\n") +
                         kFormats);
    parser.Positional("IN", "the palette file to read").Positional("OUT", "the palette file to write (replaced)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    if (!CheckOutputName(parser.Arg(1))) return kExitUsage;
    RefuseOutput(parser.Arg(1), {parser.Arg(0)});
    const auto colours = ReadPaletteArgument(parser.Arg(0));
    if (!colours) return kExitFailure;
    // The source's extension decides the last argument, because colours read from .gbapal began as
    // 5-bit words and those of the other formats did not.
    WriteColours(parser.Arg(1), *colours, InputName(parser.Arg(0)),
                 PaletteFormatForPath(parser.Arg(0)) == PaletteFormat::gbapal);
    return kExitOk;
}

// Works in three stages: settle the arguments and OUT, collect the colour words from the ROM, then
// send them through the .gbapal parser. The raw and the compressed branch must both leave an even
// number of bytes in words, two for each colour.
int Export(const std::vector<std::string>& args) {
    ArgParser parser("palette export ROM OFFSET OUT [--raw] [--count N]",
                     std::string("Writes the palette block at OFFSET of ROM as the palette file OUT: the LZ77 block's\n"
                                 "decoded words (at most 256), or with --raw the BGR555 words stored there as they\n"
                                 "are. Each component is the word's 5 bits x 8, as the window shows them; in a .pal\n"
                                 "x 255 / 31 (rounded down), and more than 16 words give 256 colours, black after\n"
                                 "the last, as the decompilation toolchain writes JASC files.\n") +
                         kFormats);
    parser.Positional("ROM", "the ROM image")
        .Positional("OFFSET", "the palette block's offset in hexadecimal (or a ROM address)")
        .Positional("OUT", "the palette file to write (replaced)")
        .Flag("raw", "the words are stored uncompressed at OFFSET")
        .Option("count", "N", "colours to take, 1 to 256 (default: 16 with --raw, else the whole block)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    const auto offset = OffsetArgument("OFFSET", parser.Arg(1));
    if (!offset) return kExitUsage;
    // Left empty when --count is absent, because the default depends on the branch: 16 colours
    // with --raw, otherwise as many as the block holds.
    std::optional<int64_t> count;
    if (const auto text = parser.Value("count")) {
        count = ParseDecimal(*text, 1, kMaxPaletteColours);
        if (!count) {
            PrintError("--count needs a number from 1 to 256, not '" + *text + "'");
            return kExitUsage;
        }
    }
    if (!CheckOutputName(parser.Arg(2))) return kExitUsage;
    // Resolved once, so that the index paths derived from it can be compared with OUT's full path
    // even when the two were typed differently.
    const std::string rom = FullPath(parser.Arg(0));
    RefuseOneShotOutputOverInput(parser.Arg(2), rom);
    // ROM.pal is the ROM's palette index, which a JASC file of that name would destroy.
    if (FullPath(parser.Arg(2)) == PaletteIndexPath(rom) || FullPath(parser.Arg(2)) == ImageIndexPath(rom)) {
        PrintError("OUT " + FullPath(parser.Arg(2)) + " is an index file of the ROM; choose another name");
        return kExitUsage;
    }
    RefuseOutput(parser.Arg(2), {}, rom);
    // Reads the image after every refusal about OUT and the options, so a usage error does not
    // cost a full read.
    const std::vector<uint8_t> bytes = ReadRomForScan(rom);

    std::vector<uint8_t> words;
    if (parser.Has("raw")) {
        // Counts bytes, two to a word: the default of 16 colours takes 32 bytes and the maximum of
        // 256 takes 512.
        const size_t wanted = 2 * static_cast<size_t>(count.value_or(16));
        // The first test keeps the unsigned subtraction in the second from wrapping. In a ROM of
        // 1000 bytes, offset 980 leaves 20 bytes, too few for the 32 that 16 colours need.
        if (*offset > bytes.size() || bytes.size() - *offset < wanted) {
            PrintError(rom + ": " + std::to_string(wanted / 2) + " words at " + Hex8(*offset) +
                       " run past the end of the ROM");
            return kExitFailure;
        }
        words.assign(bytes.begin() + *offset, bytes.begin() + *offset + static_cast<std::ptrdiff_t>(wanted));
    } else {
        // The decoder puts the block's bytes into words; any result but decoded becomes a message
        // and a failure.
        if (const BlockResult result = DecodeBlock(bytes, *offset, words); result != BlockResult::decoded) {
            PrintError(rom + ": " + BlockMessage(result, bytes, *offset));
            return kExitFailure;
        }
        // Division by two ignores an odd last byte and the cap ignores what lies past colour 256:
        // 33 bytes count as 16 colours, and 1024 bytes count as 256, not 512.
        size_t colours = std::min<size_t>(words.size() / 2, kMaxPaletteColours);
        // Reached with a block of 0 or 1 bytes, which would otherwise give a palette file without
        // colours.
        if (colours == 0) {
            PrintError(rom + ": the block at " + Hex8(*offset) + " holds " + std::to_string(words.size()) +
                       " byte, not one BGR555 word");
            return kExitFailure;
        }
        if (count) {
            // Asking for more than the block has is an error, not a shorter file: --count 32 on a
            // block of 16 colours fails. The comparison uses the capped number.
            if (static_cast<size_t>(*count) > colours) {
                PrintError(rom + ": the block at " + Hex8(*offset) + " holds " + std::to_string(colours) +
                           " colours, fewer than --count " + std::to_string(*count));
                return kExitFailure;
            }
            colours = static_cast<size_t>(*count);
        }
        // This can only shrink the vector, since colours is at most half its size. It drops an odd
        // last byte along with the colours not asked for.
        words.resize(2 * colours);
    }
    // The bytes already have the layout of a .gbapal file, so the same parser turns them into
    // colours.
    const PaletteRead read = ParsePaletteFile(PaletteFormat::gbapal, words);
    WriteColours(parser.Arg(2), read.colours, rom + " at " + Hex8(*offset), true);
    return kExitOk;
}

}  // namespace

int RunPalette(const std::vector<std::string>& args) {
    static const char* kHelp =
        "usage: tovane-cli palette convert IN OUT\n"
        "       tovane-cli palette export ROM OFFSET OUT [--raw] [--count N]\n\n"
        "Palette files: .pal (JASC-PAL), .gpl (GIMP), .act (Adobe), .gbapal (BGR555 words).\n\n"
        "commands:\n"
        "  convert       write a palette file's colours in another format\n"
        "  export        write a ROM's palette block as a palette file\n";
    // The handlers get their own arguments and parse them separately; their return value becomes
    // the exit status.
    return RunSubcommand(args, kHelp, "palette", {{"convert", Convert}, {"export", Export}});
}

}  // namespace tovane::cli
