// The whole-ROM buffer: every byte of sizes around the huge page usable, moves that hand
// the memory over once, and a short read kept short.
#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace tovane {
namespace {

TEST(LargeBuffer, EveryByteHoldsWhatWasWrittenAndMovesHandItOver) {
    for (const size_t size : {size_t{1}, size_t{4095}, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{2} << 20) + 1}) {
        LargeBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        for (size_t i = 0; i < size; ++i) buffer.data()[i] = static_cast<uint8_t>(i * 31);
        LargeBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.size(), 0u);
        LargeBuffer assigned(16);
        assigned = std::move(moved);
        ASSERT_EQ(assigned.size(), size);
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) wrong += assigned.Bytes()[i] != static_cast<uint8_t>(i * 31);
        EXPECT_EQ(wrong, 0u) << size;
        assigned.Shrink(size / 2);
        EXPECT_EQ(assigned.Bytes().size(), size / 2);
        assigned.Shrink(size);  // never grows back
        EXPECT_EQ(assigned.size(), size / 2);
    }
    EXPECT_TRUE(LargeBuffer(0).Bytes().empty());
}

}  // namespace
}  // namespace tovane
