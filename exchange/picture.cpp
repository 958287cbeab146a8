/*
 * Loads and saves whole pictures, choosing a codec and passing the bytes between it and the file.
 * Saving goes by the path's extension, whereas loading goes by the signature in the data, so a GIF
 * named .png still loads. The file loaders read everything into memory and call the matching
 * in-memory decoder, which can also be used alone. The RGB variants try the indexed decoder first
 * and expand its colours through the table. Results carry the expected failures, with an optional
 * reason, and the loaders clear their output before starting.
 */
#include "exchange/picture.h"

#include <cctype>

#include "exchange/codecs.h"
#include "exchange/raw.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace tovane {

namespace {

// The encoders in the order they are asked, each with the extensions it declares.
struct Encoder {
    PictureFormat format;
    // Each starts with its dot, as Extension returns it; a null slot is unused and FormatForPath
    // skips it.
    const char* extensions[2];
};
constexpr Encoder kEncoders[] = {
    {PictureFormat::png, {".png", nullptr}},
    {PictureFormat::gif, {".gif", nullptr}},
};

// A picture file this large is not one we would make or read.
constexpr uint64_t kMaxPictureFile = uint64_t{256} << 20;

// Both strings must end together, or ".pn" would match ".png".
bool SameWithoutCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

// Returns the extension with its dot, or nothing. In "set.v2/tiles" the last dot lies before the
// file name, so there is no extension.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < start) return {};
    return path.substr(dot);
}

}  // namespace

PictureFormat FormatForPath(const std::string& path) {
    const std::string extension = Extension(path);
    if (extension.empty()) return PictureFormat::none;
    for (const Encoder& encoder : kEncoders)
        for (const char* declared : encoder.extensions)
            if (declared && SameWithoutCase(extension, declared)) return encoder.format;
    return PictureFormat::none;
}

// Returns an empty vector for none, which SavePicture rules out beforehand.
std::vector<uint8_t> EncodePicture(const CIndexedBitmap& bitmap, PictureFormat format) {
    switch (format) {
        case PictureFormat::png:
            return codec::EncodePng(bitmap);
        case PictureFormat::gif:
            return codec::EncodeGif(bitmap);
        case PictureFormat::none:
            break;
    }
    return {};
}

SaveResult SavePicture(const CIndexedBitmap& bitmap, const std::string& path, Durability durability, Links links) {
    if (!bitmap.HasBitmap()) return SaveResult::noBitmap;
    const PictureFormat format = FormatForPath(path);
    if (format == PictureFormat::none) return SaveResult::noEncoder;
    // The picture is encoded completely before the path is touched, so an encoder that throws
    // leaves an existing file as it was.
    const std::vector<uint8_t> file = EncodePicture(bitmap, format);
    WriteFileAtomically(path, file, durability, links);
    return SaveResult::written;
}

// Of the decoders called here DecodeGif returns only loaded or unreadable; notIndexed is a matter
// for PNG data, and DecodePictureRgb relies on that.
LoadResult DecodePicture(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why) {
    out.Destroy();
    if (codec::IsPng(data, size)) return codec::DecodePng(data, size, out, why);
    if (codec::IsGif(data, size)) return codec::DecodeGif(data, size, out, why);
    if (why) *why = "not a PNG or GIF picture";
    return LoadResult::unreadable;
}

namespace {

// The file's bytes, or unreadable with the reason.
LoadResult ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
    try {
        CFile file(path, CFile::Mode::read);
        const uint64_t length = file.GetLength();
        // Besides bounding the allocation, the limit of 256 MiB keeps the length within the 32-bit
        // count passed to Read.
        if (length > kMaxPictureFile) {
            if (why) *why = "the file is too large for a picture";
            return LoadResult::unreadable;
        }
        bytes.resize(static_cast<size_t>(length));
        // Read may deliver fewer bytes than the length promised; shrinking to its result keeps
        // zero bytes that were never in the file away from the decoder.
        bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(length)));
        file.Close();
    } catch (const CFileException& e) {
        if (why) *why = e.GetMessage();
        return LoadResult::unreadable;
    }
    return LoadResult::loaded;
}

}  // namespace

LoadResult LoadPicture(const std::string& path, CIndexedBitmap& out, std::string* why) {
    out.Destroy();
    std::vector<uint8_t> bytes;
    // bytes can hold partial content after a failure, so nothing is decoded unless the read
    // succeeded.
    if (const LoadResult read = ReadPictureFile(path, bytes, why); read != LoadResult::loaded) return read;
    return DecodePicture(bytes.data(), bytes.size(), out, why);
}

LoadResult DecodePictureRgb(const uint8_t* data, size_t size, RgbPicture& out, std::string* why) {
    out = RgbPicture{};
    CIndexedBitmap indexed;
    const LoadResult result = DecodePicture(data, size, indexed, why);
    // A PNG without a palette cannot fill the indexed bitmap, so the same bytes are decoded again
    // straight to RGB. Other failures are passed on with the reason already set.
    if (result == LoadResult::notIndexed) return codec::DecodePngRgb(data, size, out, why);
    if (result != LoadResult::loaded) return result;
    out.width = indexed.GetWidth();
    out.height = indexed.GetHeight();
    // Starting with size_t{3} makes the whole product size_t, so it is not computed in int. Rows
    // are packed without padding: a 2 x 2 picture takes 12 bytes, and its second row starts at
    // byte 6.
    out.rgb.resize(size_t{3} * static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    const ColorEntry* table = indexed.ColorTable();
    uint8_t* to = out.rgb.data();
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = indexed.Row(y);
        for (int x = 0; x < out.width; ++x) {
            // The table stores blue first, so the components are copied by name to give red,
            // green, blue.
            const ColorEntry& c = table[row[x]];
            *to++ = c.red;
            *to++ = c.green;
            *to++ = c.blue;
        }
    }
    return LoadResult::loaded;
}

// Shares the file reading and its size limit with LoadPicture; only the decoding differs.
LoadResult LoadPictureRgb(const std::string& path, RgbPicture& out, std::string* why) {
    out = RgbPicture{};
    std::vector<uint8_t> bytes;
    if (const LoadResult read = ReadPictureFile(path, bytes, why); read != LoadResult::loaded) return read;
    return DecodePictureRgb(bytes.data(), bytes.size(), out, why);
}

}  // namespace tovane
