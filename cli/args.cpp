/*
 * Turns a command's argument list into positional arguments, flags and option values, and holds
 * helpers that check such values and report refusals. A command declares what it takes through the
 * chained Positional, Flag and Option calls, runs Parse, and reads Arg, Has and Value once Parse
 * has returned true. The same declarations drive the matching in Parse and the text of Help.
 * ColorModeOption, NumTilesOption and OffsetArgument print the reason for a refusal themselves, so
 * their caller has just an exit status left to return.
 */
#include "cli/args.h"

#include "platform/parse.h"

#include <cctype>
#include <iostream>
#include <sstream>

#include "cli/commands.h"
#include "exchange/picture.h"

namespace tovane::cli {

ArgParser::ArgParser(std::string usage, std::string description)
    : m_usage(std::move(usage)), m_description(std::move(description)) {}

ArgParser& ArgParser::Positional(std::string name, std::string help) {
    m_positionalDefs.emplace_back(std::move(name), std::move(help));
    return *this;
}

ArgParser& ArgParser::Flag(std::string name, std::string help) {
    m_options.push_back({std::move(name), "", std::move(help), false});
    return *this;
}

ArgParser& ArgParser::Option(std::string name, std::string valueName, std::string help) {
    m_options.push_back({std::move(name), std::move(valueName), std::move(help), true});
    return *this;
}

// Matches the name without its leading dashes. The pointer goes into m_options, so declaring
// another option may invalidate it.
const ArgParser::OptionDef* ArgParser::Find(const std::string& name) const {
    for (const OptionDef& option : m_options)
        if (option.name == name) return &option;
    return nullptr;
}

std::string ArgParser::Help() const {
    std::ostringstream out;
    out << "usage: tovane-cli " << m_usage << "\n\n" << m_description << "\n";
    if (!m_positionalDefs.empty()) {
        out << "\narguments:\n";
        for (const auto& [name, help] : m_positionalDefs) out << "  " << name << "\n      " << help << "\n";
    }
    out << "\noptions:\n";
    for (const OptionDef& option : m_options) {
        out << "  --" << option.name;
        if (option.takesValue) out << " " << option.valueName;
        out << "\n      " << option.help << "\n";
    }
    out << "  --quiet\n      print nothing on standard output but data (errors still go to stderr)\n";
    out << "  --help\n      show this help and exit\n";
    return out.str();
}

// Walks the arguments once and stops at the first --help or error, so whichever comes first
// decides the exit status. Results go into the members as they are found: after a false return
// they may be half filled, and a second call would add to them.
bool ArgParser::Parse(const std::vector<std::string>& args, int* exitStatus) {
    auto usageError = [&](const std::string& message) {
        PrintError(message);
        // The hint takes the first word of the usage line: "dump ROM OFFSET OUT" gives "dump".
        std::cerr << "usage: tovane-cli " << m_usage << "\n(see tovane-cli " << m_usage.substr(0, m_usage.find_first_of(" [")) << " --help)\n";
        *exitStatus = kExitUsage;
        return false;
    };
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!onlyPositional && arg == "--") {
            onlyPositional = true;
            continue;
        }
        if (!onlyPositional && (arg == "--help" || arg == "-h")) {
            std::cout << Help();
            *exitStatus = kExitOk;
            return false;
        }
        // A lone "-", which commands take as a standard stream, and single-dash words other than
        // -h fall through to the positional arguments.
        if (!onlyPositional && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
            // Splits at the first '=', so a value may contain more of them: --mode=256 gives mode
            // and 256, while --mode= gives an empty value that still counts as given.
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            const OptionDef* option = Find(name);
            if (!option) return usageError("unknown option --" + name);
            if (option->takesValue) {
                if (inlineValue) {
                    m_values[name] = *inlineValue;
                } else {
                    if (i + 1 >= args.size()) return usageError("option --" + name + " needs a value");
                    // The next argument is the value whatever it looks like, even --help, and ++i
                    // keeps the loop from reading it again. A repeated option overwrites the
                    // earlier value.
                    m_values[name] = args[++i];
                }
            } else {
                if (inlineValue) return usageError("option --" + name + " takes no value");
                m_flags.insert(name);
            }
            continue;
        }
        m_positional.push_back(arg);
    }
    // The count must match exactly, which keeps Arg in range for each declared position.
    if (m_positional.size() != m_positionalDefs.size()) {
        std::ostringstream msg;
        msg << "expected " << m_positionalDefs.size() << " argument" << (m_positionalDefs.size() == 1 ? "" : "s")
            << ", got " << m_positional.size();
        return usageError(msg.str());
    }
    return true;
}

std::optional<std::string> ArgParser::Value(const std::string& option) const {
    const auto it = m_values.find(option);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<ColorMode> ColorModeOption(const ArgParser& parser) {
    const auto mode = parser.Value("mode");
    if (!mode || *mode == "16") return ColorMode::bpp4;
    if (*mode == "256") return ColorMode::bpp8;
    PrintError("--mode is 16 or 256, not '" + *mode + "'");
    return std::nullopt;
}

// Zero comes back both for a missing option and for a refused one. *bad tells them apart, but it
// is left alone unless the value is refused, so the caller must start it at false.
int32_t NumTilesOption(const ArgParser& parser, bool* bad) {
    const auto text = parser.Value("num-tiles");
    if (!text) return 0;
    const auto value = ParseDecimal(*text, 1, 1 << 20);
    if (!value) {
        PrintError("--num-tiles is a number of tiles from 1 up, not '" + *text + "'");
        *bad = true;
        return 0;
    }
    return static_cast<int32_t>(*value);
}

std::string NumTilesRefusal(int32_t numTiles, int32_t tiles) {
    return "--num-tiles " + std::to_string(numTiles) + " is more than the " + std::to_string(tiles) +
           " tiles of the picture";
}

bool ReadPictureArgument(const std::string& path, CIndexedBitmap& picture) {
    std::string why;
    switch (LoadPicture(path, picture, &why)) {
        case LoadResult::loaded: return true;
        case LoadResult::notIndexed: PrintError("Error: Image is not Indexed: " + path + " (" + why + ")"); break;
        case LoadResult::unreadable: PrintError(path + " cannot be read: " + why); break;
    }
    return false;
}

// The chosen subcommand gets the arguments after its own name, and its return value becomes the
// exit status. A --help behind that name therefore reaches the subcommand instead of printing this
// text.
int RunSubcommand(const std::vector<std::string>& args, const char* help, const char* command,
                  std::initializer_list<Subcommand> subcommands) {
    if (args.empty()) {
        std::cerr << help;
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << help;
        return kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Subcommand& subcommand : subcommands)
        if (args[0] == subcommand.name) return subcommand.run(rest);
    PrintError(std::string("unknown ") + command + " command '" + args[0] + "'");
    std::cerr << help;
    return kExitUsage;
}

void PrintError(const std::string& message) { std::cerr << "tovane-cli: " << message << "\n"; }

std::optional<uint32_t> ParseRomOffset(const std::string& text) {
    // Text that ParseHex refuses and a number that FileOffsetOf refuses both end in the same empty
    // result.
    const std::optional<uint32_t> value = ParseHex(text);
    return value ? FileOffsetOf(*value) : std::nullopt;
}

std::optional<uint32_t> OffsetArgument(const std::string& name, const std::string& text) {
    const auto offset = ParseRomOffset(text);
    if (!offset)
        PrintError(name + " needs a file offset below 2000000 or a ROM address 08000000-09FFFFFF, not '" + text + "'");
    return offset;
}

}  // namespace tovane::cli
