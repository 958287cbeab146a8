// The raw views of the View menu: ROM bytes that are not compressed, shown as tiles a page
// at a time, and colours taken from raw BGR555 words. Next, Previous and Goto walk the
// image index again and so leave the raw tiles.
#include <algorithm>
#include <cstdio>

#include "app/tovane_dlg.h"
#include "platform/format.h"
#include "gfx/palette.h"
#include "platform/parse.h"
#include "scan/sizing.h"

namespace tovane {

namespace {

// A page is at least one 16-colour tile and fits the display buffer.
constexpr int32_t kRawMinLength = 32;
constexpr int32_t kRawMaxLength = CLzWorkspace::kDisplaySize;
constexpr int32_t kRawDefaultLength = 8192;

uint32_t ParseRawOffset(const std::string& text) {
    const std::optional<uint32_t> typed = ParseHex(text);
    const std::optional<uint32_t> offset = typed ? FileOffsetOf(*typed) : std::nullopt;
    if (!offset)
        throw UserError("'" + text +
                        "' is not an offset: type a file offset or a ROM address (08000000-09FFFFFF) in hexadecimal.");
    return *offset;
}

}  // namespace

uint64_t CTovaneDlg::RomSize() { return CFile(m_strRomPath, CFile::Mode::read).GetLength(); }

void CTovaneDlg::ShowRawTiles(uint32_t offset, int32_t length) {
    if (length < kRawMinLength || length > kRawMaxLength)
        throw UserError("A raw page is " + std::to_string(kRawMinLength) + " to " + std::to_string(kRawMaxLength) +
                        " bytes long, not " + std::to_string(length) + ".");
    CFile rom(m_strRomPath, CFile::Mode::read);
    const uint64_t size = rom.GetLength();
    if (offset >= size || size - offset < static_cast<uint64_t>(kRawMinLength))
        throw UserError("The ROM is " + Hex8(static_cast<uint32_t>(size)) + " bytes long: fewer than " +
                        std::to_string(kRawMinLength) + " bytes are left at " + Hex8(offset) + " to show as tiles.");
    UpdateData(true);
    // The last page of a ROM is shorter.
    const auto shown = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(length), size - offset));
    rom.Seek(offset, CFile::From::begin);
    const uint32_t got = rom.Read(m_workspace.m_display, shown);
    SetRawTilesOffset(offset);
    m_nRawLength = length;
    m_nDataLength = static_cast<int32_t>(got);
    m_nCompressedSize = 0;
    m_nTileCount = TileCount(m_nDataLength, Mode());
    // The width stays as it is, as far as the page has tiles.
    m_nTilesPerRow = std::clamp(m_nTilesPerRow, 1, std::max(m_nTileCount, 1));
    m_eSource = PictureSource::rawView;
    UpdateData(false);
    Redraw();
}

void CTovaneDlg::SelectRawPalette(uint32_t offset) {
    if (offset >= RomSize())
        throw UserError("The ROM ends before " + Hex8(offset) + ": there are no colour words there.");
    UpdateData(true);  // what the fields hold now (the bank), before they are set again
    SetRawPaletteOffset(offset);
    UpdateData(false);
    ApplyPalette(m_workspace);
    m_host.Invalidate();
}

void CTovaneDlg::OnRawTiles() {
    if (!m_bRomOpened) throw UserError("Open a ROM first.");
    const std::optional<RawRange> range = m_host.AskRawRange(
        {.title = "Raw Tiles at Offset",
         .offset = Hex8(m_nImageOffset),
         .length = std::to_string(m_bRawTiles ? m_nRawLength : kRawDefaultLength)});
    if (!range) return;
    const uint32_t offset = ParseRawOffset(range->offset);
    const std::optional<uint32_t> length =
        ParseLength(range->length, static_cast<uint32_t>(kRawMinLength), static_cast<uint32_t>(kRawMaxLength));
    if (!length)
        throw UserError("'" + range->length + "' is not a length: type " + std::to_string(kRawMinLength) + " to " +
                        std::to_string(kRawMaxLength) + " bytes, in decimal or as 0x followed by hexadecimal digits.");
    ShowRawTiles(offset, static_cast<int32_t>(*length));
}

void CTovaneDlg::OnRawPalette() {
    if (!m_bRomOpened) throw UserError("Open a ROM first.");
    const std::optional<RawRange> range = m_host.AskRawRange(
        {.title = "Raw Palette at Offset", .offset = Hex8(m_nPaletteOffset), .askLength = false});
    if (!range) return;
    SelectRawPalette(ParseRawOffset(range->offset));
}

void CTovaneDlg::OnNextRawPage() {
    // Outside the raw view, and on the last page, the keys do nothing.
    if (!m_bRawTiles) return;
    const uint64_t next = uint64_t{m_nImageOffset} + static_cast<uint64_t>(m_nRawLength);
    const uint64_t size = RomSize();
    if (next >= size || size - next < static_cast<uint64_t>(kRawMinLength)) return;
    ShowRawTiles(static_cast<uint32_t>(next), m_nRawLength);
}

void CTovaneDlg::OnPreviousRawPage() {
    if (!m_bRawTiles || m_nImageOffset == 0) return;
    const auto step = static_cast<uint32_t>(m_nRawLength);
    ShowRawTiles(m_nImageOffset > step ? m_nImageOffset - step : 0, m_nRawLength);
}

}  // namespace tovane
