/*
 * Loads files on both sides of the 32768-byte limit into a buffer prefilled with 0xEE, so that any
 * byte the loader did not write still shows. A refused file must report length 0 and leave the
 * first byte alone; an accepted one must match byte for byte.
 */
#include "exchange/raw.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/file.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

TEST(ReadRawFile, ReadsUpTo32768BytesAndRefusesMore) {
    test::TempDir dir;
    struct Case {
        size_t size;
        bool tooBig;
    };
    for (const Case c : {Case{0, false}, Case{1000, false}, Case{32768, false}, Case{32769, true}, Case{70000, true}}) {
        std::vector<uint8_t> bytes(c.size);
        // Starts 1, 8, 15, so a refused file that was read anyway would put 1 over the 0xEE at
        // index 0.
        for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        test::WriteFileBytes(dir.File("block.raw"), bytes);
        std::vector<uint8_t> buffer(kMaxRawLength, 0xEE);
        const RawLoad load = ReadRawFile(dir.File("block.raw"), buffer.data());
        EXPECT_EQ(load.tooBig, c.tooBig) << c.size;
        if (c.tooBig) {
            EXPECT_EQ(load.length, 0);
            EXPECT_EQ(buffer[0], 0xEE) << "nothing read";
        } else {
            EXPECT_EQ(load.length, static_cast<int32_t>(c.size));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin())) << c.size;
            // A file of exactly kMaxRawLength bytes fills the buffer and leaves no byte after it
            // to check.
            if (c.size < kMaxRawLength) {
                EXPECT_EQ(buffer[c.size], 0xEE);
            }
        }
    }
    EXPECT_STREQ(kRawTooBigMessage, "RAW too big");
    EXPECT_THROW(ReadRawFile(dir.File("missing.raw"), std::vector<uint8_t>(kMaxRawLength).data()), CFileException);
}

}  // namespace
}  // namespace tovane
