// The hexadecimal family: the texts every message, label and file name is made of.
#include "platform/format.h"

#include <gtest/gtest.h>

namespace tovane {
namespace {

TEST(HexTexts, OneFamilyOfUpperCaseDigits) {
    struct Case {
        uint32_t value;
        const char* digits1;  // HexDigits(value, 1)
        const char* digits4;  // HexDigits(value, 4)
        const char* hex8;
        const char* hex0x8;
        const char* size;
    };
    const Case cases[] = {
        {0, "0", "0000", "00000000", "0x00000000", "0x0"},
        {0xA, "A", "000A", "0000000A", "0x0000000A", "0xA"},
        {0x1A2, "1A2", "01A2", "000001A2", "0x000001A2", "0x1A2"},
        {0x7FFF, "7FFF", "7FFF", "00007FFF", "0x00007FFF", "0x7FFF"},
        {0xABCDE, "ABCDE", "ABCDE", "000ABCDE", "0x000ABCDE", "0xABCDE"},  // never cut to the width
        {0x08000000, "8000000", "8000000", "08000000", "0x08000000", "0x8000000"},
        {0xFFFFFFFF, "FFFFFFFF", "FFFFFFFF", "FFFFFFFF", "0xFFFFFFFF", "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex8);
        EXPECT_EQ(HexDigits(c.value, 1), c.digits1);
        EXPECT_EQ(HexDigits(c.value, 4), c.digits4);
        EXPECT_EQ(Hex8(c.value), c.hex8);
        EXPECT_EQ(Hex0x8(c.value), c.hex0x8);
        EXPECT_EQ(HexSize(c.value), c.size);
    }
}

}  // namespace
}  // namespace tovane
