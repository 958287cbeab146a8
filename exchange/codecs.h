// The PNG and GIF codecs behind exchange/picture.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// The same bytes, from state kept between pictures: a batch of small pictures would
// otherwise set up and free the compressor and its buffers for every one.
class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The picture's PNG file into `file` (replaced; empty without a bitmap). Throws
    // std::bad_alloc when the compressor cannot get its memory.
    void Encode(const CIndexedBitmap& bitmap, std::vector<uint8_t>& file);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
std::vector<uint8_t> EncodeGif(const CIndexedBitmap& bitmap);
LoadResult DecodePng(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why);
// Only pictures the indexed reader refuses as notIndexed; an indexed one is unreadable here.
LoadResult DecodePngRgb(const uint8_t* data, size_t size, RgbPicture& out, std::string* why);
LoadResult DecodeGif(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why);

}  // namespace tovane::codec
