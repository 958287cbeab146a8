// Numbers and texts as the program writes them: the one family of hexadecimal texts
// (always upper-case digits), texts in JSON output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tovane {

// At least `digits` digits, no 0x: HexDigits(0x7FFF, 4) "7FFF", HexDigits(0xA, 1) "A".
inline std::string HexDigits(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// Offsets as the index files, labels and file names give them: "0000ABCD".
inline std::string Hex8(uint32_t value) { return HexDigits(value, 8); }

// The same with 0x before it, as messages give offsets: "0x0000ABCD".
inline std::string Hex0x8(uint32_t value) { return "0x" + Hex8(value); }

// Lengths and sizes in messages: 0x and the digits they need, "0x1A2", "0x0".
inline std::string HexSize(uint32_t value) { return "0x" + HexDigits(value, 1); }

// The length of the valid UTF-8 sequence starting at text[i] (1 to 4), or 0 when the
// byte there starts none: no overlong forms, no surrogates, nothing past U+10FFFF.
inline size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// A JSON string literal of the text, always valid UTF-8: quotes and backslashes
// escaped, control characters as \u escapes, valid UTF-8 sequences as they are, and
// every byte that is not part of one (a file name in another encoding) as \u00XX of
// the byte, the character its Latin-1 reading gives.
inline std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        const size_t n = u < 0x20 ? 0 : Utf8SequenceLength(text, i);
        if (n == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out + "\"";
}

}  // namespace tovane
