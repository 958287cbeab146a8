// The fixed buffers the document decodes blocks into and draws pictures from, with the
// decode behaviour the window has always had (see DecodeAt).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "formats/workspace.h"

namespace tovane {

class DisplayBuffers {
public:
    static constexpr int32_t kDisplaySize = CBlockWorkspace::kDisplaySize;
    static constexpr int32_t kPaletteSize = CBlockWorkspace::kPaletteSize;

    DisplayBuffers() : m_ws(std::make_unique<CBlockWorkspace>()) {}

    // Decodes the block at offset of the ROM's bytes. The decoder's window takes as many
    // bytes as the ROM has from offset on; the rest of it keeps what it held.
    void DecodeAt(std::span<const uint8_t> rom, uint32_t offset);
    // DecodeAt, then the decoded bytes to the start of the display buffer.
    void DecodeToDisplay(std::span<const uint8_t> rom, uint32_t offset);
    // The palette area zeroed, DecodeAt, the first 512 decoded bytes into it.
    void ReadPalette(std::span<const uint8_t> rom, uint32_t offset);

    // The last decode: its length (capped at 512 by ReadPalette) and stream length.
    int32_t Length() const { return m_ws->m_nLength; }
    void SetLength(int32_t length) { m_ws->m_nLength = length; }
    int32_t Consumed() const { return m_ws->m_nCursor; }
    std::span<const uint8_t> Decoded() const;

    const uint8_t* Display() const { return m_ws->m_display; }
    uint8_t* Display() { return m_ws->m_display; }
    const uint8_t* PaletteArea() const { return m_ws->m_palette; }
    uint8_t* PaletteArea() { return m_ws->m_palette; }

private:
    std::unique_ptr<CBlockWorkspace> m_ws;
};

}  // namespace tovane
