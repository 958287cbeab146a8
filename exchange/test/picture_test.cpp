/*
 * Checks how pictures travel between an indexed bitmap and PNG or GIF bytes, in both directions.
 * Writing goes from a rendered or hand-made surface through the encoder, and the bytes are then
 * read by a separate PNG reader, by pngcheck or by the library's own decoder. Reading starts from
 * files built to a chosen layout, some damaged afterwards, and compares indices, colour tables and
 * surface depth. Failed loads usually start from a bitmap that already holds a surface, so that
 * its loss can be seen.
 */
#include "exchange/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <filesystem>

#include <sys/stat.h>
#include <zlib.h>

#include "tests/picture_fixtures.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/file.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::GifLayout;
using test::PngLayout;
using test::Rgb;

// Green falls by one per entry, so up to 256 entries all differ, and the three components follow
// different rules, so swapped channels show. Entry 0 is 1, 255, 0.
std::vector<Rgb> Colours(int n) {
    std::vector<Rgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back({static_cast<uint8_t>(7 * i + 1), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13)});
    return colours;
}

// Samples below modulo, so they are valid indices for a palette of that size. With modulo 16,
// sample 10 is (70 + 2) % 16 = 8. The i / 5 term keeps the values from being a plain repeating
// multiple of 7.
std::vector<uint16_t> Ramp(int count, int modulo) {
    std::vector<uint16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 7 + i / 5) % modulo);
    return samples;
}

// Takes GetWidth bytes from each row, top row first, and leaves out any padding between rows. It
// relies on Row giving one byte per pixel on 1-bit and 4-bit surfaces too.
std::vector<uint8_t> Indices(const CIndexedBitmap& bitmap) {
    std::vector<uint8_t> out;
    for (int y = 0; y < bitmap.GetHeight(); ++y) out.insert(out.end(), bitmap.Row(y), bitmap.Row(y) + bitmap.GetWidth());
    return out;
}

LoadResult Decode(const std::vector<uint8_t>& file, CIndexedBitmap& out) {
    return DecodePicture(file.data(), file.size(), out);
}

// "dir/.png" counts as a PNG name here, whereas std::filesystem's extension() would give nothing
// for it. In "a.png.txt" only the last extension is looked at.
TEST(PictureFormat, EncoderByTheLastExtensionOfTheLastComponentWithoutCase) {
    struct Case {
        const char* path;
        PictureFormat format;
    };
    for (const Case c : {Case{"out.png", PictureFormat::png}, Case{"/tmp/OUT.PNG", PictureFormat::png},
                         Case{"a.Gif", PictureFormat::gif}, Case{"a.tar.gif", PictureFormat::gif},
                         Case{"a.png.txt", PictureFormat::none}, Case{"a.bmp", PictureFormat::none},
                         Case{"noextension", PictureFormat::none}, Case{"dir.png/file", PictureFormat::none},
                         Case{"dir/.png", PictureFormat::png}, Case{"a.", PictureFormat::none},
                         Case{"a.pngx", PictureFormat::none}, Case{"", PictureFormat::none}}) {
        EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
    }
}

TEST(SavePicture, WritesNothingWithoutAnEncoderOrABitmap) {
    test::TempDir dir;
    CIndexedBitmap bitmap;
    EXPECT_EQ(SavePicture(bitmap, dir.File("empty.png")), SaveResult::noBitmap);
    // From here the bitmap has a surface, so the two refusals that follow can only come from the
    // file name.
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    EXPECT_EQ(SavePicture(bitmap, dir.File("picture.bmp")), SaveResult::noEncoder);
    EXPECT_EQ(SavePicture(bitmap, dir.File("picture")), SaveResult::noEncoder);
    EXPECT_FALSE(test::FileExists(dir.File("empty.png")));
    EXPECT_FALSE(test::FileExists(dir.File("picture.bmp")));
    EXPECT_FALSE(test::FileExists(dir.File("picture")));
}

TEST(SavePicture, ReplacesAnExistingFileAndReportsOneThatCannotBeWritten) {
    test::TempDir dir;
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(16, 8, 8));
    // Filler that is no PNG, so the width read back can come only from the new picture. The
    // upper-case extension still selects the PNG encoder.
    test::WriteFileBytes(dir.File("old.PNG"), std::vector<uint8_t>(5000, 0xAA));
    ASSERT_EQ(SavePicture(bitmap, dir.File("old.PNG")), SaveResult::written);
    const auto written = test::ReadFileBytes(dir.File("old.PNG"));
    EXPECT_EQ(test::ReadPngFacts(written).width, 16);

    const std::string missing = dir.File("no/such/folder/out.png");
    // A try block instead of EXPECT_THROW, because the path and the text of the exception are
    // examined. Both must hold the full path, not the one given.
    try {
        SavePicture(bitmap, missing);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetPath(), FullPath(missing));
        EXPECT_NE(e.GetMessage().find(FullPath(missing)), std::string::npos) << e.GetMessage();
    }
    // A folder in the file's place: refused, the folder stays, no temporary file is left.
    ASSERT_EQ(0, ::mkdir(dir.File("taken.gif").c_str(), 0700));
    // The encoder accepts the name, so the failure comes only when the file is to take its place,
    // which is where a temporary could be left over.
    EXPECT_THROW(SavePicture(bitmap, dir.File("taken.gif")), CFileException);
    // Counts every entry in the folder, whatever its name, so a leftover temporary would raise the
    // total.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2);  // old.PNG and the folder taken.gif
}

// What the PNG writer stores, read back by the independent reader.
TEST(SavePicture, PngDepthAndPaletteSizeFollowTheSurface) {
    // Each byte value once. As 4-bit data this is 8 tiles that use all 16 indices; as 8-bit data
    // it is 4 tiles that use all 256.
    const std::vector<uint8_t> tiles16 = [] {
        std::vector<uint8_t> d(256);
        std::iota(d.begin(), d.end(), 0);
        return d;
    }();
    struct Case {
        const char* what;
        int bitDepth, entries;
    };
    // Compares the stored file with the surface it came from. An ASSERT in here leaves only the
    // lambda, so the later surfaces are still checked.
    const auto check = [](const CIndexedBitmap& bitmap, const Case& c) {
        SCOPED_TRACE(c.what);
        const auto file = EncodePicture(bitmap, PictureFormat::png);
        const test::PngFacts facts = test::ReadPngFacts(file);
        ASSERT_TRUE(facts.valid);
        EXPECT_EQ(facts.colorType, 3) << "always a palette PNG, grey tables too";
        EXPECT_EQ(facts.bitDepth, c.bitDepth);
        EXPECT_EQ(facts.paletteEntries, c.entries);
        EXPECT_EQ(facts.width, bitmap.GetWidth());
        EXPECT_EQ(facts.height, bitmap.GetHeight());
        // The separate reader gives one sample per pixel at any depth, so packing errors show up
        // as differing indices.
        EXPECT_EQ(facts.samples, Indices(bitmap));
        for (int i = 0; i < c.entries; ++i) {
            const ColorEntry& e = bitmap.ColorTable()[i];
            ASSERT_EQ(facts.palette[static_cast<size_t>(i)].r, e.red) << i;
            ASSERT_EQ(facts.palette[static_cast<size_t>(i)].g, e.green) << i;
            ASSERT_EQ(facts.palette[static_cast<size_t>(i)].b, e.blue) << i;
        }
    };

    // One bitmap passes through all the stages and some build on the one before, so their order
    // matters: the index of 20 goes into the 4-bit render that already has its 256-colour palette.
    CIndexedBitmap bitmap;
    RenderTiles(tiles16.data(), bitmap, 4, 256, ColorMode::bpp4);
    check(bitmap, {"16-colour render, grey ramp", 4, 16});
    // 512 bytes are 256 two-byte colours, a whole palette area.
    uint8_t area[512];
    for (int i = 0; i < 512; ++i) area[i] = static_cast<uint8_t>(i * 37);
    ApplyPaletteArea(bitmap, area);
    // The colour table now has 256 colours in use, but the pixels still come from a 16-colour
    // render, so the file keeps 4 bits and 16 entries.
    check(bitmap, {"16-colour render with a 256-colour palette", 4, 16});
    // 20 does not fit in four bits. Writing this surface at 4 bits would lose the index, so the
    // encoder has to go up to 8 bits and 256 entries.
    bitmap.SetPixelIndex(3, 3, 20);
    check(bitmap, {"16-colour render holding an index of 20", 8, 256});
    RenderTiles(tiles16.data(), bitmap, 2, 256, ColorMode::bpp8);
    check(bitmap, {"256-colour render", 8, 256});

    ASSERT_TRUE(bitmap.Create(13, 5, 8));  // made, not rendered: nothing says 16 colours
    check(bitmap, {"plain 8-bit surface", 8, 256});
    // Thirteen pixels at 4 bits need six and a half bytes, so the last byte of each row is only
    // half used.
    ASSERT_TRUE(bitmap.Create(13, 5, 4));
    for (int x = 0; x < 13; ++x) bitmap.SetPixelIndex(x, x % 5, static_cast<uint8_t>(x));
    ApplyPaletteArea(bitmap, area);
    check(bitmap, {"4-bit surface, odd width", 4, 16});
    // Eleven pixels at 1 bit need two bytes with five bits to spare. Only the middle row has
    // pixels set, every other one, so a shifted row or bit order would show.
    ASSERT_TRUE(bitmap.Create(11, 3, 1));
    for (int x = 0; x < 11; x += 2) bitmap.SetPixelIndex(x, 1, 1);
    check(bitmap, {"1-bit surface", 1, 2});
}

TEST(SavePicture, PngcheckAgreesOnAFourBitPicture) {
    test::TempDir dir;
    // Six 4-bit tiles of 32 bytes, three to a row, make the 24 x 16 picture named in the report.
    std::vector<uint8_t> data(32 * 6, 0x5A);
    CIndexedBitmap bitmap;
    RenderTiles(data.data(), bitmap, 3, static_cast<int>(data.size()), ColorMode::bpp4);
    ASSERT_EQ(SavePicture(bitmap, dir.File("four.png")), SaveResult::written);
    const std::string report = test::RunPngcheck(dir.File("four.png"));
    // An empty report means the tool is not there, so this has to come before the checks on its
    // text, which would fail without it.
    if (report.empty()) GTEST_SKIP() << "pngcheck is not installed";
    EXPECT_NE(report.find("24 x 16 image, 4-bit palette"), std::string::npos) << report;
    EXPECT_NE(report.find("16 palette entries"), std::string::npos) << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
}

// Surfaces come in 1, 4 and 8 bits only, so a 2-bit PNG is held at 4 bits with its indices
// unchanged. Interlacing must not affect the result either.
TEST(LoadPicture, PalettePngsKeepIndicesAndPalette) {
    struct Case {
        int bitDepth, paletteSize, surfaceBpp;
        bool interlaced;
        bool withTrns;
    };
    for (const Case c : {Case{1, 2, 1, false, false}, Case{2, 4, 4, false, false}, Case{2, 3, 4, true, false},
                         Case{4, 16, 4, false, false}, Case{4, 5, 4, false, true}, Case{8, 256, 8, false, false},
                         Case{8, 20, 8, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.bitDepth << "-bit, " << c.paletteSize << " entries");
        PngLayout layout;
        // An odd width leaves a part-filled byte at the end of each row below 8 bits: 13 pixels at
        // 2 bits are 26 bits.
        layout.width = 13;
        layout.height = 9;
        layout.bitDepth = c.bitDepth;
        layout.colorType = 3;
        layout.interlaced = c.interlaced;
        layout.palette = Colours(c.paletteSize);
        // Three alpha values, for fewer entries than the palette has. They must leave no trace:
        // the expected colours below have a reserved byte of 0.
        if (c.withTrns) layout.trns = {0, 128, 255};
        layout.samples = Ramp(13 * 9, c.paletteSize);
        CIndexedBitmap bitmap;
        ASSERT_EQ(Decode(test::MakePng(layout), bitmap), LoadResult::loaded);
        EXPECT_EQ(bitmap.GetWidth(), 13);
        EXPECT_EQ(bitmap.GetHeight(), 9);
        EXPECT_EQ(bitmap.GetBPP(), c.surfaceBpp);
        const std::vector<uint8_t> expected(layout.samples.begin(), layout.samples.end());
        EXPECT_EQ(Indices(bitmap), expected);
        // Goes through all 256 entries whatever the depth: those past the file's palette must be
        // black and not left over from elsewhere.
        for (int i = 0; i < 256; ++i) {
            const ColorEntry want = i < c.paletteSize && i < bitmap.GetMaxColorTableEntries()
                                        ? ColorEntry{layout.palette[static_cast<size_t>(i)].b,
                                                     layout.palette[static_cast<size_t>(i)].g,
                                                     layout.palette[static_cast<size_t>(i)].r, 0}
                                        : ColorEntry{};
            ASSERT_EQ(bitmap.ColorTable()[i], want) << "entry " << i;
        }
    }
}

// A grey PNG reads inverted: white is index 0, black the highest index of its depth, and
// the table shows each index as its pixels' grey.
TEST(LoadPicture, GreyPngsAreIndexedWithTheirLevelsInverted) {
    for (const int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(depth);
        PngLayout layout;
        layout.width = 10;
        layout.height = 3;
        layout.bitDepth = depth;
        layout.colorType = 0;
        layout.samples = Ramp(30, 1 << depth);
        CIndexedBitmap bitmap;
        ASSERT_EQ(Decode(test::MakePng(layout), bitmap), LoadResult::loaded);
        EXPECT_EQ(bitmap.GetBPP(), depth == 1 ? 1 : depth == 8 ? 8 : 4);
        const int levels = 1 << depth;
        std::vector<uint8_t> inverted;
        // At 2 bits the levels 0, 1, 2 and 3 become the indices 3, 2, 1 and 0.
        for (const uint16_t level : layout.samples) inverted.push_back(static_cast<uint8_t>(levels - 1 - level));
        EXPECT_EQ(Indices(bitmap), inverted);
        EXPECT_EQ(bitmap.GetSignificantColors(), levels);
        EXPECT_EQ(bitmap.ColorTable()[0], (ColorEntry{255, 255, 255, 0}));
        EXPECT_EQ(bitmap.ColorTable()[levels - 1], ColorEntry{});
        // Every pixel shows the grey of its level.
        for (int x = 0; x < layout.width; ++x) {
            // Spreads the levels over 0 to 255: at 2 bits, level 2 is 2 * 255 / 3 = 170. GetPixel
            // goes through index and table, so both inversions must agree for the grey to be
            // right.
            const auto grey = static_cast<uint8_t>(layout.samples[static_cast<size_t>(x)] * 255 / (levels - 1));
            EXPECT_EQ(bitmap.GetPixel(x, 0), (ColorEntry{grey, grey, grey, 0})) << x;
        }
        if (depth == 2) {
            // Index 1 stands for level 2, hence 170. Entry 4 lies past the four levels, though the
            // 4-bit surface has room for it, and stays black.
            EXPECT_EQ(bitmap.ColorTable()[1], (ColorEntry{170, 170, 170, 0}));
            EXPECT_EQ(bitmap.ColorTable()[4], ColorEntry{});
        }
        if (depth == 4) {
            EXPECT_EQ(Indices(bitmap)[0], 15);  // level 0, black
        }
    }
}

// Truecolour and alpha pictures are refused as notIndexed, not as unreadable, since the file
// itself is sound. 16-bit grey has a single channel but still exceeds 8 bits.
TEST(LoadPicture, MoreThanEightBitsPerPixelIsNotIndexed) {
    struct Case {
        int colorType, bitDepth, channels;
        bool interlaced;
    };
    for (const Case c : {Case{2, 8, 3, false}, Case{6, 8, 4, false}, Case{4, 8, 2, false}, Case{0, 16, 1, false},
                         Case{2, 16, 3, false}, Case{6, 8, 4, true}}) {
        PngLayout layout;
        layout.width = 4;
        layout.height = 4;
        layout.colorType = c.colorType;
        layout.bitDepth = c.bitDepth;
        layout.interlaced = c.interlaced;
        layout.samples = Ramp(16 * c.channels, 200);
        CIndexedBitmap bitmap;
        // The surface made here must be gone after the refusal, so a caller never mistakes an old
        // picture for the new one.
        ASSERT_TRUE(bitmap.Create(8, 8, 8));
        std::string why;
        const auto file = test::MakePng(layout);
        EXPECT_EQ(DecodePicture(file.data(), file.size(), bitmap, &why), LoadResult::notIndexed) << c.colorType;
        EXPECT_FALSE(bitmap.HasBitmap());
        EXPECT_NE(why.find("more than 8 bits"), std::string::npos) << why;
    }
}

TEST(LoadPicture, BrokenPngsAreUnreadable) {
    PngLayout layout;
    layout.palette = Colours(4);
    layout.bitDepth = 2;
    layout.samples = Ramp(64, 4);
    const std::vector<uint8_t> good = test::MakePng(layout);
    CIndexedBitmap probe;
    // The undamaged file must load first; otherwise the failures below could be due to the fixture
    // and not to the damage.
    ASSERT_EQ(Decode(good, probe), LoadResult::loaded);

    // Starts from a sound 1 x 1 file and changes only the size it declares. With a fresh checksum,
    // the refusal is due to the size and not to a header that fails its CRC.
    const auto withIhdr = [](int width, int height, int depth, int type) {
        PngLayout s;
        s.width = 1;
        s.height = 1;
        s.bitDepth = depth;
        s.colorType = type;
        if (type == 3) s.palette = Colours(2);
        s.samples.assign(type == 2 ? 3 : 1, 0);
        std::vector<uint8_t> file = test::MakePng(s);
        // Patch width and height and recompute the IHDR's CRC.
        for (int i = 0; i < 4; ++i) {
            // PNG stores numbers high byte first. The signature, chunk length and type fill the
            // first 16 bytes, so width starts at 16 and height at 20: 9000 is 00 00 23 28.
            file[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
            file[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
        }
        // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset
        // 12. The result goes right after them, at 29.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
        for (int i = 0; i < 4; ++i) file[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        return file;
    };
    std::vector<uint8_t> badCrc = good;
    // Byte 20 is the high byte of the height; its CRC is left as it was, so the two disagree.
    badCrc[20] ^= 1;
    std::vector<uint8_t> badData = good;
    badData[good.size() - 20] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // 8192 x 8192 is exactly at the limit, so that case fails for lack of pixel data and not for
    // its size. The truecolour case must give unreadable although a smaller one gives notIndexed,
    // so size is judged before the colour type.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut inside the image data", std::vector<uint8_t>(good.begin(), good.end() - 25)},
        {"header CRC wrong", badCrc},
        {"image data damaged", badData},
        {"not a picture", std::vector<uint8_t>(100, 'x')},
        {"9000 pixels wide", withIhdr(9000, 1, 8, 3)},
        {"8192 x 8192 in a few bytes", withIhdr(8192, 8192, 8, 3)},
        {"zero height", withIhdr(8, 0, 8, 3)},
        {"true colour larger than 8192", withIhdr(1, 10000, 8, 2)},
    };
    for (const Case& c : cases) {
        CIndexedBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(8, 8, 8));
        EXPECT_EQ(Decode(c.file, bitmap), LoadResult::unreadable) << c.what;
        EXPECT_FALSE(bitmap.HasBitmap()) << c.what;
    }
}

// A picture that is sound but larger than Import reads is not "broken": the reason gives
// its size and the limit, for PNG (indexed and truecolour) and GIF alike.
TEST(LoadPicture, APictureOverTheSizeLimitSaysItsSize) {
    PngLayout wide;
    wide.width = 8200;
    wide.height = 2;
    wide.bitDepth = 1;
    wide.palette = Colours(2);
    wide.samples.assign(8200 * 2, 1);
    PngLayout tall;
    tall.width = 1;
    tall.height = 9000;
    // Truecolour, which DecodePicture would otherwise refuse as notIndexed. The size has to be
    // reported first.
    tall.colorType = 2;
    tall.samples.assign(9000 * 3, 7);
    GifLayout gif;
    gif.screenWidth = gif.width = 3;
    // One row over the limit, while the screen and the image agree, so there is no other fault to
    // report.
    gif.screenHeight = gif.height = 8193;
    gif.globalMap = Colours(4);
    gif.pixels.assign(3 * 8193, 1);
    const struct {
        std::vector<uint8_t> file;
        const char* size;
    } cases[] = {{test::MakePng(wide), "8200 x 2"}, {test::MakePng(tall), "1 x 9000"}, {test::MakeGif(gif), "3 x 8193"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string want = std::string("the picture is ") + c.size + " pixels, larger than the 8192 x 8192 limit";
        CIndexedBitmap bitmap;
        std::string why;
        EXPECT_EQ(DecodePicture(c.file.data(), c.file.size(), bitmap, &why), LoadResult::unreadable);
        EXPECT_EQ(why, want);
        EXPECT_FALSE(bitmap.HasBitmap());
        RgbPicture rgb;
        // Cleared so that the text checked next comes from DecodePictureRgb and is not left from
        // the call above. Both decoders must give the same reason.
        why.clear();
        EXPECT_EQ(DecodePictureRgb(c.file.data(), c.file.size(), rgb, &why), LoadResult::unreadable);
        EXPECT_EQ(why, want);
    }
}

TEST(LoadPicture, GifsKeepIndicesAndTheirColourMap) {
    GifLayout base;
    base.width = base.screenWidth = 20;
    base.height = base.screenHeight = 11;
    base.globalMap = Colours(16);
    base.pixels.resize(20 * 11);
    // 5 and 16 share no factor, so the pixels run through all 16 indices.
    for (size_t i = 0; i < base.pixels.size(); ++i) base.pixels[i] = static_cast<uint8_t>((i * 5) % 16);

    // bpp is the smallest surface that holds the map and the indices: 1 for two colours, 4 for
    // sixteen, 8 for 256.
    struct Case {
        const char* what;
        GifLayout layout;
        int bpp;
    };
    std::vector<Case> cases;
    cases.push_back({"global map", base, 4});
    GifLayout interlaced = base;
    interlaced.interlaced = true;
    interlaced.withExtensions = true;
    cases.push_back({"interlaced, with extensions", interlaced, 4});
    GifLayout local = base;
    local.localMap = Colours(256);
    // Colours(256) begins with the same 16 entries as the global map. Reversing it makes the two
    // differ from entry 0, so using the wrong map shows.
    std::reverse(local.localMap.begin(), local.localMap.end());
    cases.push_back({"local map wins", local, 8});
    GifLayout twoColours = base;
    twoColours.globalMap = Colours(2);
    for (auto& p : twoColours.pixels) p &= 1;
    cases.push_back({"two colours", twoColours, 1});
    GifLayout beyond = twoColours;
    // A single pixel of 200 with a map of two colours. The index is kept as it is, which needs an
    // 8-bit surface, and the entries past the map are black.
    beyond.pixels[7] = 200;
    cases.push_back({"an index past the map", beyond, 8});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIndexedBitmap bitmap;
        ASSERT_EQ(Decode(test::MakeGif(c.layout), bitmap), LoadResult::loaded);
        EXPECT_EQ(bitmap.GetWidth(), 20);
        EXPECT_EQ(bitmap.GetHeight(), 11);
        EXPECT_EQ(bitmap.GetBPP(), c.bpp);
        EXPECT_EQ(Indices(bitmap), c.layout.pixels);
        const auto& map = c.layout.localMap.empty() ? c.layout.globalMap : c.layout.localMap;
        for (int i = 0; i < bitmap.GetMaxColorTableEntries(); ++i) {
            const ColorEntry want = static_cast<size_t>(i) < map.size()
                                        ? ColorEntry{map[static_cast<size_t>(i)].b, map[static_cast<size_t>(i)].g,
                                                     map[static_cast<size_t>(i)].r, 0}
                                        : ColorEntry{};
            ASSERT_EQ(bitmap.ColorTable()[i], want) << i;
        }
    }
}

// The bitmap takes the size of the screen, not of the image. The image covers columns 3 to 6 and
// rows 2 to 6; everything around it has the background index 9.
TEST(LoadPicture, GifImageSmallerThanItsScreenSitsOnTheBackground) {
    GifLayout layout;
    layout.screenWidth = 12;
    layout.screenHeight = 10;
    layout.left = 3;
    layout.top = 2;
    layout.width = 4;
    layout.height = 5;
    layout.background = 9;
    layout.globalMap = Colours(16);
    layout.pixels.assign(20, 1);
    CIndexedBitmap bitmap;
    ASSERT_EQ(Decode(test::MakeGif(layout), bitmap), LoadResult::loaded);
    EXPECT_EQ(bitmap.GetWidth(), 12);
    EXPECT_EQ(bitmap.GetHeight(), 10);
    EXPECT_EQ(bitmap.GetPixelIndex(0, 0), 9);
    EXPECT_EQ(bitmap.GetPixelIndex(3, 2), 1);
    // (6, 6) is the last pixel of the image. The two checks after it are one step to the right and
    // one step down, both outside.
    EXPECT_EQ(bitmap.GetPixelIndex(6, 6), 1);
    EXPECT_EQ(bitmap.GetPixelIndex(7, 6), 9);
    EXPECT_EQ(bitmap.GetPixelIndex(6, 7), 9);
}

TEST(LoadPicture, BrokenGifsAreUnreadable) {
    GifLayout layout;
    layout.globalMap = Colours(4);
    layout.pixels.assign(64, 2);
    const std::vector<uint8_t> good = test::MakeGif(layout);
    GifLayout huge = layout;
    // Declares 9000 columns and supplies no pixels, so the file is tiny beside the picture it
    // announces.
    huge.screenWidth = huge.width = 9000;
    huge.pixels.clear();
    std::vector<uint8_t> hugeFile = test::MakeGif(huge);  // no pixel data at all
    GifLayout noImage = layout;
    std::vector<uint8_t> terminatorOnly = test::MakeGif(noImage);
    // 13 bytes of header and screen descriptor and 12 for a map of four colours. The 0x3B added
    // next is the GIF trailer, so the file ends properly but has no image.
    terminatorOnly.resize(13 + 12);
    terminatorOnly.push_back(0x3B);
    // Cuts at three places, after the signature, near the start and near the end, along with the
    // oversized file and the one without an image.
    const std::vector<std::vector<uint8_t>> files = {
        std::vector<uint8_t>(good.begin(), good.begin() + 6),
        std::vector<uint8_t>(good.begin(), good.end() - 8),
        hugeFile,
        terminatorOnly,
        std::vector<uint8_t>(good.begin(), good.begin() + 30),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        CIndexedBitmap bitmap;
        EXPECT_EQ(Decode(files[i], bitmap), LoadResult::unreadable) << i;
        EXPECT_FALSE(bitmap.HasBitmap()) << i;
    }
}

TEST(SavePicture, GifsReadBackWithTheirMapSize) {
    struct Case {
        int bpp, mapBits;
    };
    for (const Case c : {Case{1, 1}, Case{4, 4}, Case{8, 8}}) {
        CIndexedBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(17, 9, c.bpp));
        // The values soon exceed 1 and 4 bits: x = 1, y = 0 already gives 31. The comparison below
        // is with what the surface kept, not with the values given here.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x) bitmap.SetPixelIndex(x, y, static_cast<uint8_t>(x * 31 + y));
        uint8_t area[512];
        for (int i = 0; i < 512; ++i) area[i] = static_cast<uint8_t>(i * 11 + 3);
        ApplyPaletteArea(bitmap, area);
        const auto file = EncodePicture(bitmap, PictureFormat::gif);
        // The checks that follow read bytes up to offset 10, so a short or empty result has to
        // stop the test first.
        ASSERT_GT(file.size(), 13u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "GIF");
        // GIF stores the screen width low byte first at offsets 6 and 7.
        EXPECT_EQ(file[6] | file[7] << 8, 17);
        EXPECT_EQ(file[10] & 0x80, 0x80) << "global colour map";
        // The low three bits of the flags hold the map's bits per entry less one: a 16-colour map
        // stores 3, and adding 1 gives 4.
        EXPECT_EQ((file[10] & 0x07) + 1, c.mapBits);
        CIndexedBitmap back;
        ASSERT_EQ(Decode(file, back), LoadResult::loaded);
        EXPECT_EQ(back.GetBPP(), c.bpp);
        EXPECT_EQ(Indices(back), Indices(bitmap));
        for (int i = 0; i < bitmap.GetMaxColorTableEntries(); ++i) {
            ColorEntry want = bitmap.ColorTable()[i];
            // A GIF map has three bytes per colour, so the reserved byte cannot survive the trip
            // and reads back as 0.
            want.reserved = 0;
            ASSERT_EQ(back.ColorTable()[i], want) << i;
        }
    }
}

// A missing file is a return value with a reason here, unlike SavePicture, which throws
// CFileException. The surface made beforehand must be gone as well.
TEST(LoadPicture, FileErrorsAreUnreadableAndNamed) {
    test::TempDir dir;
    CIndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(8, 8, 8));
    std::string why;
    EXPECT_EQ(LoadPicture(dir.File("missing.png"), bitmap, &why), LoadResult::unreadable);
    EXPECT_FALSE(bitmap.HasBitmap());
    EXPECT_NE(why.find("missing.png was not found"), std::string::npos) << why;
    // A GIF under a .png name is read as what it is.
    GifLayout layout;
    layout.globalMap = Colours(2);
    layout.pixels.assign(64, 1);
    test::WriteFileBytes(dir.File("really-a-gif.png"), test::MakeGif(layout));
    EXPECT_EQ(LoadPicture(dir.File("really-a-gif.png"), bitmap), LoadResult::loaded);
    // The two-colour map gives a 1-bit surface, so the content decided how the file was read and
    // not its name.
    EXPECT_EQ(bitmap.GetBPP(), 1);
}

}  // namespace
}  // namespace tovane
