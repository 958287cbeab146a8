// RawDump and Load RAW: the decoded bytes of one block to and from a headerless file.
#include <filesystem>

#include "app/tovane_dlg.h"
#include "exchange/raw.h"
#include "gfx/render.h"
#include "scan/sizing.h"

namespace tovane {

void CTovaneDlg::OnRawDump() {
    FileDialogRequest request;
    request.save = true;
    request.filter = "Raw GBA Gfx (*.raw)|*.raw|All Files (*.*)|*.*||";
    request.defaultExtension = ".raw";
    request.proposedName = m_strRomPath;
    request.overwritePrompt = true;
    const auto chosen = m_host.FileDialog(request);
    if (!chosen) return;
    // The dialog proposes the ROM's own path; accepting it must not replace the ROM.
    std::error_code ec;
    if (std::filesystem::equivalent(*chosen, m_strRomPath, ec))
        throw UserError("A raw dump cannot replace the ROM itself (" + m_strRomPath + "); choose another file.");
    // Always the ROM's block afresh, whatever the window shows.
    m_workspace.DumpBlock(m_nImageOffset, m_strRomPath, *chosen);
}

void CTovaneDlg::OnLoadRaw() {
    FileDialogRequest request;
    request.filter = "Gameboy Advance RAW (*.raw)|*.raw|All Files (*.*)|*.*||";
    request.defaultExtension = ".gba";
    request.proposedName = m_strRomName;
    const auto chosen = m_host.FileDialog(request);
    if (!chosen) return;
    const RawLoad raw = ReadRawFile(*chosen, m_workspace.m_display);
    if (raw.tooBig) {
        ShowMessage(kRawTooBigMessage);
        return;
    }
    m_workspace.m_nLength = raw.length;
    m_nDataLength = raw.length;
    m_nTilesPerRow = StartTilesPerRow(raw.length);
    UpdateData(false);
    if (raw.length <= 0) return;
    m_nTileCount = TileCount(raw.length, Mode());
    m_nTilesPerRow = SearchDown(m_nTilesPerRow, m_nTileCount);
    RenderTiles(m_pTileData, m_image, m_nTilesPerRow, m_nDataLength, Mode());
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

}  // namespace tovane
