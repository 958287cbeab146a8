// Picture files for "Save as..." and "Import": PNG (libpng) and GIF (giflib), read and
// written with the colour table kept exactly.
//
// Writing: the encoder comes from the file name's extension (from the last "." of the
// last path component, compared without case) through a fixed ordered table: ".png",
// then ".gif". A 1-bit surface is written at 1 bit per pixel with 2 entries, a 4-bit one
// at 4 bits with 16. An 8-bit surface that says SetSignificantColors(16) (a 16-colour
// render) and has every index below 16 is written as a 4-bit PNG with its 16 entries;
// every other 8-bit surface as an 8-bit PNG with 256 entries. GIF takes a colour map of
// 2, 16 or 256 entries by the surface's depth. The fourth byte of an entry is not
// stored.
//
// Reading (the format is told by the file's signature, not its name): palette PNGs of
// 1, 2, 4 and 8 bits per pixel and GIFs give their indices and palette unchanged;
// entries past the palette are black, the fourth byte of every entry is 0 (palette
// transparency, a PNG's tRNS or a GIF's transparent index, is dropped). A 2-bit PNG
// becomes a 4-bit surface (its 4 entries, then black). A grey PNG of 1, 2, 4 or 8 bits
// is indexed too, inverted as tile art drawn in grey is read: index = highest level -
// grey level (4 bits: 15 - level), so white is index 0 and black the highest index, and
// entry i holds the grey of level (highest - i) on the even scale from 0 to 255. The
// bitmap's significant colours are the entries the file has (its palette, its levels,
// the GIF's colour map), which decides the 16-colour index rule of the tile encoder. A GIF gives its first image on its logical screen (the rest of the
// screen at the background index) with the image's own colour map, else the global one,
// on the smallest depth of 1, 4 or 8 bits that holds the map and every index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/atomic_file.h"

namespace tovane {

enum class PictureFormat { none, png, gif };

// Pictures larger than this on either side are refused before their pixels are read.
constexpr int kMaxPictureSide = 8192;

// The encoder the extension of `path` selects; none when no encoder declares it.
PictureFormat FormatForPath(const std::string& path);

enum class SaveResult { written, noEncoder, noBitmap };

// Writes the bitmap to path in the format its extension selects, replacing an existing
// file only once the whole picture is encoded and written (through an AtomicFile).
// An unknown extension or no bitmap write nothing. A file that cannot be created or
// written throws CFileException naming path.
// durability: deferred leaves the flush to one SyncFileSystem of many pictures.
// links: notFollowed for a picture inside an output folder (a link there is replaced).
SaveResult SavePicture(const CIndexedBitmap& bitmap, const std::string& path,
                       Durability durability = Durability::flushed, Links links = Links::followed);

// The file's bytes in memory; an empty vector when the bitmap is empty or format none.
std::vector<uint8_t> EncodePicture(const CIndexedBitmap& bitmap, PictureFormat format);

enum class LoadResult { loaded, unreadable, notIndexed };

// Replaces `out` with the picture at path. Any failure leaves `out` empty: unreadable
// for a missing or unreadable file, another format, or a broken, truncated or oversized
// picture; notIndexed for a picture of more than 8 bits per pixel (true colour, grey
// with alpha, 16-bit grey, any alpha channel). `why`, when given, receives a short
// sentence naming the cause (the file's full path for file errors).
LoadResult LoadPicture(const std::string& path, CIndexedBitmap& out, std::string* why = nullptr);
LoadResult DecodePicture(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why = nullptr);

// A picture as 8-bit red, green and blue per pixel, rows top to bottom, for remapping by
// colour.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

// Any PNG or GIF the indexed reader takes (through its colour table, as shown), and
// also truecolour, grey-with-alpha and 16-bit PNGs: components reduced to 8 bits, alpha
// dropped. Failures leave `out` empty and give unreadable.
LoadResult DecodePictureRgb(const uint8_t* data, size_t size, RgbPicture& out, std::string* why = nullptr);
LoadResult LoadPictureRgb(const std::string& path, RgbPicture& out, std::string* why = nullptr);

}  // namespace tovane
