// The PNG and GIF codecs behind exchange/picture.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/picture.h"
#include "gfx/bitmap.h"

namespace tovane::codec {

// Depth and palette size a picture of this bitmap is stored with (1/2, 4/16 or 8/256).
struct StoredDepth {
    int bitsPerPixel;
    int entries;
};
StoredDepth PngDepth(const CIndexedBitmap& bitmap);

// Why a picture whose header is sound is refused for its size (a side above
// kMaxPictureSide): "the picture is W x H pixels, larger than the 8192 x 8192 limit".
inline std::string LimitReason(uint64_t width, uint64_t height) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, larger than the " +
           std::to_string(kMaxPictureSide) + " x " + std::to_string(kMaxPictureSide) + " limit";
}

bool IsPng(const uint8_t* data, size_t size);
bool IsGif(const uint8_t* data, size_t size);

std::vector<uint8_t> EncodePng(const CIndexedBitmap& bitmap);
std::vector<uint8_t> EncodeGif(const CIndexedBitmap& bitmap);
LoadResult DecodePng(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why);
// Only pictures the indexed reader refuses as notIndexed; an indexed one is unreadable here.
LoadResult DecodePngRgb(const uint8_t* data, size_t size, RgbPicture& out, std::string* why);
LoadResult DecodeGif(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why);

}  // namespace tovane::codec
