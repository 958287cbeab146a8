// Tilemaps told from tile graphics by their entries, offered with the nearest tileset
// before them that has their tiles, and marked in the listing's JSON.
#include <gtest/gtest.h>

#include <vector>

#include "scan/index_files.h"
#include "scan/listing.h"
#include "scan/map_guess.h"
#include "tests/rom_builder.h"

namespace tovane {
namespace {

std::vector<uint8_t> MapBytes(size_t entries, uint16_t largestTile, int banks) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < entries; ++i) {
        const auto word = static_cast<uint16_t>((i % (largestTile + 1u)) | (i % 4 < 2 ? 0x400 : 0) |
                                                (static_cast<int>(i) % banks) << 12);
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

TEST(MapGuessTest, MapShapedBlocks) {
    EXPECT_TRUE(MapShapeOf(MapBytes(1024, 100, 3)));
    EXPECT_EQ(MapShapeOf(MapBytes(1024, 100, 3))->largestTile, 100);
    EXPECT_EQ(MapShapeOf(MapBytes(1024, 100, 3))->banks, 3);
    EXPECT_EQ(MapShapeOf(MapBytes(64, 9, 4))->entries, 64);
    EXPECT_FALSE(MapShapeOf(MapBytes(1024, 100, 5))) << "five banks";
    EXPECT_FALSE(MapShapeOf(MapBytes(63, 9, 1))) << "too few entries";
    std::vector<uint8_t> odd = MapBytes(100, 9, 1);
    odd.push_back(0);
    EXPECT_FALSE(MapShapeOf(odd)) << "odd length";
    EXPECT_FALSE(MapShapeOf(std::vector<uint8_t>(2048, 0))) << "one tile number only";
    // Tile graphics: their 16-bit words use most banks.
    EXPECT_FALSE(MapShapeOf(test::TileLikeBytes(2048, 3)));
}

TEST(MapGuessTest, TheNearestTilesetBeforeTheMapThatHasItsTiles) {
    test::RomBuilder rom(0x8000, 0xFF);
    const auto tiles = [](size_t n, uint32_t seed) { return test::TileLikeBytes(n * 32, seed); };
    rom.Block(0x0200, tiles(300, 1));          // 300 tiles: covers tile 250
    rom.Block(0x3000, MapBytes(1024, 250, 2)); // map: the tileset at 0x4000 lies after it
    rom.Block(0x4000, tiles(100, 2));          // 100 tiles: too few for the map at 0x5000
    rom.Block(0x5000, MapBytes(1024, 120, 1)); // map of tiles up to 120: 0x0200 has them
    rom.Block(0x6000, MapBytes(512, 50, 1));   // map: 0x5000 is a map, 0x4000 has its tiles
    rom.Block(0x7000, MapBytes(512, 400, 1));  // no tileset before it has 401 tiles
    std::vector<uint32_t> images;
    for (const uint32_t offset : {0x3000u, 0x0200u, 0x5000u, 0x4000u, 0x6000u, 0x7000u}) images.push_back(ImageEntry(offset));
    IndexListing listing = ListEntries(rom.Data(), images, {});
    MarkMaps(rom.Data(), listing);
    struct Want {
        bool map;
        uint32_t tileset;
    };
    const Want want[] = {{true, 0x0200}, {false, 0}, {true, 0x0200}, {false, 0}, {true, 0x4000}, {false, 0}};
    ASSERT_EQ(listing.images.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(listing.images[i].map, want[i].map) << i;
        EXPECT_EQ(listing.images[i].tileset, want[i].tileset) << i;
    }
    // Only the map rows take the new keys, after "clean".
    const std::string json = ListingJson(listing);
    EXPECT_NE(json.find("{\"entry\": 134230016, \"offset\": 12288, \"size\": 2048, \"compressed\": " +
                        std::to_string(listing.images[0].compressed) +
                        ", \"clean\": true, \"kind\": \"map\", \"tileset\": 512, \"format\": \"lz77\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"offset\": 512, \"size\": 9600, \"compressed\": " + std::to_string(listing.images[1].compressed) +
                        ", \"clean\": true, \"format\": \"lz77\"}"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace tovane
