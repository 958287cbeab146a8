// A played game: its trace saved beside the ROM as often as the window likes without a
// frame counted twice, a trace that does not read left alone, a reset that loads the ROM
// as it is on disk now, save states that bring the console back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/play_session.h"
#include "emu/uses_file.h"
#include "formats/block_format.h"
#include "tests/temp_dir.h"

namespace tovane::emu {
namespace {

const std::string kDemo = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string CopyDemo(const test::TempDir& folder) {
    const std::string rom = folder.File("demo.gba");
    WriteBytes(rom, ReadBytes(kDemo));
    return rom;
}

// The demo's directory (the word at 0xC0 points to it) gives the frames of its title
// background and of each page; this many frames are run when the first page has been
// on screen for `frames` frames.
uint32_t FirstPageFrames(const PlaySession& session, uint32_t frames) {
    return session.Console().Read32(session.Console().Read32(0x080000C0) + 20) + frames;
}

std::vector<uint8_t> VramCopy(const PlaySession& session) {
    const std::span<const uint8_t> vram = session.Console().Vram();
    return {vram.begin(), vram.end()};
}

TEST(PlaySession, SavesTheTraceMergedWithTheEarlierOneWithoutCountingAFrameTwice) {
    test::TempDir folder;
    const std::string rom = CopyDemo(folder);
    // A trace of an earlier run, with a block this one never sees.
    TraceFile earlier;
    earlier.frames = 7;
    earlier.runs = 1;
    earlier.blocks.push_back({.source = {SourceFormat::raw, 0x10, 32}, .loadedBy = kLoadedByDma, .firstFrame = 1, .lastFrame = 6, .uses = {}});
    WriteTraceFile(rom, earlier);

    PlaySession session(rom, {});
    ASSERT_TRUE(session.Recording());
    for (int f = 0; f < 30; ++f) session.RunFrame();
    session.SaveTrace();
    session.SaveTrace();  // nothing run since: the same file
    std::optional<TraceFile> saved = ReadTraceFile(rom);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->frames, 37u);
    EXPECT_EQ(saved->runs, 2u);
    const auto has = [&](uint32_t offset) {
        return std::any_of(saved->blocks.begin(), saved->blocks.end(), [&](const TracedBlock& b) { return b.source.offset == offset; });
    };
    EXPECT_TRUE(has(0x10));
    EXPECT_GT(saved->blocks.size(), 3u);  // the title's tileset, map and palette

    for (int f = 0; f < 10; ++f) session.RunFrame();
    session.SaveTrace();
    saved = ReadTraceFile(rom);
    EXPECT_EQ(saved->frames, 47u);
    EXPECT_EQ(saved->runs, 2u);

    // A reset starts a new run of the same session: still merged once.
    session.Reset();
    for (int f = 0; f < 3; ++f) session.RunFrame();
    session.SaveTrace();
    saved = ReadTraceFile(rom);
    EXPECT_EQ(saved->frames, 50u);
    EXPECT_EQ(saved->runs, 3u);
    EXPECT_EQ(session.Frames(), 43u);
}

TEST(PlaySession, LeavesATraceThatDoesNotReadAsItIs) {
    test::TempDir folder;
    const std::string rom = CopyDemo(folder);
    const std::vector<uint8_t> garbage = {'{', '"', 'v', 'e', 'r'};
    WriteBytes(TracePath(rom), garbage);
    PlaySession session(rom, {});
    EXPECT_FALSE(session.Recording());
    EXPECT_NE(session.TraceProblem().find(TracePath(rom)), std::string::npos) << session.TraceProblem();
    for (int f = 0; f < 5; ++f) session.RunFrame();
    session.SaveTrace();
    EXPECT_EQ(ReadBytes(TracePath(rom)), garbage);
    EXPECT_EQ(session.Trace(), nullptr);
    // The game runs all the same, and a pixel is still described (without blocks).
    const auto pixel = session.Inspect(120, 80);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_FALSE(pixel->blocks.tiles.has_value());
}

TEST(PlaySession, ResetRunsTheRomAsItIsOnDiskNow) {
    test::TempDir folder;
    const std::string rom = CopyDemo(folder);
    PlaySession session(rom, {});
    const uint32_t intoFirstPage = FirstPageFrames(session, 5);
    for (uint32_t f = 0; f < intoFirstPage; ++f) session.RunFrame();

    // The first picture's block replaced by one of other tiles, as a write in place does.
    std::vector<uint8_t> bytes = ReadBytes(rom);
    const uint32_t directory = session.Console().Read32(0x080000C0);
    const uint32_t block = session.Console().Read32(session.Console().Read32(directory + 8)) & 0x1FFFFFF;
    const uint32_t size = session.Console().Read32(0x08000000 + block) >> 8;
    std::vector<uint8_t> edited(size);
    for (uint32_t i = 0; i < size; ++i) edited[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> stream = EncodeBlock(kLz77Format, edited, {});
    ASSERT_FALSE(stream.empty());
    ASSERT_LE(static_cast<int32_t>(stream.size()), WalkBlock(std::span<const uint8_t>(bytes).subspan(block)).consumed);
    std::copy(stream.begin(), stream.end(), bytes.begin() + block);
    WriteBytes(rom, bytes);

    const auto tilesInVram = [&] {
        const std::vector<uint8_t> vram = VramCopy(session);
        const size_t tileBytes = 32;  // the first page has 16 colours; its tile 1 follows the blank tile 0
        return std::vector<uint8_t>(vram.begin() + tileBytes, vram.begin() + tileBytes + size);
    };
    EXPECT_NE(tilesInVram(), edited);  // still the game loaded before the write
    session.Reset();
    for (uint32_t f = 0; f < intoFirstPage; ++f) session.RunFrame();
    EXPECT_EQ(tilesInVram(), edited);

    // A ROM that no longer loads leaves the game running as it was.
    WriteBytes(rom, {1, 2, 3});
    EXPECT_THROW(session.Reset(), std::runtime_error);
    session.RunFrame();
    EXPECT_EQ(tilesInVram(), edited);
}

TEST(PlaySession, LoadsTheStateItSaved) {
    test::TempDir folder;
    const std::string rom = CopyDemo(folder);
    PlaySession session(rom, {});
    const uint32_t intoFirstPage = FirstPageFrames(session, 40);
    for (uint32_t f = 0; f < intoFirstPage; ++f) session.RunFrame();
    const std::string state = folder.File("demo.ss1");
    session.SaveState(state);
    const std::vector<uint8_t> saved = VramCopy(session);
    for (int f = 0; f < 200; ++f) session.RunFrame();  // the next page is shown by now
    ASSERT_NE(VramCopy(session), saved);
    session.LoadState(state);
    EXPECT_EQ(VramCopy(session), saved);
    EXPECT_EQ(session.Frames(), uint64_t{intoFirstPage} + 200);  // the session's count goes on

    // A file that is no state changes nothing.
    const std::string bad = folder.File("bad.ss1");
    WriteBytes(bad, {'n', 'o'});
    EXPECT_THROW(session.LoadState(bad), std::runtime_error);
    EXPECT_EQ(VramCopy(session), saved);
    EXPECT_THROW(session.LoadState(folder.File("missing.ss1")), std::runtime_error);
}

}  // namespace
}  // namespace tovane::emu
