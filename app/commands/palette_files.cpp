// Load Palette..., Save Palette... and Import by Colour...: the picture's colour table to
// and from palette files, and any picture mapped onto it.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "exchange/remap.h"
#include "gfx/palette.h"
#include "platform/atomic_file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane {

void CTovaneDlg::OnLoadPalette() {
    if (!m_image.HasBitmap()) throw UserError("There is no picture to colour: open a ROM or import a picture first.");
    const auto chosen = m_host.FileDialog({.filter = kPaletteFileFilter, .defaultExtension = ".pal"});
    if (!chosen) return;
    const PaletteRead read = ReadPaletteFile(*chosen);
    if (read.result != PaletteFileResult::read) throw UserError(PaletteFileMessage(read, *chosen));
    ApplyPaletteColours(m_image, read.colours);
    m_host.Invalidate();
}

void CTovaneDlg::OnSavePalette() {
    if (!m_image.HasBitmap()) throw UserError("There is no picture whose colours could be saved.");
    const auto chosen = m_host.FileDialog(
        {.save = true, .filter = kPaletteFileFilter, .defaultExtension = ".pal", .overwritePrompt = true});
    if (!chosen) return;
    if (m_bRomOpened && IsSameFile(*chosen, m_strRomPath))
        throw UserError("A palette file cannot replace the ROM itself (" + m_strRomPath + "); choose another file.");
    // ROM.pal is the palette index beside the ROM: a JASC file of that name would end it.
    if (m_bRomOpened && (IsSameFile(*chosen, PaletteIndexPath(m_strRomPath)) ||
                         IsSameFile(*chosen, ImageIndexPath(m_strRomPath))))
        throw UserError(FullPath(*chosen) + " is an index file of the ROM; choose another name for the palette.");
    const std::vector<ColorEntry> colours = PictureColours(m_image, ColorCount(Mode()));
    if (WritePaletteFile(*chosen, colours) == PaletteSaveResult::unknownFormat)
        throw UserError(*chosen + " names no palette format: end it in .pal, .gpl, .act or .gbapal.");
}

void CTovaneDlg::OnImportByColour() {
    const auto chosen = m_host.FileDialog({.filter = kImportByColourFilter, .defaultExtension = ".png",
                                           .proposedName = m_strRomPath});
    if (!chosen) return;
    RgbPicture picture;
    std::string why;
    if (LoadPictureRgb(*chosen, picture, &why) != LoadResult::loaded)
        throw UserError(FullPath(*chosen) + " cannot be read: " + why);
    // The colours shown now: a ROM palette, a loaded palette file, or the grey ramp.
    const int count = ColorCount(Mode());
    std::vector<ColorEntry> colours = m_image.HasBitmap()
                                          ? PictureColours(m_image, count)
                                          : std::vector<ColorEntry>(GreyRamp(Mode()).begin(), GreyRamp(Mode()).begin() + count);
    RemapOutcome remapped = RemapToPalette(picture, colours);
    if (!remapped.picture.HasBitmap()) throw UserError(FullPath(*chosen) + " is too large to import.");
    m_image = std::move(remapped.picture);
    m_host.Invalidate();
    ShowMessage("Import by Colour: " + std::to_string(remapped.unmatched) + " of " +
                std::to_string(remapped.distinctColours) + " colours had no exact match among the " +
                std::to_string(count) + " colours and took the nearest.");
}

}  // namespace tovane
