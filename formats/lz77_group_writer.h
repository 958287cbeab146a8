// The LZ77 stream's token groups, shared by the encoders of formats/: one flag byte
// (read from bit 7 down) before up to eight tokens.
#pragma once

#include <cstdint>

#include "formats/lz77.h"

namespace tovane::lz77 {

// Collects tokens into groups of eight behind their flag byte, as the stream wants them.
class GroupWriter {
public:
    explicit GroupWriter(uint8_t* out) : m_out(out) {}

    void Header(int32_t n) {
        m_out[0] = kType;
        m_out[1] = static_cast<uint8_t>(n & 0xFF);
        m_out[2] = static_cast<uint8_t>((n >> 8) & 0xFF);
        m_out[3] = static_cast<uint8_t>((n >> 16) & 0xFF);
        m_pos = 4;
    }
    void Literal(uint8_t value) {
        StartToken(false);
        m_out[m_pos++] = value;
    }
    void Reference(int32_t count, int32_t distance) {
        StartToken(true);
        const int32_t field = distance - 1;
        m_out[m_pos++] = static_cast<uint8_t>(((count - 3) << 4) | (field >> 8));
        m_out[m_pos++] = static_cast<uint8_t>(field & 0xFF);
    }
    // What the encoders ask a StreamMatcher (formats/lz77_stream_match.h); a writer
    // takes every token.
    static constexpr bool Differs() { return false; }
    static constexpr bool Forward(int32_t, int32_t, int32_t) { return true; }
    // Pads with zeros to a multiple of 4 and gives the stream's length.
    int32_t Finish() {
        while (m_pos % 4 != 0) m_out[m_pos++] = 0;
        return m_pos;
    }

private:
    void StartToken(bool reference) {
        if (m_tokens == 8 || m_flagPos < 0) {
            m_flagPos = m_pos++;
            m_out[m_flagPos] = 0;
            m_tokens = 0;
        }
        if (reference) m_out[m_flagPos] = static_cast<uint8_t>(m_out[m_flagPos] | (0x80u >> m_tokens));
        ++m_tokens;
    }

    uint8_t* m_out;
    int32_t m_pos = 0;
    int32_t m_flagPos = -1;
    int m_tokens = 0;
};

}  // namespace tovane::lz77
