// The console as the trace sees it: the observer hears of the BIOS calls and writes as
// they happen, and listening changes nothing the game does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emulator.h"

namespace tovane::emu {
namespace {

const std::string kDemo = std::string(TOVANE_SOURCE_DIR) + "/samples/demo.gba";

struct Recorder final : WriteObserver {
    std::vector<BiosCall> calls;
    std::vector<std::pair<uint32_t, WriteOrigin::By>> vramWrites;
    void OnWrite(uint32_t address, uint32_t, const WriteOrigin& origin) override {
        if (address >> 24 == 6) vramWrites.emplace_back(address, origin.by);
    }
    void OnBiosCall(const BiosCall& call) override { calls.push_back(call); }
    void OnDmaStart(const DmaTransfer&) override {}
};

TEST(Emulator, TellsTheObserverOfEachDecompressionAndItsWrites) {
    Emulator plain(kDemo), heard(kDemo);
    Recorder recorder;
    heard.SetObserver(&recorder);
    for (int i = 0; i < 3; ++i) {
        plain.RunFrame();
        heard.RunFrame();
    }
    // The same console either way.
    EXPECT_TRUE(std::equal(plain.Vram().begin(), plain.Vram().end(), heard.Vram().begin()));
    EXPECT_TRUE(std::equal(plain.PaletteRam().begin(), plain.PaletteRam().end(), heard.PaletteRam().begin()));

    // The demo decodes its first picture's tiles straight into VRAM through the BIOS.
    const auto lz = std::find_if(recorder.calls.begin(), recorder.calls.end(),
                                 [](const BiosCall& c) { return c.function == BiosFunction::lz77Vram && c.dest >> 24 == 6; });
    ASSERT_NE(lz, recorder.calls.end());
    EXPECT_EQ(lz->source >> 24, 8u);
    EXPECT_EQ(lz->length, heard.Read32(lz->source) >> 8);
    EXPECT_LE(lz->frame, 1u);
    EXPECT_STREQ(BiosFunctionName(lz->function), "LZ77UnCompVram");
    size_t decoded = 0;
    for (const auto& [address, by] : recorder.vramWrites)
        if (by == WriteOrigin::By::biosDecode && address - lz->dest < lz->length) ++decoded;
    EXPECT_EQ(decoded, lz->length / 2);  // one halfword at a time

    heard.SetObserver(nullptr);
    const size_t before = recorder.vramWrites.size();
    heard.RunFrame();
    EXPECT_EQ(recorder.vramWrites.size(), before);
}

TEST(Emulator, RefusesWhatItCannotRun) {
    EXPECT_THROW(Emulator(std::string(TOVANE_SOURCE_DIR) + "/samples/sample-tiles.bin"), std::runtime_error);
    Emulator console(kDemo);
    EXPECT_THROW(console.LoadState(std::string(TOVANE_SOURCE_DIR) + "/no-such.ss"), std::runtime_error);
}

}  // namespace
}  // namespace tovane::emu
