// Open File: the ROM, its title in the caption, its index files (built by the pointer
// scan when either is missing), and its first image.
#include <filesystem>

#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "gfx/render.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"
#include "scan/title.h"

namespace tovane {

namespace {

// Opens both index files read-only, image index first.
bool OpenIndexFiles(const std::string& romPath, CFile& images, CFile& palettes) {
    try {
        images.Open(ImageIndexPath(romPath), CFile::Mode::read);
        palettes.Open(PaletteIndexPath(romPath), CFile::Mode::read);
        return true;
    } catch (const CFileException&) {
        images.Abort();
        palettes.Abort();
        return false;
    }
}

}  // namespace

void CTovaneDlg::OnOpenFile() {
    const auto chosen = m_host.FileDialog({.filter = kRomFilter, .defaultExtension = ".gba",
                                           .proposedName = m_strRomName});
    // Cancel leaves the open ROM, its index files and the controls as they were.
    if (!chosen) return;
    OpenRom(*chosen);
}

void CTovaneDlg::OpenRom(const std::string& romPath) {
    // Everything that can fail on the new ROM happens before the window lets go of the
    // ROM it has open, so a ROM that cannot be read changes nothing.
    const std::string fullPath = FullPath(romPath);
    CFile rom = OpenRomForScan(fullPath);
    const std::string title = ReadGameTitle(rom);

    CFile images, palettes;
    const bool scan = !OpenIndexFiles(fullPath, images, palettes);
    if (scan) {
        ShowMessage("Looking for LZ77 Compressed data. This might take a while", MessageKind::narration);
        if (!m_fnRunScan) {
            BuildIndexFiles(fullPath, false);
            images.Open(ImageIndexPath(fullPath), CFile::Mode::read);
            palettes.Open(PaletteIndexPath(fullPath), CFile::Mode::read);
        }
    }
    rom.Close();

    m_strRomName = std::filesystem::path(fullPath).filename().string();
    m_strRomPath = fullPath;
    m_host.SetCaption(CaptionText(title));
    m_sprIndexFile = std::move(images);
    m_palIndexFile = std::move(palettes);
    m_bRomOpened = true;
    EnableControls(true);
    // Nothing of the previous ROM stays on screen, even when this one has nothing to show.
    ClearPicture();
    // A window that scans on a thread of its own adopts the index files when it ends.
    if (scan && m_fnRunScan) {
        m_fnRunScan(fullPath, false);
        return;
    }
    ShowFirstImage();
}

void CTovaneDlg::ClearPicture() {
    if (m_image.HasBitmap()) m_image.Destroy();
    m_bImportUnwritten = false;
    m_eSource = PictureSource::none;
    m_nImageOffset = 0;
    m_nPaletteOffset = 0;
    m_strImageOffset.clear();
    m_strPaletteOffset.clear();
    m_nDataLength = 0;
    m_workspace.m_nLength = 0;
    m_nCompressedSize = 0;
    m_nTileCount = 0;
    m_nTilesPerRow = 1;
    m_nImageIndex = 0;
    m_nPaletteIndex = 0;
    UpdateData(false);
    m_host.Invalidate();
}

void CTovaneDlg::ShowFirstImage() {
    uint32_t entry = 0;
    // An empty image index shows nothing (Open File has cleared the picture).
    if (!ReadEntry(m_sprIndexFile, &entry)) return;
    SetImageOffset(EntryOffset(entry));
    FindPaletteForImage();
    m_nImageIndex = 0;
    m_workspace.DecodeToDisplay(m_nImageOffset, m_strRomPath);
    m_nCompressedSize = m_workspace.m_nCursor;
    m_nTilesPerRow = StartTilesPerRow(m_workspace.m_nLength);
    UpdateData(false);
    m_nDataLength = m_workspace.m_nLength;
    if (m_nDataLength <= 0) return;
    m_nTileCount = TileCount(m_nDataLength, Mode());
    m_nTilesPerRow = SearchUp(m_nTilesPerRow, m_nTileCount);
    m_eSource = PictureSource::indexEntry;
    Redraw();
}

void CTovaneDlg::OnDeepScan() {
    if (!m_bRomOpened) {
        ShowMessage("Open a ROM first.", MessageKind::refusal);
        return;
    }
    CFile rom(m_strRomPath, CFile::Mode::read);
    // "Stating VaduZode": kept on purpose, docs/compatibility.md.
    ShowMessage(
        "Stating VaduZode. Note: This produces a LOT more garbage data than normal Scan, but it WILL find ANY "
        "LZ77 data in the File",
        MessageKind::narration);
    if (m_fnRunScan) {
        rom.Close();
        m_fnRunScan(m_strRomPath, true);
        return;
    }
    // The new files replace the old ones only once complete; until then the window keeps
    // the index files it has, so a failed scan leaves it as it was.
    BuildIndexFiles(m_strRomPath, true);
    CFile images(ImageIndexPath(m_strRomPath), CFile::Mode::read);
    CFile palettes(PaletteIndexPath(m_strRomPath), CFile::Mode::read);
    m_sprIndexFile = std::move(images);
    m_palIndexFile = std::move(palettes);
    rom.Close();
    ShowFirstImage();
}

bool CTovaneDlg::AdoptIndexFiles() {
    if (!m_bRomOpened) return false;
    CFile images, palettes;
    if (!OpenIndexFiles(m_strRomPath, images, palettes)) return false;
    m_sprIndexFile = std::move(images);
    m_palIndexFile = std::move(palettes);
    ShowFirstImage();
    return true;
}

}  // namespace tovane
