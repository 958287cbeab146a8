// The keys a headless run presses: a text of lines "FRAME KEY[+KEY...] [FRAMES-HELD]"
// (keys a b select start right left up down r l; held for 1 frame when no count is
// given). Empty lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/emulator.h"

namespace tovane::emu {

// "a" .. "l"; nothing for another name.
std::optional<Key> KeyNamed(std::string_view name);
const char* KeyName(Key key);

struct KeyPress {
    uint32_t frame = 0;  // the first frame the keys are held in (0: the first frame run)
    KeySet keys = 0;
    uint32_t held = 1;   // frames, at least 1
};

struct InputScript {
    std::vector<KeyPress> presses;  // as the text gives them

    // The keys held during frame.
    KeySet KeysAt(uint32_t frame) const;
};

struct InputScriptParse {
    std::optional<InputScript> script;
    uint32_t line = 0;  // the line that is not a press (1 for the first), when none
    std::string error;  // what is wrong with it
};
InputScriptParse ParseInputScript(std::string_view text);

}  // namespace tovane::emu
