// The decode workspace: one fixed block of buffers in which every LZ77 block of the
// console BIOS format (type 0x10) is decoded and every new block is encoded.
//
// Stream: byte 0 is 0x10, bytes 1..3 the decoded size (24 bits, little-endian), then
// groups of one flag byte (read from bit 7 down) and up to eight tokens: a clear bit is
// a literal byte, a set bit a two-byte back-reference b0 b1 of (b0 >> 4) + 3 bytes from
// ((b0 & 0x0F) << 8 | b1) + 1 bytes back, copied one byte at a time.
#pragma once

#include <cstdint>
#include <string>

namespace tovane {

class CIndexedBitmap;

class CLzWorkspace {
public:
    static constexpr uint8_t kTypeLz77 = 0x10;
    static constexpr int32_t kDisplaySize = 65536;
    // Largest block that is decoded: a larger size field records length 0.
    static constexpr int32_t kMaxDecodedSize = 65536;
    // The longest stream of the largest block: header, one flag byte per eight tokens,
    // one byte per literal, plus one for a last back-reference cut short after one
    // byte; rounded up to a multiple of 4. A stream can never run past it, so every
    // block decodes from its own bytes and the cursor is its true compressed size.
    static constexpr int32_t kInputSize = (4 + kMaxDecodedSize + kMaxDecodedSize / 8 + 1 + 3) / 4 * 4;
    static constexpr int32_t kOutputSize = 98304;
    static constexpr int32_t kPaletteSize = 512;
    static constexpr int32_t kPackedSize = 40000;
    // Largest input of the encoders (the tile buffer of Write to Rom).
    static constexpr int32_t kMaxEncodeSize = 32768;
    static constexpr int32_t kMaxDistance = 4096;
    static constexpr int32_t kMinCount = 3;
    static constexpr int32_t kMaxCount = 18;

    CLzWorkspace();
    CLzWorkspace(const CLzWorkspace&) = delete;
    CLzWorkspace& operator=(const CLzWorkspace&) = delete;

    // Decodes the stream in m_input into m_output; sets m_nLength and m_nCursor.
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

    // Greedy encoder: longest match at each position, nearest distance on ties.
    // Requires 0 <= n <= kMaxEncodeSize, minDisp >= 0, and n == 0 or n > minDisp + 1.
    void Encode(const uint8_t* src, int32_t n, int32_t minDisp);
    // Shortest stream the format allows for the same distances and counts.
    void EncodeBest(const uint8_t* src, int32_t n, int32_t minDisp);

    // Tile encoders: the bitmap as tile bytes (tileOut, kMaxEncodeSize bytes) and its
    // colour table as palette words; result is the tile data length.
    int32_t EncodeTiles16(CIndexedBitmap& bitmap, uint8_t* tileOut, uint8_t* paletteOut);
    int32_t EncodeTiles256(CIndexedBitmap& bitmap, uint8_t* tileOut, uint8_t* paletteOut);
    // Tile encoder of the mode, then Encode (or EncodeBest when best) of the tiles or of
    // the palette words.
    void PackImage(CIndexedBitmap& bitmap, int32_t minDisp, int32_t colorMode, bool best = false);
    void PackPalette(CIndexedBitmap& bitmap, int32_t minDisp, int32_t colorMode, bool best = false);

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
    friend class LzMatchChains;
    // Encoder scratch, fixed so that encoding allocates nothing: for every match length
    // k from 3 to 18, a hash chain of the earlier positions by their first k bytes.
    static constexpr int32_t kChainLevels = kMaxCount - kMinCount + 1;
    static constexpr int32_t kChainHashBits = 12;
    int16_t m_chainHead[kChainLevels][1 << kChainHashBits];
    // By position first (one cache line per insert), and only for the last 4096 positions:
    // a chain is never followed further back than the farthest distance.
    int16_t m_chainPrev[kMaxDistance][kChainLevels];
    uint32_t m_bestCost[kMaxEncodeSize + 1];
    uint16_t m_bestLength[kMaxEncodeSize];
    uint16_t m_bestDistance[kMaxEncodeSize];
};

}  // namespace tovane
