// Builds ROM images for tests: LZ77 blocks, raw headers and pointers at chosen offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/reference/corpus.h"

namespace tovane::test {

class RomBuilder {
public:
    explicit RomBuilder(size_t size, uint8_t fill = 0);

    // The 18 title bytes at 0xA0 (shorter texts are padded with zeros).
    RomBuilder& Title(const std::string& title);
    RomBuilder& Bytes(uint32_t offset, const std::vector<uint8_t>& bytes);
    RomBuilder& Word(uint32_t offset, uint32_t value);  // little-endian
    // A pointer to target in the console's form: 0x08000000 | target.
    RomBuilder& Pointer(uint32_t at, uint32_t target) { return Word(at, 0x08000000u | target); }
    // Five header bytes: 0x10, the 24-bit size, the first flag byte.
    RomBuilder& Header(uint32_t offset, uint32_t size, uint8_t firstFlag = 0);
    // A real LZ77 block (greedy stream) of these decoded bytes; returns its stream length.
    uint32_t Block(uint32_t offset, const std::vector<uint8_t>& decoded, int32_t minDisp = 1);

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t>& Data() { return m_data; }
    // Writes the image to a file and returns its path.
    std::string WriteTo(const std::string& path) const;

private:
    void Fit(size_t end);
    std::vector<uint8_t> m_data;
};

// Deterministic bytes for tests (random, and 4-bit tile-like graphics).
using reference::RandomBytes;
using reference::TileLikeBytes;

}  // namespace tovane::test
