/*
 * Builds the scene the workspace tests start from: a small ROM written to a temporary folder and a
 * window that has opened it. The Workspace constructor shows and activates the window, writes the
 * ROM, opens it and waits, so a test body begins with loading, scanning and listing over. Import
 * and Reordered then work on the document of that window. A wait that times out only prints a
 * warning, and the caller's own checks decide the result.
 */
#include "app/qt/test/workspace_support.h"

#include <QFileDialog>
#include <QtTest>
#include <algorithm>
#include <iterator>
#include <vector>

#include "app/qt/main_dialog.h"
#include "app/qt/test/qt_test_support.h"
#include "exchange/picture.h"
#include "gfx/palette.h"
#include "tests/rom_builder.h"

namespace tovane::qt::test {

namespace {

// Two bytes a word, so 16 words give the 32 bytes of a 16-colour palette.
std::vector<uint8_t> Words(const std::vector<int>& words) {
    std::vector<uint8_t> bytes(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) PutPaletteWord(bytes.data() + 2 * i, static_cast<uint16_t>(words[i]));
    return bytes;
}

}  // namespace

std::string WriteTwoImageRom(const std::string& path) {
    tovane::test::RomBuilder rom(0x1000);
    rom.Title("WSFAULT");
    std::vector<uint8_t> first, second;
    // Both 4-bit pixels of a byte get the tile's number: tile 5 is 32 bytes of 0x55.
    for (int tile = 0; tile < 16; ++tile) first.insert(first.end(), 32, static_cast<uint8_t>(tile | tile << 4));
    for (int tile = 0; tile < 32; ++tile) second.insert(second.end(), 32, static_cast<uint8_t>((tile % 16) * 0x11));
    std::vector<int> fixture, other;
    for (int i = 0; i < 16; ++i) {
        // Five bits each of red, green and blue; i = 1 gives 2, 29 and 7, the word 0x1FA2.
        fixture.push_back((i * 2) | (31 - i * 2) << 5 | ((i * 7) % 32) << 10);
        other.push_back(0x7FFF - i);
    }
    rom.Block(kFixtureImageOffset, first);
    rom.Block(kWsSecondImage, second);
    rom.Block(kFixturePaletteOffset, Words(fixture));
    rom.Block(kWsSecondPalette, Words(other));
    rom.Pointer(0x100, kFixtureImageOffset);
    rom.Pointer(0x104, kWsSecondImage);
    rom.Pointer(0x108, kFixturePaletteOffset);
    rom.Pointer(0x10C, kWsSecondPalette);
    return rom.WriteTo(path);
}

void WaitForOpen(WorkspaceWindow& window) {
    if (!QTest::qWaitFor([&] { return !window.Loading() && !window.Scanning() && !window.Listing(); }, 20000))
        qWarning("the open did not end");
}

void WaitForScanEnd(WorkspaceWindow& window) { WaitForOpen(window); }

Workspace::Workspace(bool open) {
    window.Panel().SetNativeDialogs(false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
    if (!open) return;
    rom = WriteTwoImageRom(folder.File("ws.gba"));
    window.Panel().SetUnattended(true);
    window.OpenRom(QString::fromStdString(rom));
    WaitForOpen(window);
    // Reset only after the wait, since the opening goes on after OpenRom returns; later questions
    // then appear as boxes a script can answer.
    window.Panel().SetUnattended(false);
}

bool Workspace::Import(const CIndexedBitmap& picture, const std::string& name) {
    const std::string path = folder.File(name);
    if (SavePicture(picture, path) != SaveResult::written) return false;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* files) { Choose(files, QString::fromStdString(path)); });
    window.Action(QStringLiteral("import"))->trigger();
    return script.Done() && Core().ImportUnwritten();
}

CIndexedBitmap Workspace::Reordered() {
    CIndexedBitmap picture = Doc().Picture();
    for (int y = 0; y < picture.GetHeight(); ++y)
        for (int x = 0; x < picture.GetWidth(); ++x)
            picture.SetPixelIndex(x, y, static_cast<uint8_t>(15 - picture.GetPixelIndex(x, y)));
    // The table must be reversed along with the indices: index 3 becomes 12, and entry 12 now
    // holds old colour 3. Indices above 15 would not survive this.
    ColorEntry table[16];
    picture.GetColorTable(0, 16, table);
    std::reverse(std::begin(table), std::end(table));
    picture.SetColorTable(0, 16, table);
    return picture;
}

}  // namespace tovane::qt::test
