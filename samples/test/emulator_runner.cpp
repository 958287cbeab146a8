/*
 * Starts the emulator harness as a child process and loads the files it leaves into byte vectors.
 * CaptureConsole checks the exit status before reading them, so a failed run throws instead of
 * passing for blank memory.
 */
#include "samples/test/emulator_runner.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "samples/harness/output.h"
#include "tests/child_process.h"

namespace tovane::test {

CliResult RunEmulator(const std::vector<std::string>& args, const std::string& home) {
    return RunProgram(TOVANE_EMU, args, {}, {"HOME=" + home});
}

ConsoleState CaptureConsole(const TempDir& dir, const std::string& rom, uint32_t frames) {
    // The frame count in the names keeps captures at different frames apart in one folder.
    const std::string tag = std::to_string(frames);
    const std::string vram = dir.File("vram-" + tag), palette = dir.File("palette-" + tag),
                      screen = dir.File("screen-" + tag + ".png");
    const CliResult run = RunEmulator(
        {rom, "--frames", tag, "--vram", vram, "--palette", palette, "--screenshot", screen}, dir.Path());
    if (run.status != 0) throw std::runtime_error("tovane-emu failed on " + rom + ": " + run.err);
    ConsoleState state;
    state.vram = ReadFileBytes(vram);
    state.palette = ReadFileBytes(palette);
    unsigned width = 0, height = 0;
    state.screen = emu::ReadRgbPng(screen, &width, &height);
    if (width != 240 || height != 160)
        throw std::runtime_error("the screenshot is " + std::to_string(width) + "x" + std::to_string(height));
    return state;
}

uint32_t ReadLe32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    // Widened before adding: in 32 bits, offset 0xFFFFFFFE plus 4 would wrap to 2 and pass.
    if (uint64_t{offset} + 4 > bytes.size()) throw std::out_of_range("word past the end at " + std::to_string(offset));
    // The top byte is cast first because shifting it as an int could reach the sign bit.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace tovane::test
