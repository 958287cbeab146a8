#include "samples/test/emulator_runner.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "samples/harness/output.h"

extern char** environ;

namespace tovane::test {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CliResult RunEmulator(const std::vector<std::string>& args, const std::string& home) {
    const std::string program = TOVANE_EMU;
    TempDir dir;
    const std::string outPath = dir.File("stdout"), errPath = dir.File("stderr");

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgs;
    for (auto& a : argv) rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
    env.push_back("HOME=" + home);
    std::vector<char*> rawEnv;
    for (auto& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, rawArgs.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    CliResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

ConsoleState CaptureConsole(const TempDir& dir, const std::string& rom, uint32_t frames) {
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
    if (uint64_t{offset} + 4 > bytes.size()) throw std::out_of_range("word past the end at " + std::to_string(offset));
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace tovane::test
