#include "cli/args.h"

#include <cctype>
#include <iostream>
#include <sstream>

#include "cli/registry.h"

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
    out << "  --help\n      show this help and exit\n";
    return out.str();
}

bool ArgParser::Parse(const std::vector<std::string>& args, int* exitStatus) {
    auto usageError = [&](const std::string& message) {
        PrintError(message);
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
        if (!onlyPositional && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            std::optional<std::string> inlineValue;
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

void PrintError(const std::string& message) { std::cerr << "tovane-cli: " << message << "\n"; }

std::optional<uint32_t> ParseHex(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::optional<uint32_t> ParseRomOffset(const std::string& text) {
    const std::optional<uint32_t> value = ParseHex(text);
    if (!value) return std::nullopt;
    if (*value >= kRomAddressBase && *value < kRomAddressEnd) return *value & kRomOffsetMask;
    if (*value >= kMaxRomSize) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseInt(const std::string& text, int64_t lo, int64_t hi) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace tovane::cli
