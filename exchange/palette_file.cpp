/*
 * Reads and writes colour palettes in four file formats and moves colours between them and an
 * indexed bitmap. The extension picks the format; reading then loads the whole file and hands its
 * bytes to one parser per format, while writing builds the complete file in memory before any
 * output starts. Parsers report trouble through PaletteRead instead of throwing, and
 * PaletteFileMessage turns that into a sentence. Colours are held blue first in ColorEntry,
 * whereas the JASC, GIMP and Adobe files store red first, so the order is swapped at each of those
 * borders.
 */
#include "exchange/palette_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "gfx/palette.h"
#include "platform/file.h"
#include "platform/stream_io.h"

namespace tovane {

namespace {

// Text palettes are small; a file this large is not one.
constexpr size_t kMaxPaletteFile = size_t{1} << 20;
// An Adobe table always has this many triples, 768 bytes in all, even when fewer colours are in
// use.
constexpr size_t kActColours = 256;
constexpr size_t kActBytes = 3 * kActColours;

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F;
    // hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

PaletteRead Problem(PaletteFileResult result, int line = 0, std::string detail = {}) {
    PaletteRead read;
    read.result = result;
    read.line = line;
    read.detail = std::move(detail);
    return read;
}

// The lines of a text file, each without its \n or \r\n; a UTF-8 byte-order mark
// (what many editors put first) is no part of the first line.
std::vector<std::string> SplitLines(std::span<const uint8_t> bytes) {
    // Without this the header comparison in ParseJasc or ParseGimp would fail on the three extra
    // bytes.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    std::vector<std::string> lines;
    std::string line;
    for (const uint8_t b : bytes) {
        // Blank lines are kept as empty strings, so an index plus 1 is still the line number shown
        // to the user. "a\n\nb" gives three lines.
        if (b == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    // The last line may lack a line end. When the file does end in \n, line is empty here and no
    // extra line is added.
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// What a line shows in a message: at most 40 characters, control bytes as '?'.
std::string Shown(const std::string& text) {
    // The cut counts bytes, so a multi-byte character can be split at the 40th. Bytes from 0x80 up
    // are left as they are.
    std::string shown = text.substr(0, 40);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "'" + shown + (text.size() > 40 ? "...'" : "'");
}

// A whole decimal number of at most 9 digits at text[pos]; advances pos.
bool ReadNumber(const std::string& text, size_t& pos, long& value) {
    size_t digits = 0;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (++digits > 9) return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return digits > 0;
}

void SkipBlanks(const std::string& text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// "r g b" then, when allowed, anything after a blank (a GIMP colour name).
PaletteFileResult ParseColourLine(const std::string& text, bool nameAllowed, ColorEntry& colour) {
    // colour is written only on success.
    size_t pos = 0;
    long value[3] = {};
    for (int i = 0; i < 3; ++i) {
        SkipBlanks(text, pos);
        if (!ReadNumber(text, pos, value[i])) return PaletteFileResult::badLine;
        // Each number must end at a blank or at the end of the line, so "12.5 0 0" and "1,2,3" are
        // refused rather than read in part.
        if (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') return PaletteFileResult::badLine;
    }
    const size_t afterNumbers = pos;
    SkipBlanks(text, pos);
    // Text after the third number is a name where the format allows one and an error where it does
    // not; trailing blanks are fine in both.
    if (pos < text.size() && (!nameAllowed || pos == afterNumbers)) return PaletteFileResult::badLine;
    // The range is checked after the whole line has been parsed, so the shape of the line is
    // reported first: "300 x 0" is badLine, "300 0 0" is componentTooLarge.
    for (const long v : value)
        if (v > 255) return PaletteFileResult::componentTooLarge;
    colour = ColorEntry{static_cast<uint8_t>(value[2]), static_cast<uint8_t>(value[1]), static_cast<uint8_t>(value[0]), 0};
    return PaletteFileResult::read;
}

// The two header lines must match exactly, without trimming; the count line may have blanks around
// it. Each missing header line is reported as truncated, with the number of the line that should
// have been there.
PaletteRead ParseJasc(std::span<const uint8_t> bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty()) return Problem(PaletteFileResult::truncated, 1, "an empty file");
    if (lines[0] != "JASC-PAL") return Problem(PaletteFileResult::badHeader, 1, Shown(lines[0]));
    if (lines.size() < 2) return Problem(PaletteFileResult::truncated, 2, "the file ends after the first line");
    if (lines[1] != "0100") return Problem(PaletteFileResult::badHeader, 2, Shown(lines[1]));
    if (lines.size() < 3) return Problem(PaletteFileResult::truncated, 3, "the file ends before the count");
    const std::string countText = Trim(lines[2]);
    size_t pos = 0;
    long count = 0;
    // The second test refuses anything after the digits, such as "16 colours".
    if (!ReadNumber(countText, pos, count) || pos != countText.size())
        return Problem(PaletteFileResult::badCount, 3, Shown(lines[2]));
    // A count above the limit has its own result, while 0 falls to badCount below. Both are
    // settled before the count is compared with the lines.
    if (count > kMaxPaletteColours) return Problem(PaletteFileResult::tooManyColours, 3, std::to_string(count));
    if (count < 1) return Problem(PaletteFileResult::badCount, 3, Shown(lines[2]));

    // Blank lines at the end are no colours.
    size_t last = lines.size();
    while (last > 3 && Trim(lines[last - 1]).empty()) --last;
    // Blank lines between colours are still counted here, and ParseColourLine then refuses them as
    // bad lines.
    const size_t found = last - 3;
    if (found != static_cast<size_t>(count))
        return Problem(PaletteFileResult::countMismatch, found < static_cast<size_t>(count) ? static_cast<int>(last + 1) : static_cast<int>(3 + count + 1),
                       "the count says " + std::to_string(count) + ", the file has " + std::to_string(found) +
                           (found == 1 ? " colour line" : " colour lines"));
    PaletteRead read;
    for (size_t i = 3; i < last; ++i) {
        ColorEntry colour;
        const PaletteFileResult result = ParseColourLine(lines[i], false, colour);
        if (result != PaletteFileResult::read) return Problem(result, static_cast<int>(i + 1), Shown(lines[i]));
        read.colours.push_back(colour);
    }
    return read;
}

// There is no count to compare with, so colours are taken until the lines run out. The line is
// trimmed before parsing, but messages show it untrimmed.
PaletteRead ParseGimp(std::span<const uint8_t> bytes) {
    const std::vector<std::string> lines = SplitLines(bytes);
    if (lines.empty()) return Problem(PaletteFileResult::truncated, 1, "an empty file");
    if (Trim(lines[0]) != "GIMP Palette") return Problem(PaletteFileResult::badHeader, 1, Shown(lines[0]));
    PaletteRead read;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        // These lines are skipped wherever they stand, not only in the header. The "#" test needs
        // the trimmed text so that an indented comment is recognised.
        if (line.empty() || line[0] == '#' || line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0) continue;
        ColorEntry colour;
        const PaletteFileResult result = ParseColourLine(line, true, colour);
        if (result != PaletteFileResult::read) return Problem(result, static_cast<int>(i + 1), Shown(lines[i]));
        // Tested after parsing and before storing, so exactly 256 colours pass and a malformed
        // line beyond them is still reported as badLine.
        if (read.colours.size() == kMaxPaletteColours)
            return Problem(PaletteFileResult::tooManyColours, static_cast<int>(i + 1), "a colour past the 256th");
        read.colours.push_back(colour);
    }
    // A header with only comments or settings after it is a failure without a line number.
    if (read.colours.empty()) return Problem(PaletteFileResult::noColours);
    return read;
}

// Anything below 768 bytes is truncated; above that only 768 and 772 are accepted, so 770 is
// badLength.
PaletteRead ParseAct(std::span<const uint8_t> bytes) {
    if (bytes.size() < kActBytes)
        return Problem(PaletteFileResult::truncated, 0, std::to_string(bytes.size()) + " bytes");
    if (bytes.size() != kActBytes && bytes.size() != kActBytes + 4)
        return Problem(PaletteFileResult::badLength, 0, std::to_string(bytes.size()) + " bytes");
    size_t count = kActColours;
    if (bytes.size() == kActBytes + 4) {
        // The count has its high byte first: 0x00 0x10 is 16 and 0x01 0x00 is 256. The two bytes
        // after it, the transparent index, are not read.
        count = size_t{bytes[kActBytes]} << 8 | bytes[kActBytes + 1];
        if (count > kActColours) return Problem(PaletteFileResult::tooManyColours, 0, std::to_string(count));
        if (count == 0) return Problem(PaletteFileResult::noColours);
    }
    PaletteRead read;
    // Without the trailer all 256 triples are returned; with it, the padding after the counted
    // colours is left out.
    for (size_t i = 0; i < count; ++i)
        read.colours.push_back(ColorEntry{bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i], 0});
    return read;
}

// Two bytes make one colour, so 32 bytes give 16 colours and 512 is the longest file accepted.
PaletteRead ParseGbaPal(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return Problem(PaletteFileResult::noColours);
    if (bytes.size() % 2) return Problem(PaletteFileResult::oddLength, 0, std::to_string(bytes.size()) + " bytes");
    if (bytes.size() / 2 > kMaxPaletteColours)
        return Problem(PaletteFileResult::tooManyColours, 0, std::to_string(bytes.size() / 2));
    PaletteRead read;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        ColorEntry colour = PaletteWordToEntry(PaletteWordAt(bytes.data() + i));
        // Keeps the promise that the fourth byte is 0, whatever the conversion put there.
        colour.reserved = 0;
        read.colours.push_back(colour);
    }
    return read;
}

void Append(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// "r g b", each number padded to `width` characters.
std::string Triple(const ColorEntry& c, int width) {
    // Three numbers of at most three digits fit easily at the widths used here. Width 0 gives "255
    // 0 8" for JASC; width 3 gives "255   0   8" for aligned GIMP columns.
    char text[48];
    std::snprintf(text, sizeof text, "%*u %*u %*u", width, unsigned{c.red}, width, unsigned{c.green}, width,
                  unsigned{c.blue});
    return text;
}

}  // namespace

// Only the last extension counts: "a.pal.bak" is none. A dot before the last slash belongs to a
// directory, so "maps.pal/readme" is none too.
PaletteFormat PaletteFormatForPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return PaletteFormat::none;
    const std::string extension = Lower(path.substr(dot));
    if (extension == ".pal") return PaletteFormat::jasc;
    if (extension == ".gpl") return PaletteFormat::gimp;
    if (extension == ".act") return PaletteFormat::act;
    if (extension == ".gbapal") return PaletteFormat::gbapal;
    return PaletteFormat::none;
}

PaletteRead ParsePaletteFile(PaletteFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
    case PaletteFormat::jasc: return ParseJasc(bytes);
    case PaletteFormat::gimp: return ParseGimp(bytes);
    case PaletteFormat::act: return ParseAct(bytes);
    case PaletteFormat::gbapal: return ParseGbaPal(bytes);
    // none leaves the switch and is reported as unknownFormat below; with no default label the
    // compiler can warn about a format added later.
    case PaletteFormat::none: break;
    }
    return Problem(PaletteFileResult::unknownFormat);
}

PaletteRead ReadPaletteFile(const std::string& path) {
    const PaletteFormat format = PaletteFormatForPath(path);
    // Decided before the file is opened, so a name with the wrong extension never consumes input
    // from a FIFO.
    if (format == PaletteFormat::none) return Problem(PaletteFileResult::unknownFormat);
    InputBytes input;
    try {
        // The limit is passed to the reader, and an input beyond it comes back with tooLarge set,
        // which is tested before the bytes are used.
        input = ReadWholeInput(path, kMaxPaletteFile);
    } catch (const CFileException& e) {
        return Problem(PaletteFileResult::unreadable, 0, e.GetMessage());
    }
    if (input.tooLarge) return Problem(PaletteFileResult::unreadable, 0, "the file is too large for a palette");
    return ParsePaletteFile(format, input.bytes);
}

std::string PaletteFileMessage(const PaletteRead& read, const std::string& path) {
    std::string where = InputName(path);
    if (read.line > 0) where += ", line " + std::to_string(read.line);
    // Most results append the detail in brackets; unreadable uses the raw text after a colon
    // instead, as there it is the reason itself.
    const std::string detail = read.detail.empty() ? std::string() : " (" + read.detail + ")";
    switch (read.result) {
    case PaletteFileResult::read: return where + ": " + std::to_string(read.colours.size()) + " colours";
    case PaletteFileResult::unknownFormat:
        return where + ": not a palette file name; use .pal (JASC), .gpl (GIMP), .act (Adobe) or .gbapal (BGR555 words)";
    case PaletteFileResult::unreadable: return where + " cannot be read: " + read.detail;
    case PaletteFileResult::badHeader: return where + ": not the palette file's header" + detail;
    case PaletteFileResult::badCount: return where + ": the colour count is not a number from 1 to 256" + detail;
    case PaletteFileResult::countMismatch: return where + ": the colour count does not match the colours" + detail;
    case PaletteFileResult::badLine: return where + ": a colour line needs three whole numbers, red green blue" + detail;
    case PaletteFileResult::componentTooLarge: return where + ": a colour component is above 255" + detail;
    case PaletteFileResult::tooManyColours: return where + ": more than 256 colours" + detail;
    case PaletteFileResult::noColours: return where + ": the file holds no colour";
    case PaletteFileResult::oddLength: return where + ": BGR555 words take 2 bytes each, the file has an odd length" + detail;
    case PaletteFileResult::truncated: return where + ": the file is truncated" + detail;
    case PaletteFileResult::badLength: return where + ": an Adobe colour table is 768 or 772 bytes" + detail;
    }
    return where;
}

std::vector<uint8_t> EncodePaletteFile(PaletteFormat format, std::span<const ColorEntry> colours,
                                       const std::string& name) {
    // Silently drops colours past the 256th, so the counts written below agree with what follows
    // them.
    if (colours.size() > kMaxPaletteColours) colours = colours.first(kMaxPaletteColours);
    std::vector<uint8_t> out;
    switch (format) {
    case PaletteFormat::jasc:
        Append(out, "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n");
        for (const ColorEntry& c : colours) Append(out, Triple(c, 0) + "\r\n");
        break;
    case PaletteFormat::gimp: {
        std::string safeName;
        // A line break in the name would end the Name line early, and the rest would be read as a
        // colour line.
        for (const char ch : name) safeName += (ch == '\n' || ch == '\r') ? ' ' : ch;
        Append(out, "GIMP Palette\nName: " + safeName + "\nColumns: 16\n#\n");
        // The tab separates the name from the numbers, as ParseColourLine requires, so the file
        // can be read back.
        for (size_t i = 0; i < colours.size(); ++i)
            Append(out, Triple(colours[i], 3) + "\tIndex " + std::to_string(i) + "\n");
        break;
    }
    case PaletteFormat::act:
        // The triples must fill the table whatever the number of colours; the padding is black,
        // and the count after it says how many are real. No colours at all would give a count of
        // 0, which ParseAct refuses; WritePaletteFile stops that case beforehand.
        for (size_t i = 0; i < kActColours; ++i) {
            const ColorEntry c = i < colours.size() ? colours[i] : ColorEntry{};
            out.push_back(c.red);
            out.push_back(c.green);
            out.push_back(c.blue);
        }
        out.push_back(static_cast<uint8_t>(colours.size() >> 8));
        out.push_back(static_cast<uint8_t>(colours.size() & 0xFF));
        out.push_back(0xFF);  // no transparent index
        out.push_back(0xFF);
        break;
    case PaletteFormat::gbapal: out = PaletteWordBytes(colours); break;
    case PaletteFormat::none: break;
    }
    return out;
}

// An unknown extension and an empty palette are returned as results before anything is written.
PaletteSaveResult WritePaletteFile(const std::string& path, std::span<const ColorEntry> colours) {
    const PaletteFormat format = PaletteFormatForPath(path);
    if (format == PaletteFormat::none) return PaletteSaveResult::unknownFormat;
    if (colours.empty()) return PaletteSaveResult::noColours;
    // The bare file name becomes the GIMP palette's name: "art/forest.gpl" gives "forest". A dot
    // surely exists, since the path has already yielded a format.
    std::string stem = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    WriteWholeOutput(path, EncodePaletteFile(format, colours, stem));
    return PaletteSaveResult::written;
}

std::vector<uint8_t> EncodeJascOfWords(std::span<const uint8_t> wordBytes) {
    // Whole words only; an odd last byte is ignored.
    const size_t words = wordBytes.size() / 2;
    if (words == 0 || words > kMaxPaletteColours) return {};
    // 16 words give 16 lines, but 17 already give 256, the missing ones padded with word 0, which
    // is black.
    const size_t lines = words <= 16 ? words : kMaxPaletteColours;
    std::vector<uint8_t> out;
    Append(out, "JASC-PAL\r\n0100\r\n" + std::to_string(lines) + "\r\n");
    for (size_t i = 0; i < lines; ++i) {
        const uint32_t word = i < words ? PaletteWordAt(wordBytes.data() + 2 * i) : 0;
        // JascComponentOf5Bit masks the low five bits itself, so shifting is enough. Red lies
        // lowest: word 0x001F becomes "255 0 0". A component of 16 becomes 131, and 131 >> 3 is 16
        // again.
        const ColorEntry c{.blue = JascComponentOf5Bit(word >> 10), .green = JascComponentOf5Bit(word >> 5),
                           .red = JascComponentOf5Bit(word), .reserved = 0};
        Append(out, Triple(c, 0) + "\r\n");
    }
    return out;
}

PaletteSaveResult WritePaletteFileOfWords(const std::string& path, std::span<const ColorEntry> colours) {
    if (PaletteFormatForPath(path) != PaletteFormat::jasc) return WritePaletteFile(path, colours);
    if (colours.empty()) return PaletteSaveResult::noColours;
    // Cut to 256 first, because EncodeJascOfWords returns nothing for more words and an empty file
    // would be written.
    WriteWholeOutput(path, EncodeJascOfWords(PaletteWordBytes(colours.first(std::min<size_t>(colours.size(), kMaxPaletteColours)))));
    return PaletteSaveResult::written;
}

void ApplyPaletteColours(CIndexedBitmap& bitmap, std::span<const ColorEntry> colours) {
    // Starts out all black and is always written in full, so no old entry survives. Colours beyond
    // the 256th are ignored.
    std::array<ColorEntry, 256> table{};
    for (size_t i = 0; i < colours.size() && i < table.size(); ++i)
        table[i] = ColorEntry{colours[i].blue, colours[i].green, colours[i].red, 0};
    bitmap.SetColorTable(0, 256, table.data());
}

std::vector<ColorEntry> PictureColours(const CIndexedBitmap& bitmap, int count) {
    // count is clamped to 0 to 256, but the bitmap's table must really hold that many entries, as
    // they are copied straight from it.
    std::vector<ColorEntry> colours(bitmap.ColorTable(), bitmap.ColorTable() + std::clamp(count, 0, 256));
    for (ColorEntry& c : colours) c.reserved = 0;
    return colours;
}

}  // namespace tovane
