// A main window for command tests: CTovaneDlg on a scripted host, started as the window
// starts it, with a temporary folder for the ROMs, index files and pictures the commands
// read and write, and the few checks every command test makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/resource.h"
#include "app/tovane_dlg.h"
#include "gfx/bitmap.h"
#include "tests/block_fixtures.h"
#include "tests/rom_builder.h"
#include "tests/scripted_host.h"
#include "tests/temp_dir.h"

namespace tovane::test {

// The 17 controls that a ROM enables, in the order EnableControls walks them.
extern const std::vector<int> kRomControls;

// Bytes of the ROM's block at offset that a decoder consumes, header included (the
// stream without the padding the encoder may add).
int32_t StreamBytes(const RomBuilder& rom, uint32_t offset);
// "Image Offset:\t%08X" / "Palette Offset:\t%08X".
std::string ImageLabel(uint32_t offset);
std::string PaletteLabel(uint32_t offset);

// What RenderTiles makes of these bytes; the picture a command must show for them.
CIndexedBitmap Rendered(const std::vector<uint8_t>& data, int tilesPerRow, int colorMode);
// Size, depth and every pixel index equal (the colour table is checked on its own).
bool SamePixels(const CIndexedBitmap& a, const CIndexedBitmap& b);
std::vector<ColorEntry> ColorTable(const CIndexedBitmap& bitmap);

// The colour mode as the radio buttons give it: 0 for 16 colours, 1 for 256.
inline int DialogMode(const Document& doc) { return doc.Mode() == ColorMode::bpp4 ? 0 : 1; }

class DlgFixture {
public:
    DlgFixture();
    DlgFixture(const DlgFixture&) = delete;
    DlgFixture& operator=(const DlgFixture&) = delete;

    // The path of a file in the temporary folder.
    std::string PathOf(const std::string& name) const { return dir.File(name); }
    // Writes the ROM into the folder; with index entries given, also its two index files.
    std::string WriteRom(const RomBuilder& rom, const std::string& name = "game.gba");
    std::string WriteRom(const RomBuilder& rom, const std::vector<uint32_t>& images,
                         const std::vector<uint32_t>& palettes, const std::string& name = "game.gba");

    // Runs a command as the window does, through OnCommand.
    void Command(int command) { dlg->OnCommand(command); }
    // Open File with the dialog answering this path (nothing: Cancel).
    void Open(const std::optional<std::string>& path);
    // Types into an edit field or clicks a radio button / the check box, as the user
    // would, before the command that reads it.
    void Type(int field, const std::string& text) { host.main.texts[field] = text; }
    void ClickColorMode(int mode);
    void ClickBlackWhite(bool on);

    // Forgets what the host recorded so far.
    void ClearRecords();
    // Texts of the recorded message boxes.
    std::vector<std::string> MessageTexts() const;
    // True when exactly one message was shown and it is the file-error report: the
    // sentence, a stop icon, the application title as caption.
    bool ReportedFileError(const std::string& sentence) const;
    // True when exactly one message was shown and it is a plain one: OK, no icon,
    // the application title as caption.
    bool ShowedMessage(const std::string& text) const;

    // Read positions of the two index files (the cursors of the walk and of the palettes).
    uint64_t ImageCursor() const { return dlg->Doc().Images().Position(); }
    uint64_t PaletteCursor() const { return dlg->Doc().Palettes().Position(); }
    // Enabled state of every control that a ROM enables: all true, all false, or mixed.
    std::optional<bool> RomControlsEnabled() const;

    TempDir dir;
    ScriptedHost host;
    std::unique_ptr<CTovaneDlg> dlg;
};

}  // namespace tovane::test
