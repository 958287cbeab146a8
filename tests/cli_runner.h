// Runs the built tovane-cli (path from the TOVANE_CLI environment variable) and
// captures its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace tovane::test {

struct CliResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

CliResult RunCli(const std::vector<std::string>& args);

}  // namespace tovane::test
