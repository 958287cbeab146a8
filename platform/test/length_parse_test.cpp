// ParseLength: the lengths of the raw views and of render --raw.
#include <gtest/gtest.h>

#include "platform/parse.h"

namespace tovane {
namespace {

TEST(ParseLength, DecimalOrHexWithinTheRange) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    // Both ends of the range count: 32 and 65536 pass, 31 and 65537 do not, and 0x1F fails as 31,
    // not for its spelling. Blanks around the number are dropped, while a sign, unit or exponent
    // refuses the whole text.
    const Case cases[] = {
        {"8192", 8192},      {" 32\t", 32},       {"0x2000", 0x2000}, {"0X10000", 0x10000},
        {"65536", 65536},    {"65537", {}},       {"31", {}},         {"0x1F", {}},
        {"", {}},            {"0x", {}},          {"-64", {}},        {"+64", {}},
        {"64 bytes", {}},    {"1e3", {}},         {"99999999999999999999", {}}, {"0x100000000", {}},
        {"2000h", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLength(c.text, 32, 65536), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace tovane
