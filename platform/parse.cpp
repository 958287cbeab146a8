/*
 * Turns text into numbers, strictly: the whole text must fit the form, and a refusal is an empty
 * optional, never an exception or a partial value. The hexadecimal readers all end in
 * ParseHexDigits and the decimal ones in ParseDecimal, so digit and overflow checks live in those
 * two.
 */
#include "platform/parse.h"

#include "platform/gba.h"

namespace tovane {

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// True for empty text as well, which ParseHexDigits refuses.
bool IsHexDigits(std::string_view text) {
    for (const char c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

std::optional<uint32_t> ParseHexDigits(std::string_view digits) {
    // Eight digits fill 32 bits, so the shift below never pushes a set bit out.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        const int digit = HexValue(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<uint32_t> ParseHex(std::string_view text) {
    // A bare "0x" keeps its prefix and is then refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return ParseHexDigits(text);
}

std::optional<uint32_t> FileOffsetOf(uint32_t typed) {
    // Must precede the size check, which would refuse every address: 0x08001234 gives 0x1234,
    // 0x09000000 gives 0x1000000, while 0x02000000 is neither address nor offset.
    if (typed >= kRomAddressBase && typed < kRomAddressEnd) return typed & kRomOffsetMask;
    if (typed >= kMaxRomSize) return std::nullopt;
    return typed;
}

std::optional<int64_t> ParseDecimal(std::string_view text, int64_t lo, int64_t hi) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude saturates instead of wrapping, so long runs of digits are refused.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    // The largest magnitude that can take another digit, even a 9, within 64 bits. UINT64_MAX lies
    // above it, so a saturated value stays saturated.
    constexpr uint64_t kGrowLimit = (UINT64_MAX - 9) / 10;
    uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude > kGrowLimit ? UINT64_MAX : magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    // The negative side reaches one further: -9223372036854775808 passes, the same digits without
    // a sign do not.
    if (magnitude > (negative ? kLimit : kLimit - 1)) return std::nullopt;
    // Negated while unsigned, since that lowest value has no positive int64_t counterpart.
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseDecimalField(std::string_view text, int64_t lo, int64_t hi) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Only the outer blanks are gone; one between sign and digits is still refused.
    return ParseDecimal(text, lo, hi);
}

std::optional<uint32_t> ParseLength(std::string_view text, uint32_t lo, uint32_t hi) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::optional<uint32_t> value;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = ParseHexDigits(text.substr(2));
    } else if (!text.empty() && text[0] != '+' && text[0] != '-') {
        // Without 0x the text is decimal: "10" gives 10, "0x10" gives 16. The upper bound makes
        // the cast lossless.
        if (const auto decimal = ParseDecimal(text, 0, UINT32_MAX)) value = static_cast<uint32_t>(*decimal);
    }
    if (!value || *value < lo || *value > hi) return std::nullopt;
    return value;
}

}  // namespace tovane
