// Load Palette..., Save Palette... and Import by Colour...: the picture's colour table to
// and from palette files, and any picture mapped onto it.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "platform/atomic_file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane {

void CTovaneDlg::OnLoadPalette() {
    if (!m_doc.Picture().HasBitmap())
        throw UserError("There is no picture to colour: open a ROM or import a picture first.");
    const auto chosen = m_host.FileDialog({.filter = kPaletteFileFilter, .defaultExtension = ".pal"});
    if (!chosen) return;
    m_doc.LoadPaletteFile(*chosen);
    m_host.Invalidate();
}

void CTovaneDlg::OnSavePalette() {
    if (!m_doc.Picture().HasBitmap()) throw UserError("There is no picture whose colours could be saved.");
    const auto chosen = m_host.FileDialog(
        {.save = true, .filter = kPaletteFileFilter, .defaultExtension = ".pal", .overwritePrompt = true});
    if (!chosen) return;
    const std::string& rom = m_doc.RomPath();
    if (m_doc.RomOpened() && IsSameFile(*chosen, rom))
        throw UserError("A palette file cannot replace the ROM itself (" + rom + "); choose another file.");
    // ROM.pal is the palette index beside the ROM: a JASC file of that name would end it.
    if (m_doc.RomOpened() && (IsSameFile(*chosen, PaletteIndexPath(rom)) || IsSameFile(*chosen, ImageIndexPath(rom))))
        throw UserError(FullPath(*chosen) + " is an index file of the ROM; choose another name for the palette.");
    m_doc.SavePaletteFile(*chosen);
}

void CTovaneDlg::OnImportByColour() {
    const auto chosen = m_host.FileDialog({.filter = kImportByColourFilter, .defaultExtension = ".png",
                                           .proposedName = PictureProposal()});
    if (!chosen) return;
    const Document::RemapResult remapped = m_doc.ImportByColour(*chosen);
    m_host.Invalidate();
    ShowMessage("Import by Colour: " + std::to_string(remapped.unmatched) + " of " +
                std::to_string(remapped.distinctColours) + " colours had no exact match among the " +
                std::to_string(remapped.count) + " colours and took the nearest.");
}

}  // namespace tovane
