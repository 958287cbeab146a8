/*
 * Drives the main dialog through a scripted host and judges what the host recorded. A command's
 * inputs are put into the host first (a file answer, field texts or check states), then the
 * command runs through OnCommand, and the checks read the host's messages and control states
 * afterwards. Expected stream lengths and pictures come from the reference decoder and renderer
 * rather than from the dialog.
 */
#include "tests/dlg_fixture.h"

#include "bench/reference/gfx_reference.h"
#include "bench/reference/lz77_reference.h"
#include "gfx/palette.h"
#include "platform/format.h"
#include "scan/index_files.h"

namespace tovane::test {

const std::vector<int> kRomControls = {
    id::kNext,       id::kPrevious,      id::kImport,        id::kSaveAs,         id::kNextPal,     id::kPreviousPal,
    id::kRawDump,    id::kWriteToRom,    id::kGoto,          id::kSelectPal,      id::k16ColorMode, id::k256ColorMode,
    id::kUseBlackWhite, id::kImageIndex, id::kPaletteIndex, id::kPlus,           id::kMinus};

int32_t StreamBytes(const RomBuilder& rom, uint32_t offset) {
    std::vector<uint8_t> decoded;
    size_t consumed = 0;
    const auto& bytes = rom.Data();
    // Everything from offset to the ROM's end is offered, as the stream itself tells where it
    // stops; a failed decode gives -1.
    if (!reference::Decode(bytes.data() + offset, bytes.size() - offset, decoded, &consumed)) return -1;
    return static_cast<int32_t>(consumed);
}

std::string ImageLabel(uint32_t offset) { return "Image Offset:\t" + Hex8(offset); }

std::string PaletteLabel(uint32_t offset) { return "Palette Offset:\t" + Hex8(offset); }

CIndexedBitmap Rendered(const std::vector<uint8_t>& data, int tilesPerRow, int colorMode) {
    CIndexedBitmap bitmap;
    reference::RenderTilesByColor(data.data(), bitmap, tilesPerRow, static_cast<int>(data.size()), ColorModeFromDialog(colorMode));
    return bitmap;
}

bool SamePixels(const CIndexedBitmap& a, const CIndexedBitmap& b) {
    // The sizes must agree before the loops below, which use a's bounds for b as well.
    if (a.HasBitmap() != b.HasBitmap() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetBPP() != b.GetBPP())
        return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetPixelIndex(x, y) != b.GetPixelIndex(x, y)) return false;
    return true;
}

std::vector<ColorEntry> ColorTable(const CIndexedBitmap& bitmap) {
    return {bitmap.ColorTable(), bitmap.ColorTable() + CIndexedBitmap::kMaxEntries};
}

// The class declares host before dlg, so it exists when the dialog is built with it.
DlgFixture::DlgFixture() : dlg(std::make_unique<CTovaneDlg>(host)) { dlg->OnInitDialog(); }

std::string DlgFixture::WriteRom(const RomBuilder& rom, const std::string& name) { return rom.WriteTo(PathOf(name)); }

std::string DlgFixture::WriteRom(const RomBuilder& rom, const std::vector<uint32_t>& images,
                                 const std::vector<uint32_t>& palettes, const std::string& name) {
    const std::string path = WriteRom(rom, name);
    WriteFileBytes(ImageIndexPath(path), IndexBytes(images));
    WriteFileBytes(PaletteIndexPath(path), IndexBytes(palettes));
    return path;
}

void DlgFixture::Open(const std::optional<std::string>& path) {
    // The answer is queued first, because the command asks for it while it runs.
    host.fileAnswers.push_back(path);
    Command(id::kOpenFile);
}

void DlgFixture::ClickColorMode(int mode) {
    // Radio buttons exclude each other, so both states are set before the command: mode 0 checks
    // 16 colours, any other value 256.
    host.main.checks[id::k16ColorMode] = mode == 0;
    host.main.checks[id::k256ColorMode] = mode != 0;
    Command(mode == 0 ? id::k16ColorMode : id::k256ColorMode);
}

void DlgFixture::ClickBlackWhite(bool on) {
    host.main.checks[id::kUseBlackWhite] = on;
    Command(id::kUseBlackWhite);
}

void DlgFixture::ClearRecords() {
    // Only the records go; texts, checks and queued file answers stay for the next command.
    host.messages.clear();
    host.fileRequests.clear();
    host.invalidations = 0;
}

std::vector<std::string> DlgFixture::MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : host.messages) texts.push_back(m.text);
    return texts;
}

bool DlgFixture::ReportedFileError(const std::string& sentence) const {
    if (host.messages.size() != 1) return false;
    const ShownMessage& m = host.messages[0];
    return m.text == sentence && m.icon == MessageIcon::stop && m.caption == "tovane" &&
           m.buttons == MessageButtons::ok;
}

bool DlgFixture::ShowedMessage(const std::string& text) const {
    if (host.messages.size() != 1) return false;
    const ShownMessage& m = host.messages[0];
    return m.text == text && m.icon == MessageIcon::none && m.caption == "tovane" && m.buttons == MessageButtons::ok;
}

std::optional<bool> DlgFixture::RomControlsEnabled() const {
    const bool first = host.main.IsEnabled(kRomControls.front());
    // One control that differs from the first makes the answer mixed, given as nullopt.
    for (const int control : kRomControls)
        if (host.main.IsEnabled(control) != first) return std::nullopt;
    return first;
}

}  // namespace tovane::test
