// Another program wrote the ROM or its index files while the document had them open:
// read them again and show what is there now, without losing a picture not yet written.
#include "app/document/document.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane {

std::optional<std::string> Document::RefreshFromDisk() {
    if (!m_romOpened) return std::nullopt;
    const std::optional<FileStamp> romNow = StampOf(m_romPath);
    const bool romChanged = m_seenRom && romNow != m_seenRom;
    const bool indicesChanged = m_images.ChangedOnDisk() || m_palettes.ChangedOnDisk();
    if (!romChanged && !indicesChanged) return FollowTraceChange();

    std::string what = romChanged && indicesChanged ? "The ROM and its index files changed on disk"
                       : romChanged                 ? "The ROM changed on disk"
                                                    : "The index files of the ROM changed on disk";
    try {
        if (romChanged) {
            m_rom = ReadRomSnapshot(m_romPath, m_rom);
            m_seenRom = m_rom->stamp;
        }
        if (indicesChanged) {
            // The walk keeps its positions in the new lists.
            IndexList images = IndexList::Read(ImageIndexPath(m_romPath));
            IndexList palettes = IndexList::Read(PaletteIndexPath(m_romPath));
            images.Seek(static_cast<int64_t>(m_images.Position()), IndexList::From::begin);
            palettes.Seek(static_cast<int64_t>(m_palettes.Position()), IndexList::From::begin);
            m_images = std::move(images);
            m_palettes = std::move(palettes);
            ++m_indicesGeneration;
        }
    } catch (const CFileException& e) {
        Changed();
        return what + ", but cannot be read again: " + e.GetMessage();
    }

    // The entry shown names the block where it is now (a block another program moved).
    const bool fromIndex = m_source == PictureSource::indexEntry ||
                           (m_source == PictureSource::imported && m_sourceBeforeImport == PictureSource::indexEntry);
    std::optional<uint32_t> entryNow;
    if (fromIndex && m_imageIndex >= 0 && static_cast<size_t>(m_imageIndex) < m_images.Entries().size())
        entryNow = EntryOffset(m_images.Entries()[static_cast<size_t>(m_imageIndex)]);
    std::string followed;
    if (entryNow && *entryNow != m_imageOffset) followed = "; image " + std::to_string(m_imageIndex) + " is now at " + Hex0x8(*entryNow);

    // A picture not yet written (imported, imported by colour, edited) is kept.
    if (PictureUnwritten()) {
        if (entryNow && *entryNow != m_imageOffset) SetImageOffset(*entryNow);
        m_changedUnderImport = what + followed + ".";
        Changed();
        return what + followed + ": the imported picture is kept; Write to Rom asks first.";
    }
    switch (m_source) {
    case PictureSource::indexEntry:
        ShowImage(entryNow.value_or(m_imageOffset), kGotoSteps);
        break;
    case PictureSource::offset: ShowOffset(m_imageOffset, ByOffset::always); break;
    case PictureSource::rawView:
        try {
            ShowRawTiles(m_imageOffset, m_rawLength);
        } catch (const UserError&) {
            ClearPicture();  // the page is past the new end
        }
        break;
    case PictureSource::none:
    case PictureSource::loaded:
    case PictureSource::imported: Changed(); break;
    }
    return what + followed + ": read again.";
}

}  // namespace tovane
