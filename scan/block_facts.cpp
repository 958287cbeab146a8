#include "scan/block_facts.h"

#include <algorithm>
#include <cstring>

#include "lz77/codec.h"
#include "lz77/workspace.h"
#include "platform/gba.h"

namespace tovane {

namespace {

constexpr auto kWindow = static_cast<size_t>(CLzWorkspace::kInputSize);
constexpr auto kBefore = static_cast<size_t>(lz77::kMaxDistance);

// The ROM's last window of bytes followed by a window of zeros: the window of a block
// near the end (or past it) is a plain part of it, so no block copies its own.
class ZeroPaddedTail {
public:
    explicit ZeroPaddedTail(std::span<const uint8_t> rom) : m_rom(rom) {}

    std::span<const uint8_t> Window(uint32_t offset) {
        if (offset < m_rom.size() && m_rom.size() - offset >= kWindow) return m_rom.subspan(offset, kWindow);
        if (m_bytes.empty()) {
            const size_t kept = std::min(m_rom.size(), kWindow);
            m_start = m_rom.size() - kept;
            m_bytes.assign(kept + kWindow, 0);
            if (kept) std::memcpy(m_bytes.data(), m_rom.data() + m_start, kept);
        }
        const size_t at = offset < m_rom.size() ? offset - m_start : m_bytes.size() - kWindow;
        return std::span<const uint8_t>(m_bytes).subspan(at, kWindow);
    }

private:
    std::span<const uint8_t> m_rom;
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
};

BlockFacts Measure(std::span<const uint8_t> rom, uint32_t offset, ZeroPaddedTail& tail) {
    BlockFacts facts;
    if (offset < rom.size()) {
        const std::span<const uint8_t> rest = rom.subspan(offset);
        const lz77::DecodeResult own = lz77::Walk(rest, 0);
        if (own.status == lz77::DecodeStatus::clean) {
            // Every byte it read lies in the window and nothing reached before it: the
            // window's decode gives the same.
            facts = {own.length, own.consumed, true};
            return facts;
        }
    }
    const lz77::DecodeResult window = lz77::Walk(tail.Window(offset), kBefore);
    facts.size = window.length;
    facts.compressed = window.consumed;
    return facts;
}

}  // namespace

BlockFacts MeasureBlock(std::span<const uint8_t> rom, uint32_t offset) {
    ZeroPaddedTail tail(rom);
    return Measure(rom, offset, tail);
}

std::vector<BlockFacts> MeasureBlocks(std::span<const uint8_t> rom, std::span<const uint32_t> entries) {
    ZeroPaddedTail tail(rom);
    std::vector<BlockFacts> facts;
    facts.reserve(entries.size());
    for (const uint32_t entry : entries) facts.push_back(Measure(rom, entry & kRomOffsetMask, tail));
    return facts;
}

}  // namespace tovane
