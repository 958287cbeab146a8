// A small argument parser: positional arguments, --flags and --options with a value
// (as "--name value" or "--name=value"), and --help on every level.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <initializer_list>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/parse.h"
#include "platform/user_error.h"

namespace tovane::cli {

class ArgParser {
public:
    // usage: the synopsis line after "tovane-cli ", e.g. "lz77 compress IN OUT [--best]".
    ArgParser(std::string usage, std::string description);

    ArgParser& Positional(std::string name, std::string help);
    ArgParser& Flag(std::string name, std::string help);
    ArgParser& Option(std::string name, std::string valueName, std::string help);

    // Parses args; on --help prints the help to stdout and returns kExitOk through
    // *exitStatus; on a usage error prints it to stderr and returns kExitUsage.
    // Returns true when the command should run.
    bool Parse(const std::vector<std::string>& args, int* exitStatus);

    std::string Help() const;
    bool Has(const std::string& flag) const { return m_flags.count(flag) != 0; }
    std::optional<std::string> Value(const std::string& option) const;
    const std::string& Arg(size_t index) const { return m_positional.at(index); }

private:
    struct OptionDef {
        std::string name, valueName, help;
        bool takesValue;
    };
    const OptionDef* Find(const std::string& name) const;

    std::string m_usage, m_description;
    std::vector<std::pair<std::string, std::string>> m_positionalDefs;
    std::vector<OptionDef> m_options;
    std::vector<std::string> m_positional;
    std::set<std::string> m_flags;
    std::map<std::string, std::string> m_values;
};

// The --mode option: 16-colour mode for "16" (the default), 256-colour mode for "256";
// any other value is reported and gives nothing.
std::optional<ColorMode> ColorModeOption(const ArgParser& parser);

// The --num-tiles option: how many tiles of the picture to keep, from its first (0 when
// the option is not given). A value that is not a whole number from 1 up is reported and
// sets *bad.
int32_t NumTilesOption(const ArgParser& parser, bool* bad);
// The refusal of --num-tiles N above the picture's tile count: the text, as the command
// line prints it.
std::string NumTilesRefusal(int32_t numTiles, int32_t tiles);

// Loads the picture a command was given; when it cannot, prints the exact reason (missing
// file, not a picture, not indexed, broken) and returns false.
bool ReadPictureArgument(const std::string& path, CIndexedBitmap& picture);

// A command with subcommands ("lz77 compress ..."): runs the one args[0] names with the
// rest of the arguments; help prints the overview (stdout for --help, stderr with exit
// status 2 when none or an unknown one is named).
struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};
int RunSubcommand(const std::vector<std::string>& args, const char* help, const char* command,
                  std::initializer_list<Subcommand> subcommands);

// Prints "tovane-cli: <message>" to stderr.
void PrintError(const std::string& message);

// A ROM offset, hexadecimal with or without 0x: a ROM address 0x08000000..0x09FFFFFF
// gives its file offset (value & 0x1FFFFFF), any other value at or beyond 0x2000000 is
// refused, and smaller values are file offsets.
std::optional<uint32_t> ParseRomOffset(const std::string& text);
// ParseRomOffset of an argument; a text it refuses is reported under the argument's name
// ("OFFSET", "--at") and gives nothing.
std::optional<uint32_t> OffsetArgument(const std::string& name, const std::string& text);

// Runs a step of a command; a file error or refusal is printed as the window would show
// it, and gives false.
template <typename F>
bool Attempt(F&& step) {
    try {
        step();
        return true;
    } catch (const CFileException& e) {
        PrintError(e.GetMessage());
    } catch (const UserError& e) {
        PrintError(e.what());
    }
    return false;
}

}  // namespace tovane::cli
