// The old block a write in place goes over: its stream's own length, and where its
// padding ends.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "bench/reference/lz77_reference.h"
#include "tests/rom_builder.h"
#include "platform/gba.h"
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

// The free runs from the blocks whose bound reaches a long enough run equal the free runs
// from every listed block walked, and the set that walks a block when a question reaches
// it answers as the whole list, on random ROMs: blocks of every format (some whose
// streams hold long filler runs of their own, some ending right where filler starts,
// some cut by the end of the ROM), listed with entries into filler, noise and the header,
// duplicates and entries past the end, searched for runs of many lengths.
TEST(ListedBlocks, TheBlocksWalkedOnDemandAnswerAsEveryBlockWalked) {
    std::mt19937 random(2323);
    size_t walked = 0, listed = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> rom;
        std::vector<uint32_t> images, palettes;
        const size_t size = 0x100 + random() % 0x6000;
        while (rom.size() < size) {
            const uint32_t kind = random() % 5;
            if (kind < 2) {
                rom.insert(rom.end(), 1 + random() % (random() % 2 ? 40 : 700), kind == 0 ? 0x00 : 0xFF);
            } else if (kind == 2) {
                for (uint32_t k = 1 + random() % 200; k > 0; --k) rom.push_back(static_cast<uint8_t>(random()));
            } else {
                // Constant data makes the filters' streams runs of zeros; noise makes long literals.
                std::vector<uint8_t> data(1 + random() % 900, static_cast<uint8_t>(random() % 3 ? 0 : random()));
                if (random() % 2)
                    for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 4 ? b : random());
                const BlockFormat& format = *BlockFormats()[random() % BlockFormats().size()];
                const std::vector<uint8_t> stream = EncodeBlock(format, data, {});
                if (stream.empty()) continue;
                (random() % 4 ? images : palettes).push_back(kRomAddressBase + static_cast<uint32_t>(rom.size()));
                rom.insert(rom.end(), stream.begin(), stream.end());
            }
        }
        if (random() % 3 == 0) rom.resize(rom.size() - random() % 40);  // the last block cut short
        for (uint32_t k = random() % 30; k > 0; --k)
            (k % 2 ? images : palettes).push_back(static_cast<uint32_t>(random() % (rom.size() + 100)));
        if (!images.empty()) images.push_back(images.front());
        const std::vector<BlockExtent> all = ListedBlocks(rom, images, palettes);
        // The set walked on demand answers as the whole list does, in its order, added blocks last.
        ListedBlockSet set(rom, images, palettes);
        const BlockExtent added{static_cast<uint32_t>(random() % rom.size()), 1 + static_cast<uint32_t>(random() % 900), true};
        set.Add(added);
        for (int query = 0; query < 12; ++query) {
            const uint32_t begin = static_cast<uint32_t>(random() % (rom.size() + 64));
            const uint64_t end = begin + random() % (query % 3 ? 64 : 0x2000);
            std::vector<BlockExtent> want;
            for (const BlockExtent& block : all)
                if (block.offset < end && uint64_t{block.offset} + block.length > begin) want.push_back(block);
            if (added.offset < end && uint64_t{added.offset} + added.length > begin) want.push_back(added);
            const std::vector<BlockExtent> got = set.Overlapping(begin, end);
            ASSERT_EQ(got.size(), want.size()) << "round " << round << ", " << begin << " to " << end;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].offset, want[i].offset);
                EXPECT_EQ(got[i].length, want[i].length);
                EXPECT_EQ(got[i].palette, want[i].palette);
            }
        }
        for (const uint32_t minLength : {0u, 1u, 5u, 16u, 64u, 300u, 2000u}) {
            const std::vector<BlockExtent> near = ListedBlocksNearFreeRuns(rom, images, palettes, minLength);
            if (minLength >= 300) {
                walked += near.size();
                listed += all.size();
            }
            const std::vector<FreeRun> want = FindFreeRuns(rom, minLength, all), got = FindFreeRuns(rom, minLength, near);
            ASSERT_EQ(got.size(), want.size()) << "round " << round << ", at least " << minLength;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].offset, want[i].offset) << "round " << round << ", at least " << minLength;
                EXPECT_EQ(got[i].length, want[i].length);
                EXPECT_EQ(got[i].filler, want[i].filler);
            }
        }
    }
    EXPECT_LT(walked, listed / 2);  // runs that long: most blocks were left unwalked
}

}  // namespace
}  // namespace tovane::test
