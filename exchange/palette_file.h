// Palette files, chosen by extension (compared without case):
//   .pal      JASC-PAL text: "JASC-PAL", "0100", the count, then one "r g b" line per
//             colour; written with \r\n line ends, read with \r\n or \n.
//   .gpl      GIMP palette text: "GIMP Palette", optional "Name:", "Columns:" and "#"
//             comment lines, then "r g b" lines, each optionally followed by a name.
//   .act      Adobe colour table: 256 RGB triples (768 bytes), optionally followed by a
//             big-endian count and transparent index (772 bytes); written with both.
//   .gbapal   little-endian BGR555 words, as the console's palette memory holds them.
// Colours are ColorEntry values with 8-bit components; a .gbapal word gives each
// component x 8 and a colour is written to one as component >> 3, the conversion the
// window uses for ROM palettes. A file holds 1 to 256 colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"

namespace tovane {

enum class PaletteFormat { none, jasc, gimp, act, gbapal };

// The format the extension of `path` names; none for any other.
PaletteFormat PaletteFormatForPath(const std::string& path);

constexpr int kMaxPaletteColours = 256;

enum class PaletteFileResult {
    read,
    unknownFormat,      // the extension names no palette format
    unreadable,         // the file could not be read (detail: the file error)
    badHeader,          // the first lines are not the format's header
    badCount,           // the JASC count line is not a number from 1 to 256
    countMismatch,      // the JASC count differs from the colour lines
    badLine,            // a colour line is not three whole numbers
    componentTooLarge,  // a component above 255
    tooManyColours,     // more than 256 colours
    noColours,          // a file without any colour
    oddLength,          // a .gbapal file of an odd number of bytes
    truncated,          // an .act file shorter than 768 bytes, a text file cut inside its header
    badLength,          // an .act file neither 768 nor 772 bytes long
};

struct PaletteRead {
    PaletteFileResult result = PaletteFileResult::read;
    std::vector<ColorEntry> colours;  // the fourth byte 0; empty unless read
    int line = 0;                     // the 1-based line of a text file's problem, 0 when none
    std::string detail;               // what was found there, or the file error
};

// Parses a file's bytes in the given format.
PaletteRead ParsePaletteFile(PaletteFormat format, std::span<const uint8_t> bytes);
// Reads the file at path in the format its extension names; a FIFO is read once to its
// end.
PaletteRead ReadPaletteFile(const std::string& path);

// The sentence for a result, naming the file and the line: "<path>, line 3: ...".
std::string PaletteFileMessage(const PaletteRead& read, const std::string& path);

// A file of the format holding the colours (at most 256 are written; .act pads to 256
// triples and records the count). name: the GIMP palette's Name line.
std::vector<uint8_t> EncodePaletteFile(PaletteFormat format, std::span<const ColorEntry> colours,
                                       const std::string& name = "tovane");

// A 5-bit component as the decompilation toolchain's converter writes it in a JASC file:
// c * 255 / 31 rounded down, so 31 is 255. Read back (component >> 3) it is c again, as
// the x 8 of the other files.
constexpr uint8_t JascComponentOf5Bit(uint32_t c) { return static_cast<uint8_t>((c & 0x1F) * 255 / 31); }
// A JASC file of BGR555 words (little-endian, 1 to 256 of them), as that converter writes
// one: its scaling, and up to 16 words as many colours, more as 256 with black after the
// last. Empty for no word or more than 256.
std::vector<uint8_t> EncodeJascOfWords(std::span<const uint8_t> wordBytes);

enum class PaletteSaveResult { written, unknownFormat, noColours };
// Writes the colours to path in the format its extension names, through an AtomicFile
// (an existing FIFO or character device is written straight through instead).
// File errors throw CFileException naming path.
PaletteSaveResult WritePaletteFile(const std::string& path, std::span<const ColorEntry> colours);
// The same for colours that are BGR555 words (each component a 5-bit value x 8, as a
// .gbapal file or a ROM palette gives them): a .pal is EncodeJascOfWords, any other
// format as WritePaletteFile writes the colours.
PaletteSaveResult WritePaletteFileOfWords(const std::string& path, std::span<const ColorEntry> colours);

// Puts the colours into the bitmap's table from entry 0; the entries past them become
// black (a file of fewer colours than the mode shows nothing of the old palette).
void ApplyPaletteColours(CIndexedBitmap& bitmap, std::span<const ColorEntry> colours);
// The first `count` entries of the bitmap's table (16 or 256), as a palette file holds them.
std::vector<ColorEntry> PictureColours(const CIndexedBitmap& bitmap, int count);

}  // namespace tovane
