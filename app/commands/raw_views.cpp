// The raw views of the View menu: ROM bytes that are not compressed, shown as tiles a page
// at a time, and colours taken from raw BGR555 words. Next, Previous and Goto walk the
// image index again and so leave the raw tiles. The workspace browses a raw view by a
// byte, a tile, a row and a page, and to an offset or width typed.
#include <climits>

#include "app/tovane_dlg.h"
#include "platform/format.h"
#include "platform/parse.h"

namespace tovane {

namespace {

uint32_t ParseRawOffset(const std::string& text) {
    const std::optional<uint32_t> typed = ParseHex(text);
    const std::optional<uint32_t> offset = typed ? FileOffsetOf(*typed) : std::nullopt;
    if (!offset)
        throw UserError("'" + text +
                        "' is not an offset: type a file offset or a ROM address (08000000-09FFFFFF) in hexadecimal.");
    return *offset;
}

}  // namespace

void CTovaneDlg::ShowRawTiles(uint32_t offset, int32_t length) {
    const PaintGuard paint(*this);
    // What the fields hold now (the bank, the width's mode) before the page is drawn.
    if (length >= kRawMinLength && length <= kRawMaxLength && m_doc.RomOpened()) UpdateData(true);
    m_doc.ShowRawTiles(offset, length);
    UpdateData(false);
}

void CTovaneDlg::SelectRawPalette(uint32_t offset) {
    const PaintGuard paint(*this);
    UpdateData(true);  // what the fields hold now (the bank), before they are set again
    m_doc.SelectRawPalette(offset);
    UpdateData(false);
    m_host.Invalidate();
}

void CTovaneDlg::OnRawTiles() {
    if (!m_doc.RomOpened()) throw UserError("Open a ROM first.");
    const std::optional<RawRange> range = m_host.AskRawRange(
        {.title = "Raw Tiles at Offset",
         .offset = Hex8(m_doc.ImageOffset()),
         .length = std::to_string(m_doc.RawTiles() ? m_doc.RawLength() : kRawDefaultLength)});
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
    if (!m_doc.RomOpened()) throw UserError("Open a ROM first.");
    const std::optional<RawRange> range = m_host.AskRawRange(
        {.title = "Raw Palette at Offset", .offset = Hex8(m_doc.PaletteOffset()), .askLength = false});
    if (!range) return;
    SelectRawPalette(ParseRawOffset(range->offset));
}

void CTovaneDlg::OnNextRawPage() {
    // Outside the raw view, and on the last page, the keys do nothing.
    if (!m_doc.RawTiles()) return;
    UpdateData(true);
    if (m_doc.NextRawPage()) UpdateData(false);
}

void CTovaneDlg::OnPreviousRawPage() {
    if (!m_doc.RawTiles()) return;
    UpdateData(true);
    if (m_doc.PreviousRawPage()) UpdateData(false);
}

RawPlace CTovaneDlg::RawBrowsePlace() {
    return {.romSize = m_doc.RomOpened() ? m_doc.Rom()->Size() : 0,
            .pageLength = m_doc.RawTiles() ? m_doc.RawLength() : kRawDefaultLength,
            .tilesPerRow = m_doc.TilesPerRow(),
            .mode = m_doc.Mode()};
}

void CTovaneDlg::StepRawView(RawStep step, int steps) {
    RunCommand([&] {
        if (!m_doc.RawTiles()) return;
        // At either end nothing is replaced, so nothing is asked.
        const std::optional<uint32_t> target = RawStepTarget(m_doc.ImageOffset(), step, steps, RawBrowsePlace());
        if (!target || KeepUnwrittenPicture()) return;
        ShowRawTiles(*target, m_doc.RawLength());
    });
}

void CTovaneDlg::ShowRawAt(uint32_t offset) {
    RunCommand([&] {
        if (!m_doc.RomOpened()) throw UserError("Open a ROM first.");
        const RawPlace place = RawBrowsePlace();
        const uint32_t target = ClampRawOffset(offset, place);
        if (m_doc.RawTiles() && target == m_doc.ImageOffset()) return;
        if (KeepUnwrittenPicture()) return;
        ShowRawTiles(target, place.pageLength);
    });
}

void CTovaneDlg::ShowRawAtTyped(const std::string& offset) {
    uint32_t parsed = 0;
    bool ok = false;
    RunCommand([&] {
        if (!m_doc.RomOpened()) throw UserError("Open a ROM first.");
        parsed = ParseRawOffset(offset);
        const uint64_t size = m_doc.Rom()->Size();
        if (parsed >= size)
            throw UserError("The ROM ends at " + Hex8(static_cast<uint32_t>(size)) + ": type an offset from 00000000 to " +
                            Hex8(static_cast<uint32_t>(size > 0 ? size - 1 : 0)) + ".");
        ok = true;
    });
    if (ok) ShowRawAt(parsed);
}

void CTovaneDlg::SetRawWidth(const std::string& tiles) {
    RunCommand([&] {
        if (!m_doc.RawTiles()) throw UserError("The width is typed for a raw view: show one with View > Raw Tiles at Offset... first.");
        const int32_t most = std::max(m_doc.TileCount(), 1);
        const std::optional<int64_t> width = ParseDecimalField(tiles, INT32_MIN, INT32_MAX);
        if (!width || *width < 1 || *width > most)
            throw UserError("'" + tiles + "' is not a width: type 1 to " + std::to_string(most) +
                            " tiles, the tiles of the page shown.");
        if (*width == m_doc.TilesPerRow() || KeepUnwrittenPicture()) return;
        m_doc.SetTilesPerRow(static_cast<int32_t>(*width));
        ShowRawTiles(m_doc.ImageOffset(), m_doc.RawLength());
    });
}

}  // namespace tovane
