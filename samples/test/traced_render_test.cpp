// tovane-cli trace, then render and extract, on the scene ROM, a still scene shaped as a
// game draws one (samples/scene/scene.c): every block it shows comes out with the palette,
// bank, colour mode and width the game drew it with, pixel for pixel what the console's
// screen shows where the block is. Without the trace the same commands guess the palette
// and miss most of them; the test says how many.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "emu/emulator.h"
#include "emu/uses_file.h"
#include "exchange/picture.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "scan/sizing.h"
#include "samples/test/emulator_runner.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

// The directory's entries (samples/scene/data.s), in order.
enum Entry { bg0, bg1, bg2, bg3, hero, post, gem, bgpal, objpal, bg3pal, postpal, spare16, spare256, kEntries };
constexpr int kScreenWidth = 240;
constexpr uint32_t kFrames = 20;

std::vector<uint32_t> Directory(const std::vector<uint8_t>& rom) {
    const uint32_t directory = ReadLe32(rom, 0xC0) & 0x01FFFFFF;
    EXPECT_EQ(ReadLe32(rom, directory), 0x454E4353u);  // "SCNE"
    std::vector<uint32_t> offsets;
    for (int i = 0; i < kEntries; ++i) offsets.push_back(ReadLe32(rom, directory + 4 + 4 * i) & 0x01FFFFFF);
    return offsets;
}

// Where the scene shows a part of a block: the picture's rectangle at (px, py) is the
// screen's at (sx, sy).
struct Shown {
    int px, py, sx, sy, width, height;
};

// What the game drew each block with: the palette (a block, or raw colours), the bank of
// a 256-colour one shown in 16-colour mode, the mode, the picture's size in pixels, and
// where the screen shows it (scene.c's maps and objects).
struct SceneBlock {
    Entry entry;
    Entry palette;
    bool rawPalette;
    std::optional<int> bank;
    int colors;
    int width, height;
    std::vector<Shown> shown;
};

const SceneBlock kScene[] = {
    {bg0, bgpal, false, 3, 16, 64, 64, {{0, 0, 0, 0, 64, 64}}},
    {bg1, bgpal, false, 7, 16, 48, 64, {{0, 0, 72, 0, 48, 64}}},
    {bg2, bgpal, false, {}, 256, 64, 32, {{0, 0, 128, 0, 64, 32}}},
    {bg3, bg3pal, false, {}, 16, 32, 48, {{0, 0, 200, 0, 32, 48}}},
    {hero, objpal, false, 4, 16, 32, 64, {{0, 0, 0, 80, 32, 32}, {0, 32, 40, 80, 32, 32}}},
    {post, postpal, true, {}, 16, 16, 32, {{0, 0, 80, 80, 16, 32}}},
    {gem, objpal, false, {}, 256, 32, 32, {{0, 0, 104, 80, 32, 32}}},
};

// Pixels of the picture that differ from the screen where the block is shown, at the
// console's 5 bits a component (the emulator widens them to 8).
int WrongPixels(const CIndexedBitmap& picture, const std::vector<uint8_t>& screen, const SceneBlock& block) {
    int wrong = 0;
    for (const Shown& part : block.shown) {
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                const ColorEntry colour = picture.GetPixel(part.px + x, part.py + y);
                const uint8_t* rgb = &screen[(static_cast<size_t>(part.sy + y) * kScreenWidth + part.sx + x) * 3];
                if ((rgb[0] >> 3) == (colour.red >> 3) && (rgb[1] >> 3) == (colour.green >> 3) &&
                    (rgb[2] >> 3) == (colour.blue >> 3))
                    continue;
                if (wrong++ < 3)
                    ADD_FAILURE() << "picture pixel (" << part.px + x << ", " << part.py + y << ") is " << int{colour.red}
                                  << "," << int{colour.green} << "," << int{colour.blue} << "; the screen shows "
                                  << int{rgb[0]} << "," << int{rgb[1]} << "," << int{rgb[2]} << " at ("
                                  << part.sx + x << ", " << part.sy + y << ")";
            }
        }
    }
    return wrong;
}

CIndexedBitmap ReadPicture(const std::string& path) {
    CIndexedBitmap picture;
    std::string why;
    EXPECT_EQ(LoadPicture(path, picture, &why), LoadResult::loaded) << path << ": " << why;
    return picture;
}

class SceneTrace : public ::testing::Test {
protected:
    void SetUp() override {
        rom = dir.File("scene.gba");
        WriteFileBytes(rom, ReadFileBytes(TOVANE_SCENE_ROM));
        at = Directory(ReadFileBytes(rom));
        emu::Emulator console(rom);
        for (uint32_t f = 0; f < kFrames; ++f) console.RunFrame();
        ASSERT_EQ(console.Read32(0x03007C00), 0x454E4F44u);  // "DONE"
        screen = console.ScreenRgb();
    }
    TempDir dir;
    std::string rom;
    std::vector<uint32_t> at;
    std::vector<uint8_t> screen;
};

TEST_F(SceneTrace, RenderAndExtractDrawEveryBlockAsTheScreenShowsIt) {
    const CliResult trace = RunCli({"trace", rom, "--frames", std::to_string(kFrames)});
    ASSERT_EQ(trace.status, 0) << trace.err;
    const CliResult extract = RunCli({"extract", rom, dir.File("out")});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const std::vector<uint8_t> indexBytes = ReadFileBytes(dir.File("out/index.json"));
    const std::string index(indexBytes.begin(), indexBytes.end());

    for (const SceneBlock& block : kScene) {
        SCOPED_TRACE("directory entry " + std::to_string(block.entry));
        const std::string out = dir.File(std::to_string(block.entry) + ".png");
        const CliResult render = RunCli({"render", rom, Hex8(at[block.entry]), out, "--palette", "auto"});
        ASSERT_EQ(render.status, 0) << render.err;
        // The summary names the game's palette and, over 256 colours, its bank.
        const std::string palette = std::string(block.rawPalette ? "raw palette " : "palette ") + Hex8(at[block.palette]);
        EXPECT_NE(render.out.find(palette), std::string::npos) << render.out;
        EXPECT_NE(render.out.find("from the trace"), std::string::npos) << render.out;
        if (block.bank) {
            EXPECT_NE(render.out.find("bank " + std::to_string(*block.bank)), std::string::npos) << render.out;
        }
        EXPECT_NE(render.out.find("tiles of " + std::to_string(block.colors) + " colours"), std::string::npos) << render.out;

        const CIndexedBitmap picture = ReadPicture(out);
        ASSERT_EQ(picture.GetWidth(), block.width);
        ASSERT_EQ(picture.GetHeight(), block.height);
        EXPECT_EQ(WrongPixels(picture, screen, block), 0);

        // extract draws it the same way and lists what it took.
        const CIndexedBitmap extracted = ReadPicture(dir.File("out/" + Hex8(at[block.entry]) + ".png"));
        ASSERT_EQ(extracted.GetWidth(), block.width);
        ASSERT_EQ(extracted.GetHeight(), block.height);
        EXPECT_EQ(WrongPixels(extracted, screen, block), 0);
        const std::string row = "{\"offset\": " + std::to_string(at[block.entry]);
        const size_t from = index.find(row);
        ASSERT_NE(from, std::string::npos);
        const std::string line = index.substr(from, index.find('\n', from) - from);
        EXPECT_NE(line.find("\"palette\": " + std::to_string(at[block.palette])), std::string::npos) << line;
        EXPECT_NE(line.find("\"tilesPerRow\": " + std::to_string(block.width / 8)), std::string::npos) << line;
        EXPECT_NE(line.find("\"traced\": {\"colors\": " + std::to_string(block.colors) + ", \"bank\": " +
                            (block.bank ? std::to_string(*block.bank) : std::string(block.rawPalette ? "0" : "null")) +
                            ", \"raw\": " + (block.rawPalette ? "true" : "false") + "}"),
                  std::string::npos)
            << line;
    }
}

// list --json tells for each listed block how the game used it.
TEST_F(SceneTrace, ListSaysHowTheGameUsedEachBlock) {
    ASSERT_EQ(RunCli({"trace", rom, "--frames", std::to_string(kFrames)}).status, 0);
    const CliResult list = RunCli({"list", rom, "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    auto row = [&](const char* array, Entry entry) {
        const size_t from = list.out.find("\"offset\": " + std::to_string(at[entry]) + ",", list.out.find(array));
        return from == std::string::npos ? std::string() : list.out.substr(from, list.out.find('\n', from) - from);
    };
    auto number = [&](Entry e) { return std::to_string(at[e]); };
    const struct {
        const char* array;
        Entry entry;
        std::string use;
    } rows[] = {
        {"\"images\"", bg0, "{\"palette\": " + number(bgpal) + ", \"palette_raw\": null, \"bank\": 3, \"colors\": 16, \"width\": null, \"layer\": \"bg0\""},
        {"\"images\"", bg2, "{\"palette\": " + number(bgpal) + ", \"palette_raw\": null, \"bank\": null, \"colors\": 256, \"width\": null, \"layer\": \"bg2\""},
        {"\"images\"", hero, "{\"palette\": " + number(objpal) + ", \"palette_raw\": null, \"bank\": 4, \"colors\": 16, \"width\": 4, \"layer\": \"obj\""},
        {"\"images\"", post, "{\"palette\": null, \"palette_raw\": [" + number(postpal) + ", 32], \"bank\": 15, \"colors\": 16, \"width\": 2, \"layer\": \"obj\""},
        {"\"palettes\"", bg3pal, "{\"palette\": null, \"palette_raw\": null, \"bank\": 15, \"colors\": 16, \"width\": null, \"layer\": null"},
        {"\"palettes\"", objpal, "{\"palette\": null, \"palette_raw\": null, \"bank\": 0, \"colors\": 256, \"width\": null, \"layer\": \"obj\""},
        {"\"palettes\"", spare16, "null}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.array) + " entry " + std::to_string(r.entry));
        const std::string line = row(r.array, r.entry);
        EXPECT_NE(line.find("\"format\": \"lz77\", \"encoder\": \"greedy\", \"use\": " + r.use), std::string::npos) << line;
    }
}

// How often each rule picks the game's own palette (and bank) and width for the blocks
// the scene shows: the old ones (the first palette of the index at or after the image in
// the game's colour mode and bank 0; the start width searched upward) against the trace's.
TEST_F(SceneTrace, TheTracePicksTheGamesPaletteWhereTheGuessMissesIt) {
    ASSERT_EQ(RunCli({"trace", rom, "--frames", std::to_string(kFrames)}).status, 0);
    const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(rom));
    int guessed = 0, traced = 0, widthGuessed = 0, widthTraced = 0;
    for (const SceneBlock& block : kScene) {
        SCOPED_TRACE("directory entry " + std::to_string(block.entry));
        const ColorMode mode = block.colors == 256 ? ColorMode::bpp8 : ColorMode::bpp4;
        const PaletteChoice choice = ChoosePalette(palettes, at[block.entry], mode);
        guessed += !block.rawPalette && choice.offset == at[block.palette] && block.bank.value_or(0) == 0;
        const int32_t tiles = block.width / 8 * (block.height / 8);
        widthGuessed += SearchUp(StartTilesPerRow(tiles * (block.colors == 16 ? 32 : 64)), tiles) == block.width / 8;

        const std::string out = dir.File("t.png");
        const CliResult render = RunCli({"render", rom, Hex8(at[block.entry]), out});
        ASSERT_EQ(render.status, 0) << render.err;
        const CIndexedBitmap picture = ReadPicture(out);
        widthTraced += picture.GetWidth() == block.width;
        traced += picture.GetWidth() == block.width && WrongPixels(picture, screen, block) == 0;
    }
    std::cout << "The game's palette and bank: the guess " << guessed << " of " << std::size(kScene) << ", the trace "
              << traced << " of " << std::size(kScene) << "; its width: the start width " << widthGuessed
              << ", the trace " << widthTraced << "\n";
    RecordProperty("guessed", guessed);
    RecordProperty("traced", traced);
    EXPECT_EQ(traced, static_cast<int>(std::size(kScene)));
    EXPECT_EQ(widthTraced, static_cast<int>(std::size(kScene)));
    EXPECT_LT(guessed, traced);
    EXPECT_LT(widthGuessed, widthTraced);
}

// A trace that does not read is said once and left out: every output is the one without
// a trace, byte for byte.
TEST_F(SceneTrace, ABrokenTraceIsLeftOutAndTheOutputsAreThoseWithoutOne) {
    const std::vector<std::vector<std::string>> commands = {
        {"render", rom, Hex8(at[hero]), dir.File("hero.png")},
        {"render", rom, Hex8(at[post]), dir.File("post.png"), "--palette", "auto"},
        {"list", rom, "--json"},
        {"extract", rom, dir.File("out")},
    };
    auto run = [&](const std::string& tag) {
        std::vector<std::string> outputs;
        for (std::vector<std::string> args : commands) {
            const CliResult result = RunCli(args);
            EXPECT_EQ(result.status, 0) << result.err;
            outputs.push_back(result.out.substr(0, result.out.find(" in ")));  // extract's time varies
            if (tag == "broken") {
                EXPECT_NE(result.err.find(emu::TracePath(rom) + " is not a trace Tovane can read"), std::string::npos)
                    << result.err;
            } else {
                EXPECT_EQ(result.err, "");
            }
        }
        for (const char* file : {"hero.png", "post.png", "out/index.json"}) {
            const std::vector<uint8_t> bytes = ReadFileBytes(dir.File(file));
            outputs.emplace_back(bytes.begin(), bytes.end());
        }
        return outputs;
    };
    ASSERT_EQ(RunCli({"scan", rom}).status, 0);
    const std::vector<std::string> without = run("none");
    EXPECT_EQ(without[2].find("\"use\""), std::string::npos);
    WriteFileBytes(emu::TracePath(rom), {'{', '"', 'b', 'l'});
    EXPECT_EQ(run("broken"), without);
}

// On the trace check ROM, whose blocks arrive in every way a game loads them: render of
// each traced block (raw tiles with --raw) takes the palette, bank, mode and width of its use.
TEST(TraceCheckRender, EveryWayABlockArrivedGivesItsUsesPalette) {
    TempDir dir;
    const std::string rom = dir.File("tracecheck.gba");
    WriteFileBytes(rom, ReadFileBytes(TOVANE_TRACECHECK_ROM));
    const std::vector<uint8_t> bytes = ReadFileBytes(rom);
    const uint32_t directory = ReadLe32(bytes, 0xC0) & 0x01FFFFFF;
    auto at = [&](int entry) { return ReadLe32(bytes, directory + 4 + 4 * static_cast<uint32_t>(entry)) & 0x01FFFFFF; };
    enum { t1, p1, t2, p3, t3, p5, t4, p4, t5 };  // samples/tracecheck/data.s
    ASSERT_EQ(RunCli({"trace", rom, "--frames", "30", "--quiet"}).status, 0);
    const struct {
        int tiles;
        std::vector<std::string> options;
        std::string summary;
    } cases[] = {
        {t1, {}, "24 tiles of 16 colours, 4 per row, palette " + Hex8(at(p1)) + " from the trace"},
        {t2, {}, "24 tiles of 16 colours, 4 per row, raw palette " + Hex8(at(p3)) + " (512 bytes) from the trace, bank 0"},
        {t3, {"--raw", "768"}, "768 raw bytes = 24 tiles of 16 colours, 4 per row, palette " + Hex8(at(p5)) + " from the trace"},
        {t4, {}, "16 tiles of 256 colours, 4 per row, palette " + Hex8(at(p4)) + " from the trace"},
        {t5, {}, "24 tiles of 16 colours, 2 per row, palette " + Hex8(at(p4)) + " from the trace, bank 3"},
        // Options that name the mode or bank win over the trace.
        {t4, {"--mode", "16"}, "32 tiles of 16 colours, 4 per row, palette " + Hex8(at(p4)) + ", bank 0\n"},
        {t5, {"--bank", "7"}, "palette " + Hex8(at(p4)) + " from the trace, bank 7"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", rom, Hex8(at(c.tiles)), dir.File("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args[2] + (c.options.empty() ? "" : " " + c.options[0]));
        const CliResult render = RunCli(args);
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_NE(render.out.find(c.summary), std::string::npos) << render.out;
    }
}

}  // namespace
}  // namespace tovane::test
