// tovane-cli trace on the trace check ROM, whose blocks reach the console in each way a
// game loads them (BIOS LZ77 to VRAM, BIOS to WRAM then DMA, CpuSet, CpuFastSet, its own
// decoder, raw tiles, palette and map by DMA) and are shown with chosen layers, colour
// modes, banks, palettes and object shapes: the trace names every block with exactly
// the use it had, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/tracer.h"
#include "emu/uses_file.h"
#include "platform/format.h"
#include "samples/test/emulator_runner.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

using emu::BlockUse;
using emu::PaletteUse;
using emu::SourceFormat;
using emu::SourceRef;
using emu::TracedBlock;
using emu::TraceFile;
using emu::UseKind;

// The directory's entries (samples/tracecheck/data.s), in order.
enum Entry { t1, p1, t2, p3, t3, p5, t4, p4, t5, m1, kEntries };

// Offsets come back in Entry order, so the result is indexed with an enumerator. A wrong magic
// word is recorded as a failure but does not stop the reading.
std::vector<uint32_t> Directory(const std::vector<uint8_t>& rom) {
    const uint32_t directory = ReadLe32(rom, 0xC0) & 0x01FFFFFF;
    EXPECT_EQ(ReadLe32(rom, directory), 0x43415254u);  // "TRAC"
    std::vector<uint32_t> offsets;
    for (int i = 0; i < kEntries; ++i) offsets.push_back(ReadLe32(rom, directory + 4 + 4 * i) & 0x01FFFFFF);
    return offsets;
}

// A trace that does not parse fails the test here and comes back empty, so callers go on to their
// own checks instead of reading a missing value.
TraceFile ReadTrace(const std::string& rom) {
    const emu::TraceParse parse = emu::ParseTrace(ReadFileBytes(emu::TracePath(rom)));
    EXPECT_TRUE(parse.trace) << parse.error;
    return parse.trace.value_or(TraceFile{});
}

// The trace's path is made from the ROM's path, so every test gets its own copy of the ROM in its
// own directory and starts with no trace there.
class TraceCheck : public ::testing::Test {
protected:
    void SetUp() override {
        rom = dir.File("tracecheck.gba");
        WriteFileBytes(rom, ReadFileBytes(TOVANE_TRACECHECK_ROM));
        at = Directory(ReadFileBytes(rom));
    }
    // Puts the command and the ROM in front, so tests pass only the options that follow them.
    CliResult Trace(std::vector<std::string> args) {
        args.insert(args.begin(), {"trace", rom});
        return RunCli(args);
    }
    TempDir dir;
    std::string rom;
    std::vector<uint32_t> at;
};

// What the trace must say about one block. Palettes and maps are named by Entry and turned into
// offsets through `at` when compared. An empty optional or set is a claim too: the trace must then
// give none.
struct Expected {
    Entry entry;
    SourceFormat format;
    uint32_t length;
    uint8_t loadedBy;
    UseKind kind;
    std::optional<uint8_t> layer;
    uint16_t colors;
    std::optional<uint8_t> bank;
    std::optional<Entry> palette;
    // Byte offset in the palette block where the colours used begin, 32 bytes to a bank of 16.
    uint32_t paletteStart;
    std::set<std::pair<uint16_t, uint16_t>> objSizes;
    // Numbers of the 2048-byte screen blocks whose map showed the tiles: 28 is video memory offset
    // 0xE000.
    std::set<uint8_t> screens;
    std::optional<Entry> map;
    std::set<uint8_t> charBases;  // BGCNT bits 2-3 of the layer that drew it
};

TEST_F(TraceCheck, NamesEveryBlockWithTheUseItHad) {
    const CliResult run = Trace({"--frames", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Traced 30 frames of " + rom), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("blocks seen:        10"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("drawn as pictures:  5, with a palette found: 5"), std::string::npos) << run.out;

    using enum SourceFormat;
    using enum UseKind;
    // These are bits, joined when a block took two steps: bios | dma is a block the BIOS unpacked
    // into work RAM and a DMA then copied to its place.
    constexpr uint8_t bios = emu::kLoadedByBios, dma = emu::kLoadedByDma, cpuSet = emu::kLoadedByCpuSet,
                      fastSet = emu::kLoadedByCpuFastSet, content = emu::kLoadedByContent;
    // Lengths are decoded sizes, so an LZ77 tileset of 24 tiles has 768. t5 uses bank 3 of p4,
    // hence a palette start of 96. t2 and t3 have no map entry because code wrote their maps, so
    // no ROM block stands behind them.
    const Expected expected[] = {
        {t1, lz77, 768, bios, bgTiles, 0, 16, 2, p1, 0, {}, {28}, m1, {0}},
        {p1, lz77, 32, bios | dma, bgPalette, {}, 16, 2, {}, 0, {}, {}, {}, {}},
        {t2, lz77, 768, content, bgTiles, 1, 16, 5, p3, 0, {}, {29}, {}, {1}},
        {p3, raw, 32, dma, bgPalette, {}, 16, 5, {}, 0, {}, {}, {}, {}},
        {t3, raw, 768, dma, bgTiles, 2, 16, 9, p5, 0, {}, {30}, {}, {2}},
        {p5, lz77, 32, bios | cpuSet, bgPalette, {}, 16, 9, {}, 0, {}, {}, {}, {}},
        {t4, lz77, 1024, bios | dma, objTiles, {}, 256, {}, p4, 0, {{32, 16}}, {}, {}, {}},
        {p4, lz77, 512, bios | fastSet, objPalette, {}, 256, 0, {}, 0, {}, {}, {}, {}},
        {t5, lz77, 768, bios | cpuSet, objTiles, {}, 16, 3, p4, 3 * 32, {{16, 32}}, {}, {}, {}},
        {m1, raw, 2048, dma, bgScreen, 0, 16, {}, {}, 0, {}, {28}, {}, {0}},
    };
    const TraceFile trace = ReadTrace(rom);
    EXPECT_EQ(trace.frames, 30u);
    EXPECT_EQ(trace.runs, 1u);
    // With the sizes equal and each expected offset found below, no further block can be in the
    // trace.
    ASSERT_EQ(trace.blocks.size(), std::size(expected));
    // Builds the full reference for an entry from the same table, so a block and the palette link
    // that points to it are held to one format, offset and length.
    auto source = [&](Entry e) {
        for (const Expected& x : expected)
            if (x.entry == e) return SourceRef{x.format, at[e], x.length};
        return SourceRef{};
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE("directory entry " + std::to_string(x.entry));
        // Found by offset, so the order of blocks in the trace does not matter here.
        const auto block = std::find_if(trace.blocks.begin(), trace.blocks.end(),
                                        [&](const TracedBlock& b) { return b.source.offset == at[x.entry]; });
        ASSERT_NE(block, trace.blocks.end());
        EXPECT_EQ(block->source, source(x.entry));
        EXPECT_EQ(block->loadedBy, x.loadedBy);
        // Everything is loaded during the ROM's start-up, so no block may turn up later than its
        // first ten frames.
        EXPECT_LT(block->firstFrame, 10u);
        // Frames count from 0, so the last of 30 is 29.
        EXPECT_EQ(block->lastFrame, 29u);
        // One use only: a second would mean the tracer saw the block with another layer, bank or
        // palette. The assertion also guards uses[0] below.
        ASSERT_EQ(block->uses.size(), 1u);
        const BlockUse& use = block->uses[0];
        EXPECT_EQ(use.kind, x.kind);
        EXPECT_EQ(use.layer, x.layer);
        EXPECT_EQ(use.colors, x.colors);
        EXPECT_EQ(use.bank, x.bank);
        const std::optional<PaletteUse> palette =
            x.palette ? std::optional(PaletteUse{source(*x.palette), x.paletteStart}) : std::nullopt;
        EXPECT_EQ(use.palette, palette);
        EXPECT_EQ(use.objSizes, x.objSizes);
        EXPECT_EQ(use.screens, x.screens);
        EXPECT_EQ(use.charBases, x.charBases);
        EXPECT_EQ(use.maps, x.map ? std::set<uint32_t>{at[*x.map]} : std::set<uint32_t>{});
        EXPECT_EQ(use.lastFrame, 29u);
        // The use has no gaps: first seen in frame 4 and last in 29, it counts 26 frames.
        EXPECT_EQ(use.frames, use.lastFrame - use.firstFrame + 1);
    }
}

// A second run adds to the first; a trace that does not read is never replaced.
TEST_F(TraceCheck, MergesWithTheTraceThereAndKeepsOneItCannotRead) {
    ASSERT_EQ(Trace({"--frames", "20"}).status, 0);
    // Read before the second run, which writes its merged result to the same path.
    const TraceFile first = ReadTrace(rom);
    const CliResult again = Trace({"--frames", "12", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The command reports its own 12 frames, while the file holds the sum of both runs.
    EXPECT_NE(again.out.find("\"frames\": 12,"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\"blocks\": 10, \"pictures\": 5, \"with_palette\": 5"), std::string::npos) << again.out;
    const TraceFile merged = ReadTrace(rom);
    EXPECT_EQ(merged.frames, 32u);
    EXPECT_EQ(merged.runs, 2u);
    ASSERT_EQ(merged.blocks.size(), first.blocks.size());
    // Blocks are compared by index, so merging must also keep their order.
    for (size_t i = 0; i < merged.blocks.size(); ++i) {
        ASSERT_EQ(merged.blocks[i].uses.size(), 1u);
        // The second run starts the ROM afresh, so a use begins in the same frame again. If that
        // is frame 4, the first run counted 16 frames and the second adds 12 - 4 = 8, making 24.
        EXPECT_EQ(merged.blocks[i].uses[0].frames, first.blocks[i].uses[0].frames + (12 - first.blocks[i].uses[0].firstFrame));
        // Frame numbers are those within a run and the merge keeps the later one: 19 from the
        // first run, not 11 from the second.
        EXPECT_EQ(merged.blocks[i].uses[0].lastFrame, 19u);
    }

    // The beginning of a JSON text, cut off, so it cannot parse.
    const std::vector<uint8_t> garbage = {'{', '"', 'v', 'e', 'r'};
    WriteFileBytes(emu::TracePath(rom), garbage);
    const CliResult refused = Trace({"--frames", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(emu::TracePath(rom) + " is not a trace Tovane can read"), std::string::npos) << refused.err;
    // The refusal must leave the file byte for byte as it was, and the next check wants no
    // temporary file left beside it.
    EXPECT_EQ(ReadFileBytes(emu::TracePath(rom)), garbage);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// The trace is a side file of its ROM: no output replaces it.
TEST_F(TraceCheck, NoOutputReplacesTheTrace) {
    // Two frames are enough here, as only the file's presence matters.
    ASSERT_EQ(Trace({"--frames", "2"}).status, 0);
    const std::vector<uint8_t> before = ReadFileBytes(emu::TracePath(rom));
    // The block is a valid one to dump, so the output path alone is the reason for the refusal.
    const CliResult dump = RunCli({"dump", rom, Hex0x8(at[t1]), emu::TracePath(rom)});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find("is the trace of the ROM"), std::string::npos) << dump.err;
    EXPECT_EQ(ReadFileBytes(emu::TracePath(rom)), before);
}

TEST_F(TraceCheck, PressesTheKeysOfTheInputFileAndRefusesBadLines) {
    WriteFileBytes(dir.File("keys.txt"), {});
    struct Case {
        std::string text;
        std::string message;
    };
    const Case bad[] = {
        {"10 a\n12 start+x\n", "keys.txt line 2: 'x' is not a key (a b select start right left up down r l)"},
        {"# menu\n\nten a\n", "keys.txt line 3: 'ten' is not a frame number"},
        {"5\n", "keys.txt line 1: no keys after the frame number"},
        {"5 a 0\n", "keys.txt line 1: '0' is not a number of frames from 1"},
        {"5 a 2 3\n", "keys.txt line 1: more than FRAME KEY[+KEY...] [FRAMES-HELD]"},
        {"5 a+\n", "keys.txt line 1: '' is not a key"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        WriteFileBytes(dir.File("keys.txt"), std::vector<uint8_t>(c.text.begin(), c.text.end()));
        const CliResult run = Trace({"--frames", "3", "--input", dir.File("keys.txt")});
        // Mistakes in the key file or the options end with status 2; a file that is absent or
        // cannot be used gives 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No good run has come before in this test, so a trace here could only have come from the
        // refused one.
        EXPECT_FALSE(FileExists(emu::TracePath(rom)));
    }
    // The ROM hides its objects while A is held: 5 of the 30 frames.
    const std::string good = "# start, then A and right together for 5 frames\n0 start\r\n14 a+right 5\n";
    // One line of this text ends in CR LF and the others in LF, and '0 start' leaves out the
    // number of frames held; all of it must be accepted.
    WriteFileBytes(dir.File("keys.txt"), std::vector<uint8_t>(good.begin(), good.end()));
    ASSERT_EQ(Trace({"--frames", "30", "--input", dir.File("keys.txt")}).status, 0);
    for (const TracedBlock& block : ReadTrace(rom).blocks) {
        ASSERT_EQ(block.uses.size(), 1u);
        const BlockUse& use = block.uses[0];
        const uint32_t shown = use.lastFrame - use.firstFrame + 1;
        // The five hidden frames lie inside the span, so first and last frame do not move: seen
        // from 4 to 29, object tiles count 26 - 5 = 21. The object palette stays in use while the
        // objects are hidden, so it loses nothing.
        EXPECT_EQ(use.frames, use.kind == UseKind::objTiles ? shown - 5 : shown) << block.source.offset;
    }

    const Case usage[] = {
        {"--frames 0", "--frames needs a number from 1 to 100000000, not '0'"},
        {"--frames many", "--frames needs a number"},
    };
    for (const Case& c : usage) {
        // Splits the case's text at its space into option and value, '--frames many' into
        // '--frames' and 'many', because the command line takes them as two arguments.
        const CliResult run = Trace({c.text.substr(0, c.text.find(' ')), c.text.substr(c.text.find(' ') + 1)});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    const CliResult missing = Trace({"--input", dir.File("none.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(dir.File("none.txt") + " was not found."), std::string::npos) << missing.err;
}

TEST(TraceCheckConsole, KeysReachTheGame) {
    emu::Emulator console(TOVANE_TRACECHECK_ROM);
    while (console.Read32(0x03007C00) != 0x454E4F44 && console.FramesRun() < 60) console.RunFrame();  // "DONE"
    // No key, two mixtures and all ten at once, so every key is seen both held and released.
    const emu::KeySet held[] = {0, emu::KeyBit(emu::Key::a) | emu::KeyBit(emu::Key::start) | emu::KeyBit(emu::Key::l),
                                emu::KeyBit(emu::Key::down) | emu::KeyBit(emu::Key::r), 0x3FF};
    for (const emu::KeySet keys : held) {
        console.SetKeys(keys);
        // The ROM copies the key register to memory itself; the second frame gives it time to do
        // so with the new keys before the word is read.
        console.RunFrame();
        console.RunFrame();
        // Held keys read as 0 in the ten bits: A, Start and L are bits 0, 3 and 9, together 0x209,
        // so the word must be 0x1F6.
        EXPECT_EQ(console.Read32(0x03007C04), 0x3FFu & ~keys) << keys;  // the key register, 0 where held
    }
}

// What the window's hover asks: the block and byte a halfword of video or palette memory holds.
TEST(TraceCheckConsole, SaysWhichBlockAndByteEachHalfwordHolds) {
    const std::vector<uint32_t> at = Directory(ReadFileBytes(TOVANE_TRACECHECK_ROM));
    emu::Emulator console(TOVANE_TRACECHECK_ROM);
    emu::Tracer tracer(console, {{at[t2]}, {}});
    // Ten frames take in the whole start-up, so every load has happened before the first question.
    for (int f = 0; f < 10; ++f) tracer.RunFrame();
    // Each address is a block's place in memory plus a byte within the block; no block means
    // BlockAt must answer with nothing. t5 lies 1024 bytes into object memory because t4 fills the
    // space before it. Video memory repeats every 0x20000 bytes, so 0x06030000 is 0x06010000
    // again.
    const struct {
        uint32_t address;
        std::optional<SourceRef> block;
        uint32_t offset;
    } cases[] = {
        {0x06000000 + 101, SourceRef{SourceFormat::lz77, at[t1], 768}, 101},            // BIOS to VRAM
        {0x06004000 + 64, SourceRef{SourceFormat::lz77, at[t2], 768}, 64},              // its own decoder
        {0x06008000 + 766, SourceRef{SourceFormat::raw, at[t3], 768}, 766},             // raw by DMA
        {0x06010000 + 1024 + 6, SourceRef{SourceFormat::lz77, at[t5], 768}, 6},         // WRAM, CpuSet
        {0x06030000 + 1024 + 6, SourceRef{SourceFormat::lz77, at[t5], 768}, 6},         // a mirror of OBJ VRAM
        {0x05000000 + 2 * 32 + 4, SourceRef{SourceFormat::lz77, at[p1], 32}, 4},        // WRAM, DMA
        {0x05000000 + 0x200 + 510, SourceRef{SourceFormat::lz77, at[p4], 512}, 510},    // WRAM, CpuFastSet
        {0x0600E000 + 2, SourceRef{SourceFormat::raw, at[m1], 2048}, 2},                // the raw map
        {0x0600E800, std::nullopt, 0},                                                  // a map written by code
        {0x07000000, std::nullopt, 0},                                                  // objects: not followed
    };
    for (const auto& c : cases) {
        const auto byte = tracer.BlockAt(c.address);
        ASSERT_EQ(byte.has_value(), c.block.has_value()) << std::hex << c.address;
        if (!byte) continue;
        EXPECT_EQ(byte->block, *c.block) << std::hex << c.address;
        EXPECT_EQ(byte->offset, c.offset) << std::hex << c.address;
    }
    // The BIOS calls as they were made, in order.
    std::vector<emu::BiosFunction> calls;
    for (const emu::BiosCall& call : tracer.BiosCalls()) calls.push_back(call.function);
    using enum emu::BiosFunction;
    // Set beside the load flags of the table above, the calls follow the directory: t1 straight to
    // video memory, then p1, p5, t4, p4 and t5 through work RAM. Where no copy call follows an
    // unpacking, as for p1 and t4, a DMA moved the data.
    EXPECT_EQ(calls, (std::vector<emu::BiosFunction>{lz77Vram, lz77Wram, lz77Wram, cpuSet, lz77Wram, lz77Wram, cpuFastSet,
                                                      lz77Wram, cpuSet}));
    // Only transfers that read from the ROM count; the DMAs for p1 and t4 read from work RAM and
    // are not among them.
    EXPECT_EQ(tracer.RomDmas().size(), 3u);  // the map, the raw palette, the raw tiles
}

// A run from a save state starts where the state was: the blocks are in place from its
// first frame.
TEST_F(TraceCheck, StartsFromASaveState) {
    {
        // The braces end this console before tovane-cli opens the same ROM, leaving only the state
        // file behind.
        emu::Emulator console(rom);
        // Ten frames carry the game past its start-up, so the loads all lie before the saved
        // state.
        for (int i = 0; i < 10; ++i) console.RunFrame();
        console.SaveState(dir.File("later.ss"));
    }
    const CliResult run = Trace({"--frames", "3", "--state", dir.File("later.ss")});
    ASSERT_EQ(run.status, 0) << run.err;
    const TraceFile trace = ReadTrace(rom);
    // Loaded before the state: nothing says how, but what is shown is still found by content.
    for (const TracedBlock& block : trace.blocks) {
        SCOPED_TRACE(block.source.offset);
        // Frames count from the start of the traced run, not from the ten played before the state
        // was saved.
        EXPECT_EQ(block.firstFrame, 0u);
        EXPECT_EQ(block.loadedBy, emu::kLoadedByContent);
    }
    // Also keeps the loop above from passing on an empty trace. It is a lower bound, since without
    // the loads themselves only what the content gives away can be named.
    EXPECT_GE(trace.blocks.size(), 5u);

    WriteFileBytes(dir.File("bad.ss"), {1, 2, 3});
    const CliResult bad = Trace({"--frames", "3", "--state", dir.File("bad.ss")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(dir.File("bad.ss") + " is not a save state of this emulator"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace tovane::test
