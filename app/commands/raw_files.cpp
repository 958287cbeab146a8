// RawDump and Load RAW: the decoded bytes of one block to and from a headerless file.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "exchange/raw.h"
#include "platform/atomic_file.h"

namespace tovane {

void CTovaneDlg::OnRawDump() {
    const auto chosen = m_host.FileDialog({.save = true, .filter = kRawDumpFilter, .defaultExtension = ".raw",
                                           .proposedName = m_doc.RomPath(), .overwritePrompt = true});
    if (!chosen) return;
    // The dialog proposes the ROM's own path; accepting it must not replace the ROM.
    if (IsSameFile(*chosen, m_doc.RomPath()))
        throw UserError("A raw dump cannot replace the ROM itself (" + m_doc.RomPath() + "); choose another file.");
    m_doc.DumpBlock(*chosen);
}

void CTovaneDlg::OnLoadRaw() {
    const auto chosen = m_host.FileDialog({.filter = kLoadRawFilter, .defaultExtension = ".gba",
                                           .proposedName = m_doc.RomName()});
    if (!chosen) return;
    if (!m_doc.LoadRaw(*chosen)) {
        ShowMessage(kRawTooBigMessage, MessageKind::refusal);
        return;
    }
    UpdateData(false);
}

}  // namespace tovane
