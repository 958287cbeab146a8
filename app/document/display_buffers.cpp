#include "app/document/display_buffers.h"

#include <algorithm>
#include <cstring>

namespace tovane {

void DisplayBuffers::DecodeAt(std::span<const uint8_t> rom, uint32_t offset) {
    // As a read of the ROM file into the window: fewer bytes past the offset replace
    // only that many, and an offset past the end replaces none.
    if (offset < rom.size()) {
        const size_t n = std::min<size_t>(rom.size() - offset, static_cast<size_t>(CBlockWorkspace::kInputSize));
        std::memcpy(m_ws->m_input, rom.data() + offset, n);
    }
    m_ws->Decode();
}

void DisplayBuffers::DecodeToDisplay(std::span<const uint8_t> rom, uint32_t offset) {
    DecodeAt(rom, offset);
    if (m_ws->m_nLength > 0) std::memcpy(m_ws->m_display, m_ws->m_output, static_cast<size_t>(m_ws->m_nLength));
}

void DisplayBuffers::ReadPalette(std::span<const uint8_t> rom, uint32_t offset) {
    std::memset(m_ws->m_palette, 0, sizeof m_ws->m_palette);
    DecodeAt(rom, offset);
    if (m_ws->m_nLength > kPaletteSize) m_ws->m_nLength = kPaletteSize;
    if (m_ws->m_nLength > 0) std::memcpy(m_ws->m_palette, m_ws->m_output, static_cast<size_t>(m_ws->m_nLength));
}

std::span<const uint8_t> DisplayBuffers::Decoded() const {
    return {m_ws->m_output, static_cast<size_t>(std::max(m_ws->m_nLength, 0))};
}

}  // namespace tovane
