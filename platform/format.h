// Offsets as the program writes them everywhere: eight upper-case hexadecimal digits.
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

}  // namespace tovane
