// Import by colour: any picture mapped onto a palette, each pixel to the palette entry
// nearest its colour.
#pragma once

#include <cstddef>
#include <span>

#include "exchange/picture.h"
#include "gfx/bitmap.h"

namespace tovane {

struct RemapOutcome {
    CIndexedBitmap picture;  // 8 bits per pixel, the palette as its colour table
    size_t distinctColours = 0;  // distinct 24-bit colours of the picture
    size_t unmatched = 0;        // of those, ones that no entry matches exactly in BGR555
};

// Each pixel takes the entry nearest its colour in BGR555 space (each component >> 3,
// the squared distance over the three), ties to the lowest index; an exact match is a
// distance of 0. The picture's table holds the palette (at most 256 entries, the rest
// black) and says palette.size() significant colours. An empty palette or picture
// gives an empty bitmap.
RemapOutcome RemapToPalette(const RgbPicture& picture, std::span<const ColorEntry> palette);
// The same rule for an indexed picture: each pixel by the colour its table gives it.
RemapOutcome RemapToPalette(const CIndexedBitmap& picture, std::span<const ColorEntry> palette);

}  // namespace tovane
