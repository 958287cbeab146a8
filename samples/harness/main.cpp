// tovane-emu: runs a ROM without a window for a number of frames, then saves what the
// console shows and holds: the screen as PNG, video, palette and object memory, and any
// other region, for tests and screenshots.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/format.h"
#include "platform/parse.h"
#include "emu/emulator.h"
#include "samples/harness/output.h"

namespace {

using tovane::ParseDecimal;
using tovane::ParseHex;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The largest region of the address space: the cartridge's 32 MiB.
constexpr uint32_t kMaxDump = 0x2000000;

// Goes to standard output for --help and to standard error after some usage errors. Its limits and
// default are repeated in Run and kMaxDump, so they must change together.
const char* const kHelp =
    "usage: tovane-emu ROM [options]\n"
    "\n"
    "Runs ROM in the emulator (built-in BIOS, no window) for a number of frames, then\n"
    "writes what was asked for. Addresses and lengths are hexadecimal, with or without 0x.\n"
    "\n"
    "options:\n"
    "  --frames N            frames to run, 0 to 1000000 (default 60)\n"
    "  --until ADDR=VALUE    stop as soon as the 32-bit word at ADDR holds VALUE; fail when\n"
    "                        it does not within the frames (the files are written anyway)\n"
    "  --screenshot FILE     the last frame as an RGB PNG\n"
    "  --vram FILE           video memory, 0x06000000, 0x18000 bytes\n"
    "  --palette FILE        palette memory, 0x05000000, 0x400 bytes\n"
    "  --oam FILE            object memory, 0x07000000, 0x400 bytes\n"
    "  --dump ADDR:LEN:FILE  LEN bytes (at most 0x2000000) from ADDR; may be given several times\n"
    "  --help                this text\n";

// One range to write once the run is over. --vram, --palette and --oam are stored just like a
// --dump with a fixed address and length, so one loop writes them all.
struct Region {
    uint32_t address;
    uint32_t length;
    std::string file;
};

void PrintError(const std::string& message) { std::cerr << "tovane-emu: " << message << "\n"; }

std::optional<uint32_t> ParseCount(std::string_view text, uint32_t max) {
    const auto value = ParseDecimal(text, 0, max);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

// "ADDR:LEN:FILE"; the file name may itself hold colons.
std::optional<Region> ParseRegion(const std::string& text) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return std::nullopt;
    // Only the first two colons divide the text: 6000000:20:a:b.bin gives address 6000000, length
    // 20 and the file a:b.bin.
    const size_t second = text.find(':', first + 1);
    if (second == std::string::npos || second + 1 == text.size()) return std::nullopt;
    const auto address = ParseHex(std::string_view(text).substr(0, first));
    const auto length = ParseHex(std::string_view(text).substr(first + 1, second - first - 1));
    // The end is summed in 64 bits, so a region may reach the very top of the address space:
    // 0xFFFFFFF0 + 0x10 gives 0x100000000 and passes, while a length of 0x11 is refused. A 32-bit
    // sum would wrap to 1 and let it through.
    if (!address || !length || *length == 0 || *length > kMaxDump || uint64_t{*address} + *length > uint64_t{1} << 32)
        return std::nullopt;
    return Region{*address, *length, text.substr(second + 1)};
}

// Works in three stages: the arguments are parsed first, then the ROM runs, then the files are
// written. A mistake in the last argument therefore costs no emulation and touches no file. File
// and PNG errors leave as exceptions, which main turns into exit code 1.
int Run(const std::vector<std::string>& args) {
    std::string rom;
    uint32_t frames = 60;
    std::optional<std::pair<uint32_t, uint32_t>> until;
    std::string screenshot;
    std::vector<Region> regions;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Acts as soon as it is reached, so it needs no ROM, and arguments after it are not looked
        // at.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return kExitOk;
        }
        if (!arg.starts_with("--")) {
            if (!rom.empty()) {
                PrintError("one ROM at a time: '" + arg + "' is one too many");
                return kExitUsage;
            }
            rom = arg;
            continue;
        }
        if (i + 1 == args.size()) {
            PrintError(arg + " needs a value");
            return kExitUsage;
        }
        // Steps over the value, whatever it looks like: in --vram --oam the file is named --oam.
        const std::string& value = args[++i];
        if (arg == "--frames") {
            const auto n = ParseCount(value, 1000000);
            if (!n) {
                PrintError("--frames needs a number from 0 to 1000000, not '" + value + "'");
                return kExitUsage;
            }
            frames = *n;
        } else if (arg == "--until") {
            // Without an equals sign, find gives npos. The address part is then the whole text,
            // and word has to become nullopt without a substr, because npos + 1 wraps to 0 and
            // would parse the whole text again as the value.
            const size_t equals = value.find('=');
            const auto address = ParseHex(std::string_view(value).substr(0, equals));
            const auto word = equals == std::string::npos ? std::nullopt : ParseHex(std::string_view(value).substr(equals + 1));
            if (!address || !word) {
                PrintError("--until needs ADDR=VALUE in hexadecimal, not '" + value + "'");
                return kExitUsage;
            }
            // Given twice, --until keeps the last pair; the region options below add to a list
            // instead.
            until = std::make_pair(*address, *word);
        } else if (arg == "--screenshot") {
            screenshot = value;
        } else if (arg == "--vram") {
            regions.push_back({0x06000000, 0x18000, value});
        } else if (arg == "--palette") {
            regions.push_back({0x05000000, 0x400, value});
        } else if (arg == "--oam") {
            regions.push_back({0x07000000, 0x400, value});
        } else if (arg == "--dump") {
            const auto region = ParseRegion(value);
            if (!region) {
                PrintError("--dump needs ADDR:LEN:FILE with a hexadecimal address and a length from 1 to "
                           "0x2000000 that stay below 0x100000000, not '" + value + "'");
                return kExitUsage;
            }
            regions.push_back(*region);
        } else {
            PrintError("unknown option " + arg);
            std::cerr << kHelp;
            return kExitUsage;
        }
    }
    if (rom.empty()) {
        PrintError("no ROM given");
        std::cerr << kHelp;
        return kExitUsage;
    }

    tovane::CFile(rom, tovane::CFile::Mode::read).Close();  // a missing ROM is named as the CLI names files
    tovane::emu::Emulator emulator(rom);
    bool reached = false;
    // The word is looked at after each frame, not before the first, so --frames 0 never meets an
    // --until. A value that comes and goes within one frame is missed.
    while (emulator.FramesRun() < frames) {
        emulator.RunFrame();
        if (until && emulator.Read32(until->first) == until->second) {
            reached = true;
            break;
        }
    }

    // Writing comes before the verdict on --until, so a run that misses its word still leaves its
    // dumps; RunInBios reads the mailbox dump of such a run for its message.
    if (!screenshot.empty())
        tovane::emu::WriteRgbPng(screenshot, emulator.Width(), emulator.Height(), emulator.ScreenRgb());
    for (const Region& region : regions) {
        const std::vector<uint8_t> bytes = emulator.Read(region.address, region.length);
        tovane::emu::WriteWholeFile(region.file, bytes.data(), bytes.size());
    }

    std::cout << "ran " << emulator.FramesRun() << " frames\n";
    // Tests reached rather than the frame count, since the word may turn up in the very last frame
    // allowed.
    if (until && !reached) {
        PrintError("the word at " + tovane::Hex0x8(until->first) + " did not become " + tovane::Hex0x8(until->second) +
                   " within " + std::to_string(frames) + " frames");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tovane::CFileException& e) {
        PrintError(e.GetMessage());
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return kExitFailure;
}
