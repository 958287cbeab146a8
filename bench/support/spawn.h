// Starting a program the way the process-level benchmarks time it.
#pragma once

#include <string>
#include <vector>

namespace tovane::bench {

// Runs args[0] with the rest as its arguments, standard output on /dev/null, and waits for
// it: its exit status, or -1 when it could not be started or did not exit normally.
int RunQuietly(std::vector<std::string> args);

}  // namespace tovane::bench
