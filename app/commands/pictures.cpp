// Save as... and Import: the display bitmap to and from a picture file.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "exchange/picture.h"
#include "platform/atomic_file.h"
#include "platform/user_error.h"
#include "writeback/tile_encoder.h"

namespace tovane {

void CTovaneDlg::OnSaveAs() {
    const auto chosen = m_host.FileDialog({.save = true, .filter = kSaveAsFilter, .defaultExtension = ".png",
                                           .overwritePrompt = true});
    if (!chosen) return;
    // A picture file over the open ROM would destroy it (a name typed by mistake, a link).
    if (m_bRomOpened && IsSameFile(*chosen, m_strRomPath))
        throw UserError("A picture cannot replace the ROM itself (" + m_strRomPath + "); choose another file.");
    UpdateData(true);
    // No picture and an extension no encoder declares stay silent; a file that cannot be
    // written reaches the file-error report.
    SavePicture(m_image, *chosen);
}

void CTovaneDlg::OnImport() {
    const auto chosen = m_host.FileDialog({.filter = kImportFilter, .defaultExtension = ".png",
                                           .proposedName = m_strRomPath});
    if (!chosen) return;
    if (m_image.HasBitmap()) m_image.Destroy();
    const LoadResult loaded = LoadPicture(*chosen, m_image);
    if (loaded == LoadResult::notIndexed) {
        m_image.Destroy();
        ShowMessage("Error: Image is not Indexed", MessageKind::refusal);
    }
    m_host.Invalidate();
    // What Write to Rom will make of indices a 16-colour block cannot hold.
    if (loaded == LoadResult::loaded) {
        const std::string report = HighIndexReport(m_image, Mode());
        if (!report.empty()) ShowMessage(report);
    }
}

}  // namespace tovane
