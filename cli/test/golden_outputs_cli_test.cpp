// Every command's outputs on a generated ROM laid out like a game (20 MiB: pointers into
// both banks, thousands of blocks), held byte for byte to fingerprints recorded before the
// commands' reading, writing and inner loops were reworked for speed. A faster path that
// changes one byte of an index file, picture, dump, ROM, journal or JSON text fails here.
// On a mismatch the test prints the whole table as it now is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/reference/scan_reference.h"
#include "exchange/picture.h"
#include "gfx/bitmap.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "tests/cli_runner.h"
#include "tests/temp_dir.h"

namespace tovane::test {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the bytes, with the size: enough to tell any changed output.
std::string Fingerprint(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char text[48];
    std::snprintf(text, sizeof text, "%016llx:%zu", static_cast<unsigned long long>(hash), bytes.size());
    return text;
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

class GoldenOutputs : public ::testing::Test {
protected:
    TempDir dir;
    std::map<std::string, std::string> got;

    // Runs the program and expects it to succeed; its stdout with the folder's path made
    // neutral, since that differs from run to run.
    std::string Run(const std::vector<std::string>& args) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        return Neutral(r.out);
    }
    // The same for a run expected to fail: its status and message.
    std::string RunFailing(const std::vector<std::string>& args) {
        const CliResult r = RunCli(args);
        EXPECT_NE(r.status, 0) << args[0];
        return std::to_string(r.status) + ":" + Neutral(r.out) + Neutral(r.err);
    }
    std::string Neutral(std::string text) const {
        for (size_t at; (at = text.find(dir.Path())) != std::string::npos;) text.replace(at, dir.Path().size(), "DIR");
        return text;
    }
    void File(const std::string& key, const std::string& path) { got[key] = Fingerprint(FileText(path)); }
    void Text(const std::string& key, const std::string& text) { got[key] = Fingerprint(text); }
};

// The fingerprints of the commands before their rework (same generated ROM, same runs),
// taken again where an output changed on purpose since: the "format" and "encoder" keys
// of the JSON listings and of index.json, and the coding line of the write summaries.
const std::map<std::string, std::string> kGolden = {
    {"compress.0", "6f2bf793275ecaba:1548"},
    {"compress.1", "a957312f750caf81:532"},
    {"compress.2", "e5cf24d4b1a79f51:1188"},
    {"compress.3", "af1218c9df40cfc8:2784"},
    {"compress.best.0", "6f2bf793275ecaba:1548"},
    {"compress.best.1", "a957312f750caf81:532"},
    {"compress.best.2", "e5cf24d4b1a79f51:1188"},
    {"compress.best.3", "eedac258ac031e79:2676"},
    {"decompress.0", "f53bdc361342874d:1888"},
    {"decompress.1", "3e3c4cff19584bf6:512"},
    {"decompress.2", "d933e9e4a9649d34:1312"},
    {"decompress.3", "f502058243430938:10112"},
    {"decompress.last", "5abbaf5b74b0f3b5:94"},
    {"deep.list.json", "a9228c3a570bfdb6:4879139"},
    {"deep.pal", "f1506135ad7c8c43:81920"},
    {"deep.spr", "dcc135c405ade167:81920"},
    {"dump.0", "f53bdc361342874d:1888"},
    {"dump.1", "3e3c4cff19584bf6:512"},
    {"dump.2", "d933e9e4a9649d34:1312"},
    {"dump.3", "f502058243430938:10112"},
    {"dump.last", "c99366ac75241fae:101"},
    {"extract", "86bdb72c6e03309d:714733"},
    {"extract.files", "20477"},
    {"fix.out", "b83e8b4edacd39cd:83"},
    {"fix.rom", "911cfe8af819d3fc:20971520"},
    {"free.big", "a499583e11d8ffae:80"},
    {"free.json", "88eea23917ef7ff6:67"},
    {"list.json", "4cf125f4a85f731b:4893682"},
    {"list.text", "9e54dd4e237c3478:1861172"},
    {"palette.export.0", "cbd27efe1de05c75:5557"},
    {"palette.export.1", "cbd27efe1de05c75:5557"},
    {"palette.export.2", "cbd27efe1de05c75:5557"},
    {"palette.export.3", "cbd27efe1de05c75:5557"},
    {"render.last", "37a704560ccebd2d:84"},
    {"render.none", "9b439b315f787501:54"},
    {"render.stdout.0", "271a4cf3ba6e3444:1941"},
    {"render.stdout.1", "1845c4fd52a286d1:672"},
    {"render.stdout.2", "d5f25934e1e293c6:1436"},
    {"render.stdout.3", "1f77f03492a2baa1:4132"},
    {"render16.0", "271a4cf3ba6e3444:1941"},
    {"render16.1", "1845c4fd52a286d1:672"},
    {"render16.2", "d5f25934e1e293c6:1436"},
    {"render16.3", "1f77f03492a2baa1:4132"},
    {"render256.0", "f73ecf3aba23c56c:2499"},
    {"render256.1", "d1b09fe80507afea:1372"},
    {"render256.2", "ac749aa157aa4ef3:2067"},
    {"render256.3", "25820aeeeb8cdc27:4585"},
    {"rendergif.0", "a9bee3447fce3ade:3176"},
    {"rendergif.1", "7a6714fb63aab962:1529"},
    {"rendergif.2", "973813405fcdee41:2528"},
    {"rendergif.3", "e61611e9ce167e7d:5332"},
    {"scan.pal", "6c56c803fc861094:81920"},
    {"scan.spr", "8c6d77169327da6b:81920"},
    {"tiles.0", "f53bdc361342874d:1888"},
    {"tiles.1", "3e3c4cff19584bf6:512"},
    {"tiles.2", "d933e9e4a9649d34:1312"},
    {"tiles.3", "f502058243430938:10112"},
    {"tiles.pal.0", "80e9aef300ac0649:32"},
    {"tiles.pal.1", "e80d1d5641582375:32"},
    {"tiles.pal.2", "ef3387b1ace51e8e:32"},
    {"tiles.pal.3", "29078392fe3e6de5:32"},
    {"undo.1.out", "ee2533e1f241b895:57"},
    {"undo.1.rom", "3b1fd8f7d5bea7db:20971520"},
    {"undo.1.spr", "8c6d77169327da6b:81920"},
    {"undo.2.out", "b213e1292163a24b:57"},
    {"undo.2.rom", "dfde3c598f4ca544:20971520"},
    {"write.inplace.out", "64627c622575c9b5:77"},
    {"write.inplace.rom", "3b1fd8f7d5bea7db:20971520"},
    {"write.inplace.spr", "8c6d77169327da6b:81920"},
    {"write.moved.out", "ad8749d80f296ee9:301"},
    {"write.moved.pal", "6c56c803fc861094:81920"},
    {"write.moved.rom", "d03c61263145ad97:20973000"},
    {"write.moved.spr", "1eae7c0196e2a0cd:81920"},
    {"write.moved.undo", "7471853375330fdb:402"},
};

TEST_F(GoldenOutputs, EveryCommandWritesTheSameBytesAsBefore) {
    const std::string rom = dir.File("game.gba");
    {
        const std::vector<uint8_t> bytes = reference::MakeScanRom(size_t{20} << 20, 23);
        WriteFileBytes(rom, bytes);
    }
    Run({"scan", rom, "--quiet"});
    File("scan.spr", ImageIndexPath(rom));
    File("scan.pal", PaletteIndexPath(rom));
    Text("list.json", Run({"list", rom, "--json"}));
    Text("list.text", Run({"list", rom}));
    Text("free.json", Run({"free", rom, "4096", "--json"}));
    Text("free.big", Run({"free", rom, "0x20000"}));

    const std::vector<uint32_t> images = ReadIndexEntries(ImageIndexPath(rom));
    const std::vector<uint32_t> palettes = ReadIndexEntries(PaletteIndexPath(rom));
    ASSERT_GT(images.size(), 1000u);
    ASSERT_GT(palettes.size(), 100u);
    const std::vector<uint32_t> picked = {images[0], images[images.size() / 3], images[images.size() / 2],
                                          images[images.size() - 50]};
    {
        // The last find runs past the end of the ROM: the same refusals as before.
        const std::string offset = Hex8(EntryOffset(images.back()));
        Text("render.last", RunFailing({"render", rom, offset, dir.File("last.png")}));
        Text("dump.last", RunFailing({"dump", rom, offset, dir.File("last.bin")}));
        Text("decompress.last", RunFailing({"lz77", "decompress", rom, dir.File("last.bin"), "--offset", offset}));
        Text("render.none", RunFailing({"render", rom, "C1", dir.File("none.png")}));
    }
    const std::string palette = Hex8(EntryOffset(palettes[palettes.size() / 2]));
    for (size_t i = 0; i < picked.size(); ++i) {
        const std::string offset = Hex8(EntryOffset(picked[i])), n = std::to_string(i);
        Run({"render", rom, offset, dir.File("r16.png"), "--quiet"});
        File("render16." + n, dir.File("r16.png"));
        Run({"render", rom, offset, dir.File("r256.png"), "--mode", "256", "--palette", palette, "--quiet"});
        File("render256." + n, dir.File("r256.png"));
        Run({"render", rom, offset, dir.File("gray.gif"), "--palette", "gray", "--quiet"});
        File("rendergif." + n, dir.File("gray.gif"));
        Text("render.stdout." + n, Run({"render", rom, offset, "-", "--quiet"}));
        Run({"dump", rom, offset, dir.File("dump.bin"), "--quiet"});
        File("dump." + n, dir.File("dump.bin"));
        Run({"lz77", "decompress", rom, dir.File("dec.bin"), "--offset", offset, "--quiet"});
        File("decompress." + n, dir.File("dec.bin"));
        Run({"lz77", "compress", dir.File("dec.bin"), dir.File("c.lz"), "--quiet"});
        File("compress." + n, dir.File("c.lz"));
        Run({"lz77", "compress", dir.File("dec.bin"), dir.File("b.lz"), "--best", "--quiet"});
        File("compress.best." + n, dir.File("b.lz"));
        Run({"tiles", dir.File("r16.png"), dir.File("t.bin"), dir.File("p.bin"), "--quiet"});
        File("tiles." + n, dir.File("t.bin"));
        File("tiles.pal." + n, dir.File("p.bin"));
        Run({"palette", "export", rom, palette, dir.File("x.gpl"), "--quiet"});
        File("palette.export." + n, dir.File("x.gpl"));
    }

    // extract: every picture and index.json, in name order.
    Run({"extract", rom, dir.File("out"), "--quiet"});
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.File("out"))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& name : names) all += name + "=" + Fingerprint(Neutral(FileText(dir.File("out/" + name)))) + "\n";
        Text("extract", all);
        got["extract.files"] = std::to_string(names.size());
    }

    // Writes: one in place, one moved to free space with its pointers fixed, then both undone.
    const std::string first = Hex8(EntryOffset(picked[1])), second = Hex8(EntryOffset(picked[2]));
    {
        CIndexedBitmap picture;
        ASSERT_EQ(LoadPicture(dir.File("r16.png"), picture), LoadResult::loaded);
        Run({"render", rom, first, dir.File("a.png"), "--quiet"});
        ASSERT_EQ(LoadPicture(dir.File("a.png"), picture), LoadResult::loaded);
        // One colour everywhere: the stream shrinks and stays where it is.
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) picture.SetPixelIndex(x, y, 3);
        ASSERT_EQ(SavePicture(picture, dir.File("a.png")), SaveResult::written);
        Run({"render", rom, second, dir.File("b.png"), "--quiet"});
        ASSERT_EQ(LoadPicture(dir.File("b.png"), picture), LoadResult::loaded);
        // Noise everywhere: the stream grows and must move.
        uint32_t seed = 12345;
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                seed = seed * 1103515245u + 12345u;
                picture.SetPixelIndex(x, y, static_cast<uint8_t>(seed >> 27 & 15));
            }
        ASSERT_EQ(SavePicture(picture, dir.File("b.png")), SaveResult::written);
    }
    Text("write.inplace.out", Run({"write", rom, dir.File("a.png"), "--at", first}));
    File("write.inplace.rom", rom);
    File("write.inplace.spr", ImageIndexPath(rom));
    Text("write.moved.out", Run({"write", rom, dir.File("b.png"), "--at", second, "--image-to", "free",
                                 "--fix-pointers", "--overwrite"}));
    File("write.moved.rom", rom);
    File("write.moved.spr", ImageIndexPath(rom));
    File("write.moved.pal", PaletteIndexPath(rom));
    File("write.moved.undo", rom + ".undo");
    Text("undo.1.out", Run({"undo", rom}));
    File("undo.1.rom", rom);
    File("undo.1.spr", ImageIndexPath(rom));
    Text("undo.2.out", Run({"undo", rom}));
    File("undo.2.rom", rom);
    Text("fix.out", Run({"fix-pointers", rom, first, "100000"}));
    File("fix.rom", rom);
    Run({"scan", rom, "--deep", "--quiet"});
    File("deep.spr", ImageIndexPath(rom));
    File("deep.pal", PaletteIndexPath(rom));
    Text("deep.list.json", Run({"list", rom, "--json"}));

    std::string table;
    for (const auto& [key, value] : got) table += "    {\"" + key + "\", \"" + value + "\"},\n";
    EXPECT_EQ(got, kGolden) << "the outputs as they now are:\n" << table;
}

}  // namespace
}  // namespace tovane::test
