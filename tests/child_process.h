// Runs test code or the built tovane-cli in a child process under limits that the test
// process itself must not take on: a cap on the size any file may grow to (with SIGXFSZ
// ignored, so that a write past it fails with EFBIG instead of killing the child), and
// an unprivileged user, for whom file permissions count even when the tests run as root.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace tovane::test {

struct ChildLimits {
    // RLIMIT_FSIZE in bytes.
    std::optional<uint64_t> maxFileSize;
    // With maxFileSize: leave SIGXFSZ at its default action instead of ignoring it, so a
    // write past the limit kills the child unless the program itself guards against it.
    bool defaultFileSizeSignal = false;
    // RLIMIT_AS in bytes: the memory a run may map at all.
    std::optional<uint64_t> maxAddressSpace;
    // Switch to the user and group "nobody" (65534) when running as root.
    bool unprivileged = false;
    // RunProgram: standard input read from this file instead of /dev/null, and standard
    // output appended to this file instead of captured (`< file`, `>> file`).
    std::string standardInput;
    std::string standardOutput;
};

inline ChildLimits FileSizeLimit(uint64_t bytes) {
    ChildLimits limits;
    limits.maxFileSize = bytes;
    return limits;
}
// The limit alone: the program under test must turn the signal into an error itself.
inline ChildLimits FileSizeLimitWithSignal(uint64_t bytes) {
    ChildLimits limits = FileSizeLimit(bytes);
    limits.defaultFileSizeSignal = true;
    return limits;
}
inline ChildLimits AddressSpaceLimit(uint64_t bytes) {
    ChildLimits limits;
    limits.maxAddressSpace = bytes;
    return limits;
}
inline ChildLimits Unprivileged() {
    ChildLimits limits;
    limits.unprivileged = true;
    return limits;
}

// True when the child could apply the limits (dropping privileges needs CAP_SETUID).
bool ChildLimitsSupported(const ChildLimits& limits);

// Runs body in a forked child and returns what it returned. The child ends with _exit,
// so none of the parent's objects are destroyed twice. Throws std::runtime_error when
// the child could not apply the limits or did not end normally.
std::string RunInChild(const ChildLimits& limits, const std::function<std::string()>& body);

// Runs a program in a child under the limits, with standard input from /dev/null and its
// output captured; environment holds NAME=value entries that replace or add variables.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits = {},
                     const std::vector<std::string>& environment = {});

// RunCli in a child under the limits (environment as for RunProgram).
CliResult RunCliLimited(const std::vector<std::string>& args, const ChildLimits& limits,
                        const std::vector<std::string>& environment = {});

}  // namespace tovane::test
