// Runs the built harness tovane-emu for the tests, with HOME in a folder of the test's
// own (the emulator library keeps its settings folder there), and reads back the files
// it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {

// Runs tovane-emu with these arguments; HOME is home.
CliResult RunEmulator(const std::vector<std::string>& args, const std::string& home);

// What one run of a ROM showed and held.
struct ConsoleState {
    std::vector<uint8_t> vram;     // 0x06000000, 0x18000 bytes
    std::vector<uint8_t> palette;  // 0x05000000, 0x400 bytes
    std::vector<uint8_t> screen;   // RGB, 240 x 160
};

// Runs rom for frames frames (files in dir, HOME there too) and returns its video and
// palette memory and the screen; throws when the harness fails.
ConsoleState CaptureConsole(const TempDir& dir, const std::string& rom, uint32_t frames);

uint32_t ReadLe32(const std::vector<uint8_t>& bytes, uint32_t offset);

}  // namespace tovane::test
