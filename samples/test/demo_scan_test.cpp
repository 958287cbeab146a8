// The scans on the demo ROM: the pointer scan finds every block a pointer table reaches
// and none of the blocks no pointer reaches; the deep scan finds those as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/workspace.h"
#include "samples/test/demo_rom.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

using Entry = std::map<std::string, uint64_t>;

// The objects of one array of `tovane-cli list --json`, each as its numeric fields.
std::vector<Entry> JsonArray(const std::string& json, const std::string& name) {
    // Works by text search, not a full JSON parse, so it relies on flat objects: a bracket or
    // brace nested inside one would end the search too early. An empty array gives an empty
    // vector, a missing name throws.
    std::vector<Entry> entries;
    size_t at = json.find("\"" + name + "\"");
    if (at == std::string::npos) throw std::runtime_error("no \"" + name + "\" in " + json);
    const size_t end = json.find(']', at);
    // With no brace left, find returns npos, the largest size_t, so the loop ends just as it does
    // at a brace beyond the array.
    while ((at = json.find('{', at)) < end) {
        const size_t close = json.find('}', at);
        Entry entry;
        for (size_t key = json.find('"', at); key < close; key = json.find('"', key)) {
            const size_t keyEnd = json.find('"', key + 1);
            const size_t colon = json.find(':', keyEnd);
            // strtoull skips blanks and stops at the first character that is no digit, so
            // {"offset": 4096, "colors": 16} gives 4096 and 16, and a quoted value reads as 0.
            entry[json.substr(key + 1, keyEnd - key - 1)] = std::strtoull(json.c_str() + colon + 1, nullptr, 10);
            // Steps over the value first; otherwise the quotes around a text value would be taken
            // for the next key.
            key = json.find_first_of(",}", colon);
        }
        entries.push_back(entry);
        at = close;
    }
    return entries;
}

// Both members are keyed by file offset, and one block may appear in both.
struct ScanResult {
    std::set<uint32_t> images;
    std::map<uint32_t, uint64_t> paletteColours;  // offset -> 16 or 256
};

// Runs the CLI twice on one copy of the ROM: scan first, then list to read the results back. Each
// test passes its own folder, so a plain and a deep scan never share index files.
ScanResult Scan(const TempDir& dir, bool deep) {
    const std::string rom = dir.File("demo.gba");
    WriteFileBytes(rom, ReadFileBytes(TOVANE_DEMO_ROM));  // the index files go beside it
    std::vector<std::string> args = {"scan", rom};
    if (deep) args.push_back("--deep");
    const CliResult scan = RunCli(args);
    if (scan.status != 0) throw std::runtime_error("tovane-cli scan failed: " + scan.err);
    const CliResult list = RunCli({"list", rom, "--json"});
    if (list.status != 0) throw std::runtime_error("tovane-cli list failed: " + list.err);
    ScanResult result;
    // at() throws when a field is absent, where [] would quietly record offset 0.
    for (const Entry& e : JsonArray(list.out, "images")) result.images.insert(static_cast<uint32_t>(e.at("offset")));
    for (const Entry& e : JsonArray(list.out, "palettes"))
        result.paletteColours[static_cast<uint32_t>(e.at("offset"))] = e.at("colors");
    return result;
}

// The offsets of the ROM's LZ77 blocks that decode to the hidden pictures' tiles and
// palettes, among the candidates.
std::set<uint32_t> HiddenBlocks(CBlockWorkspace& lz, const std::set<uint32_t>& candidates) {
    // Blocks are recognised by content, because the directory holds no offset for them. Each
    // hidden picture adds two wanted byte strings, its tiles and its palette.
    std::vector<std::vector<uint8_t>> wanted;
    for (const DemoArt& art : kDemoHidden) {
        const PictureData data = EncodeArt(art);
        wanted.push_back(data.tiles);
        wanted.push_back(data.palette);
    }
    std::set<uint32_t> found;
    for (const uint32_t offset : candidates) {
        // The scan ran on an identical copy, so its offsets hold for this ROM too.
        lz.DecodeAt(offset, TOVANE_DEMO_ROM);
        // Copied out because the one workspace is reused for the next candidate.
        const std::vector<uint8_t> decoded(lz.m_output, lz.m_output + lz.m_nLength);
        if (std::find(wanted.begin(), wanted.end(), decoded) != wanted.end()) found.insert(offset);
    }
    return found;
}

// Takes the expected offsets from the directory's page tables before each test. The title
// background's blocks are not among them, so the tests make no demand about those.
class DemoScan : public testing::Test {
protected:
    void SetUp() override {
        const DemoDirectory directory = ReadDemoDirectory(ReadFileBytes(TOVANE_DEMO_ROM));
        for (const DemoPage& page : directory.pages) {
            pointedImages.insert(page.tilesOffset);
            pointedPalettes[page.paletteOffset] = page.colorMode == 0 ? 16 : 256;
        }
    }
    std::set<uint32_t> pointedImages;
    std::map<uint32_t, uint64_t> pointedPalettes;
};

TEST_F(DemoScan, PointerScanFindsEveryPointedBlockAndNoUnpointedOne) {
    TempDir dir;
    const ScanResult scan = Scan(dir, false);
    for (const uint32_t offset : pointedImages) EXPECT_TRUE(scan.images.count(offset)) << "image at " << offset;
    for (const auto& [offset, colours] : pointedPalettes) {
        // A palette that was not found counts as 0, which equals neither 16 nor 256, so one check
        // covers both a missing block and a wrong size.
        EXPECT_EQ(scan.paletteColours.count(offset) ? scan.paletteColours.at(offset) : 0, colours)
            << "palette at " << offset;
        // A 512-byte block is also a candidate image.
        if (colours == 256) {
            EXPECT_TRUE(scan.images.count(offset)) << "512-byte palette at " << offset;
        }
    }
    // A hidden block could turn up in either list, so both are searched.
    std::set<uint32_t> everything = scan.images;
    for (const auto& entry : scan.paletteColours) everything.insert(entry.first);
    auto lz = std::make_unique<CBlockWorkspace>();
    EXPECT_TRUE(HiddenBlocks(*lz, everything).empty()) << "the pointer scan found a block no pointer reaches";
}

TEST_F(DemoScan, DeepScanAlsoFindsTheBlocksNoPointerReaches) {
    TempDir dir;
    const ScanResult scan = Scan(dir, true);
    for (const uint32_t offset : pointedImages) EXPECT_TRUE(scan.images.count(offset)) << "image at " << offset;
    for (const auto& [offset, colours] : pointedPalettes)
        EXPECT_EQ(scan.paletteColours.count(offset) ? scan.paletteColours.at(offset) : 0, colours)
            << "palette at " << offset;

    // Every block of the hidden pictures: two tile blocks, a 16- and a 256-colour palette.
    std::set<uint32_t> everything = scan.images;
    for (const auto& entry : scan.paletteColours) everything.insert(entry.first);
    auto lz = std::make_unique<CBlockWorkspace>();
    const std::set<uint32_t> hidden = HiddenBlocks(*lz, everything);
    // Two pictures with two blocks each make 4. Offsets are merged in a set, so a palette listed
    // as an image as well still counts once.
    ASSERT_EQ(hidden.size(), 2 * std::size(kDemoHidden));
    std::multiset<uint64_t> hiddenPaletteColours;
    for (const uint32_t offset : hidden) {
        // Guards the pointer scan's test as well: a pointed block with the same content would be
        // mistaken for a hidden one.
        EXPECT_FALSE(pointedImages.count(offset) || pointedPalettes.count(offset));
        if (scan.paletteColours.count(offset)) hiddenPaletteColours.insert(scan.paletteColours.at(offset));
    }
    // A multiset keeps duplicates, so two 16-colour palettes would show as {16, 16}. Exactly one
    // of each size also means neither hidden tile block was listed as a palette.
    EXPECT_EQ(hiddenPaletteColours, (std::multiset<uint64_t>{16, 256}));
}

}  // namespace
}  // namespace tovane::test
