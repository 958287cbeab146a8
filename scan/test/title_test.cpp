/*
 * Checks how the 18 bytes at offset 0xA0 of a ROM become the 17-character title shown in the
 * caption. TitleBytes supplies the same sample to the in-memory and the open-file path, which must
 * give equal titles even for ROMs that end before or inside the title.
 */
#include <gtest/gtest.h>

#include "platform/file.h"
#include "scan/title.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

std::vector<uint8_t> TitleBytes() {
    // A, B, C, nine zero bytes, A, B, C, E, 0, 1: the 18th byte ('1') is dropped.
    const std::string text = "ABC" + std::string(9, '\0') + "ABCE01";
    // Copying from the string object keeps the nine zero bytes; a plain literal holding them would
    // end at the first one.
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(TitleTest, CaptionFromTheHeaderBytes) {
    const auto rom = test::RomBuilder(0x200).Bytes(0xA0, TitleBytes()).Data();
    EXPECT_EQ(CaptionText(GameTitle(rom)), "Tovane - ABC         ABCE0");
}

TEST(TitleTest, CharacterRule) {
    const struct {
        uint8_t byte;
        char shown;
    } cases[] = {
        {0x00, ' '}, {0x1F, ' '}, {0x20, ' '}, {0x21, '!'}, {'A', 'A'},  {'z', 'z'},
        {0x7B, '{'}, {0x7C, ' '}, {0x7F, ' '}, {0x80, ' '}, {0xE9, ' '}, {0xFF, ' '},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        std::vector<uint8_t> bytes(18, 'x');
        // One byte in the middle varies, so the checks also show that a blanked byte shifts none
        // of its neighbours.
        bytes[5] = c.byte;
        const std::string title = TitleFromHeaderBytes(bytes);
        ASSERT_EQ(title.size(), 17u);
        EXPECT_EQ(title[5], c.shown);
        EXPECT_EQ(title.substr(0, 5), "xxxxx");
    }
}

TEST(TitleTest, BytesMissingFromAShortRomAreBlanks) {
    const struct {
        size_t romSize;
        std::string title;
    } cases[] = {
        {0, std::string(17, ' ')},
        {0xA0, std::string(17, ' ')},
        {0xA0 + 3, "ABC" + std::string(14, ' ')},
        {0xA0 + 17, "ABC         ABCE0"},
        {0xA0 + 18, "ABC         ABCE0"},
    };
    test::TempDir dir;
    const auto full = test::RomBuilder(0xA0).Bytes(0xA0, TitleBytes()).Data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.romSize);
        // The longest case copies 0xA0 + 18 bytes, so the builder has to extend its 0xA0-byte
        // image when the title is put at its end.
        const std::vector<uint8_t> rom(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.romSize));
        EXPECT_EQ(GameTitle(rom), c.title);

        // The same through an open file, which is left at offset 0 for the scan.
        test::WriteFileBytes(dir.File("rom.gba"), rom);
        CFile file(dir.File("rom.gba"), CFile::Mode::read);
        EXPECT_EQ(ReadGameTitle(file), c.title);
        EXPECT_EQ(file.GetPosition(), 0u);
    }
}

}  // namespace
}  // namespace tovane
