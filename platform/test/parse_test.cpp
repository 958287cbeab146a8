/*
 * Checks the number parsers against tables of texts and expected results, an empty optional
 * meaning refusal. Hex texts come with and without a prefix, typed offsets as file offsets or
 * cartridge addresses, decimals with inclusive bounds. A text is taken whole or not at all.
 */
#include "platform/parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace tovane {
namespace {

TEST(Parse, HexTexts) {
    // The two parsers part only at the prefix: ParseHexDigits refuses 0x, ParseHex takes it in
    // either case.
    const struct {
        const char* text;
        std::optional<uint32_t> digits;  // ParseHexDigits
        std::optional<uint32_t> hex;     // ParseHex
    } cases[] = {
        {"0", 0u, 0u},
        {"1a2B", 0x1A2Bu, 0x1A2Bu},
        {"FFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"100000000", std::nullopt, std::nullopt},  // nine digits
        {"0x1F", std::nullopt, 0x1Fu},
        {"0X1f", std::nullopt, 0x1Fu},
        {"0x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 12", std::nullopt, std::nullopt},
        {"12g", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHexDigits(c.text), c.digits) << c.text;
        EXPECT_EQ(ParseHex(c.text), c.hex) << c.text;
    }
    // An empty text passes here, though both parsers refuse it, and length is not limited: 17
    // digits pass.
    EXPECT_TRUE(IsHexDigits(""));
    EXPECT_TRUE(IsHexDigits("00aBcDeF123456789"));
    EXPECT_FALSE(IsHexDigits("0x1"));
}

TEST(Parse, TypedOffsets) {
    // Offsets below 0x2000000 stay as typed; 0x8000000 to 0x9FFFFFF lose the base, so 0x8001234
    // gives 0x1234.
    const struct {
        uint32_t typed;
        std::optional<uint32_t> file;
    } cases[] = {
        {0, 0u},           {0x1FFFFFF, 0x1FFFFFFu}, {0x2000000, std::nullopt}, {0x7FFFFFF, std::nullopt},
        {0x8000000, 0u},   {0x8001234, 0x1234u},    {0x9FFFFFF, 0x1FFFFFFu},  {0xA000000, std::nullopt},
        {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileOffsetOf(c.typed), c.file) << std::hex << c.typed;
}

TEST(Parse, DecimalTexts) {
    // Leading zeros do not count towards overflow, and 9223372036854775808, one past INT64_MAX,
    // must be refused rather than wrap.
    const struct {
        const char* text;
        int64_t lo, hi;
        std::optional<int64_t> value;
    } cases[] = {
        {"0", 0, 10, 0},
        {"+7", 0, 10, 7},
        {"-3", -5, 5, -3},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"", 0, 10, std::nullopt},
        {"-", -5, 5, std::nullopt},
        {"1 ", 0, 10, std::nullopt},
        {"1.5", 0, 10, std::nullopt},
        {"0000000000000000000000042", 0, 100, 42},
        {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
        {"9223372036854775808", INT64_MIN, INT64_MAX, std::nullopt},
        {"99999999999999999999999", INT64_MIN, INT64_MAX, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text, c.lo, c.hi), c.value) << c.text;
    // Unlike ParseDecimal, which refuses "1 ", the field form drops surrounding blanks; blanks
    // alone give no value, not 0.
    EXPECT_EQ(ParseDecimalField(" \t-12 ", INT32_MIN, INT32_MAX), -12);
    EXPECT_EQ(ParseDecimalField("2147483648", INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(ParseDecimalField("   ", INT32_MIN, INT32_MAX), std::nullopt);
}

}  // namespace
}  // namespace tovane
