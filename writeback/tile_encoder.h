// The tile encoders turn a bitmap back into GBA tile bytes and BGR555 palette words, and
// pack either as a new block for Write to Rom (LZ77 unless told otherwise).
#pragma once

#include <cstdint>
#include <string>

#include "formats/workspace.h"
#include "gfx/bitmap.h"
#include "platform/gba.h"

namespace tovane {

// Bytes the tile encoder of the mode makes of the bitmap: (width / 8) * (height / 8)
// whole tiles of TileBytes(mode). 0 without a bitmap. Write to Rom's tile buffer holds
// CBlockWorkspace::kMaxEncodeSize bytes; the encoders refuse a picture past that with a
// UserError before writing anything.
int32_t TileDataLength(const CIndexedBitmap& bitmap, ColorMode mode);

// The entries the picture has: its significant colours when its maker or loader said
// (a render, a loaded palette of 17 entries), else its table's size (2, 16 or 256).
int PictureEntries(const CIndexedBitmap& bitmap);
// Pixels whose index is 16 or more (only an 8-bit surface has any).
int64_t CountIndicesOf16AndUp(const CIndexedBitmap& bitmap);
// In 16-colour mode, when any pixel has an index of 16 or more: one sentence saying how
// many and what the encoder makes of them; else empty.
std::string HighIndexReport(const CIndexedBitmap& bitmap, ColorMode mode);

// The bitmap as tile bytes (tileOut, kMaxEncodeSize bytes) and its colour table as
// ColorCount(mode) palette words (paletteOut, PaletteBytes(mode) bytes); the result is
// the tile data length. Tiles go left to right, top to bottom; pixels past the last
// whole tile are left out. In 16-colour mode an index of 16 or more is taken modulo 16
// when PictureEntries is above 16; otherwise it counts by its colour against the grey
// ramp (a grey step's index, else 0).
int32_t EncodeTiles(const CIndexedBitmap& bitmap, ColorMode mode, uint8_t* tileOut, uint8_t* paletteOut);
// The encoder's limit alone: a UserError when the picture has more tiles than one block
// holds (32768 bytes of tiles), as EncodeTiles refuses it.
void RefuseTooManyTiles(const CIndexedBitmap& bitmap, ColorMode mode);

// The mode's tile encoder, then the format's encoder with the options over the tiles (the
// first numTiles of them when above 0), into the workspace's m_packed / m_nPackedLength.
// (The palette words come from PaletteWordsOf, gfx/palette.h.)
void PackImage(CBlockWorkspace& ws, const CIndexedBitmap& bitmap, ColorMode mode, const BlockEncodeOptions& options,
               const BlockFormat& format = kLz77Format, int32_t numTiles = 0);

}  // namespace tovane
