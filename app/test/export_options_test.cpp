// The export options dialog on its own: what it starts with, how it reads the two
// offsets, which message a refused OK shows, what Cancel keeps, and what the options
// remember from one use to the next. The dialog runs through the scripted host's modal
// loop, which calls OnClickedOk until it accepts or the script cancels.
#include "app/commands/export_options.h"

#include <gtest/gtest.h>

#include "app/resource.h"
#include "tests/scripted_host.h"

namespace tovane {
namespace {

using test::ScriptedControls;
using test::ScriptedHost;

// Compared with the whole message text, so a change of wording or capitals in the dialog must be
// made here too.
constexpr const char* kImageRefused = "ImageOffset is not a valid Hex Value";
constexpr const char* kPaletteRefused = "PaletteOffset is not a valid Hex Value";

// Serves only the failure output of the message count check, so that a wrong count also prints
// which messages were shown.
std::vector<std::string> Texts(const ScriptedHost& host) {
    std::vector<std::string> texts;
    for (const auto& m : host.messages) texts.push_back(m.text);
    return texts;
}

TEST(RomExport, FirstUseTicksExportImageAndAutoAbortOnly) {
    CRomExport dialog;
    ScriptedControls controls;
    // With false the members are copied into the controls. Prefill has not run on this dialog,
    // which is why both offsets and the mode note are still empty.
    dialog.DoDataExchange(controls, false);
    EXPECT_TRUE(controls.GetCheck(id::kExportImage));
    EXPECT_TRUE(controls.GetCheck(id::kAutoAbort));
    EXPECT_FALSE(controls.GetCheck(id::kExportPalette));
    EXPECT_FALSE(controls.GetCheck(id::kFixPointers));
    EXPECT_FALSE(controls.GetCheck(id::kBestCompression));
    EXPECT_EQ(controls.GetText(id::kExportImageOffset), "");
    EXPECT_EQ(controls.GetText(id::kExportPaletteOffset), "");
    EXPECT_EQ(controls.GetText(id::kModeNote), "");
}

// Only the characters count here, not the length or the value: sixteen digits pass, and so does an
// empty text, because it holds no wrong character. ParseOffset adds the limits and reports an
// empty text as a result of its own.
TEST(RomExport, IsHexStringTakesOnlyHexDigitsOfEitherCase) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},          {"0", true},      {"1a2b", true},  {"08001A2B", true}, {"aBcDeF0123456789", true},
        {"0x10", false},     {" 10", false},   {"10 ", false},  {"1G", false},      {"-1", false},
        {"+1", false},       {"1.0", false},   {"\xC3\xA4", false}, {"1\t", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CRomExport::IsHexString(c.text), c.valid) << '"' << c.text << '"';
}

// A value below 0x2000000 is taken as it stands, and one from 0x08000000 to 0x09FFFFFF loses
// 0x08000000, so 09FFFFFF gives 0x1FFFFFF. The gap between the two ranges and everything above
// them are refused. The digit limit is on the length of the text: 000000010 is refused although
// its value, 0x10, would fit.
TEST(RomExport, OffsetsAreFileOffsetsOrRomAddressesBelow32MiB) {
    using P = CRomExport::Parse;
    const struct {
        const char* text;
        P result;
        uint32_t offset;
    } cases[] = {
        {"1a2b", P::value, 0x1A2B},
        {"00000010", P::value, 0x10},
        {"0", P::value, 0},
        {"1FFFFFF", P::value, 0x1FFFFFF},      // the last byte of a 32 MiB ROM
        {"08001A2B", P::value, 0x1A2B},        // a ROM address: its file offset
        {"08000000", P::value, 0},
        {"09FFFFFF", P::value, 0x1FFFFFF},     // the upper 16 MiB bank
        {"2000000", P::invalid, 0},            // past any cartridge
        {"07FFFFFF", P::invalid, 0},
        {"0A000000", P::invalid, 0},
        {"FFFFFFFF", P::invalid, 0},
        {"000000010", P::invalid, 0},          // nine digits
        {"123456789ABCDEF01", P::invalid, 0},  // would wrap a 32-bit value
        {"0x10", P::invalid, 0},
        {"", P::empty, 0},
    };
    for (const auto& c : cases) {
        // A marker that no case expects as an offset. Finding it again after the call proves that
        // ParseOffset leaves the output alone for both invalid and empty texts.
        uint32_t offset = 0xDEADBEEF;
        EXPECT_EQ(CRomExport::ParseOffset(c.text, &offset), c.result) << c.text;
        EXPECT_EQ(offset, c.result == P::value ? c.offset : 0xDEADBEEF) << c.text;
    }
}

// One dialog and one host serve all the runs within a test, so what the dialog keeps from an
// earlier run is visible in the next. Each test starts with a fresh pair.
class RomExportDialog : public ::testing::Test {
protected:
    // Shows the dialog as Write to Rom does for these current offsets.
    int Run(uint32_t image, uint32_t palette, std::function<bool(ScriptedControls&, int)> script) {
        // Must come before the dialog is run, since it supplies the offset texts shown. The last
        // argument, 0, selects the 16 color note.
        dialog.Prefill(image, palette, 0);
        // The script gets the controls and the number of the attempt, counted from 0. Returning
        // true presses OK, returning false cancels.
        host.exportScript = std::move(script);
        return host.RunRomExport(dialog);
    }

    CRomExport dialog;
    ScriptedHost host;
};

TEST_F(RomExportDialog, AcceptedTextsBecomeFileOffsets) {
    const int result = Run(0x100, 0x200, [](ScriptedControls& c, int) {
        c.SetText(id::kExportImageOffset, "08001A2B");
        c.SetText(id::kExportPaletteOffset, "1a2b0");
        return true;
    });
    EXPECT_EQ(result, kIdOk);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x1A2Bu);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x1A2B0u);
    // Only the number is converted to a file offset; the text member keeps what was typed.
    EXPECT_EQ(dialog.m_strNewImageOffset, "08001A2B");
}

TEST_F(RomExportDialog, RefusedOffsetsKeepTheDialogOpenWithTheFieldsMessage) {
    // Every palette case pairs the bad text with a valid image offset, because a refused image
    // field would otherwise hide the palette message. The first case has two bad fields and still
    // expects a single message.
    const struct {
        const char* image;
        const char* palette;
        const char* message;
    } cases[] = {
        {"0x100", "0x200", kImageRefused},  // the image field is validated first
        {" 100", "200", kImageRefused},
        {"10G", "200", kImageRefused},
        {"2000000", "200", kImageRefused},
        {"100", "0A000000", kPaletteRefused},
        {"100", "123456789", kPaletteRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " / " + c.palette);
        // The host outlives the loop pass, and the check below expects exactly one message for
        // each case.
        host.messages.clear();
        std::vector<int> attempts;
        const int result = Run(0x100, 0x200, [&](ScriptedControls& controls, int attempt) {
            attempts.push_back(attempt);
            // Without this the script would enter the same refused texts again and the modal loop
            // would never end.
            if (attempt > 0) return false;  // Cancel after the refusal
            controls.SetText(id::kExportImageOffset, c.image);
            controls.SetText(id::kExportPaletteOffset, c.palette);
            return true;
        });
        EXPECT_EQ(result, kIdCancel);
        // Attempt 0 is the refused OK, attempt 1 the Cancel that follows it.
        EXPECT_EQ(attempts, (std::vector<int>{0, 1})) << "the dialog stays open after the refusal";
        // Has to stop the test on a wrong count, since the first message is read right after it.
        ASSERT_EQ(host.messages.size(), 1u) << ::testing::PrintToString(Texts(host));
        EXPECT_EQ(host.messages[0].text, c.message);
        EXPECT_EQ(host.messages[0].caption, "tovane");
        EXPECT_EQ(host.messages[0].buttons, MessageButtons::ok);
        EXPECT_EQ(host.messages[0].icon, MessageIcon::none);
    }
}

// An OK takes effect step by step: the checks are read back, the image offset is parsed and
// stored, and only then is the palette text refused. Nothing is rolled back, so 0x4000 stays even
// though the dialog ends with Cancel.
TEST_F(RomExportDialog, RefusedPaletteAfterAValidImageKeepsTheImageOffsetAndTheChecks) {
    Run(0x100, 0x200, [](ScriptedControls& c, int attempt) {
        if (attempt == 0) {
            c.SetText(id::kExportImageOffset, "4000");
            c.SetText(id::kExportPaletteOffset, "nope");
            c.SetCheck(id::kFixPointers, true);
            c.SetCheck(id::kExportPalette, true);
            return true;
        }
        // The user fixes the palette field but cancels after unticking the palette.
        c.SetCheck(id::kExportPalette, false);
        return false;
    });
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x4000u);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x200u) << "nothing stored for the refused field";
    EXPECT_EQ(dialog.m_bFixPointers, 1) << "read back by the refused OK";
    EXPECT_EQ(dialog.m_bExportPalette, 1) << "Cancel reads nothing back";
}

// Each check is set to the opposite of its first value and both texts differ from the prefilled
// ones, so reading back any single control would show up below.
TEST_F(RomExportDialog, CancelAfterEditingLeavesEveryMember) {
    Run(0x100, 0x200, [](ScriptedControls& c, int) {
        c.SetText(id::kExportImageOffset, "5000");
        c.SetText(id::kExportPaletteOffset, "6000");
        c.SetCheck(id::kExportImage, false);
        c.SetCheck(id::kExportPalette, true);
        c.SetCheck(id::kAutoAbort, false);
        c.SetCheck(id::kFixPointers, true);
        c.SetCheck(id::kBestCompression, true);
        return false;
    });
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dialog.m_bExportImage, 1);
    EXPECT_EQ(dialog.m_bExportPalette, 0);
    EXPECT_EQ(dialog.m_bAutoAbort, 1);
    EXPECT_EQ(dialog.m_bFixPointers, 0);
    EXPECT_EQ(dialog.m_bBestCompression, 0);
    EXPECT_EQ(dialog.m_strNewImageOffset, "00000100");
    EXPECT_EQ(dialog.m_strNewPaletteOffset, "00000200");
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x100u);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x200u);
}

// Checks and offsets behave differently: the checks last as long as the dialog object, while
// Prefill replaces the offset texts at each use.
TEST_F(RomExportDialog, OptionsAreRememberedFromOneUseToTheNext) {
    Run(0x100, 0x200, [](ScriptedControls& c, int) {
        c.SetCheck(id::kExportPalette, true);
        c.SetCheck(id::kFixPointers, true);
        c.SetCheck(id::kBestCompression, true);
        c.SetCheck(id::kAutoAbort, false);
        return true;
    });
    // The next use shows them as they were left, and the new current offsets.
    Run(0x300, 0x400, [](ScriptedControls&, int) { return false; });
    // The second script touches nothing before it cancels, so these controls still hold just what
    // the dialog put there.
    const ScriptedControls& shown = host.exportControls;
    EXPECT_TRUE(shown.GetCheck(id::kExportImage));
    EXPECT_TRUE(shown.GetCheck(id::kExportPalette));
    EXPECT_TRUE(shown.GetCheck(id::kFixPointers));
    EXPECT_TRUE(shown.GetCheck(id::kBestCompression));
    EXPECT_FALSE(shown.GetCheck(id::kAutoAbort));
    EXPECT_EQ(shown.GetText(id::kExportImageOffset), "00000300");
    EXPECT_EQ(shown.GetText(id::kExportPaletteOffset), "00000400");
}

TEST_F(RomExportDialog, AnEmptyFieldStandsForTheCurrentOffsetUntilAValueWasParsed) {
    auto clearBoth = [](ScriptedControls& c, int) {
        c.SetText(id::kExportImageOffset, "");
        c.SetText(id::kExportPaletteOffset, "");
        return true;
    };
    // Never parsed: the offsets prefilled for this use.
    ASSERT_EQ(Run(0x100, 0x200, clearBoth), kIdOk);
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x100u);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x200u);
    // An accepted empty field does not count as a parsed value: the second use ends with its own
    // 0x300 and 0x400, not with the 0x100 and 0x200 of the first.
    ASSERT_EQ(Run(0x300, 0x400, clearBoth), kIdOk);
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x300u);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x400u);

    // Once a value was parsed, an empty field keeps it.
    ASSERT_EQ(Run(0x300, 0x400, [](ScriptedControls& c, int) {
                  c.SetText(id::kExportImageOffset, "7000");
                  c.SetText(id::kExportPaletteOffset, "7100");
                  return true;
              }),
              kIdOk);
    // The current offsets passed here, 0x500 and 0x600, lose to the values parsed in the use
    // before, 0x7000 and 0x7100.
    ASSERT_EQ(Run(0x500, 0x600, clearBoth), kIdOk);
    EXPECT_EQ(dialog.m_nNewImageOffset, 0x7000u);
    EXPECT_EQ(dialog.m_nNewPaletteOffset, 0x7100u);
}

TEST(RomExport, PrefillWritesEightDigitOffsetsAndTheModeNote) {
    CRomExport dialog;
    // 0xA0 shows the padding with zeros to eight digits, and 0x1FFFFFF is the highest offset
    // ParseOffset accepts.
    dialog.Prefill(0xA0, 0x1FFFFFF, 0);
    EXPECT_EQ(dialog.m_strNewImageOffset, "000000A0");
    EXPECT_EQ(dialog.m_strNewPaletteOffset, "01FFFFFF");
    EXPECT_EQ(dialog.m_strModeNote, "ATTENTION: Exporting in 16 color mode");
    // Run on the same dialog, so the note must be replaced and not kept from the first call.
    dialog.Prefill(0, 0, 1);
    EXPECT_EQ(dialog.m_strModeNote, "ATTENTION: Exporting in 256 color mode");
}

}  // namespace
}  // namespace tovane
