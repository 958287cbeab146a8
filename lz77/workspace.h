// The decode workspace: one fixed block of buffers in which the window decodes every
// LZ77 block of the console BIOS format (type 0x10) and encodes every new block, on top of
// the plain codec of lz77/codec.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lz77/codec.h"

namespace tovane {

class CLzWorkspace {
public:
    static constexpr int32_t kDisplaySize = 65536;
    // Largest block that is decoded: a larger size field records length 0.
    static constexpr int32_t kMaxDecodedSize = lz77::kMaxDecodedSize;
    // The longest stream of the largest block: header, one flag byte per eight tokens,
    // one byte per literal, plus one for a last back-reference cut short after one
    // byte; rounded up to a multiple of 4. A stream can never run past it, so every
    // block decodes from its own bytes and the cursor is its true compressed size.
    static constexpr int32_t kInputSize = (4 + kMaxDecodedSize + kMaxDecodedSize / 8 + 1 + 3) / 4 * 4;
    static constexpr int32_t kOutputSize = 98304;
    static constexpr int32_t kPaletteSize = 512;
    static constexpr int32_t kPackedSize = 40000;
    // Largest input of the encoders (the tile buffer of Write to Rom).
    static constexpr int32_t kMaxEncodeSize = lz77::kMaxEncodeSize;
    static constexpr int32_t kMaxDistance = lz77::kMaxDistance;
    static constexpr int32_t kMinCount = lz77::kMinCount;
    static constexpr int32_t kMaxCount = lz77::kMaxCount;

    CLzWorkspace();
    CLzWorkspace(const CLzWorkspace&) = delete;
    CLzWorkspace& operator=(const CLzWorkspace&) = delete;

    // Decodes the stream in m_input into m_output; sets m_nLength and m_nCursor. The
    // stream never runs past the window (see kInputSize), and a back-reference before the
    // first output byte reads the end of the window, as the output follows it.
    void Decode();
    // Reads up to kInputSize bytes of the ROM at offset into m_input, then decodes.
    // Fewer bytes past the offset replace only that many; the rest keeps what it held.
    void DecodeAt(uint32_t offset, const std::string& romPath);
    // DecodeAt, then the decoded bytes to the start of m_display.
    void DecodeToDisplay(uint32_t offset, const std::string& romPath);
    // Zeroes m_palette, DecodeAt, caps m_nLength at 512 and copies that much.
    void ReadPalette(uint32_t offset, const std::string& romPath);
    // DecodeAt, then the decoded bytes replace outPath as a whole (AtomicFile): a failure
    // leaves the old file. An outPath that is the ROM itself is refused (UserError).
    void DumpBlock(uint32_t offset, const std::string& romPath, const std::string& outPath);

    // The encoders into m_packed / m_nPackedLength (lz77::Encode with the workspace's
    // scratch). Greedy encoder: longest match at each position, nearest distance on ties.
    // Requires 0 <= n <= kMaxEncodeSize and 0 <= minDisp <= kMaxDistance; otherwise
    // m_nPackedLength is 0.
    void Encode(const uint8_t* src, int32_t n, int32_t minDisp);
    // Shortest stream the format allows for the same distances and counts.
    void EncodeBest(const uint8_t* src, int32_t n, int32_t minDisp);
    void Encode(const uint8_t* src, int32_t n, const lz77::EncodeOptions& options);

    uint8_t m_display[kDisplaySize];

private:
    // The window and the output are one array: a back-reference before the first output
    // byte reads the end of the window and stays inside the workspace.
    alignas(16) uint8_t m_area[kInputSize + kOutputSize];

public:
    uint8_t* const m_input = m_area;
    uint8_t* const m_output = m_area + kInputSize;
    uint8_t m_palette[kPaletteSize];
    uint8_t m_packed[kPackedSize];
    int32_t m_nPackedLength = 0;
    int32_t m_nLength = 0;
    int32_t m_nCursor = 0;

private:
    lz77::EncoderScratch m_encoder;
};

namespace lz77 {

// What CLzWorkspace::Decode gives for a block whose bytes from its header on are `rest`,
// read into a window of zeros, without a workspace: bytes past the end of `rest` read as
// 0 and a back-reference before the first output byte reads the window's end. So the
// status is never truncated; consumed > rest.size() tells a stream that runs past its
// bytes. `out` needs kMaxDecodedSize bytes for every block to decode.
DecodeResult DecodeAsWindow(std::span<const uint8_t> rest, std::span<uint8_t> out);

}  // namespace lz77

}  // namespace tovane
