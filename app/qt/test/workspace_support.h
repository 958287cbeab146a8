// A workspace window for the Qt tests of its faults: a ROM of two images and two
// palettes opened in it, and pictures imported through its own Import dialog.
#pragma once

#include <string>

#include "app/qt/main_dialog.h"
#include "app/qt/workspace_window.h"
#include "gfx/bitmap.h"
#include "tests/temp_dir.h"

namespace tovane::qt::test {

// Image 0 at 0x200: 16 tiles, tile t in colour t (4 tiles wide, 32 x 32); image 1 at
// 0x400: 32 tiles; 16-colour palettes at 0x600 (image 0's) and 0x700; a pointer to each.
constexpr uint32_t kWsSecondImage = 0x400;
constexpr uint32_t kWsSecondPalette = 0x700;
std::string WriteTwoImageRom(const std::string& path);

// Opening a ROM reads it on a thread of its own, scans it on another when its index files
// are missing, and the Blocks dock's rows are walked on a third: waits until the window
// has adopted all of it (the ROM, a scan's index files, the rows).
void WaitForOpen(WorkspaceWindow& window);
// The same after a scan (an open's, or Run Deep Scan).
void WaitForScanEnd(WorkspaceWindow& window);

// A window shown and active, its settings not remembered; the ROM opened unless asked not
// to (messages of the opening go to stderr).
struct Workspace {
    tovane::test::TempDir folder;
    std::string rom;
    WorkspaceWindow window{"tovane", false};

    explicit Workspace(bool open = true);
    CTovaneDlg& Core() { return window.Panel().Core(); }
    Document& Doc() { return Core().Doc(); }
    // Saves the picture as an indexed PNG in the folder and imports it through the Import
    // dialog; true when the import took it.
    bool Import(const CIndexedBitmap& picture, const std::string& name = "import.png");
    // The picture shown, its indices and colour table turned around (index i becomes
    // 15 - i, with the colour it had): it looks the same, as an editor saves it after
    // reordering its colour table.
    CIndexedBitmap Reordered();
};

}  // namespace tovane::qt::test
