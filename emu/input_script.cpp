/*
 * Turns a text of key presses into a list and answers which keys are held in a given frame.
 * ParseInputScript cuts the text into lines, Fields cuts a line into words, and KeyNamed maps a
 * key word to its Key through the same table KeyName reads. The first bad line ends the parse with
 * its number and a reason, and then no script is returned, not even the presses read before it.
 */
#include "emu/input_script.h"

#include "platform/parse.h"

namespace tovane::emu {

namespace {

// Indexed by Key's numeric value, so the order must match the enum: KeyNamed casts the index
// straight to a Key.
constexpr const char* kKeyNames[kKeyCount] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
constexpr int64_t kMaxFrame = 0xFFFFFFFF;

// The fields are views into line, not copies, so they hold only as long as the parsed text does.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        // Blanks at the line's end leave at equal to start, and no empty field is added.
        if (at > start) fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// 'text' followed by why (built by appending: GCC 12 warns wrongly on chains of +).
std::string Quoted(std::string_view text, const char* why) {
    std::string out;
    out.reserve(text.size() + 80);
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    out.append(why);
    return out;
}

}  // namespace

std::optional<Key> KeyNamed(std::string_view name) {
    for (size_t i = 0; i < kKeyCount; ++i)
        if (name == kKeyNames[i]) return static_cast<Key>(i);
    return std::nullopt;
}

const char* KeyName(Key key) { return kKeyNames[static_cast<size_t>(key)]; }

KeySet InputScript::KeysAt(uint32_t frame) const {
    KeySet keys = 0;
    // Overlapping presses add up. The test subtracts because press.frame + held could pass 32
    // bits; frame 10 held for 3 covers 10, 11 and 12.
    for (const KeyPress& press : presses)
        if (frame >= press.frame && frame - press.frame < press.held) keys |= press.keys;
    return keys;
}

InputScriptParse ParseInputScript(std::string_view text) {
    InputScriptParse result;
    InputScript script;
    uint32_t number = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fields = Fields(line);
        if (fields.empty() || fields[0].starts_with('#')) continue;
        auto fail = [&](std::string why) {
            result.line = number;
            result.error = std::move(why);
            return result;
        };
        if (fields.size() > 3) return fail("more than FRAME KEY[+KEY...] [FRAMES-HELD]");
        const auto frame = ParseDecimal(fields[0], 0, kMaxFrame);
        if (!frame) return fail(Quoted(fields[0], " is not a frame number"));
        if (fields.size() < 2) return fail("no keys after the frame number");
        KeyPress press;
        press.frame = static_cast<uint32_t>(*frame);
        std::string_view keys = fields[1];
        // "a+" leaves an empty last name, which KeyNamed does not know, so it is reported as an
        // error.
        while (true) {
            const size_t plus = keys.find('+');
            const std::string_view name = keys.substr(0, plus);
            const auto key = KeyNamed(name);
            if (!key)
                return fail(Quoted(name, " is not a key (a b select start right left up down r l)"));
            press.keys |= KeyBit(*key);
            if (plus == std::string_view::npos) break;
            keys.remove_prefix(plus + 1);
        }
        if (fields.size() == 3) {
            const auto held = ParseDecimal(fields[2], 1, kMaxFrame);
            if (!held) return fail(Quoted(fields[2], " is not a number of frames from 1"));
            press.held = static_cast<uint32_t>(*held);
        }
        script.presses.push_back(press);
    }
    result.script = std::move(script);
    return result;
}

}  // namespace tovane::emu
