// The demo ROM's cartridge header: what emulators and Tovane read from it.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

TEST(DemoHeader, TitleCodesAndComplementCheck) {
    const std::vector<uint8_t> rom = ReadFileBytes(TOVANE_DEMO_ROM);
    ASSERT_GE(rom.size(), 0xC4u);
    // A branch (ARM "b") over the header to the start-up code.
    EXPECT_EQ(rom[3], 0xEA);
    EXPECT_EQ(std::string(rom.begin() + 0xA0, rom.begin() + 0xAC), std::string("TOVANE DEMO\0", 12));
    EXPECT_EQ(std::string(rom.begin() + 0xAC, rom.begin() + 0xB2), "TVDE01");
    EXPECT_EQ(rom[0xB2], 0x96);
    const int sum = std::accumulate(rom.begin() + 0xA0, rom.begin() + 0xBD, 0);
    EXPECT_EQ(rom[0xBD], static_cast<uint8_t>(-sum - 0x19));
    // The logo area is left zeroed rather than holding anyone's artwork.
    EXPECT_TRUE(std::all_of(rom.begin() + 4, rom.begin() + 0xA0, [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace tovane::test
