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
    // No picture stays silent; a file that cannot be written reaches the file-error
    // report. The dialog has put the chosen filter's extension on a bare name.
    if (m_image.HasBitmap() && FormatForPath(*chosen) == PictureFormat::none)
        throw UserError("Cannot save the picture as " + *chosen +
                        ": the name must end in .png or .gif, which say the format. Nothing was written.");
    SavePicture(m_image, *chosen);
}

void CTovaneDlg::OnImport() {
    const auto chosen = m_host.FileDialog({.filter = kImportFilter, .defaultExtension = ".png",
                                           .proposedName = m_strRomPath});
    if (!chosen) return;
    if (m_image.HasBitmap()) m_image.Destroy();
    m_bImportUnwritten = false;
    std::string why;
    const LoadResult loaded = LoadPicture(*chosen, m_image, &why);
    switch (loaded) {
    case LoadResult::loaded:
        m_bImportUnwritten = true;
        m_eSource = PictureSource::imported;
        break;
    case LoadResult::notIndexed:
        m_image.Destroy();
        ShowMessage("Error: Image is not Indexed", MessageKind::refusal);
        break;
    case LoadResult::unreadable:
        m_image.Destroy();
        ShowMessage("The picture " + *chosen + " could not be read: " + why, MessageKind::refusal);
        break;
    }
    m_host.Invalidate();
    // What Write to Rom will make of indices a 16-colour block cannot hold.
    if (loaded == LoadResult::loaded) {
        const std::string report = HighIndexReport(m_image, Mode());
        if (!report.empty()) ShowMessage(report);
    }
}

}  // namespace tovane
