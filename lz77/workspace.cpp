#include "lz77/workspace.h"

#include <cstring>
#include <span>

#include "platform/atomic_file.h"
#include "platform/file.h"

namespace tovane {

CLzWorkspace::CLzWorkspace() {
    std::memset(m_display, 0, sizeof m_display);
    std::memset(m_area, 0, sizeof m_area);
    std::memset(m_palette, 0, sizeof m_palette);
    std::memset(m_packed, 0, sizeof m_packed);
}

void CLzWorkspace::Decode() {
    uint8_t* const area = m_area;
    m_nCursor = 0;
    const uint8_t type = area[0];
    const int32_t size = area[1] | (area[2] << 8) | (area[3] << 16);
    m_nCursor = 4;
    if (type != kTypeLz77 || size > kMaxDecodedSize) {
        m_nLength = 0;
        return;
    }
    m_nLength = size;
    if (size == 0) return;

    // Positions count in m_area: the cursor in the window, the output after it. The
    // cursor stays below kInputSize for any bytes (see kInputSize), and a source never
    // lies more than kMaxDistance before the output start.
    int32_t cursor = 4;
    int32_t out = kInputSize;
    const int32_t end = kInputSize + size;
    while (true) {
        const uint8_t flags = area[cursor++];
        if (flags == 0) {
            for (int i = 0; i < 8; ++i) {
                area[out++] = area[cursor++];
                if (out == end) goto done;
            }
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            if ((flags & (1u << bit)) == 0) {
                area[out++] = area[cursor++];
                if (out == end) goto done;
            } else {
                const uint8_t b0 = area[cursor];
                const uint8_t b1 = area[cursor + 1];
                cursor += 2;
                const int32_t count = (b0 >> 4) + kMinCount;
                int32_t from = out - (((b0 & 0x0F) << 8) | b1) - 1;
                for (int32_t i = 0; i < count; ++i) {
                    area[out++] = area[from++];
                    if (out == end) goto done;
                }
            }
        }
    }
done:
    m_nCursor = cursor;
}

void CLzWorkspace::DecodeAt(uint32_t offset, const std::string& romPath) {
    CFile rom(romPath, CFile::Mode::read);
    rom.Seek(static_cast<int64_t>(offset), CFile::From::begin);
    rom.Read(m_input, static_cast<uint32_t>(kInputSize));
    rom.Close();
    Decode();
}

void CLzWorkspace::DecodeToDisplay(uint32_t offset, const std::string& romPath) {
    DecodeAt(offset, romPath);
    if (m_nLength > 0) std::memcpy(m_display, m_output, static_cast<size_t>(m_nLength));
}

void CLzWorkspace::ReadPalette(uint32_t offset, const std::string& romPath) {
    std::memset(m_palette, 0, sizeof m_palette);
    DecodeAt(offset, romPath);
    if (m_nLength > kPaletteSize) m_nLength = kPaletteSize;
    if (m_nLength > 0) std::memcpy(m_palette, m_output, static_cast<size_t>(m_nLength));
}

void CLzWorkspace::DumpBlock(uint32_t offset, const std::string& romPath, const std::string& outPath) {
    RefuseOutputOverInput(outPath, romPath);
    DecodeAt(offset, romPath);
    WriteFileAtomically(outPath, std::span<const uint8_t>(m_output, static_cast<size_t>(m_nLength)));
}

}  // namespace tovane
