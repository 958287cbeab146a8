// Numbers and texts as the program writes them: offsets as eight upper-case hexadecimal
// digits, texts in JSON output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tovane {

inline std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// A JSON string literal of the text: quotes and backslashes escaped, control characters
// as \u escapes.
inline std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace tovane
