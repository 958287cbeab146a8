// The tile encoders (CLzWorkspace::EncodeTiles16 / EncodeTiles256, declared with the
// workspace) turn a bitmap back into GBA tile bytes and BGR555 palette words.
#pragma once

#include <cstdint>

#include "gfx/bitmap.h"

namespace tovane {

// Bytes the tile encoder of the mode makes of the bitmap: (width / 8) * (height / 8)
// whole tiles of 32 bytes (colorMode 0) or 64 bytes (any other mode). 0 without a
// bitmap. Write to Rom's tile buffer holds CLzWorkspace::kMaxEncodeSize bytes; the
// encoders refuse a picture past that with a UserError before writing anything.
int32_t TileDataLength(const CIndexedBitmap& bitmap, int32_t colorMode);

}  // namespace tovane
