// tovane-cli trace: runs the game without a window and records which ROM blocks it
// shows, and how, in the trace beside the ROM.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "emu/emulator.h"
#include "emu/input_script.h"
#include "emu/tracer.h"
#include "emu/uses_file.h"
#include "platform/file.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane::cli {
namespace {

// Runs a ROM frame by frame in the emulator with a tracer attached, then merges what the tracer
// saw into the trace file kept beside the ROM. Arguments, key script, ROM, save state and any
// earlier trace are all read or opened first, so a bad one stops the command before index files
// are built or frames are run. The index files give the tracer the image and palette offsets it
// works with. The summary, as text or JSON, counts this run's blocks and gives the merged total
// separately.
constexpr int64_t kDefaultFrames = 3600;
constexpr int64_t kMaxFrames = 100000000;
// Used for the speed figure in the summary and not to pace the run. 16777216 / 280896 gives
// 59.7275, so the default 3600 frames are about 60.3 seconds on the console.
constexpr double kConsoleFramesPerSecond = 59.7275;  // 16.78 MHz / 280896 cycles a frame
constexpr uint32_t kMaxInputBytes = 16u << 20;

std::string ReadTextFile(const std::string& path) {
    CFile file(path, CFile::Mode::read);
    std::string text;
    char buffer[65536];
    // The limit is tested before each read, so it bounds memory but is not exact to the byte. With
    // full 65536-byte reads the loop ends after 256 of them, at 16777216 bytes.
    while (text.size() < kMaxInputBytes) {
        const uint32_t n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        text.append(buffer, n);
    }
    return text;
}

// Blocks a run drew as tiles or a bitmap, and those of them drawn with a palette found.
struct Counts {
    size_t blocks = 0, pictures = 0, withPalette = 0;
};

// Counts blocks, not uses: however many uses a block has, it adds at most 1 to each total. A block
// with one tile use without a palette and another with one counts once as a picture and once as
// having a palette.
Counts CountBlocks(const emu::TraceFile& trace) {
    Counts counts;
    counts.blocks = trace.blocks.size();
    for (const emu::TracedBlock& block : trace.blocks) {
        bool picture = false, palette = false;
        for (const emu::BlockUse& use : block.uses) {
            if (use.kind != emu::UseKind::bgTiles && use.kind != emu::UseKind::objTiles && use.kind != emu::UseKind::bgBitmap)
                continue;
            // Skipped before the picture flag is set, so a block seen solely as a direct-colour
            // bitmap counts among the blocks but not among the pictures. Otherwise it would look
            // like a picture whose palette was not found.
            if (use.kind == emu::UseKind::bgBitmap && use.colors == 0) continue;  // direct colours: no palette
            picture = true;
            palette = palette || use.palette.has_value();
        }
        counts.pictures += picture;
        counts.withPalette += palette;
    }
    return counts;
}

}  // namespace

// The order matters: the checks come first, then the index files, then the emulator and the tracer
// that use them, and last the merge and the summary. Usage errors return before anything is
// written.
int RunTrace(const std::vector<std::string>& args) {
    ArgParser parser("trace ROM [--frames N] [--input FILE] [--state FILE.ss] [--json]",
                     "Runs ROM in the emulator without a window and records which ROM blocks it\n"
                     "shows and how: where each went (BG tiles of a layer, OBJ tiles, a BG screen, BG\n"
                     "or OBJ palette slots), its colour mode, the banks and the palette it was drawn\n"
                     "with, the object sizes, the screen blocks that draw it, the first and last frame.\n"
                     "The trace goes to ROM.uses.json beside the ROM, merged with the one already there.\n"
                     "The index files are built first with the pointer scan when missing: their blocks\n"
                     "are what the game's own code is matched against.");
    parser.Positional("ROM", "the ROM image")
        .Option("frames", "N", "frames to run, 1 to 100000000 (default 3600, a minute of the console)")
        .Option("input", "FILE", "keys to press: lines FRAME KEY[+KEY...] [FRAMES-HELD], keys a b select start right left up down r l")
        .Option("state", "FILE.ss", "start from this mGBA save state instead of the reset console")
        .Flag("json", "print the summary as one JSON object");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    int64_t frames = kDefaultFrames;
    if (const auto text = parser.Value("frames")) {
        const auto n = ParseDecimal(*text, 1, kMaxFrames);
        if (!n) {
            PrintError("--frames needs a number from 1 to " + std::to_string(kMaxFrames) + ", not '" + *text + "'");
            return kExitUsage;
        }
        frames = *n;
    }
    emu::InputScript input;
    if (const auto path = parser.Value("input")) {
        // The parse gives either a script or the line number and text of its first problem.
        // Without --input, the default-constructed script is used as it is.
        const emu::InputScriptParse parse = emu::ParseInputScript(ReadTextFile(*path));
        if (!parse.script) {
            PrintError(FullPath(*path) + " line " + std::to_string(parse.line) + ": " + parse.error);
            return kExitUsage;
        }
        input = *parse.script;
    }
    const std::string rom = FullPath(parser.Arg(0));
    const bool json = parser.Has("json");
    CFile(rom, CFile::Mode::read).Close();  // an unreadable ROM stops here, before anything is written
    // The state is loaded much later, after the index files may have been built, so it is opened
    // once here to find an unreadable one early.
    if (const auto state = parser.Value("state")) CFile(*state, CFile::Mode::read).Close();
    // A trace already there that does not read stops the run: it is never replaced unread.
    const std::optional<emu::TraceFile> earlier = emu::ReadTraceFile(rom);

    // Must run before the two reads below, which expect the files to exist. The result is kept so
    // that the text summary can say they were built.
    const bool built = EnsureIndexFiles(rom);
    emu::TraceIndex index;
    for (const uint32_t entry : ReadIndexEntries(ImageIndexPath(rom))) index.images.push_back(EntryOffset(entry));
    for (const uint32_t entry : ReadIndexEntries(PaletteIndexPath(rom))) index.palettes.push_back(EntryOffset(entry));

    emu::Emulator emulator(rom);
    if (const auto state = parser.Value("state")) emulator.LoadState(FullPath(*state));
    // The clock starts after the ROM and state are loaded and stops before the trace is merged and
    // written, so the speed covers the tracer and its frames alone.
    const auto start = std::chrono::steady_clock::now();
    emu::TraceFile run;
    {
        emu::Tracer tracer(emulator, index);
        for (int64_t f = 0; f < frames; ++f) {
            // Keys are set before the frame that should see them. Frame numbers count from the
            // start of this run, also after a save state. The cast cannot lose anything: the
            // largest frame count is 100000000, well inside 32 bits.
            emulator.SetKeys(input.KeysAt(static_cast<uint32_t>(f)));
            tracer.RunFrame();
        }
        // Taken out while the tracer still exists; it ends with this block.
        run = tracer.Result();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The run is merged into a copy of the earlier trace and itself stays separate, because the
    // counts below are for this run alone.
    emu::TraceFile merged = earlier ? *earlier : emu::TraceFile{};
    emu::MergeTrace(merged, run);
    emu::WriteTraceFile(rom, merged);

    const Counts counts = CountBlocks(run);
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    char rate[96];
    if (json) {
        // The buffer holds the value for the "seconds" key and the two keys after it. 3600 frames
        // in 12 seconds give 12.000, then 300.0 frames per second and a real_time of 5.0.
        std::snprintf(rate, sizeof rate, "%.3f, \"frames_per_second\": %.1f, \"real_time\": %.1f", seconds, fps,
                      fps / kConsoleFramesPerSecond);
        std::cout << "{\"rom\": " << JsonString(rom) << ", \"frames\": " << frames << ", \"seconds\": " << rate
                  << ", \"blocks\": " << counts.blocks << ", \"pictures\": " << counts.pictures
                  << ", \"with_palette\": " << counts.withPalette << ", \"trace\": " << JsonString(emu::TracePath(rom))
                  << ", \"trace_blocks\": " << merged.blocks.size() << "}\n";
        // Returns before the text summary, so standard output holds a single JSON object.
        return kExitOk;
    }
    std::snprintf(rate, sizeof rate, "%.2f s, %.0f frames a second (%.1f times the console's speed)", seconds, fps,
                  fps / kConsoleFramesPerSecond);
    std::string out;
    if (built) out += "No index files beside the ROM: built them with the pointer scan.\n";
    out += "Traced " + std::to_string(frames) + " frames of " + rom + " in " + rate + "\n";
    out += "  blocks seen:        " + std::to_string(counts.blocks) + "\n";
    out += "  drawn as pictures:  " + std::to_string(counts.pictures) + ", with a palette found: " +
           std::to_string(counts.withPalette) + "\n";
    out += "  trace: " + std::to_string(merged.blocks.size()) + " blocks -> " + emu::TracePath(rom) + "\n";
    std::cout << out;
    return kExitOk;
}

}  // namespace tovane::cli
