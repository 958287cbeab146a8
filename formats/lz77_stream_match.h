// Checking an encoder's choices against a stream it may have made, token by token, so
// that an encoder that chose otherwise stops at its first different token instead of
// coding the whole block (formats/encoder_match.h tries up to four of them per block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/lz77.h"

namespace tovane::lz77 {

// Takes the tokens an encoder gives, as GroupWriter does, and compares each with the
// stream's at the same place instead of writing it. Finish() then says whether the
// encoder's stream (padded with zeros) starts with every byte of `stream`.
class StreamMatcher {
public:
    explicit StreamMatcher(std::span<const uint8_t> stream) : m_want(stream.data()), m_size(stream.size()) {}

    void Header(int32_t n) {
        m_pos = kHeaderSize;
        if (m_size < kHeaderSize || m_want[0] != kType || m_want[1] != static_cast<uint8_t>(n & 0xFF) ||
            m_want[2] != static_cast<uint8_t>((n >> 8) & 0xFF) || m_want[3] != static_cast<uint8_t>((n >> 16) & 0xFF))
            m_differs = true;
        m_readPos = kHeaderSize;
    }
    void Literal(uint8_t value) {
        if (m_differs) return;
        if (!Token(false) || m_pos >= m_size || m_want[m_pos] != value) {
            m_differs = true;
            return;
        }
        ++m_pos;
    }
    void Reference(int32_t count, int32_t distance) {
        if (m_differs) return;
        const int32_t field = distance - 1;
        if (!Token(true) || m_pos + 2 > m_size ||
            m_want[m_pos] != static_cast<uint8_t>(((count - 3) << 4) | (field >> 8)) ||
            m_want[m_pos + 1] != static_cast<uint8_t>(field & 0xFF)) {
            m_differs = true;
            return;
        }
        m_pos += 2;
    }
    bool Differs() const { return m_differs; }

    // The optimal encoder's forward pass, one position after the other from 0: the
    // longest match it found at p (0 for none) and its distance. False, and the encoder
    // may stop, once the stream cannot be the one the optimal parse will give: a
    // reference of the stream that is longer than that match or at another distance, or a
    // prefix of the stream that costs more bits than the prefix of the parse taking the
    // longest match everywhere, up to a position where both have a token boundary (the
    // stream's remaining tokens after that prefix would make a cheaper stream still).
    bool Forward(int32_t p, int32_t longest, int32_t distance) {
        if (m_differs) return false;
        if (p == m_streamNext) {
            int32_t count = 0;
            int32_t from = 0;
            if (!Read(&count, &from)) return Fail();
            if (count == 0) {
                m_streamBits += kLiteralBits;
                ++m_streamNext;
            } else {
                if (longest < count || distance != from) return Fail();
                m_streamBits += kReferenceBits;
                m_streamNext += count;
            }
        }
        if (p == m_longestNext) {
            m_longestBits += longest >= kMinCount ? kReferenceBits : kLiteralBits;
            m_longestNext += longest >= kMinCount ? longest : 1;
        }
        if (m_streamNext == m_longestNext && m_longestBits < m_streamBits) return Fail();
        return true;
    }

    // Whether the encoder's stream, padded, starts with every byte of the stream.
    bool Finish() const {
        if (m_differs) return false;
        // The flag bits after the last token are zeros in every stream the encoders write.
        if (m_flagPos != kNone && m_tokens < 8 && (m_want[m_flagPos] & (0xFFu >> m_tokens)) != 0) return false;
        if ((m_pos + 3) / 4 * 4 < m_size) return false;
        for (size_t i = m_pos; i < m_size; ++i)
            if (m_want[i] != 0) return false;
        return true;
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    // A literal and a reference with their flag bits, as the optimal encoder counts them.
    static constexpr uint32_t kLiteralBits = 9;
    static constexpr uint32_t kReferenceBits = 17;

    bool Fail() {
        m_differs = true;
        return false;
    }
    // The flag bit of the next token is the kind the encoder gives.
    bool Token(bool reference) {
        if (m_tokens == 8 || m_flagPos == kNone) {
            if (m_pos >= m_size) return false;
            m_flagPos = m_pos++;
            m_tokens = 0;
        }
        const bool set = (m_want[m_flagPos] & (0x80u >> m_tokens)) != 0;
        ++m_tokens;
        return set == reference;
    }
    // The stream's next token, read on its own: count 0 for a literal.
    bool Read(int32_t* count, int32_t* distance) {
        if (m_readTokens == 8 || m_readFlagPos == kNone) {
            if (m_readPos >= m_size) return false;
            m_readFlagPos = m_readPos++;
            m_readTokens = 0;
        }
        const bool reference = (m_want[m_readFlagPos] & (0x80u >> m_readTokens)) != 0;
        ++m_readTokens;
        if (!reference) {
            if (m_readPos >= m_size) return false;
            ++m_readPos;
            *count = 0;
            return true;
        }
        if (m_readPos + 2 > m_size) return false;
        *count = (m_want[m_readPos] >> 4) + kMinCount;
        *distance = (((m_want[m_readPos] & 0x0F) << 8) | m_want[m_readPos + 1]) + 1;
        m_readPos += 2;
        return true;
    }

    const uint8_t* m_want;
    size_t m_size;
    bool m_differs = false;
    // The encoder's tokens compared so far.
    size_t m_pos = 0;
    size_t m_flagPos = kNone;
    int m_tokens = 0;
    // The stream's tokens read for Forward, and the two parses' positions and bits.
    size_t m_readPos = 0;
    size_t m_readFlagPos = kNone;
    int m_readTokens = 0;
    int32_t m_streamNext = 0;
    int32_t m_longestNext = 0;
    uint32_t m_streamBits = 0;
    uint32_t m_longestBits = 0;
};

// The tree encoder (formats/lz77_tree_encoder.cpp) checked against a stream.
bool TreeEncodesTo(std::span<const uint8_t> data, int32_t minDisp, std::span<const uint8_t> stream);

enum class Verdict { encodes, differs, undecided };
// A greedy encoder (greedy with farthestRule, gbagfx without) checked against a stream
// from the stream's own tokens, without running it (formats/lz77_greedy_check.cpp): the
// answer EncodesTo gives, or undecided where the check would cost more than the encoder.
Verdict GreedyEncodesTo(std::span<const uint8_t> data, int32_t minDisp, bool farthestRule, EncoderScratch& scratch,
                        std::span<const uint8_t> stream);

}  // namespace tovane::lz77
