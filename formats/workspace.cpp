/*
 * Decodes compressed blocks from ROM files into fixed buffers and encodes new ones. The calls that
 * take a ROM path go through DecodeAt, which fills m_input and runs Decode; what they copy or
 * write then comes from m_output, sized by m_nLength. Each decode reuses these members, so a
 * result must be taken before the next call.
 */
#include "formats/workspace.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"

namespace tovane {

CBlockWorkspace::CBlockWorkspace() {
    std::memset(m_display, 0, sizeof m_display);
    std::memset(m_area, 0, sizeof m_area);
    std::memset(m_palette, 0, sizeof m_palette);
    std::memset(m_packed, 0, sizeof m_packed);
}

void CBlockWorkspace::Decode() {
    // The whole window lies just before the output.
    const std::span<const uint8_t> window(m_input, static_cast<size_t>(kInputSize));
    // The window is passed twice, as the stream and as the history before the output: distance 2
    // at output position 0 reads the window's last two bytes.
    const BlockDecode result = DecodeBlock(window, {m_output, static_cast<size_t>(kOutputSize)}, window);
    m_nLength = result.length;
    m_nCursor = result.consumed;
}

BlockDecode DecodeAsWindow(std::span<const uint8_t> rest, std::span<uint8_t> out) {
    constexpr auto kWindow = static_cast<size_t>(CBlockWorkspace::kInputSize);
    // The history is the same first kWindow bytes, not all of rest, so early back-references read
    // what Decode would read.
    if (rest.size() >= kWindow) return DecodeBlock(rest.first(kWindow), out, rest.first(kWindow));
    // Near the end of the bytes: the window as DecodeAt into a cleared workspace leaves it.
    std::vector<uint8_t> window(kWindow, 0);
    if (!rest.empty()) std::memcpy(window.data(), rest.data(), rest.size());
    return DecodeBlock(window, out, window);
}

void CBlockWorkspace::DecodeAt(uint32_t offset, const std::string& romPath) {
    // A failed open throws before Decode, so m_nLength and m_nCursor still describe the previous
    // block.
    CFile rom(romPath, CFile::Mode::read);
    rom.Seek(static_cast<int64_t>(offset), CFile::From::begin);
    rom.Read(m_input, static_cast<uint32_t>(kInputSize));
    rom.Close();
    Decode();
}

void CBlockWorkspace::DecodeToDisplay(uint32_t offset, const std::string& romPath) {
    DecodeAt(offset, romPath);
    if (m_nLength > 0) std::memcpy(m_display, m_output, static_cast<size_t>(m_nLength));
}

void CBlockWorkspace::ReadPalette(uint32_t offset, const std::string& romPath) {
    // Cleared before the file is opened, so an error leaves zeros, not the previous palette.
    std::memset(m_palette, 0, sizeof m_palette);
    DecodeAt(offset, romPath);
    // A 600-byte block reports 512, while m_nCursor still counts its whole stream.
    if (m_nLength > kPaletteSize) m_nLength = kPaletteSize;
    if (m_nLength > 0) std::memcpy(m_palette, m_output, static_cast<size_t>(m_nLength));
}

void CBlockWorkspace::Encode(const BlockFormat& format, const uint8_t* src, int32_t n,
                             const BlockEncodeOptions& options) {
    // The sign is tested before the cast, which would turn -1 into a huge size.
    const size_t length = n < 0 ? 0 : format.encode({src, static_cast<size_t>(n)}, options,
                                                    {m_packed, static_cast<size_t>(kPackedSize)});
    m_nPackedLength = static_cast<int32_t>(length);
}

void CBlockWorkspace::DumpBlock(uint32_t offset, const std::string& romPath, const std::string& outPath) {
    RefuseOutputOverInput(outPath, romPath);
    DecodeAt(offset, romPath);
    // With m_nLength 0 an existing file is replaced by an empty one.
    WriteFileAtomically(outPath, std::span<const uint8_t>(m_output, static_cast<size_t>(m_nLength)));
}

}  // namespace tovane
