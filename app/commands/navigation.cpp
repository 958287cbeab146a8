// Walking the image index: Next, Previous and Goto. The image index file's read
// position is the cursor of the walk: while entry n is shown it stands at 4 * (n + 1).
#include <cstdio>

#include "app/tovane_dlg.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/parse.h"
#include "scan/sizing.h"

namespace tovane {

namespace {
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr int32_t kSmallestPicture = 64;
// How Next and Previous show the entry they read.
constexpr WidthSearch kStepSearch = WidthSearch::down;
constexpr PaletteStep kStepPalette = PaletteStep::afterDecode;
}  // namespace

void CTovaneDlg::ShowImage(uint32_t offset, const ShowSteps& steps) {
    SetImageOffset(offset);
    if (steps.palette == PaletteStep::beforeDecode) FindPaletteForImage();
    m_workspace.DecodeToDisplay(m_nImageOffset, m_strRomPath);
    m_nCompressedSize = m_workspace.m_nCursor;
    m_nImageIndex += steps.indexStep;
    if (steps.palette == PaletteStep::afterDecode) FindPaletteForImage();
    m_nDataLength = m_workspace.m_nLength;
    // A block too short to show leaves the old picture, width and tile count on screen.
    if (m_nDataLength < kSmallestPicture) return;
    m_nTileCount = TileCount(m_nDataLength, Mode());
    const int32_t start = StartTilesPerRow(m_nDataLength);
    m_nTilesPerRow = steps.search == WidthSearch::up ? SearchUp(start, m_nTileCount) : SearchDown(start, m_nTileCount);
    m_eSource = PictureSource::indexEntry;
    UpdateData(false);
    Redraw();
}

void CTovaneDlg::OnNext() {
    UpdateData(true);
    uint32_t entry = kNoEntry;
    if (!ReadEntry(m_sprIndexFile, &entry) || entry == kNoEntry) return;
    ShowImage(entry & kRomOffsetMask, {.search = kStepSearch, .palette = kStepPalette, .indexStep = +1});
}

void CTovaneDlg::OnPrevious() {
    UpdateData(true);
    // While the first entry is shown this seeks before the start: "Seek failed on" the file
    // (kept on purpose, docs/compatibility.md).
    m_sprIndexFile.Seek(-8, CFile::From::current);
    uint32_t entry = kNoEntry;
    if (!ReadEntry(m_sprIndexFile, &entry) || entry == kNoEntry) return;
    ShowImage(entry & kRomOffsetMask, {.search = kStepSearch, .palette = kStepPalette, .indexStep = -1});
}

void CTovaneDlg::OnGoto() {
    UpdateData(true);
    m_sprIndexFile.Seek(int64_t{4} * m_nImageIndex, CFile::From::begin);
    uint32_t entry = kNoEntry;
    // Past the last entry the picture and the offset stay; the field keeps the number typed.
    if (ReadEntry(m_sprIndexFile, &entry) && entry != kNoEntry) ShowImage(entry & kRomOffsetMask, kGotoSteps);
    UpdateData(false);
}

}  // namespace tovane

namespace tovane {

void CTovaneDlg::OnGotoOffset() {
    if (!m_bRomOpened) throw UserError("Open a ROM first.");
    char current[16];
    std::snprintf(current, sizeof current, "%08X", static_cast<unsigned>(m_nImageOffset));
    const auto typed = m_host.AskText({.caption = "Go to Offset",
                                       .prompt = "Offset of an LZ77 block (hexadecimal) or its ROM address:",
                                       .initial = current});
    if (!typed) return;
    const size_t first = typed->find_first_not_of(" \t");
    const std::string text = first == std::string::npos ? std::string()
                                                        : typed->substr(first, typed->find_last_not_of(" \t") - first + 1);
    const std::optional<uint32_t> value = ParseHex(text);
    const std::optional<uint32_t> offset = value ? FileOffsetOf(*value) : std::nullopt;
    if (!offset)
        throw UserError("\"" + text + "\" is no offset: give up to eight hexadecimal digits, a file offset below "
                        "32 MiB or a ROM address (08000000-09FFFFFF).");
    UpdateData(true);
    ShowImage(*offset, kGotoSteps);
    if (m_nDataLength < kSmallestPicture) {
        char message[128];
        std::snprintf(message, sizeof message, "There is no LZ77 block of a whole picture at 0x%08X.",
                      static_cast<unsigned>(*offset));
        ShowMessage(message, MessageKind::refusal);
        return;
    }
    // The block need not be in the index: the walk's position stays where it was.
    m_eSource = PictureSource::offset;
    UpdateData(false);
}

}  // namespace tovane
