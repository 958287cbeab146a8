#include "tests/rom_builder.h"

#include <algorithm>
#include <random>

#include "bench/reference/lz77_reference.h"
#include "tests/temp_dir.h"

namespace tovane::test {

RomBuilder::RomBuilder(size_t size, uint8_t fill) : m_data(size, fill) {}

void RomBuilder::Fit(size_t end) {
    if (m_data.size() < end) m_data.resize(end, 0);
}

RomBuilder& RomBuilder::Title(const std::string& title) {
    std::vector<uint8_t> bytes(18, 0);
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

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> TileLikeBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n + 32);
    std::vector<std::vector<uint8_t>> tiles;
    while (out.size() < n) {
        std::vector<uint8_t> tile(32);
        const uint32_t pick = rng() % 10;
        if (!tiles.empty() && pick < 3) {
            tile = tiles[rng() % tiles.size()];  // a repeated tile
        } else if (pick < 5) {
            const uint8_t c = static_cast<uint8_t>(rng() % 16);
            std::fill(tile.begin(), tile.end(), static_cast<uint8_t>(c | c << 4));  // a solid tile
        } else {
            // A few colours in horizontal runs, the rest background.
            const uint8_t colours[3] = {0, static_cast<uint8_t>(rng() % 16), static_cast<uint8_t>(rng() % 16)};
            uint8_t current = colours[rng() % 3];
            for (int px = 0; px < 64; ++px) {
                if (rng() % 5 == 0) current = colours[rng() % 3];
                uint8_t& byte = tile[static_cast<size_t>(px / 2)];
                byte = static_cast<uint8_t>(px % 2 == 0 ? (byte & 0xF0) | current : (byte & 0x0F) | current << 4);
            }
        }
        tiles.push_back(tile);
        out.insert(out.end(), tile.begin(), tile.end());
    }
    out.resize(n);
    return out;
}

}  // namespace tovane::test
