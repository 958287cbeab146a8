/*
 * Builds a byte image from separate writes. The title, word, header and block writers each turn
 * their input into plain bytes and pass them to Bytes, which grows the image when needed and
 * copies them in, so a later write replaces an earlier one where they overlap.
 */
#include "tests/rom_builder.h"

#include <algorithm>

#include "bench/reference/lz77_reference.h"
#include "tests/temp_dir.h"

namespace tovane::test {

RomBuilder::RomBuilder(size_t size, uint8_t fill) : m_data(size, fill) {}

void RomBuilder::Fit(size_t end) {
    // The gap before a write past the end becomes zeros, not the constructor's fill byte.
    if (m_data.size() < end) m_data.resize(end, 0);
}

RomBuilder& RomBuilder::Title(const std::string& title) {
    std::vector<uint8_t> bytes(18, 0);
    // A longer title is cut at 18 bytes, so the bytes from 0xB2 on stay untouched.
    std::copy_n(title.begin(), std::min<size_t>(title.size(), 18), bytes.begin());
    return Bytes(0xA0, bytes);
}

RomBuilder& RomBuilder::Bytes(uint32_t offset, const std::vector<uint8_t>& bytes) {
    Fit(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), m_data.begin() + offset);
    return *this;
}

RomBuilder& RomBuilder::Word(uint32_t offset, uint32_t value) {
    return Bytes(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

RomBuilder& RomBuilder::Header(uint32_t offset, uint32_t size, uint8_t firstFlag) {
    // Size 0x1234 is stored as 34 12 00; bits above the low 24 are dropped.
    return Bytes(offset, {0x10, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                          static_cast<uint8_t>(size >> 16), firstFlag});
}

uint32_t RomBuilder::Block(uint32_t offset, const std::vector<uint8_t>& decoded, int32_t minDisp) {
    const auto stream = reference::Encode(decoded.data(), static_cast<int32_t>(decoded.size()), minDisp);
    Bytes(offset, stream);
    return static_cast<uint32_t>(stream.size());
}

std::string RomBuilder::WriteTo(const std::string& path) const {
    WriteFileBytes(path, m_data);
    return path;
}

}  // namespace tovane::test
