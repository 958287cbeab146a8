// Walking the image index: Next, Previous and Goto. The image index file's read
// position is the cursor of the walk: while entry n is shown it stands at 4 * (n + 1).
#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "scan/sizing.h"

namespace tovane {

namespace {
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr int32_t kSmallestPicture = 64;
}  // namespace

void CTovaneDlg::ShowEntry(uint32_t entry, int32_t indexStep) {
    SetImageOffset(entry & kRomOffsetMask);
    m_workspace.DecodeToDisplay(m_nImageOffset, m_strRomPath);
    m_nCompressedSize = m_workspace.m_nCursor;
    m_nImageIndex += indexStep;
    FindPaletteForImage();
    m_nDataLength = m_workspace.m_nLength;
    // A block too short to show leaves the old picture, width and tile count on screen.
    if (m_nDataLength < kSmallestPicture) return;
    m_nTileCount = TileCount(m_nDataLength, Mode());
    m_nTilesPerRow = SearchDown(StartTilesPerRow(m_nDataLength), m_nTileCount);
    UpdateData(false);
    RenderTiles(m_pTileData, m_image, m_nTilesPerRow, m_nDataLength, Mode());
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnNext() {
    UpdateData(true);
    uint32_t entry = kNoEntry;
    if (!ReadEntry(m_sprIndexFile, &entry) || entry == kNoEntry) return;
    ShowEntry(entry, +1);
}

void CTovaneDlg::OnPrevious() {
    UpdateData(true);
    // While the first entry is shown this seeks before the start: "Seek failed on" the file.
    m_sprIndexFile.Seek(-8, CFile::From::current);
    uint32_t entry = kNoEntry;
    if (!ReadEntry(m_sprIndexFile, &entry) || entry == kNoEntry) return;
    ShowEntry(entry, -1);
}

void CTovaneDlg::ShowImageAt(uint32_t offset) {
    m_nImageOffset = offset;
    FindPaletteForImage();
    SetImageOffset(offset);
    m_workspace.DecodeToDisplay(m_nImageOffset, m_strRomPath);
    m_nCompressedSize = m_workspace.m_nCursor;
    m_nDataLength = m_workspace.m_nLength;
    if (m_nDataLength < kSmallestPicture) return;
    m_nTileCount = TileCount(m_nDataLength, Mode());
    m_nTilesPerRow = SearchUp(StartTilesPerRow(m_nDataLength), m_nTileCount);
    UpdateData(false);
    RenderTiles(m_pTileData, m_image, m_nTilesPerRow, m_nDataLength, Mode());
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnGoto() {
    UpdateData(true);
    m_sprIndexFile.Seek(int64_t{4} * m_nImageIndex, CFile::From::begin);
    uint32_t entry = kNoEntry;
    // Past the last entry the picture and the offset stay; the field keeps the number typed.
    if (ReadEntry(m_sprIndexFile, &entry) && entry != kNoEntry) ShowImageAt(entry & kRomOffsetMask);
    UpdateData(false);
}

}  // namespace tovane
