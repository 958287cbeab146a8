// Run Deep Scan...: rebuilds the open ROM's index files from every LZ77 header in it,
// whether a pointer leads there or not, and shows the first image found.
#include "app/tovane_dlg.h"
#include "scan/index_files.h"
#include "scan/scanner.h"

namespace tovane {

void CTovaneDlg::OnDeepScan() {
    if (!m_bRomOpened) {
        ShowMessage("Open a ROM first.");
        return;
    }
    CFile rom(m_strRomPath, CFile::Mode::read);
    ShowMessage(
        "Stating VaduZode. Note: This produces a LOT more garbage data than normal Scan, but it WILL find ANY "
        "LZ77 data in the File");
    // The new files replace the old ones only once complete; until then the window keeps
    // the index files it has, so a failed scan leaves it as it was.
    BuildIndexFiles(m_strRomPath, true);
    CFile images(ImageIndexPath(m_strRomPath), CFile::Mode::read);
    CFile palettes(PaletteIndexPath(m_strRomPath), CFile::Mode::read);
    m_sprIndexFile = std::move(images);
    m_palIndexFile = std::move(palettes);
    rom.Close();
    ShowFirstImage();
}

}  // namespace tovane
