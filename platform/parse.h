// Numbers as users type them: the one parser of hexadecimal text and the one of decimal
// text, used by the window's fields and dialogs and by the command line alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovane {

// True when every character is a hexadecimal digit, either case (an empty text is).
bool IsHexDigits(std::string_view text);

// One to eight hexadecimal digits, either case, nothing else: their value.
std::optional<uint32_t> ParseHexDigits(std::string_view digits);

// ParseHexDigits after an optional "0x" or "0X".
std::optional<uint32_t> ParseHex(std::string_view text);

// The file offset a typed offset stands for: a ROM address 0x08000000..0x09FFFFFF gives its
// file offset, any other value at or beyond 32 MiB is none, and smaller values are file
// offsets as they are.
std::optional<uint32_t> FileOffsetOf(uint32_t typed);

// A length as users type it: decimal digits, or hexadecimal ones after "0x" or "0X",
// blanks around allowed, within [lo, hi].
std::optional<uint32_t> ParseLength(std::string_view text, uint32_t lo, uint32_t hi);

// A signed decimal integer (an optional + or -, then digits only) within [lo, hi].
std::optional<int64_t> ParseDecimal(std::string_view text, int64_t lo, int64_t hi);

// ParseDecimal with blanks (spaces and tabs) allowed around the number.
std::optional<int64_t> ParseDecimalField(std::string_view text, int64_t lo, int64_t hi);

}  // namespace tovane
