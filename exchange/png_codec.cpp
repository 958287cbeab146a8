// libpng reports errors by longjmp. Every function that calls libpng after setjmp
// keeps only plain locals, and the callbacks never throw, so no destructor is skipped.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "exchange/codecs.h"

namespace tovane::codec {

namespace {

constexpr png_byte kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Ancillary chunks (text, ICC profiles) are never needed; cap what libpng may allocate
// for one so a small file cannot ask for much.
constexpr png_alloc_size_t kMaxChunkBytes = 1u << 20;
// Deflate expands at most about 1032 to 1: image data needing more than this many
// times the file's size cannot be in the file, so such a header is refused before any
// row is allocated.
constexpr uint64_t kMaxDeflateRatio = 1100;
// Tile pictures compress about as well at level 3 as at the default 6 (some 6 % larger)
// in well under half the time, which is what extracting a whole ROM spends.
constexpr int kCompressionLevel = 3;

void OnError(png_structp png, png_const_charp message) {
    auto* why = static_cast<char*>(png_get_error_ptr(png));
    if (why) {
        std::strncpy(why, message ? message : "", 127);
        why[127] = 0;
    }
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// ---- reading ----

// libpng refuses a side above its user limit as "Invalid IHDR data", which calls a good
// picture broken; the header's own size gives the real reason.
bool OverLimit(const uint8_t* data, size_t size, std::string* why) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const auto word = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    const uint32_t width = word(16), height = word(20);
    // Zero or beyond 2^31 - 1 is a broken header: libpng says so.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    if (width <= static_cast<uint32_t>(kMaxPictureSide) && height <= static_cast<uint32_t>(kMaxPictureSide)) return false;
    if (why) *why = LimitReason(width, height);
    return true;
}

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->pos) png_error(png, "the file ends inside the picture");
    std::memcpy(out, reader->data + reader->pos, count);
    reader->pos += count;
}

// What the header says, filled in before the pixels are read.
struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    bool indexed;
    int paletteCount;
    png_color palette[256];
};

// Receives the header and gives the rows to decode into: one row pointer per picture
// row for an indexed picture (one byte per pixel), else a single scratch row that every
// row is decoded into and dropped. Returns false to stop (allocation failed).
struct RowTarget {
    png_bytepp rows;
    png_bytep scratch;
};
using RowProvider = bool (*)(void* context, const PngHeader& header, size_t rowBytes, RowTarget* target);

// Returns true when the whole picture was decoded; *why holds libpng's reason if not.
// rgb: a picture of more than 8 bits per pixel is decoded as 8-bit RGB (rows for it are
// asked of the provider) instead of being read through and dropped.
bool RunPngDecode(MemoryReader* reader, PngHeader* header, RowProvider provide, void* context, char* why,
                  bool rgb = false) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, 256);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_read_fn(png, reader, ReadFromMemory);
    png_read_info(png, info);

    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bitDepth = png_get_bit_depth(png, info);
    header->colorType = png_get_color_type(png, info);
    header->paletteCount = 0;
    header->indexed = (header->colorType == PNG_COLOR_TYPE_PALETTE || header->colorType == PNG_COLOR_TYPE_GRAY) &&
                      header->bitDepth <= 8;
    if (header->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != PNG_INFO_PLTE || !palette) png_error(png, "no palette");
        if (count > 256) count = 256;
        std::memcpy(header->palette, palette, sizeof(png_color) * static_cast<size_t>(count));
        header->paletteCount = count;
    }

    const uint64_t rawBytes = uint64_t{header->height} * (png_get_rowbytes(png, info) + 1);
    if (rawBytes / kMaxDeflateRatio > reader->size) png_error(png, "the file is too short for its picture size");

    if (header->indexed && header->bitDepth < 8) png_set_packing(png);
    if (rgb && !header->indexed) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    RowTarget target{nullptr, nullptr};
    if (!provide(context, *header, png_get_rowbytes(png, info), &target)) png_error(png, "out of memory");
    if (target.rows) {
        png_read_image(png, target.rows);
    } else {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < header->height; ++y) png_read_row(png, target.scratch, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct DecodeContext {
    CIndexedBitmap* out;
    std::vector<png_bytep> rows;
    std::vector<png_byte> scratch;
};

bool ProvideRows(void* context, const PngHeader& header, size_t rowBytes, RowTarget* target) noexcept {
    auto* ctx = static_cast<DecodeContext*>(context);
    try {
        if (!header.indexed) {
            ctx->scratch.assign(rowBytes, 0);
            target->scratch = ctx->scratch.data();
            return true;
        }
        const int bpp = header.bitDepth == 1 ? 1 : header.bitDepth <= 4 ? 4 : 8;
        if (!ctx->out->Create(static_cast<int>(header.width), static_cast<int>(header.height), bpp)) return false;
        ctx->rows.resize(header.height);
        for (png_uint_32 y = 0; y < header.height; ++y) ctx->rows[y] = ctx->out->Row(static_cast<int>(y));
        target->rows = ctx->rows.data();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct RgbContext {
    RgbPicture* out;
    std::vector<png_bytep> rows;
};

bool ProvideRgbRows(void* context, const PngHeader& header, size_t rowBytes, RowTarget* target) noexcept {
    auto* ctx = static_cast<RgbContext*>(context);
    if (header.indexed) return false;  // the indexed reader takes these
    try {
        if (rowBytes != size_t{header.width} * 3) return false;
        ctx->out->width = static_cast<int>(header.width);
        ctx->out->height = static_cast<int>(header.height);
        ctx->out->rgb.assign(rowBytes * header.height, 0);
        ctx->rows.resize(header.height);
        for (png_uint_32 y = 0; y < header.height; ++y) ctx->rows[y] = ctx->out->rgb.data() + rowBytes * y;
        target->rows = ctx->rows.data();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---- writing ----

struct MemoryWriter {
    png_bytep data;
    size_t size;
    size_t capacity;
};

void WriteToMemory(png_structp png, png_bytep bytes, size_t count) {
    auto* writer = static_cast<MemoryWriter*>(png_get_io_ptr(png));
    if (count > writer->capacity - writer->size) {
        size_t capacity = writer->capacity ? writer->capacity : 4096;
        while (count > capacity - writer->size) capacity *= 2;
        auto* grown = static_cast<png_bytep>(std::realloc(writer->data, capacity));
        if (!grown) png_error(png, "out of memory");
        writer->data = grown;
        writer->capacity = capacity;
    }
    std::memcpy(writer->data + writer->size, bytes, count);
    writer->size += count;
}

void FlushMemory(png_structp) {}

bool RunPngEncode(MemoryWriter* writer, png_uint_32 width, png_uint_32 height, int bitDepth, const png_color* palette,
                  int entries, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, writer, WriteToMemory, FlushMemory);
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, entries);
    png_write_info(png, info);
    if (bitDepth < 8) png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

StoredDepth PngDepth(const CIndexedBitmap& bitmap) {
    if (bitmap.GetBPP() == 1) return {1, 2};
    if (bitmap.GetBPP() == 4) return {4, 16};
    if (bitmap.GetSignificantColors() == 16) {
        bool fits = true;
        for (int y = 0; y < bitmap.GetHeight() && fits; ++y) {
            const uint8_t* row = bitmap.Row(y);
            uint8_t any = 0;
            for (int x = 0; x < bitmap.GetWidth(); ++x) any |= row[x];
            fits = any < 16;
        }
        if (fits) return {4, 16};
    }
    return {8, 256};
}

bool IsPng(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, kSignature, 8) == 0; }

std::vector<uint8_t> EncodePng(const CIndexedBitmap& bitmap) {
    if (!bitmap.HasBitmap()) return {};
    const StoredDepth depth = PngDepth(bitmap);
    png_color palette[256];
    for (int i = 0; i < depth.entries; ++i) {
        const ColorEntry& e = bitmap.ColorTable()[i];
        palette[i] = png_color{e.red, e.green, e.blue};
    }
    std::vector<png_bytep> rows(static_cast<size_t>(bitmap.GetHeight()));
    // libpng copies each row before packing it, so the rows are only read.
    for (int y = 0; y < bitmap.GetHeight(); ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(bitmap.Row(y));
    MemoryWriter writer{nullptr, 0, 0};
    const bool ok = RunPngEncode(&writer, static_cast<png_uint_32>(bitmap.GetWidth()),
                                 static_cast<png_uint_32>(bitmap.GetHeight()), depth.bitsPerPixel, palette,
                                 depth.entries, rows.data());
    std::vector<uint8_t> file;
    if (ok) file.assign(writer.data, writer.data + writer.size);
    std::free(writer.data);
    if (!ok) throw std::bad_alloc();
    return file;
}

LoadResult DecodePng(const uint8_t* data, size_t size, CIndexedBitmap& out, std::string* why) {
    out.Destroy();
    if (OverLimit(data, size, why)) return LoadResult::unreadable;
    MemoryReader reader{data, size, 0};
    PngHeader header{};
    DecodeContext context{&out, {}, {}};
    char reason[128] = {};
    const bool ok = RunPngDecode(&reader, &header, ProvideRows, &context, reason);
    if (!ok) {
        out.Destroy();
        if (why) *why = std::string("broken PNG picture") + (reason[0] ? std::string(": ") + reason : std::string());
        return LoadResult::unreadable;
    }
    if (!header.indexed) {
        if (why) *why = "the PNG picture has more than 8 bits per pixel";
        return LoadResult::notIndexed;
    }
    ColorEntry table[256] = {};
    if (header.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < header.paletteCount; ++i)
            table[i] = ColorEntry{header.palette[i].blue, header.palette[i].green, header.palette[i].red, 0};
        out.SetSignificantColors(header.paletteCount);
    } else {
        // A grey picture reads as tile art drawn in grey does: white is index 0 and black
        // the highest index of its depth, so each index is the highest level less the
        // pixel's, and entry i holds that level's grey.
        const int levels = 1 << header.bitDepth;
        const auto top = static_cast<uint8_t>(levels - 1);
        for (int y = 0; y < out.GetHeight(); ++y) {
            uint8_t* row = out.Row(y);
            for (int x = 0; x < out.GetWidth(); ++x) row[x] = static_cast<uint8_t>(top - row[x]);
        }
        for (int i = 0; i < levels; ++i) {
            const auto grey = static_cast<uint8_t>((levels - 1 - i) * 255 / (levels - 1));
            table[i] = ColorEntry{grey, grey, grey, 0};
        }
        out.SetSignificantColors(levels);
    }
    out.SetColorTable(0, 256, table);
    return LoadResult::loaded;
}

LoadResult DecodePngRgb(const uint8_t* data, size_t size, RgbPicture& out, std::string* why) {
    out = RgbPicture{};
    if (OverLimit(data, size, why)) return LoadResult::unreadable;
    MemoryReader reader{data, size, 0};
    PngHeader header{};
    RgbContext context{&out, {}};
    char reason[128] = {};
    const bool ok = RunPngDecode(&reader, &header, ProvideRgbRows, &context, reason, true);
    if (!ok) {
        out = RgbPicture{};
        if (why) *why = std::string("broken PNG picture") + (reason[0] ? std::string(": ") + reason : std::string());
        return LoadResult::unreadable;
    }
    return LoadResult::loaded;
}

}  // namespace tovane::codec
