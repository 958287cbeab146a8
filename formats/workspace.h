// The decode workspace: one fixed block of buffers in which the window decodes every
// block, whatever its format (the table of formats/block_format.h), and encodes every
// new block.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/block_format.h"
#include "formats/lz77.h"

namespace tovane {

class CBlockWorkspace {
public:
    static constexpr int32_t kDisplaySize = 65536;
    // Largest block that is decoded: a larger size field records length 0.
    static constexpr int32_t kMaxDecodedSize = 65536;
    // The longest stream of the largest block: that of LZ77, whose streams are the
    // longest of the formats: header, one flag byte per eight tokens, one byte per
    // literal, plus one for a last back-reference cut short after one byte; rounded up
    // to a multiple of 4. A stream can never run past it, so every block decodes from
    // its own bytes and the cursor is its true compressed size.
    static constexpr int32_t kInputSize = (4 + kMaxDecodedSize + kMaxDecodedSize / 8 + 1 + 3) / 4 * 4;
    static constexpr int32_t kOutputSize = 98304;
    static constexpr int32_t kPaletteSize = 512;
    static constexpr int32_t kPackedSize = 40000;
    // Largest input of the encoders (the tile buffer of Write to Rom).
    static constexpr int32_t kMaxEncodeSize = 32768;

    CBlockWorkspace();
    CBlockWorkspace(const CBlockWorkspace&) = delete;
    CBlockWorkspace& operator=(const CBlockWorkspace&) = delete;

    // Decodes the stream in m_input into m_output with the format its type byte names
    // (DecodeBlock); sets m_nLength and m_nCursor. No format: length 0, cursor 4. The
    // stream never runs past the window (see kInputSize), and a back-reference before
    // the first output byte reads the end of the window, as the output follows it.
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

    // The format's encoder into m_packed / m_nPackedLength. A negative n, or what the
    // encoder refuses (more than its largest input, options out of range), gives
    // m_nPackedLength 0.
    void Encode(const BlockFormat& format, const uint8_t* src, int32_t n, const BlockEncodeOptions& options);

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
};

// The workspace with the LZ77 encoder's own calls, as the codec's tests drive it.
class CLzWorkspace : public CBlockWorkspace {
public:
    static constexpr int32_t kMaxDistance = lz77::kMaxDistance;
    static constexpr int32_t kMinCount = lz77::kMinCount;
    static constexpr int32_t kMaxCount = lz77::kMaxCount;

    using CBlockWorkspace::Encode;
    // Greedy encoder: longest match at each position, nearest distance on ties.
    void Encode(const uint8_t* src, int32_t n, int32_t minDisp) { Encode(src, n, {minDisp, false}); }
    // Shortest stream the format allows for the same distances and counts.
    void EncodeBest(const uint8_t* src, int32_t n, int32_t minDisp) { Encode(src, n, {minDisp, true}); }
    void Encode(const uint8_t* src, int32_t n, const BlockEncodeOptions& options) {
        Encode(kLz77Format, src, n, options);
    }
};

// What CBlockWorkspace::Decode gives for a block whose bytes from its header on are
// `rest`, read into a window of zeros, without a workspace: bytes past the end of `rest`
// read as 0 and a back-reference before the first output byte reads the window's end.
// So the status is never truncated; consumed > rest.size() tells a stream that runs past
// its bytes. `out` needs CBlockWorkspace::kMaxDecodedSize bytes for every block to decode.
BlockDecode DecodeAsWindow(std::span<const uint8_t> rest, std::span<uint8_t> out);

}  // namespace tovane
