// The palette commands of the main window and the two operations every picture uses:
// choosing the image's palette and putting it into the bitmap.
#include <algorithm>
#include <span>
#include <vector>

#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "scan/index_files.h"

namespace tovane {

void CTovaneDlg::ApplyPalette(CLzWorkspace& workspace) {
    UpdateData(true);
    m_bBankShown = false;
    if (m_bBlackWhite) return;  // the renderer's grey ramp stays
    if (m_bRawPalette) {
        // Raw words: up to 512 bytes from the offset, fewer at the ROM's end.
        uint8_t bytes[512] = {};
        CFile rom(m_strRomPath, CFile::Mode::read);
        uint32_t got = 0;
        if (m_nPaletteOffset < rom.GetLength()) {
            rom.Seek(m_nPaletteOffset, CFile::From::begin);
            got = rom.Read(bytes, sizeof bytes);
        }
        const RawPalette raw = RawPaletteFrom(std::span<const uint8_t>(bytes, got));
        std::copy(raw.area.begin(), raw.area.end(), workspace.m_palette);
        m_nPaletteLength = raw.length;
    } else {
        workspace.ReadPalette(m_nPaletteOffset, m_strRomPath);
        m_nPaletteLength = std::max(workspace.m_nLength, 0);
    }
    // 16-colour mode over 256 colours: the picture shows the bank the field names.
    if (Mode() == ColorMode::bpp4 && (m_bRawPalette || IsPalette256Length(m_nPaletteLength))) {
        m_paletteColors = PaletteAreaToEntries(workspace.m_palette);
        m_bBankShown = true;
        const auto entries = BankEntries(workspace.m_palette, m_nBank);
        m_image.SetColorTable(0, 256, entries.data());
        return;
    }
    ApplyPaletteArea(m_image, workspace.m_palette);
}

void CTovaneDlg::FindPaletteForImage() {
    // A scan writes at most 20480 entries: read those (and never more, whatever the
    // file's size) in large reads rather than one per entry (every Next, Goto and Open
    // comes here), and leave the file's position just past the chosen entry, where
    // stepping through it reads on.
    m_palIndexFile.SeekToBegin();
    const std::vector<uint32_t> entries = ReadIndexEntries(m_palIndexFile);  // a partial last entry is no entry
    const PaletteChoice choice = ChoosePalette(entries, m_nImageOffset, Mode());
    m_palIndexFile.Seek(static_cast<int64_t>(choice.entriesRead) * 4, CFile::From::begin);
    m_nPaletteIndex = choice.index;
    SetPaletteOffset(choice.offset);
    UpdateData(false);
}

void CTovaneDlg::OnNextPal() {
    uint32_t entry = 0;
    if (!ReadEntry(m_palIndexFile, &entry)) return;
    SetPaletteOffset(entry & kRomOffsetMask);
    ++m_nPaletteIndex;
    UpdateData(false);
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnPreviousPal() {
    if (m_palIndexFile.GetPosition() == 0) return;
    // From the first entry this seeks before the start: "Seek failed on" the index file
    // (kept on purpose, docs/compatibility.md).
    m_palIndexFile.Seek(-8, CFile::From::current);
    uint32_t entry = 0;
    if (!ReadEntry(m_palIndexFile, &entry)) return;
    SetPaletteOffset(entry & kRomOffsetMask);
    --m_nPaletteIndex;
    UpdateData(false);
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnSelectPal() {
    UpdateData(true);
    m_palIndexFile.Seek(int64_t{4} * m_nPaletteIndex, CFile::From::begin);
    uint32_t entry = 0;
    if (!ReadEntry(m_palIndexFile, &entry)) return;
    SetPaletteOffset(entry & kRomOffsetMask);
    UpdateData(false);
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnChangeBank() {
    if (!UpdateData(true) || !m_bRomOpened) return;
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnUseBlackWhite() {
    Redraw();  // the palette step reads the box's new state
}

}  // namespace tovane
