// RawDump and Load RAW: the decoded bytes of one block to and from a headerless file.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "exchange/raw.h"
#include "gfx/render.h"
#include "platform/atomic_file.h"
#include "scan/sizing.h"

namespace tovane {

void CTovaneDlg::OnRawDump() {
    const auto chosen = m_host.FileDialog({.save = true, .filter = kRawDumpFilter, .defaultExtension = ".raw",
                                           .proposedName = m_strRomPath, .overwritePrompt = true});
    if (!chosen) return;
    // The dialog proposes the ROM's own path; accepting it must not replace the ROM.
    if (IsSameFile(*chosen, m_strRomPath))
        throw UserError("A raw dump cannot replace the ROM itself (" + m_strRomPath + "); choose another file.");
    // Always the ROM's block afresh, whatever the window shows.
    m_workspace.DumpBlock(m_nImageOffset, m_strRomPath, *chosen);
}

void CTovaneDlg::OnLoadRaw() {
    const auto chosen = m_host.FileDialog({.filter = kLoadRawFilter, .defaultExtension = ".gba",
                                           .proposedName = m_strRomName});
    if (!chosen) return;
    const RawLoad raw = ReadRawFile(*chosen, m_workspace.m_display);
    if (raw.tooBig) {
        ShowMessage(kRawTooBigMessage, MessageKind::refusal);
        return;
    }
    m_workspace.m_nLength = raw.length;
    m_nDataLength = raw.length;
    m_nTilesPerRow = StartTilesPerRow(raw.length);
    UpdateData(false);
    if (raw.length <= 0) return;
    m_nTileCount = TileCount(raw.length, Mode());
    m_nTilesPerRow = SearchDown(m_nTilesPerRow, m_nTileCount);
    m_eSource = PictureSource::loaded;
    Redraw();
}

}  // namespace tovane
