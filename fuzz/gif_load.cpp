// The GIF reader on any bytes: no crash, hang or huge allocation; a picture it accepts
// is written again and reads back unchanged.
#include <cstdlib>
#include <cstring>

#include "exchange/codecs.h"
#include "exchange/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovane::CIndexedBitmap picture;
    if (tovane::codec::DecodeGif(data, size, picture, nullptr) != tovane::LoadResult::loaded) {
        // A refused file must leave the picture empty, not half filled.
        if (picture.HasBitmap()) std::abort();
        return 0;
    }
    if (picture.GetWidth() > tovane::kMaxPictureSide || picture.GetHeight() > tovane::kMaxPictureSide) std::abort();
    const std::vector<uint8_t> file = tovane::EncodePicture(picture, tovane::PictureFormat::gif);
    tovane::CIndexedBitmap again;
    // The general reader gets only the bytes here, with no format named, so this also checks that
    // the written file is recognised as a picture.
    if (tovane::DecodePicture(file.data(), file.size(), again) != tovane::LoadResult::loaded) std::abort();
    if (again.GetWidth() != picture.GetWidth() || again.GetHeight() != picture.GetHeight()) std::abort();
    for (int y = 0; y < picture.GetHeight(); ++y)
        if (std::memcmp(again.Row(y), picture.Row(y), static_cast<size_t>(picture.GetWidth())) != 0) std::abort();
    // The count comes from the first picture's depth. Reading that many from the second stays in
    // bounds at a smaller depth too, as ColorTable() gives all 256 stored entries and those past
    // the table are black.
    const int entries = picture.GetMaxColorTableEntries();
    for (int i = 0; i < entries; ++i) {
        const tovane::ColorEntry a = again.ColorTable()[i], b = picture.ColorTable()[i];
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) std::abort();
    }
    return 0;
}
