// The document's picture and palette files: Load RAW and RawDump, Import and Import by
// Colour, palette files, Save as.
#include <algorithm>

#include "app/document/document.h"
#include "exchange/palette_file.h"
#include "exchange/picture.h"
#include "exchange/raw.h"
#include "exchange/remap.h"
#include "gfx/palette.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/side_files.h"
#include "platform/user_error.h"
#include "scan/sizing.h"
#include "writeback/tile_encoder.h"

namespace tovane {

// Reads the file straight into the display buffer, then takes the lengths and a starting width
// from it and redraws. An empty file still returns true: both lengths become 0, while the tile
// count and the source stay as they were and nothing is redrawn.
bool Document::LoadRaw(const std::string& path) {
    const RawLoad raw = ReadRawFile(path, m_buffers.Display());
    // Leaves before any length, width or source member is set.
    if (raw.tooBig) return false;
    m_buffers.SetLength(raw.length);
    m_dataLength = raw.length;
    m_tilesPerRow = StartTilesPerRow(raw.length);
    if (raw.length > 0) {
        m_tileCount = tovane::TileCount(raw.length, m_mode);
        // The width is settled against the tile count, so the count has to be computed first.
        m_tilesPerRow = SearchDown(m_tilesPerRow, m_tileCount);
        m_source = PictureSource::loaded;
        Redraw();
    }
    Changed();
    return true;
}

void Document::DumpBlock(const std::string& outPath) {
    // Checked before the decode, so a refused path leaves the decoded buffer alone.
    RefuseOutputOverRomFiles(outPath, m_romPath);
    // Always the ROM's block afresh, whatever the window shows.
    m_buffers.DecodeAt(Rom()->Bytes(), m_imageOffset);
    WriteFileAtomically(outPath, m_buffers.Decoded());
}

// The old picture goes before the file is read, so a failed import leaves no picture rather than
// the previous one. Failures come back in the result instead of being thrown: a picture without a
// palette sets notIndexed, an unreadable one only leaves loaded unset, with the reader's reason in
// why.
Document::ImportResult Document::Import(const std::string& path) {
    if (m_picture.HasBitmap()) m_picture.Destroy();
    ForgetPictureChange();
    ImportResult result;
    const LoadResult loaded = LoadPicture(path, m_picture, &result.why);
    switch (loaded) {
    case LoadResult::loaded:
        result.loaded = true;
        // A second import in a row must keep the source from before the first; otherwise imported
        // would be recorded as its own predecessor.
        if (m_source != PictureSource::imported) m_sourceBeforeImport = m_source;
        m_changedUnderImport.clear();
        m_importUnwritten = true;
        m_change = PictureChange::imported;
        m_pictureUnwritten = true;
        m_ownColours = true;
        m_source = PictureSource::imported;
        // What Write to Rom will make of indices a 16-colour block cannot hold.
        result.highIndexReport = HighIndexReport(m_picture, m_mode);
        break;
    case LoadResult::notIndexed:
        result.notIndexed = true;
        m_picture.Destroy();
        break;
    case LoadResult::unreadable: m_picture.Destroy(); break;
    }
    Changed();
    return result;
}

// Matches a picture of any colours to the palette on show. Both refusals come before m_picture is
// replaced, so they leave the document as it was. Unlike Import, it does not set m_source or
// m_ownColours, because the colours stay those already shown.
Document::RemapResult Document::ImportByColour(const std::string& path) {
    RgbPicture picture;
    std::string why;
    if (LoadPictureRgb(path, picture, &why) != LoadResult::loaded)
        throw UserError(FullPath(path) + " cannot be read: " + why);
    // The colours shown now: a ROM palette, a loaded palette file, or the grey ramp.
    const int count = ColorCount(m_mode);
    std::vector<ColorEntry> colours =
        m_picture.HasBitmap() ? PictureColours(m_picture, count)
                              : std::vector<ColorEntry>(GreyRamp(m_mode).begin(), GreyRamp(m_mode).begin() + count);
    RemapOutcome remapped = RemapToPalette(picture, colours);
    // An outcome without a bitmap is how the remapping reports a size it cannot hold.
    if (!remapped.picture.HasBitmap()) throw UserError(FullPath(path) + " is too large to import.");
    m_picture = std::move(remapped.picture);
    ForgetEdits();
    m_change = PictureChange::remapped;
    m_pictureUnwritten = true;
    Changed();
    return {.unmatched = remapped.unmatched, .distinctColours = remapped.distinctColours, .count = count};
}

// The file is read and checked before the picture is touched, so a bad palette changes nothing.
// Colour edits are dropped afterwards, since they were made to the colours just replaced.
void Document::LoadPaletteFile(const std::string& path) {
    if (!m_picture.HasBitmap()) throw UserError("There is no picture to colour: open a ROM or import a picture first.");
    const PaletteRead read = ReadPaletteFile(path);
    if (read.result != PaletteFileResult::read) throw UserError(PaletteFileMessage(read, path));
    ApplyPaletteColours(m_picture, read.colours);
    ForgetColourEdits();
    m_ownColours = true;
    Changed();
}

// The number of colours written follows the mode, not the picture's own table.
void Document::SavePaletteFile(const std::string& path) const {
    RefuseOutputOverRomFiles(path, m_romPath);
    const std::vector<ColorEntry> colours = PictureColours(m_picture, ColorCount(m_mode));
    if (WritePaletteFile(path, colours) == PaletteSaveResult::unknownFormat)
        throw UserError(path + " names no palette format: end it in .pal, .gpl, .act or .gbapal.");
}

void Document::SavePictureFile(const std::string& path) const {
    // No picture stays silent; a file that cannot be written reaches the file-error report.
    if (m_picture.HasBitmap() && FormatForPath(path) == PictureFormat::none)
        throw UserError("Cannot save the picture as " + path +
                        ": the name must end in .png or .gif, which say the format. Nothing was written.");
    // Asked only when there is something to write, so saving without a picture raises neither
    // refusal.
    if (m_picture.HasBitmap()) RefuseOutputOverRomFiles(path, m_romPath);
    SavePicture(m_picture, path);
}

}  // namespace tovane
