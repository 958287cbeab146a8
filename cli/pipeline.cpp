/*
 * Turns the picture, palette and metatile arguments of commands into loaded values and writes
 * pictures out, whether a path is an ordinary file, "-" or a FIFO. The reading helpers print their
 * own reason on failure and return false or an empty optional, so a caller has only to choose its
 * exit status. RefuseOutput reports by exception instead and has to run before WritePictureOutput,
 * which makes no such check itself.
 */
#include "cli/pipeline.h"

#include <iostream>

#include "exchange/palette_file.h"
#include "platform/file.h"
#include "platform/side_files.h"
#include "platform/stream_io.h"
#include "writeback/tile_encoder.h"

namespace tovane::cli {

namespace {

// As exchange/picture.cpp limits a picture file.
constexpr size_t kMaxPictureInput = size_t{256} << 20;

// Leaves bytes untouched on failure. Two failures are told apart: a read error arrives as an
// exception, while input above the limit comes back as a flag in the result.
bool ReadPictureBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    InputBytes input;
    try {
        input = ReadWholeInput(path, kMaxPictureInput);
    } catch (const CFileException& e) {
        PrintError(InputName(path) + " cannot be read: " + e.GetMessage());
        return false;
    }
    if (input.tooLarge) {
        PrintError(InputName(path) + " cannot be read: the file is too large for a picture");
        return false;
    }
    bytes = std::move(input.bytes);
    return true;
}

}  // namespace

std::optional<std::vector<ColorEntry>> ReadPaletteArgument(const std::string& path) {
    PaletteRead read = ReadPaletteFile(path);
    if (read.result != PaletteFileResult::read) {
        PrintError(PaletteFileMessage(read, path));
        return std::nullopt;
    }
    return std::move(read.colours);
}

// An empty result means either that the option is absent or that its file failed; only *bad tells
// which. It is never set to false here, so the caller must do that first.
std::optional<std::vector<ColorEntry>> PaletteFileOption(const ArgParser& parser, bool* bad) {
    const auto path = parser.Value("palette-file");
    if (!path) return std::nullopt;
    auto colours = ReadPaletteArgument(*path);
    if (!colours) *bad = true;
    return colours;
}

// An absent option yields the default Metatile, so an empty result here always means bad text.
std::optional<Metatile> MetatileOption(const ArgParser& parser) {
    const auto text = parser.Value("metatile");
    if (!text) return Metatile{};
    const auto metatile = ParseMetatile(*text);
    if (!metatile) PrintError("--metatile is WxH in tiles, each 1 to 64 (such as 2x2), not '" + *text + "'");
    return metatile;
}

bool ReadPictureInput(const std::string& path, CIndexedBitmap& picture) {
    // A pipe can be read only once, so its bytes are collected in memory and decoded from there;
    // any other path goes to ReadPictureArgument.
    if (!IsOneShotPath(path)) return ReadPictureArgument(FullPath(path), picture);
    std::vector<uint8_t> bytes;
    if (!ReadPictureBytes(path, bytes)) return false;
    std::string why;
    switch (DecodePicture(bytes.data(), bytes.size(), picture, &why)) {
        case LoadResult::loaded: return true;
        case LoadResult::notIndexed: PrintError("Error: Image is not Indexed: " + InputName(path) + " (" + why + ")"); break;
        case LoadResult::unreadable: PrintError(InputName(path) + " cannot be read: " + why); break;
    }
    return false;
}

bool ReadPictureInputRgb(const std::string& path, RgbPicture& picture) {
    std::vector<uint8_t> bytes;
    if (!ReadPictureBytes(path, bytes)) return false;
    std::string why;
    // Being not indexed is no special case here: every result but loaded is reported as
    // unreadable.
    if (DecodePictureRgb(bytes.data(), bytes.size(), picture, &why) == LoadResult::loaded) return true;
    PrintError(InputName(path) + " cannot be read: " + why);
    return false;
}

bool IsPictureOutput(const std::string& out) { return IsStandardStream(out) || FormatForPath(out) != PictureFormat::none; }

void WritePictureOutput(const CIndexedBitmap& picture, const std::string& out) {
    if (!IsOneShotPath(out)) {
        SavePicture(picture, out);
        return;
    }
    // The second fallback is for a FIFO whose name has no picture extension: it gets PNG, just as
    // "-" does.
    const PictureFormat format = IsStandardStream(out) ? PictureFormat::png : FormatForPath(out);
    WriteWholeOutput(out, EncodePicture(picture, format == PictureFormat::none ? PictureFormat::png : format));
}

// Throws at the first conflict and returns normally when there is none. The ROM check is skipped
// for "-" and FIFOs, since writing to them replaces no file.
void RefuseOutput(const std::string& out, std::initializer_list<std::string> inputs, const std::string& rom) {
    for (const std::string& input : inputs)
        if (!input.empty()) RefuseOneShotOutputOverInput(out, input);
    if (!IsOneShotPath(out)) RefuseOutputOverRomFiles(out, rom);
}

// Prints nothing when the report is empty. Standard error keeps the note out of a picture being
// written to standard output.
void ReportHighIndices(const CIndexedBitmap& picture, ColorMode mode, const std::string& name) {
    const std::string report = HighIndexReport(picture, mode);
    if (!report.empty()) std::cerr << "tovane-cli: " << name << ": " << report << "\n";
}

}  // namespace tovane::cli
