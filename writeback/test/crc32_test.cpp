#include "writeback/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace tovane {
namespace {

uint32_t Zlib(const uint8_t* data, size_t length, uint32_t crc = 0) {
    return static_cast<uint32_t>(crc32_z(crc, data, length));
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

TEST(Crc32, KnownValues) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
    EXPECT_EQ(Crc32({}, 0x12345678u), 0x12345678u);
    // A length that folds, of bytes whose every bit pattern matters: all ones and all zeros.
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> bytes(4096 + 13, fill);
        EXPECT_EQ(Crc32(bytes), Zlib(bytes.data(), bytes.size())) << int{fill};
    }
}

// Every length around the fold's edges (64 bytes, multiples of 16), at every alignment,
// continuing from random checksums: the same values as zlib.
TEST(Crc32, MatchesZlibOverLengthsAlignmentsAndStartingChecksums) {
    const std::vector<uint8_t> bytes = RandomBytes(4096 + 64, 1);
    std::mt19937 rng(2);
    for (size_t align = 0; align < 16; ++align) {
        for (size_t length = 0; length <= 300; ++length) {
            const uint32_t start = length % 3 == 0 ? 0u : static_cast<uint32_t>(rng());
            ASSERT_EQ(Crc32({bytes.data() + align, length}, start), Zlib(bytes.data() + align, length, start))
                << "length " << length << " at " << align << " from " << start;
        }
    }
    for (const size_t length : {size_t{1023}, size_t{1024}, size_t{4095}, size_t{4096}})
        EXPECT_EQ(Crc32({bytes.data() + 3, length}), Zlib(bytes.data() + 3, length)) << length;
}

// Random pieces checksummed apart and joined, split, continued or combined, as the
// transaction and undo join a ROM's pieces: always zlib's value of the whole.
TEST(Crc32, PiecesJoinedMatchZlibOfTheWhole) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> bytes = RandomBytes(size_t{1} << 20, 4);
    for (int round = 0; round < 300; ++round) {
        const size_t begin = rng() % 4096;
        const size_t length = round % 10 == 0 ? rng() % (bytes.size() - begin) : rng() % 20000;
        const size_t split = length == 0 ? 0 : rng() % (length + 1);
        const uint8_t* at = bytes.data() + begin;
        const uint32_t whole = Zlib(at, length);
        ASSERT_EQ(Crc32({at, length}), whole) << round;
        const uint32_t first = Crc32({at, split});
        ASSERT_EQ(Crc32({at + split, length - split}, first), whole) << round;
        ASSERT_EQ(Crc32Combine(first, Crc32({at + split, length - split}), length - split), whole) << round;
    }
}

// A 16 MiB ROM's size, the size the commit's checksums run over, in four pieces.
TEST(Crc32, WholeRomInPiecesMatchesZlib) {
    const std::vector<uint8_t> rom = RandomBytes(size_t{16} << 20, 5);
    const size_t step = rom.size() / 4;
    uint32_t joined = 0;
    for (size_t i = 0; i < 4; ++i)
        joined = i == 0 ? Crc32({rom.data(), step}) : Crc32Combine(joined, Crc32({rom.data() + i * step, step}), step);
    EXPECT_EQ(joined, Zlib(rom.data(), rom.size()));
}

}  // namespace
}  // namespace tovane
