// The keys of an input file, frame by frame.
#include <gtest/gtest.h>

#include "emu/input_script.h"

namespace tovane::emu {
namespace {

TEST(InputScript, HoldsEachPressForItsFrames) {
    // The presses overlap on purpose: a+right holds frames 4 to 6, and b, given no count, joins
    // for frame 5 alone. Frame 7 and frame 102 check that a press ends after its last frame.
    const InputScriptParse parse = ParseInputScript("# title\n2 start\n  4\ta+right   3\n5 b\n\n100 l+r+select+up+down+left 2");
    ASSERT_TRUE(parse.script) << parse.error;
    const KeySet a = KeyBit(Key::a), b = KeyBit(Key::b), right = KeyBit(Key::right), start = KeyBit(Key::start);
    const struct {
        uint32_t frame;
        KeySet keys;
    } cases[] = {{0, 0}, {2, start}, {3, 0}, {4, a | right}, {5, a | right | b}, {6, a | right}, {7, 0},
                 {100, 0x3FF & ~(a | b | start | right)}, {101, 0x3FF & ~(a | b | start | right)}, {102, 0}};
    for (const auto& c : cases) EXPECT_EQ(parse.script->KeysAt(c.frame), c.keys) << "frame " << c.frame;
}

TEST(InputScript, NamesEveryKeyAsTheConsoleNumbersThem) {
    // The position in this list is the expected Key value, so the order matters as much as the
    // spelling.
    const char* names[] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
    for (size_t i = 0; i < kKeyCount; ++i) {
        EXPECT_EQ(KeyNamed(names[i]), static_cast<Key>(i));
        EXPECT_STREQ(KeyName(static_cast<Key>(i)), names[i]);
    }
    // Key names are matched in lower case only.
    EXPECT_FALSE(KeyNamed("A"));
    EXPECT_FALSE(KeyNamed("x"));
}

TEST(InputScript, NamesTheLineThatIsNoPress) {
    const struct {
        const char* text;
        uint32_t line;
        // A fragment looked for inside the message, not the whole of it. The number 4294967296 in
        // two cases is 2^32, one more than 32 bits hold.
        const char* error;
    } cases[] = {
        {"1 a\n2 q", 2, "'q' is not a key"},
        {"\n\n-1 a", 3, "'-1' is not a frame number"},
        {"4294967296 a", 1, "is not a frame number"},
        {"1 a 4294967296", 1, "is not a number of frames from 1"},
        {"1 +a", 1, "'' is not a key"},
    };
    for (const auto& c : cases) {
        const InputScriptParse parse = ParseInputScript(c.text);
        EXPECT_FALSE(parse.script) << c.text;
        EXPECT_EQ(parse.line, c.line) << c.text;
        EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
    }
}

}  // namespace
}  // namespace tovane::emu
