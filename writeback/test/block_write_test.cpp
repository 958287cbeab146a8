// The old block a write in place goes over: its stream's own length, and where its
// padding ends.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bench/reference/lz77_reference.h"
#include "tests/rom_builder.h"
#include "writeback/block_write.h"

namespace tovane::test {
namespace {

// The fit rule: the new stream's own length against the old stream's own length, and the
// padding written only over the old stream and its zero padding.
TEST(InPlaceFit, StreamLengthsAndPaddingDecide) {
    // An old block whose stream is 0x641 bytes, padded with three zeros, and the next
    // block right after the padding.
    std::vector<uint8_t> rom(0x3000, 0xFF);
    const std::vector<uint8_t> d = RandomBytes(1424, 43);
    std::vector<uint8_t> old = reference::Encode(d.data(), static_cast<int32_t>(d.size()), 1);
    const uint32_t oldLength = StreamLength(old);
    ASSERT_EQ(old.size() % 4, 0u);
    std::copy(old.begin(), old.end(), rom.begin() + 0x1000);
    const size_t next = 0x1000 + old.size();
    rom[next] = 0x10;
    const std::optional<OldBlock> block = OldBlockAt(rom, 0x1000);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->streamLength, oldLength);
    EXPECT_EQ(block->writableEnd, next);
    // A stream as long as the old one fits, its padding stops at the next block.
    EXPECT_EQ(InPlaceLength(old, 0x1000, *block), old.size());
    for (const auto& [extra, fits] : {std::pair{-1, true}, std::pair{0, true}, std::pair{1, false}}) {
        SCOPED_TRACE(extra);
        EXPECT_EQ(oldLength + static_cast<uint32_t>(extra) <= block->streamLength, fits);
    }
    // Bytes after the stream that are not zero are not its padding.
    rom[0x1000 + oldLength] = 0x77;
    if (oldLength % 4 != 0) {
        const std::optional<OldBlock> tight = OldBlockAt(rom, 0x1000);
        ASSERT_TRUE(tight);
        EXPECT_EQ(tight->writableEnd, 0x1000 + oldLength);
        EXPECT_EQ(InPlaceLength(old, 0x1000, *tight), oldLength);
    }
    // No block: past the end, a wrong header, a stream cut by the end.
    EXPECT_FALSE(OldBlockAt(rom, 0x5000));
    EXPECT_FALSE(OldBlockAt(rom, 0x2000));
    std::vector<uint8_t> cut(rom.begin(), rom.begin() + 0x1100);
    EXPECT_FALSE(OldBlockAt(cut, 0x1000));
}

}  // namespace
}  // namespace tovane::test
