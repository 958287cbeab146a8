// Every listed row gets the encoder that made its block, also when the rows are shared
// among threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/reference/corpus.h"
#include "formats/encoder_match.h"
#include "formats/lz77.h"
#include "scan/encoder_listing.h"
#include "scan/listing.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

// 300 blocks made by the four encoders in turn (some also by an earlier one), streams of
// literals that none makes, a bad header, an entry past the end and one cut by it; each row
// must carry the answer FindBlockEncoder gives for its own block, in the row's place, also
// when the blocks are read from the file.
TEST(EncoderListingTest, EveryRowGetsItsOwnBlocksEncoder) {
    std::vector<uint8_t> rom(0x100, 0);
    std::vector<uint32_t> images, palettes;
    for (uint32_t i = 0; i < 300; ++i) {
        std::vector<uint8_t> stream;
        if (i % 7 == 6) {
            const std::vector<uint8_t> data = reference::TileLikeBytes(64, i);
            stream = {lz77::kType, 64, 0, 0};
            for (size_t k = 0; k < data.size(); ++k) {
                if (k % 8 == 0) stream.push_back(0);
                stream.push_back(data[k]);
            }
        } else if (i % 60 == 58) {
            // A long stream, of bytes that hardly repeat, before each stretch of filler.
            stream = lz77::Encode(reference::RandomBytes(6000, i), {.minDisp = 1, .encoder = static_cast<int32_t>(i % 4)});
        } else {
            const size_t n = i % 5 == 4 ? 32 : 64 * (1 + i % 24);
            stream = lz77::Encode(reference::TileLikeBytes(n, i), {.minDisp = 1, .encoder = static_cast<int32_t>(i % 4)});
        }
        if (i == 100) stream[0] = 0x11;
        // Stretches of filler between the blocks, some longer than the file's reader merges.
        if (i % 60 == 59) rom.insert(rom.end(), 0x1000 * (i / 60) * (i / 60), 0xFF);
        (i % 5 == 4 ? palettes : images).push_back(0x08000000 | static_cast<uint32_t>(rom.size()));
        rom.insert(rom.end(), stream.begin(), stream.end());
        // The last block ends with the file.
        while (rom.size() % 4 != 0 && i != 299) rom.push_back(0);
    }
    images.push_back(0x08000000 | static_cast<uint32_t>(rom.size() + 0x100));
    // A block cut by the file's end.
    images.push_back(0x08000000 | static_cast<uint32_t>(rom.size() - 24));

    IndexListing listing = ListEntries(rom, images, palettes);
    MarkEncoders(rom, listing);
    EXPECT_TRUE(listing.encodersMarked);
    const auto expected = [&](uint32_t entry) -> std::string {
        const uint32_t offset = entry & 0x01FFFFFF;
        if (offset >= rom.size()) return "none";
        const std::span<const uint8_t> block = std::span(rom).subspan(offset);
        const BlockFormat* format = FormatOf(block);
        const char* name = format ? EncoderName(*format, FindBlockEncoder(block)) : nullptr;
        return name ? name : "none";
    };
    int named = 0;
    for (const ListedImage& row : listing.images) {
        EXPECT_EQ(row.encoder ? row.encoder : "none", expected(row.entry)) << std::hex << row.entry;
        named += row.encoder != nullptr;
    }
    for (const ListedPalette& row : listing.palettes)
        EXPECT_EQ(row.encoder ? row.encoder : "none", expected(row.entry)) << std::hex << row.entry;
    EXPECT_GT(named, 150);
    EXPECT_EQ(listing.images[listing.images.size() - 2].encoder, nullptr);
    EXPECT_NE(listing.palettes.back().encoder, nullptr);  // the block that ends with the file

    // From the file, which reads only the bytes the blocks can take: the same answers.
    test::TempDir dir;
    const std::string path = dir.File("rom.gba");
    test::WriteFileBytes(path, rom);
    IndexListing fromFile = ListEntries(rom, images, palettes);
    MarkEncodersInFile(path, fromFile);
    ASSERT_EQ(fromFile.images.size(), listing.images.size());
    for (size_t i = 0; i < listing.images.size(); ++i)
        EXPECT_EQ(fromFile.images[i].encoder, listing.images[i].encoder) << std::hex << listing.images[i].entry;
    for (size_t i = 0; i < listing.palettes.size(); ++i)
        EXPECT_EQ(fromFile.palettes[i].encoder, listing.palettes[i].encoder) << std::hex << listing.palettes[i].entry;
}

}  // namespace
}  // namespace tovane
