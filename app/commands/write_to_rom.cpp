// Write to Rom: the picture's tiles and/or its palette as new LZ77 blocks in the ROM, in
// place or at a new offset, and the pointers to a moved block redirected.
#include <cstdio>

#include "app/tovane_dlg.h"
#include "writeback/pointer_fixer.h"
#include "writeback/safe_write.h"
#include "writeback/tile_encoder.h"

namespace tovane {

namespace {
// References reach at least two bytes back, as the BIOS's VRAM decompression needs.
constexpr int32_t kMinDisp = 1;
}  // namespace

// One block of Write to Rom: the packed stream in m_packed goes to newOffset unless an
// in-place write would not fit the old block's compressedSize bytes.
void CTovaneDlg::WritePackedBlock(uint32_t currentOffset, uint32_t newOffset, int32_t compressedSize) {
    char message[96];
    // "Which is to big" and the caption "Question": kept on purpose, docs/compatibility.md.
    std::snprintf(message, sizeof message, "Compressed size is: %X. Which is to big. Aborting",
                  static_cast<unsigned>(m_workspace.m_nPackedLength));
    if (compressedSize < m_workspace.m_nPackedLength && m_dlgRomExport.m_bAutoAbort && newOffset == currentOffset) {
        m_host.MessageBox(
            {.text = message, .caption = "Question", .kind = MessageKind::question, .buttons = MessageButtons::okCancel});
        return;  // whichever button: nothing is written, no pointer is touched
    }
    CFile rom(m_strRomPath, CFile::Mode::readWrite);
    WriteBlockSafely(rom, newOffset, m_workspace.m_packed, static_cast<uint32_t>(m_workspace.m_nPackedLength));
    rom.Close();
    if (newOffset != currentOffset && m_dlgRomExport.m_bFixPointers) FixPointers(currentOffset, newOffset);
}

void CTovaneDlg::OnWriteToRom() {
    m_dlgRomExport.Prefill(m_nImageOffset, m_nPaletteOffset, m_nColorMode);
    if (m_host.RunRomExport(m_dlgRomExport) != kIdOk) return;
    UpdateData(true);
    const bool best = m_dlgRomExport.m_bBestCompression != 0;
    // Without a picture (a failed import) the streams would be an empty block and black
    // colours, written over the game's own.
    if (m_dlgRomExport.m_bExportImage) {
        if (TileDataLength(m_image, Mode()) == 0)
            throw UserError("The picture holds no whole 8x8 tile: nothing was written.");
        PackImage(m_workspace, m_image, Mode(), {kMinDisp, best});
        WritePackedBlock(m_nImageOffset, m_dlgRomExport.m_nNewImageOffset, m_nCompressedSize);
    }
    if (m_dlgRomExport.m_bExportPalette) {
        if (!m_image.HasBitmap()) throw UserError("There is no picture to take the palette from: nothing was written.");
        // The old palette block's compressed size, decoded anew from the ROM as it is now.
        m_workspace.DecodeAt(m_nPaletteOffset, m_strRomPath);
        const int32_t paletteCompressed = m_workspace.m_nCursor;
        PackPalette(m_workspace, m_image, Mode(), {kMinDisp, best});
        WritePackedBlock(m_nPaletteOffset, m_dlgRomExport.m_nNewPaletteOffset, paletteCompressed);
    }
}

void CTovaneDlg::FixPointers(uint32_t oldOffset, uint32_t newOffset) {
    FixPointersInRom(m_strRomPath, oldOffset, newOffset, [&](uint32_t matchOffset) {
        char message[48];
        std::snprintf(message, sizeof message, "Ptr found at %08X. Changed.", matchOffset);
        ShowMessage(message);
    });
}

}  // namespace tovane
