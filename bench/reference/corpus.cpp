/*
 * Builds sample bytes from a seeded std::mt19937 and plain remainders. The standard fixes that
 * generator's sequence and no library distribution is used, so the same size and seed give the
 * same bytes with any standard library.
 */
#include "bench/reference/corpus.h"

#include <algorithm>
#include <random>

namespace tovane::reference {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> TileLikeBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    // The last tile may run up to 31 bytes past n before the final resize cuts it.
    out.reserve(n + 32);
    std::vector<std::vector<uint8_t>> tiles;
    while (out.size() < n) {
        std::vector<uint8_t> tile(32);
        const uint32_t pick = rng() % 10;
        // Three picks in ten repeat an earlier tile; while there is none, they fall through to a
        // solid tile.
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
                // The even pixel takes the low nibble: colours 5 then 10 give 0xA5.
                byte = static_cast<uint8_t>(px % 2 == 0 ? (byte & 0xF0) | current : (byte & 0x0F) | current << 4);
            }
        }
        // Copies are stored too, so a repeated tile grows likelier to be picked again.
        tiles.push_back(tile);
        out.insert(out.end(), tile.begin(), tile.end());
    }
    out.resize(n);
    return out;
}

}  // namespace tovane::reference
