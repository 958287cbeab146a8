/*
 * Moves LZ77 data between files and the workspace's fixed buffers. DecodeAt fills m_input from a
 * file and Decode expands it into m_output, setting m_nLength and m_nCursor; the display, palette
 * and dump methods build on that and use m_output straight away, as the next decode reuses it.
 * Encoding goes the other way, into m_packed and m_nPackedLength.
 */
#include "lz77/workspace.h"

#include <cstring>
#include <vector>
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
    // The window's last kMaxDistance bytes are what lies just before the output.
    const lz77::DecodeResult result =
        lz77::Decode({m_input, static_cast<size_t>(kInputSize)}, {m_output, static_cast<size_t>(kOutputSize)},
                     {m_input + kInputSize - kMaxDistance, static_cast<size_t>(kMaxDistance)});
    m_nLength = result.length;
    m_nCursor = result.consumed;
}

namespace lz77 {

DecodeResult DecodeAsWindow(std::span<const uint8_t> rest, std::span<uint8_t> out) {
    constexpr auto kWindow = static_cast<size_t>(CLzWorkspace::kInputSize);
    constexpr auto kTail = static_cast<size_t>(kMaxDistance);
    // With a full window available the spans point straight into rest, without a copy; the third
    // is the window's own last kTail bytes.
    if (rest.size() >= kWindow) return Decode(rest.first(kWindow), out, rest.subspan(kWindow - kTail, kTail));
    // Near the end of the bytes: the window as DecodeAt into a cleared workspace leaves it.
    std::vector<uint8_t> window(kWindow, 0);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!rest.empty()) std::memcpy(window.data(), rest.data(), rest.size());
    return Decode(window, out, std::span<const uint8_t>(window).last(kTail));
}

}  // namespace lz77

void CLzWorkspace::DecodeAt(uint32_t offset, const std::string& romPath) {
    CFile rom(romPath, CFile::Mode::read);
    rom.Seek(static_cast<int64_t>(offset), CFile::From::begin);
    rom.Read(m_input, static_cast<uint32_t>(kInputSize));
    rom.Close();
    Decode();
}

void CLzWorkspace::DecodeToDisplay(uint32_t offset, const std::string& romPath) {
    DecodeAt(offset, romPath);
    // Only the decoded bytes are replaced; the rest of m_display keeps its earlier content.
    if (m_nLength > 0) std::memcpy(m_display, m_output, static_cast<size_t>(m_nLength));
}

void CLzWorkspace::ReadPalette(uint32_t offset, const std::string& romPath) {
    // Clearing first leaves zeros behind a palette shorter than the buffer.
    std::memset(m_palette, 0, sizeof m_palette);
    DecodeAt(offset, romPath);
    // Longer data is cut to fit m_palette, and m_nLength afterwards reports the cut length.
    if (m_nLength > kPaletteSize) m_nLength = kPaletteSize;
    if (m_nLength > 0) std::memcpy(m_palette, m_output, static_cast<size_t>(m_nLength));
}

void CLzWorkspace::Encode(const uint8_t* src, int32_t n, const lz77::EncodeOptions& options) {
    // A negative n would turn into a huge size_t, so it gives a packed length of 0 without calling
    // the encoder.
    const size_t length = n < 0 ? 0 : lz77::Encode({src, static_cast<size_t>(n)}, options, m_encoder, m_packed);
    m_nPackedLength = static_cast<int32_t>(length);
}

void CLzWorkspace::Encode(const uint8_t* src, int32_t n, int32_t minDisp) { Encode(src, n, {minDisp, false}); }

void CLzWorkspace::EncodeBest(const uint8_t* src, int32_t n, int32_t minDisp) { Encode(src, n, {minDisp, true}); }

void CLzWorkspace::DumpBlock(uint32_t offset, const std::string& romPath, const std::string& outPath) {
    // This comes first, before the workspace is changed or any output is written.
    RefuseOutputOverInput(outPath, romPath);
    DecodeAt(offset, romPath);
    WriteFileAtomically(outPath, std::span<const uint8_t>(m_output, static_cast<size_t>(m_nLength)));
}

}  // namespace tovane
