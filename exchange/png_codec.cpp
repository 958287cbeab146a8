// libpng reports errors by longjmp. Every function that calls libpng after setjmp
// keeps only plain locals, and the callbacks never throw, so no destructor is skipped.
#include <png.h>
#include <zlib.h>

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

// Pictures are written with zlib directly, in the bytes libpng's writer gives for an
// indexed picture with no other chunks: no row filter (libpng's choice for a palette),
// the default strategy, the smallest window that holds the image data with deflate's
// lookahead, the zlib header's window field then lowered to what the data needs, and
// IDAT chunks of libpng's 8192-byte buffer: byte for byte the file libpng makes
// (exchange/test/png_writer_test.cpp holds the two side by side).
constexpr size_t kIdatChunkBytes = 8192;
constexpr int kMemLevel = 8;
constexpr int kSmallestWindowBits = 9;  // zlib's own floor for a zlib stream

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t length) {
    PutWord(out, static_cast<uint32_t>(length));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(length + 4));
    PutWord(out, static_cast<uint32_t>(crc));
}

// The window deflate gets for `dataSize` bytes of image data.
int WindowBitsFor(size_t dataSize) {
    int bits = MAX_WBITS;
    if (dataSize <= 16384)
        for (size_t half = size_t{1} << (MAX_WBITS - 1); dataSize + 262 <= half; half >>= 1) --bits;
    return bits < kSmallestWindowBits ? kSmallestWindowBits : bits;
}

// The zlib header's window field lowered to the smallest one a reader needs for
// `dataSize` bytes, its check bits made good again.
void LowerWindowField(uint8_t* header, size_t dataSize) {
    if (dataSize > 16384) return;
    unsigned cmf = header[0];
    if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
    unsigned info = cmf >> 4;
    unsigned half = 1u << (info + 7);
    if (dataSize > half) return;
    do {
        half >>= 1;
        --info;
    } while (info > 0 && dataSize <= half);
    cmf = (cmf & 0x0f) | (info << 4);
    header[0] = static_cast<uint8_t>(cmf);
    unsigned flags = header[1] & 0xe0u;
    flags += 0x1f - ((cmf << 8) + flags) % 0x1f;
    header[1] = static_cast<uint8_t>(flags);
}

}  // namespace

struct PngWriter::State {
    // One compressor for each window size, reset between pictures.
    z_stream streams[MAX_WBITS + 1] = {};
    bool ready[MAX_WBITS + 1] = {};
    std::vector<uint8_t> image;  // the rows as deflate takes them
    uint8_t idat[kIdatChunkBytes];

    ~State() {
        for (int bits = 0; bits <= MAX_WBITS; ++bits)
            if (ready[bits]) deflateEnd(&streams[bits]);
    }

    z_stream& Stream(int bits) {
        z_stream& z = streams[bits];
        if (ready[bits]) {
            if (deflateReset(&z) != Z_OK) throw std::bad_alloc();
        } else {
            z = z_stream{};
            if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, bits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::bad_alloc();
            ready[bits] = true;
        }
        return z;
    }
};

PngWriter::PngWriter() : m_state(std::make_unique<State>()) {}
PngWriter::~PngWriter() = default;

void PngWriter::Encode(const CIndexedBitmap& bitmap, std::vector<uint8_t>& file) {
    file.clear();
    if (!bitmap.HasBitmap()) return;
    const StoredDepth depth = PngDepth(bitmap);
    const auto width = static_cast<size_t>(bitmap.GetWidth());
    const auto height = static_cast<size_t>(bitmap.GetHeight());
    const size_t rowBytes = (width * static_cast<size_t>(depth.bitsPerPixel) + 7) / 8;
    const size_t dataSize = height * (rowBytes + 1);

    file.insert(file.end(), kSignature, kSignature + 8);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = static_cast<uint8_t>(depth.bitsPerPixel);
    header[9] = PNG_COLOR_TYPE_PALETTE;
    header[10] = header[11] = header[12] = 0;  // deflate, the one filter method, not interlaced
    PutChunk(file, "IHDR", header, sizeof header);
    uint8_t palette[3 * 256];
    for (int i = 0; i < depth.entries; ++i) {
        const ColorEntry& e = bitmap.ColorTable()[i];
        palette[3 * i] = e.red;
        palette[3 * i + 1] = e.green;
        palette[3 * i + 2] = e.blue;
    }
    PutChunk(file, "PLTE", palette, 3 * static_cast<size_t>(depth.entries));

    State& state = *m_state;
    z_stream& z = state.Stream(WindowBitsFor(dataSize));
    bool first = true;
    const auto putIdat = [&](size_t length) {
        if (first) LowerWindowField(state.idat, dataSize);
        first = false;
        PutChunk(file, "IDAT", state.idat, length);
        z.next_out = state.idat;
        z.avail_out = kIdatChunkBytes;
    };
    z.next_out = state.idat;
    z.avail_out = kIdatChunkBytes;
    // Every row behind its filter byte, then deflate over the whole: the stream does not
    // depend on how its input is handed over, and one call costs less than one a row.
    state.image.resize(dataSize);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* pixels = bitmap.Row(static_cast<int>(y));
        uint8_t* out = state.image.data() + y * (rowBytes + 1);
        *out++ = 0;  // no filter
        if (depth.bitsPerPixel == 8) {
            std::memcpy(out, pixels, width);
        } else if (depth.bitsPerPixel == 4) {
            for (size_t x = 0; x + 1 < width; x += 2)
                *out++ = static_cast<uint8_t>((pixels[x] & 0x0f) << 4 | (pixels[x + 1] & 0x0f));
            if (width % 2) *out = static_cast<uint8_t>((pixels[width - 1] & 0x0f) << 4);
        } else {
            std::memset(out, 0, rowBytes);
            for (size_t x = 0; x < width; ++x)
                if (pixels[x]) out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    z.next_in = state.image.data();
    z.avail_in = static_cast<uInt>(dataSize);
    for (;;) {
        const int result = deflate(&z, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) throw std::bad_alloc();
        if (z.avail_out == 0) {
            putIdat(kIdatChunkBytes);
            continue;
        }
        if (result == Z_STREAM_END) {
            const size_t left = kIdatChunkBytes - z.avail_out;
            if (left) putIdat(left);
            break;
        }
        if (result == Z_BUF_ERROR) throw std::bad_alloc();  // no progress with room to write: cannot happen
    }
    z.next_in = nullptr;
    z.next_out = nullptr;
    PutChunk(file, "IEND", nullptr, 0);
}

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
    std::vector<uint8_t> file;
    PngWriter().Encode(bitmap, file);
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
