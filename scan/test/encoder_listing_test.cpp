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

namespace tovane {
namespace {

// 300 blocks made by the four encoders in turn (some also by an earlier one), streams of
// literals that none makes, a bad header and an entry past the end; each row must carry
// the answer FindBlockEncoder gives for its own block, in the row's place.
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
        } else {
            const size_t n = i % 5 == 4 ? 32 : 64 * (1 + i % 24);
            stream = lz77::Encode(reference::TileLikeBytes(n, i), {.minDisp = 1, .encoder = static_cast<int32_t>(i % 4)});
        }
        if (i == 100) stream[0] = 0x11;
        (i % 5 == 4 ? palettes : images).push_back(0x08000000 | static_cast<uint32_t>(rom.size()));
        rom.insert(rom.end(), stream.begin(), stream.end());
        while (rom.size() % 4 != 0) rom.push_back(0);
    }
    images.push_back(0x08000000 | static_cast<uint32_t>(rom.size() + 0x100));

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
    EXPECT_EQ(listing.images.back().encoder, nullptr);
}

}  // namespace
}  // namespace tovane
