// tovane-cli: the core's commands for batch work, one table entry per command.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/args.h"
#include "cli/commands.h"
#include "platform/file.h"
#include "tovane/version.h"
#include "platform/stream_io.h"

namespace {

void PrintOverview(std::ostream& out) {
    out << "usage: tovane-cli COMMAND [ARGS...]\n\n"
           "Finds, shows, exports and writes back the LZ77-compressed graphics of\n"
           "Game Boy Advance ROM images.\n\ncommands:\n";
    for (const auto& command : tovane::cli::kCommands) {
        std::string name = command.name;
        name.resize(14, ' ');
        out << "  " << name << command.summary << "\n";
    }
    out << "\noptions:\n"
           "  --help        show this overview and exit\n"
           "  --version     show the version and exit\n"
           "  --quiet       (any command) print nothing on standard output but data\n"
           "\nRun 'tovane-cli COMMAND --help' for the arguments of a command.\n"
           "Offsets are hexadecimal, with or without 0x. '-' names standard input or output\n"
           "where a file is read or written once.\n";
}

// --quiet anywhere before "--" (every command takes it), removed from the arguments.
bool TakeQuietFlag(std::vector<std::string>& args) {
    bool quiet = false;
    for (auto it = args.begin(); it != args.end() && *it != "--";) {
        if (*it == "--quiet") {
            quiet = true;
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    return quiet;
}

// Every message a command prints on stdout goes to /dev/null; data written to "-" goes to
// the real standard output, kept on another descriptor.
void Quieten() {
    const int data = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (data < 0 || null < 0) return;  // then the chatter stays: better than losing data
    ::fcntl(data, F_SETFD, FD_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);
    tovane::SetStandardOutputDescriptor(data);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovane::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (TakeQuietFlag(args)) Quieten();
    if (args.empty()) {
        PrintOverview(std::cerr);
        return kExitUsage;
    }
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
