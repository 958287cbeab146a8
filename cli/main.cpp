// tovane-cli: the core's commands for batch work, one table entry per command.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "platform/file.h"
#include "tovane/version.h"

namespace {

// Goes to standard output when help was asked for and to standard error after a usage mistake, so
// a pipeline never receives it as data.
void PrintOverview(std::ostream& out) {
    out << "usage: tovane-cli COMMAND [ARGS...]\n\n"
           "Finds, shows, exports and writes back the LZ77-compressed graphics of\n"
           "Game Boy Advance ROM images.\n\ncommands:\n";
    for (const auto& command : tovane::cli::kCommands) {
        std::string name = command.name;
        // Pads with spaces to a fixed column: "fix-pointers" has 12 letters and keeps two spaces
        // before its summary. A name longer than 14 would be cut here, so widen the column along
        // with it.
        name.resize(14, ' ');
        out << "  " << name << command.summary << "\n";
    }
    out << "\noptions:\n"
           "  --help        show this overview and exit\n"
           "  --version     show the version and exit\n"
           "\nRun 'tovane-cli COMMAND --help' for the arguments of a command.\n"
           "Offsets are hexadecimal, with or without 0x.\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovane::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintOverview(std::cerr);
        return kExitUsage;
    }
    // Tested before the table is searched, so a command called "help" could never be reached.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintOverview(std::cout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "tovane-cli " << tovane::kVersion << "\n";
        return kExitOk;
    }
    for (const auto& command : kCommands) {
        if (args[0] != command.name) continue;
        try {
            // The handler's own status passes through unchanged, including kExitUsage. Only an
            // exception thrown out of it ends in kExitFailure below, with its message printed.
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const tovane::CFileException& e) {
            PrintError(e.GetMessage());
        } catch (const std::exception& e) {
            PrintError(e.what());
        }
        return kExitFailure;
    }
    PrintError("unknown command '" + args[0] + "'");
    PrintOverview(std::cerr);
    return kExitUsage;
}
