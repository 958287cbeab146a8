/*
 * Turns a GIF held in memory into an indexed bitmap and an indexed bitmap into a GIF, with giflib
 * doing the parsing and compression. The library reaches the bytes through two callbacks, which
 * find a read cursor or an output vector in UserData. Decoding walks the records up to the first
 * image and stops there, unpacks its pixels, then picks a bit depth and places them on the logical
 * screen. Every decoding failure empties the output bitmap and returns unreadable, while encoding
 * failures are thrown as std::bad_alloc.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "exchange/codecs.h"

namespace tovane::codec {

namespace {

// Cursor over bytes it does not own; pos never passes size, which keeps the subtraction in
// ReadFromMemory from wrapping.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Near the end this returns fewer bytes than asked, and 0 once all are consumed. giflib takes a
// short count as a read error, so a cut file fails in the library call that ran out of data.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (count <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(count), reader->size - reader->pos);
    std::memcpy(out, reader->data + reader->pos, n);
    reader->pos += n;
    return static_cast<int>(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* file = static_cast<std::vector<uint8_t>*>(gif->UserData);
    // The caller is C code, which an exception must not unwind through. Returning 0 instead of
    // count is how the callback reports a failed write to the library.
    try {
        file->insert(file->end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return count;
}

// Used by the decoder only. EncodeGif closes its handle by hand because closing a written GIF
// still produces output and its result matters.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Lets each failure in DecodeGif be a single return statement: the bitmap is emptied, so no
// half-filled picture remains, and the reason is stored only if the caller passed a string.
LoadResult Broken(CIndexedBitmap& out, std::string* why, const char* reason) {
    out.Destroy();
    if (why) *why = std::string("broken GIF picture: ") + reason;
    return LoadResult::unreadable;
}

// Skips the sub-blocks of an extension.
bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    // giflib sets block to null at the empty sub-block that ends an extension. A graphic control
    // extension, for example, has one data block, so the loop runs once. The contents are dropped,
    // so transparency and frame delays do not reach the bitmap.
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

}  // namespace

// The length is tested first because memcmp reads six bytes. Only the signature is checked; a file
// that passes can still fail in DecodeGif.
bool IsGif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// Returns an empty vector when there is no bitmap.
std::vector<uint8_t> EncodeGif(const CIndexedBitmap& bitmap) {
    if (!bitmap.HasBitmap()) return {};
    const int entries = bitmap.GetMaxColorTableEntries();
    GifColorType colors[256];
    for (int i = 0; i < entries; ++i) {
        const ColorEntry& e = bitmap.ColorTable()[i];
        colors[i] = GifColorType{e.red, e.green, e.blue};
    }
    // GifMakeMapObject copies the colours and accepts only a power of two as the count; otherwise
    // it returns null.
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(entries, colors));
    if (!map) throw std::bad_alloc();

    std::vector<uint8_t> file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToMemory, &error);
    if (!gif) throw std::bad_alloc();
    const int width = bitmap.GetWidth();
    const int height = bitmap.GetHeight();
    // The palette goes in as the global map, so the image descriptor passes no map of its own. The
    // && keeps the order the format needs and stops at the first failure.
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    // EGifPutLine masks the line in place and would silently change an index that does
    // not fit the map; the surface keeps every index below its table size.
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; ok && y < height; ++y) {
        std::memcpy(line.data(), bitmap.Row(y), line.size());
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    // Runs even after a failed line because it also frees the handle. On success it writes the
    // trailer, so file is complete only after this call.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) throw std::bad_alloc();
    return file;
}

// Decodes the first image only; later frames are not looked at.
LoadResult DecodeGif(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why) {
    out.Destroy();
    MemoryReader reader{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadFromMemory, &error));
    if (!gif) return Broken(out, why, GifErrorString(error) ? GifErrorString(error) : "cannot open");

    // Extensions may come before the image, so they are skipped until a descriptor appears.
    // Reaching the terminator first means the file has no picture.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return Broken(out, why, "bad record");
        if (type == TERMINATE_RECORD_TYPE) return Broken(out, why, "no image");
        if (type == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(gif.get())) return Broken(out, why, "bad extension");
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Broken(out, why, "bad record");
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return Broken(out, why, "bad image descriptor");
        break;
    }

    const GifImageDesc& desc = gif->Image;
    int screenWidth = gif->SWidth;
    int screenHeight = gif->SHeight;
    // A file may leave the logical screen size at zero. The screen then becomes just large enough
    // for the image: Left 4 and Width 16 give 20.
    if (screenWidth <= 0 || screenHeight <= 0) {
        screenWidth = desc.Left + desc.Width;
        screenHeight = desc.Top + desc.Height;
    }
    if (desc.Width <= 0 || desc.Height <= 0) return Broken(out, why, "empty image");
    // Tested before any pixel memory is requested, so these limits bound the allocations below.
    // The image is checked as well as the screen because it may be the larger of the two.
    if (screenWidth > kMaxPictureSide || screenHeight > kMaxPictureSide || desc.Width > kMaxPictureSide ||
        desc.Height > kMaxPictureSide) {
        // Not broken: too large, and by how much.
        out.Destroy();
        if (why)
            *why = LimitReason(static_cast<uint64_t>(std::max(screenWidth, desc.Width)),
                               static_cast<uint64_t>(std::max(screenHeight, desc.Height)));
        return LoadResult::unreadable;
    }

    // The image's pixels, then their place on the screen.
    std::vector<GifPixelType> pixels;
    try {
        pixels.assign(static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height), 0);
    } catch (const std::bad_alloc&) {
        return Broken(out, why, "out of memory");
    }
    const auto rowAt = [&](int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(desc.Width); };
    // Interlaced rows arrive in four passes. For a height of 8 the order is row 0, then 4, then 2
    // and 6, then 1, 3, 5 and 7; rowAt puts each at its final place, so later code sees plain
    // top-down rows.
    if (desc.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                if (DGifGetLine(gif.get(), rowAt(y), desc.Width) != GIF_OK) return Broken(out, why, "truncated image");
    } else {
        for (int y = 0; y < desc.Height; ++y)
            if (DGifGetLine(gif.get(), rowAt(y), desc.Width) != GIF_OK) return Broken(out, why, "truncated image");
    }

    // An image's own colour map takes precedence over the global one. With neither, mapEntries is
    // 0 and the table stays black.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int mapEntries = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    const int background = gif->SBackGroundColor;
    // The depth must hold every index that can occur, not just the map's size. A map of 4 colours
    // gives highest 3 and 4 bits per pixel; a pixel of 20 with a map of 16 raises it to 8 bits.
    int highest = std::max(mapEntries - 1, 0);
    for (const GifPixelType p : pixels) highest = std::max<int>(highest, p);
    const bool screenCovered =
        desc.Left == 0 && desc.Top == 0 && desc.Width >= screenWidth && desc.Height >= screenHeight;
    // The background index counts only if some of the screen stays uncovered, since only then is
    // it written.
    if (!screenCovered) highest = std::max(highest, background);
    const int bpp = highest < 2 ? 1 : highest < 16 ? 4 : 8;

    if (!out.Create(screenWidth, screenHeight, bpp)) return Broken(out, why, "out of memory");
    // Must come before the image rows are copied, as it fills whole screen rows.
    if (!screenCovered) {
        for (int y = 0; y < screenHeight; ++y) std::fill_n(out.Row(y), screenWidth, static_cast<uint8_t>(background));
    }
    // Clips the image to the screen. With a screen 10 wide, Left 6 and Width 8, only 4 pixels of
    // each row are copied; an image wholly to the right gives n <= 0 and copies nothing.
    for (int y = 0; y < desc.Height; ++y) {
        const int sy = desc.Top + y;
        if (sy >= screenHeight) break;
        const int n = std::min(desc.Width, screenWidth - desc.Left);
        if (n > 0) std::memcpy(out.Row(sy) + desc.Left, rowAt(y), static_cast<size_t>(n));
    }
    ColorEntry table[256] = {};
    for (int i = 0; i < mapEntries; ++i)
        table[i] = ColorEntry{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    out.SetColorTable(0, 256, table);
    out.SetSignificantColors(mapEntries);
    return LoadResult::loaded;
}

}  // namespace tovane::codec
