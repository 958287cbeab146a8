// Save as... and Import: the picture to and from a picture file.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "platform/atomic_file.h"
#include "platform/user_error.h"

namespace tovane {

void CTovaneDlg::OnSaveAs() {
    const auto chosen = m_host.FileDialog({.save = true, .filter = kSaveAsFilter, .defaultExtension = ".png",
                                           .overwritePrompt = true});
    if (!chosen) return;
    // A picture file over the open ROM would destroy it (a name typed by mistake, a link).
    if (m_doc.RomOpened() && IsSameFile(*chosen, m_doc.RomPath()))
        throw UserError("A picture cannot replace the ROM itself (" + m_doc.RomPath() + "); choose another file.");
    UpdateData(true);
    // The dialog has put the chosen filter's extension on a bare name.
    m_doc.SavePictureFile(*chosen);
}

void CTovaneDlg::OnImport() {
    const auto chosen = m_host.FileDialog({.filter = kImportFilter, .defaultExtension = ".png",
                                           .proposedName = PictureProposal()});
    if (!chosen) return;
    ImportChosen(*chosen);
}

void CTovaneDlg::ImportChosen(const std::string& path) {
    const Document::ImportResult result = m_doc.Import(path);
    if (result.notIndexed) ShowMessage("Error: Image is not Indexed", MessageKind::refusal);
    else if (!result.loaded) ShowMessage("The picture " + path + " could not be read: " + result.why, MessageKind::refusal);
    m_host.Invalidate();
    if (!result.highIndexReport.empty()) ShowMessage(result.highIndexReport);
}

}  // namespace tovane
