// The trace file: what it writes reads back the same, merging adds runs up, and any
// other bytes give a reason, never a trace.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "emu/uses_file.h"
#include "platform/file.h"
#include "platform/user_error.h"

#include <unistd.h>
#include <cstdio>
#include "tests/temp_dir.h"

namespace tovane::emu {
namespace {

// A view of the text, not a copy: the string has to outlive it. A temporary passed straight into
// the ParseTrace call lives until that call has returned.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One block with two uses and one palette block, between them covering both source formats, a use
// with a bank and one without, and all three ways of loading. Tests reach into it by position, so
// its order matters: the tiles at 0x1234 come before the palette at 0x4000, and the background use
// before the objects.
TraceFile Sample() {
    TraceFile trace;
    trace.frames = 600;
    trace.runs = 1;
    TracedBlock tiles;
    tiles.source = {SourceFormat::lz77, 0x1234, 768};
    tiles.loadedBy = kLoadedByBios | kLoadedByDma;
    tiles.firstFrame = 3;
    tiles.lastFrame = 599;
    BlockUse bg;
    bg.kind = UseKind::bgTiles;
    bg.layer = 1;
    bg.colors = 16;
    bg.bank = 5;
    bg.palette = PaletteUse{{SourceFormat::raw, 0x4000, 32}, 0};
    bg.screens = {28, 29};
    bg.charBases = {1};
    bg.maps = {0x5000};
    bg.firstFrame = 4;
    bg.lastFrame = 599;
    // Frames 4 to 599 with both ends counted: 599 - 4 + 1 = 596.
    bg.frames = 596;
    BlockUse obj;
    obj.kind = UseKind::objTiles;
    // No bank is set here. MergesRunsUseByUse gives this use a bank to turn it into a different
    // one.
    obj.colors = 256;
    obj.palette = PaletteUse{{SourceFormat::lz77, 0x6000, 512}, 0};
    obj.objSizes = {{32, 16}, {64, 64}};
    obj.firstFrame = 10;
    obj.lastFrame = 20;
    obj.frames = 11;
    tiles.uses = {bg, obj};
    TracedBlock palette;
    palette.source = {SourceFormat::raw, 0x4000, 32};
    palette.loadedBy = kLoadedByContent;
    BlockUse slots;
    slots.kind = UseKind::bgPalette;
    slots.colors = 16;
    slots.bank = 5;
    slots.frames = 1;
    palette.uses = {slots};
    trace.blocks = {tiles, palette};
    Normalize(trace);
    return trace;
}

// Compares the written text, so a failure prints both traces in full. A field that TraceJson left
// out would go unnoticed here, which is why ReadsBackWhatItWrites also looks at single fields of
// the parsed trace.
void ExpectSame(const TraceFile& a, const TraceFile& b) { EXPECT_EQ(TraceJson(a), TraceJson(b)); }

TEST(TraceFile, ReadsBackWhatItWrites) {
    const TraceFile trace = Sample();
    // The error is printed when no trace comes back, since the checks after it would read an empty
    // optional.
    const TraceParse parse = ParseTrace(Bytes(TraceJson(trace)));
    ASSERT_TRUE(parse.trace) << parse.error;
    ExpectSame(*parse.trace, trace);
    ASSERT_EQ(parse.trace->blocks.size(), 2u);
    EXPECT_EQ(parse.trace->blocks[0].source.offset, 0x1234u);  // by offset
    EXPECT_EQ(parse.trace->blocks[0].uses[0].palette->source.format, SourceFormat::raw);
    EXPECT_EQ(parse.trace->blocks[0].uses[1].objSizes.size(), 2u);
    EXPECT_EQ(parse.trace->blocks[0].uses[0].charBases, (std::set<uint8_t>{1}));
    // A use without a character base (objects, or a file from before it was recorded) has none.
    EXPECT_EQ(TraceJson(trace).find("char_bases"), TraceJson(trace).rfind("char_bases"));
    EXPECT_TRUE(parse.trace->blocks[0].uses[1].charBases.empty());
}

TEST(TraceFile, MergesRunsUseByUse) {
    TraceFile into = Sample();
    TraceFile later = Sample();
    // This use keeps its kind, layer, colours, bank and palette, so it merges with its twin. The
    // fields changed here are those a merge joins: the frame range widens to cover both and the
    // sets are united.
    later.blocks[0].uses[0].firstFrame = 1;
    later.blocks[0].uses[0].lastFrame = 700;
    later.blocks[0].uses[0].screens = {30};
    later.blocks[0].uses[0].charBases = {2};
    later.blocks[0].uses[1].bank = 2;  // another use: objects of another bank
    later.blocks[0].loadedBy = kLoadedByContent;
    MergeTrace(into, later);
    // Frames and runs are plain sums, 600 + 600 and 1 + 1.
    EXPECT_EQ(into.frames, 1200u);
    EXPECT_EQ(into.runs, 2u);
    ASSERT_EQ(into.blocks.size(), 2u);
    const TracedBlock& tiles = into.blocks[0];
    EXPECT_EQ(tiles.loadedBy, kLoadedByBios | kLoadedByDma | kLoadedByContent);
    // The background uses became one, while the objects without a bank and those of bank 2 stay
    // apart: three uses from four.
    ASSERT_EQ(tiles.uses.size(), 3u);
    const BlockUse& bg = tiles.uses[0];
    // The counts are added, 596 + 596 = 1192, and not worked out again from the wider range, which
    // would give 700.
    EXPECT_EQ(bg.frames, 596u * 2);
    EXPECT_EQ(bg.firstFrame, 1u);
    EXPECT_EQ(bg.lastFrame, 700u);
    EXPECT_EQ(bg.screens, (std::set<uint8_t>{28, 29, 30}));
    EXPECT_EQ(bg.charBases, (std::set<uint8_t>{1, 2}));
    // The palette's use is the same in both runs, so it stays one use with 1 + 1 frames.
    EXPECT_EQ(into.blocks[1].uses[0].frames, 2u);
}

TEST(TraceFile, GivesAReasonForAnythingElse) {
    // Left open inside the list of uses. A row adds one use and then closes the list, the block,
    // the list of blocks and the trace.
    const std::string block = R"({"offset": 16, "format": "lz77", "length": 32, "uses": [)";
    struct Case {
        std::string text;
        std::string reason;
    };
    // Number limits are tried with the first value past them: 33554432 for an offset, 16 for a
    // bank, 4 for a layer, 32 for a screen block and 4 for a character base. The rows with line
    // numbers show that lines count from 1, the second one failing after a single line break.
    const Case cases[] = {
        {"", "line 1: the trace ends too early"},
        {"[]", "the trace is not a JSON object"},
        {"{\"blocks\": []}", "\"version\" is missing"},
        {"{\"version\": 2, \"blocks\": []}", "version 2 of the trace is not one this program reads"},
        {"{\"version\": 1}", "\"blocks\" is missing or not a list"},
        {"{\"version\": 1, \"blocks\": []} x", "text after the end of the trace"},
        {"{\"version\": 1,\n\"blocks\": [}", "line 2: not JSON"},
        {"{\"version\": 1, \"blocks\": [{\"offset\": 1}]}", "block 1: \"format\" is missing"},
        {"{\"version\": 1, \"blocks\": [{\"offset\": 1, \"format\": \"zip\"}]}", "block 1: \"zip\" is no block format"},
        {"{\"version\": 1, \"blocks\": [{\"offset\": 33554432, \"format\": \"raw\"}]}", "\"offset\" is not a whole number up to 33554431"},
        {"{\"version\": 1, \"blocks\": [{\"offset\": -1, \"format\": \"raw\"}]}", "\"offset\" is not a whole number"},
        {"{\"version\": 1, \"blocks\": [{\"offset\": 1.5, \"format\": \"raw\"}]}", "\"offset\" is not a whole number"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"sprite\"}]}]}", "\"sprite\" is no use of a block"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"bg_tiles\", \"bank\": 16}]}]}", "\"bank\" is not a whole number up to 15"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"bg_tiles\", \"layer\": 4}]}]}", "\"layer\" is not a whole number up to 3"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"obj_tiles\", \"obj_sizes\": [[8]]}]}]}", "an object size is not [WIDTH, HEIGHT]"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"bg_tiles\", \"screens\": [32]}]}]}", "\"screens\" holds something else than numbers up to 31"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"bg_tiles\", \"char_bases\": [4]}]}]}", "\"char_bases\" holds something else than numbers up to 3"},
        {"{\"version\": 1, \"blocks\": [" + block + "{\"as\": \"bg_tiles\", \"palette\": {\"offset\": 3}}]}]}", "\"format\" is missing"},
        {std::string(40, '[') + std::string(40, ']'), "nested too deeply"},
        {"{\"version\": 1, \"blocks\": [], \"note\": \"\\q\"}", "an unknown escape in a string"},
        {"{\"version\": 1, \"blocks\": [], \"note\": \"open", "a string does not end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TraceParse parse = ParseTrace(Bytes(c.text));
        EXPECT_FALSE(parse.trace);
        // The reason only has to occur somewhere in the message, so a row may leave out the part
        // that says which block or line it is about.
        EXPECT_NE(parse.error.find(c.reason), std::string::npos) << parse.error;
    }
}

// A later program's keys and ways of loading are skipped; absent fields take defaults.
TEST(TraceFile, SkipsWhatItDoesNotKnow) {
    // Unknown keys may hold any JSON, here nested lists, an escape and 2.5e3, although a fraction
    // is refused where an offset is expected. Skipping a value therefore still means reading it
    // properly to find its end.
    const std::string text = R"({"version": 1, "tool": {"name": "x\u00e9", "list": [1, 2.5e3, true, null]}, "blocks": [
        {"offset": 64, "format": "raw", "loaded_by": ["bios", "teleport"], "extra": 1,
         "uses": [{"as": "bg_palette", "bank": null, "colors": 16}]}]})";
    const TraceParse parse = ParseTrace(Bytes(text));
    ASSERT_TRUE(parse.trace) << parse.error;
    ASSERT_EQ(parse.trace->blocks.size(), 1u);
    // The unknown way of loading is dropped and the known one beside it kept, so one new word does
    // not cost the whole list.
    EXPECT_EQ(parse.trace->blocks[0].loadedBy, kLoadedByBios);
    // The block gives no length, and that reads as 0 instead of being refused as a missing format
    // is.
    EXPECT_EQ(parse.trace->blocks[0].source.length, 0u);
    // A bank of null means the same as no bank, not bank 0.
    EXPECT_FALSE(parse.trace->blocks[0].uses[0].bank);
}

// Every prefix and many random changes of a real trace: a trace or a reason, nothing else.
TEST(TraceFile, SurvivesDamage) {
    const std::string text = TraceJson(Sample());
    // Stops one byte short of the full text, which ReadsBackWhatItWrites covers. The first round
    // parses an empty text.
    for (size_t n = 0; n < text.size(); ++n) {
        const TraceParse parse = ParseTrace(Bytes(text.substr(0, n)));
        // Either outcome is accepted, because damage can leave a readable trace, for instance when
        // one digit turns into another. What may not happen is a crash, an exception or a refusal
        // without a reason.
        EXPECT_TRUE(parse.trace || !parse.error.empty());
    }
    // The fixed seed gives the same 2000 damaged texts on each run, so a failure can be repeated.
    std::mt19937 random(20);
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = text;
        // At most three bytes change: a position can be drawn twice, and a byte can be replaced by
        // itself.
        for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        const TraceParse parse = ParseTrace(Bytes(damaged));
        EXPECT_TRUE(parse.trace || !parse.error.empty());
    }
}

TEST(TraceFile, LivesBesideTheRomAndIsNeverReadThroughALink) {
    test::TempDir dir;
    const std::string rom = dir.File("game.gba");
    test::WriteFileBytes(rom, {0});
    EXPECT_EQ(TracePath(rom), rom + ".uses.json");
    // A missing file gives an empty result and no exception, unlike a file that is there but
    // cannot be used.
    EXPECT_FALSE(ReadTraceFile(rom));
    WriteTraceFile(rom, Sample());
    ASSERT_TRUE(ReadTraceFile(rom));
    ExpectSame(*ReadTraceFile(rom), Sample());

    test::WriteFileBytes(TracePath(rom), {'n', 'o'});
    // Contents that do not parse are reported as UserError, a refused link below as
    // CFileException. TraceUses::Load catches both.
    EXPECT_THROW(ReadTraceFile(rom), UserError);

    // A link planted at the name is refused when read and replaced itself when written.
    test::WriteFileBytes(dir.File("elsewhere.json"), {'k', 'e', 'e', 'p'});
    // symlink fails when the name is taken, so the broken trace has to go first.
    std::remove(TracePath(rom).c_str());
    ASSERT_EQ(::symlink(dir.File("elsewhere.json").c_str(), TracePath(rom).c_str()), 0);
    // The type of the exception matters: the link's target is no trace either, so reading through
    // the link would have ended in a UserError.
    EXPECT_THROW(ReadTraceFile(rom), CFileException);
    WriteTraceFile(rom, Sample());
    // Writing through the link would have overwritten these four bytes.
    EXPECT_EQ(test::ReadFileBytes(dir.File("elsewhere.json")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // The name now holds a plain file, or this read would be refused as before.
    ASSERT_TRUE(ReadTraceFile(rom));
}

}  // namespace
}  // namespace tovane::emu
