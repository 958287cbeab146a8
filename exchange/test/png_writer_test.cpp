// The PNG writer against libpng's own writer, as the pictures were made before: every
// picture's file must stay the same byte for byte (extracted folders, golden outputs).
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/codecs.h"
#include "gfx/bitmap.h"

namespace tovane {
namespace {

struct Sink {
    std::vector<uint8_t> bytes;
};

void Append(png_structp png, png_bytep data, size_t count) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + count);
}

void NoFlush(png_structp) {}

// libpng writing the picture at level 3 with its defaults, as the encoder did.
std::vector<uint8_t> LibpngFile(const CIndexedBitmap& bitmap) {
    const codec::StoredDepth depth = codec::PngDepth(bitmap);
    png_color palette[256];
    for (int i = 0; i < depth.entries; ++i) {
        const ColorEntry& e = bitmap.ColorTable()[i];
        palette[i] = png_color{e.red, e.green, e.blue};
    }
    std::vector<png_bytep> rows;
    for (int y = 0; y < bitmap.GetHeight(); ++y) rows.push_back(const_cast<png_bytep>(bitmap.Row(y)));
    Sink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &sink, Append, NoFlush);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.GetWidth()), static_cast<png_uint_32>(bitmap.GetHeight()),
                 depth.bitsPerPixel, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, depth.entries);
    png_write_info(png, info);
    if (depth.bitsPerPixel < 8) png_set_packing(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.bytes;
}

enum class Content { tiles, noise, flat, lastRowAgain };  // lastRowAgain: 2-bit noise whose last row is its first

struct Shape {
    const char* what;
    int width, height, bpp;
    int significant;  // 16: a 16-colour render on an 8-bit surface
    Content content;
};

CIndexedBitmap Picture(const Shape& shape, uint32_t seed) {
    CIndexedBitmap bitmap;
    EXPECT_TRUE(bitmap.Create(shape.width, shape.height, shape.bpp));
    std::mt19937 rng(seed);
    const int top = shape.significant ? shape.significant : 1 << shape.bpp;
    std::vector<uint8_t> tile(64);
    for (uint8_t& v : tile) v = static_cast<uint8_t>(rng() % static_cast<unsigned>(top));
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x) {
            unsigned v = 0;
            if (shape.content == Content::noise) v = rng() % static_cast<unsigned>(top);
            if (shape.content == Content::lastRowAgain) v = rng() % 4;  // compressible, so a match counts
            if (shape.content == Content::lastRowAgain && y == shape.height - 1) v = bitmap.GetPixelIndex(x, 0);
            if (shape.content == Content::tiles) v = (tile[static_cast<size_t>(y % 8 * 8 + x % 8)] + x / 8 * 3 + y / 8) % static_cast<unsigned>(top);
            if (shape.content == Content::flat) v = static_cast<unsigned>(top - 1);
            bitmap.SetPixelIndex(x, y, static_cast<uint8_t>(v));
        }
    std::vector<ColorEntry> colours(256);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = ColorEntry{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
    bitmap.SetColorTable(0, 256, colours.data());
    if (shape.significant) bitmap.SetSignificantColors(shape.significant);
    return bitmap;
}

// Sizes around the window choices (image data near 2^n - 262 and 16 KiB), the 8192-byte
// IDAT chunks (noise that deflate cannot shrink spans several), odd widths that leave a
// part byte at the end of each packed row, and every stored depth.
const Shape kShapes[] = {
    {"one pixel", 1, 1, 8, 0, Content::flat},
    {"one-bit, odd width", 13, 5, 1, 0, Content::noise},
    {"one-bit, wide", 1000, 40, 1, 0, Content::tiles},
    {"four-bit, odd width", 7, 9, 4, 0, Content::noise},
    {"four-bit tiles", 64, 128, 4, 0, Content::tiles},
    {"sixteen colours on eight bits", 256, 64, 8, 16, Content::tiles},
    {"sixteen colours on eight bits, odd width", 33, 17, 8, 16, Content::noise},
    {"eight-bit tiles", 128, 96, 8, 0, Content::tiles},
    {"eight-bit flat", 256, 256, 8, 0, Content::flat},
    {"data just under a 1 KiB window", 24, 30, 8, 0, Content::noise},  // 750 bytes with the filter bytes
    {"data just over a 1 KiB window", 25, 30, 8, 0, Content::noise},
    // 820 bytes: a 1 KiB window holds them, but not with deflate's lookahead, and the
    // last row repeats the first from farther than that window could reach.
    {"a match only the larger window reaches", 19, 41, 8, 0, Content::lastRowAgain},
    {"data at 16 KiB", 127, 128, 8, 0, Content::noise},                 // 16384 bytes
    {"data just over 16 KiB", 128, 128, 8, 0, Content::noise},
    {"noise over several chunks", 200, 300, 8, 0, Content::noise},
    {"tiles over the 32 KiB window", 512, 256, 8, 0, Content::tiles},
};

TEST(PngWriter, GivesLibpngsBytesForEveryShapeAndDepth) {
    codec::PngWriter writer;  // one writer for the whole table: its kept state must not leak into the next picture
    std::vector<uint8_t> file;
    for (const Shape& shape : kShapes) {
        for (uint32_t seed : {1u, 2u}) {
            const CIndexedBitmap picture = Picture(shape, seed);
            const std::vector<uint8_t> expected = LibpngFile(picture);
            writer.Encode(picture, file);
            EXPECT_EQ(file, expected) << shape.what << ", seed " << seed;
            EXPECT_EQ(codec::EncodePng(picture), expected) << shape.what << ", seed " << seed;
        }
    }
}

TEST(PngWriter, ReadsBackAsThePictureItWrote) {
    codec::PngWriter writer;
    std::vector<uint8_t> file;
    for (const Shape& shape : {kShapes[1], kShapes[3], kShapes[6], kShapes[13]}) {
        const CIndexedBitmap picture = Picture(shape, 3);
        writer.Encode(picture, file);
        CIndexedBitmap back;
        ASSERT_EQ(codec::DecodePng(file.data(), file.size(), back, nullptr), LoadResult::loaded) << shape.what;
        ASSERT_EQ(back.GetWidth(), picture.GetWidth());
        ASSERT_EQ(back.GetHeight(), picture.GetHeight());
        for (int y = 0; y < picture.GetHeight(); ++y)
            ASSERT_EQ(0, std::memcmp(back.Row(y), picture.Row(y), static_cast<size_t>(picture.GetWidth())))
                << shape.what << ", row " << y;
    }
}

TEST(PngWriter, NoBitmapGivesNoFile) {
    codec::PngWriter writer;
    std::vector<uint8_t> file{1, 2, 3};
    writer.Encode(CIndexedBitmap{}, file);
    EXPECT_TRUE(file.empty());
    EXPECT_TRUE(codec::EncodePng(CIndexedBitmap{}).empty());
}

}  // namespace
}  // namespace tovane
