// What a run of tovane-cli loads before it does anything: the emulator library (which
// brings some 170 libraries, tens of milliseconds a run) only when a game runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/cli_runner.h"

namespace tovane::test {
namespace {

TEST(StartUp, OnlyAGameLoadsTheEmulatorLibrary) {
    // The dynamic loader names every library it looks for on stderr.
    ::setenv("LD_DEBUG", "libs", 1);
    const CliResult version = RunCli({"--version"});
    const CliResult help = RunCli({"lz77", "--help"});
    ::unsetenv("LD_DEBUG");
    for (const CliResult* r : {&version, &help}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_NE(r->err.find("libc.so"), std::string::npos) << "the loader's report did not reach the test";
        EXPECT_EQ(r->err.find("libmgba"), std::string::npos) << r->err.substr(0, 2000);
    }
}

}  // namespace
}  // namespace tovane::test
