// Open File: the ROM, its title in the caption, its index files (built by the pointer
// scan when either is missing), and its first image.
#include "app/commands/file_filters.h"
#include "app/tovane_dlg.h"
#include "platform/atomic_file.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/title.h"

namespace tovane {


void CTovaneDlg::OnOpenFile() {
    const auto chosen = m_host.FileDialog({.filter = kRomFilter, .defaultExtension = ".gba",
                                           .proposedName = m_doc.RomName()});
    // Cancel leaves the open ROM, its index files and the controls as they were.
    if (!chosen) return;
    OpenRom(*chosen);
}

void CTovaneDlg::OpenRom(const std::string& romPath) {
    const std::string fullPath = FullPath(romPath);
    if (m_fnReadRom) {
        m_fnReadRom(fullPath);
        return;
    }
    OpenRead(ReadRomOpening(fullPath));
}

void CTovaneDlg::AdoptOpening(RomOpening opening) {
    RunCommand([&] {
        if (!KeepUnwrittenPicture()) OpenRead(std::move(opening));
    });
}

void CTovaneDlg::OpenRead(RomOpening opening) {
    // Everything that can fail on the new ROM happened before the window lets go of the
    // ROM it has open, so a ROM that cannot be read changes nothing.
    if (opening.error) std::rethrow_exception(opening.error);
    const std::string& fullPath = opening.fullPath;
    auto& indices = opening.indices;
    const bool scan = !indices;
    if (scan) {
        ShowMessage("Looking for LZ77 Compressed data. This might take a while", MessageKind::narration);
        if (!m_fnRunScan) {
            BuildIndexFiles(fullPath, false);
            indices.emplace(IndexList::Read(ImageIndexPath(fullPath)), IndexList::Read(PaletteIndexPath(fullPath)));
        } else {
            indices.emplace();
        }
    }

    m_host.SetCaption(CaptionText(opening.title));
    {
        const PaintGuard paint(*this);
        m_doc.AdoptRom(fullPath, std::move(indices->first), std::move(indices->second), std::move(opening.rom));
        EnableControls(true);
        // Nothing of the previous ROM stays on screen, even when this one has nothing to show.
        UpdateData(false);
    }
    // A window that scans on a thread of its own adopts the index files when it ends.
    if (scan && m_fnRunScan) {
        m_fnRunScan(fullPath, false);
        return;
    }
    if (m_doc.ShowFirstImage()) UpdateData(false);
}

void CTovaneDlg::OnDeepScan() {
    if (!m_doc.RomOpened()) {
        ShowMessage("Open a ROM first.", MessageKind::refusal);
        return;
    }
    CFile rom(m_doc.RomPath(), CFile::Mode::read);
    // "Stating VaduZode": kept on purpose, docs/compatibility.md.
    const std::string warning =
        "Stating VaduZode. Note: This produces a LOT more garbage data than normal Scan, but it WILL find ANY "
        "LZ77 data in the File";
    rom.Close();
    if (m_rules.deepScanCancel) {
        // A deep scan of a large ROM takes its time and its finds replace the index files.
        if (m_host.MessageBox({.text = warning,
                               .caption = m_appTitle,
                               .kind = MessageKind::question,
                               .buttons = MessageButtons::okCancel,
                               .icon = MessageIcon::warning}) != kIdOk)
            return;
    } else {
        ShowMessage(warning, MessageKind::narration);
    }
    if (m_fnRunScan) {
        m_fnRunScan(m_doc.RomPath(), true);
        return;
    }
    // The new files replace the old ones only once complete; until then the window keeps
    // the index files it has, so a failed scan leaves it as it was.
    BuildIndexFiles(m_doc.RomPath(), true);
    m_doc.ReloadIndices();
    if (m_doc.ShowFirstImage()) UpdateData(false);
}

std::optional<std::string> CTovaneDlg::FollowDiskChanges() {
    std::optional<std::string> change;
    RunCommand([&] {
        change = m_doc.RefreshFromDisk();
        if (change) UpdateData(false);
    });
    return change;
}

bool CTovaneDlg::AdoptIndexFiles() {
    if (!m_doc.RomOpened()) return false;
    try {
        m_doc.ReloadIndices();
    } catch (const CFileException&) {
        return false;
    }
    const PaintGuard paint(*this);
    if (m_doc.ShowFirstImage()) UpdateData(false);
    return true;
}

}  // namespace tovane
