// The command table of tovane-cli: each command file registers its handler here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovane::cli {

struct Command {
    std::string name;
    std::string summary;  // one line for the overview
    int order;            // place in the overview
    std::function<int(const std::vector<std::string>& args)> run;  // args after the name
};

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

bool RegisterCommand(Command command);
const std::vector<Command>& Commands();

}  // namespace tovane::cli

// Registers a command from its own source file.
#define TOVANE_CLI_COMMAND(id, ...) \
    static const bool tovane_cli_registered_##id = ::tovane::cli::RegisterCommand(::tovane::cli::Command{__VA_ARGS__})
