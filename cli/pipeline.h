// What several commands share for pipelines and palettes: "-" and FIFOs for pictures,
// palette files, the metatile order and the index report.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "exchange/picture.h"
#include "gfx/bitmap.h"
#include "gfx/metatile.h"

namespace tovane::cli {

// The colours of --palette-file, when given: nothing and *bad set (the reason printed)
// when the file does not read.
std::optional<std::vector<ColorEntry>> PaletteFileOption(const ArgParser& parser, bool* bad);
// The colours of a palette file, or nothing with the reason printed.
std::optional<std::vector<ColorEntry>> ReadPaletteArgument(const std::string& path);

// --metatile WxH (1x1 when absent); nothing, the reason printed, for another text.
std::optional<Metatile> MetatileOption(const ArgParser& parser);

// A picture argument that may be "-" (standard input) or a FIFO: read once, decoded as
// LoadPicture does, the reason printed when it cannot be.
bool ReadPictureInput(const std::string& path, CIndexedBitmap& picture);
// The same for remapping by colour: any PNG or GIF as 8-bit RGB.
bool ReadPictureInputRgb(const std::string& path, RgbPicture& picture);

// The picture in the format OUT's extension names (PNG for "-"), written once to
// standard output or a FIFO, or replacing a file through an AtomicFile.
void WritePictureOutput(const CIndexedBitmap& picture, const std::string& out);
// True when OUT names a picture format or is "-".
bool IsPictureOutput(const std::string& out);

// Before anything is written: refuses (UserError) an output that is one of the inputs (by
// identity, standard input and output too; an empty input is left out) or that would
// replace a ROM or a ROM's side file (rom: the command's ROM argument, may be empty).
void RefuseOutput(const std::string& out, std::initializer_list<std::string> inputs, const std::string& rom = {});

// In 16-colour mode, the tile encoder's treatment of indices of 16 and up, on stderr.
void ReportHighIndices(const CIndexedBitmap& picture, ColorMode mode, const std::string& name);

}  // namespace tovane::cli
