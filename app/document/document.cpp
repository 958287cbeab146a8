// The document's ROM, indices, notification and the showing of blocks: decode, width,
// palette, render. Each step keeps the order the window has always taken, since the
// palette choice and the width search depend on it.
#include "app/document/document.h"

#include <algorithm>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "emu/trace_use.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "scan/scanner.h"
#include "scan/sizing.h"

namespace tovane {

namespace {
// A status label: its caption, a tab, the offset as eight hexadecimal digits.
std::string OffsetLabel(const char* caption, uint32_t offset) { return std::string(caption) + "\t" + Hex8(offset); }
}  // namespace

Document::Document() = default;
Document::~Document() = default;

int Document::Subscribe(Listener listener) {
    m_listeners.emplace_back(m_nextToken, std::move(listener));
    return m_nextToken++;
}

void Document::Unsubscribe(int token) {
    std::erase_if(m_listeners, [token](const auto& entry) { return entry.first == token; });
}

void Document::Changed() {
    // A listener may unsubscribe while it is told: walk a copy.
    const auto listeners = m_listeners;
    for (const auto& [token, listener] : listeners) listener();
}

void Document::AdoptRom(const std::string& fullPath, IndexList images, IndexList palettes,
                        std::shared_ptr<const RomSnapshot> rom) {
    m_romName = std::filesystem::path(fullPath).filename().string();
    m_romPath = fullPath;
    m_rom = std::move(rom);
    m_seenRom = StampOf(fullPath);
    m_readOnly = ::access(fullPath.c_str(), W_OK) != 0;
    m_images = std::move(images);
    m_palettes = std::move(palettes);
    ++m_indicesGeneration;
    m_romOpened = true;
    if (m_trace) m_trace->Load(fullPath);
    ClearPicture();
}

void Document::Open(const std::string& path) {
    const std::string fullPath = FullPath(path);
    OpenRomForScan(fullPath).Close();
    auto indices = ReadIndexFiles(fullPath);
    if (!indices) {
        BuildIndexFiles(fullPath, false);
        indices.emplace(IndexList::Read(ImageIndexPath(fullPath)), IndexList::Read(PaletteIndexPath(fullPath)));
    }
    AdoptRom(fullPath, std::move(indices->first), std::move(indices->second));
    ShowFirstImage();
}

void Document::ReloadIndices() {
    IndexList images = IndexList::Read(ImageIndexPath(m_romPath));
    IndexList palettes = IndexList::Read(PaletteIndexPath(m_romPath));
    m_images = std::move(images);
    m_palettes = std::move(palettes);
    ++m_indicesGeneration;
    Changed();
}

std::shared_ptr<const RomSnapshot> Document::Rom() {
    m_rom = ReadRomSnapshot(m_romPath, m_rom);
    return m_rom;
}

void Document::SetImageOffset(uint32_t offset) {
    m_rawTiles = false;
    m_imageOffset = offset;
    m_imageLabel = OffsetLabel("Image Offset:", offset);
}

void Document::SetPaletteOffset(uint32_t offset) {
    m_rawPalette = false;
    m_paletteOffset = offset;
    m_paletteLabel = OffsetLabel("Palette Offset:", offset);
}

void Document::SetRawTilesOffset(uint32_t offset) {
    m_rawTiles = true;
    m_imageOffset = offset;
    m_imageLabel = OffsetLabel("Raw Tiles:", offset);
}

void Document::SetRawPaletteOffset(uint32_t offset) {
    m_rawPalette = true;
    m_paletteOffset = offset;
    m_paletteLabel = OffsetLabel("Raw Palette:", offset);
}

void Document::ClearPicture() {
    ++m_renders;
    if (m_picture.HasBitmap()) m_picture.Destroy();
    ForgetPictureChange();
    m_source = PictureSource::none;
    m_imageOffset = 0;
    m_paletteOffset = 0;
    m_imageLabel.clear();
    m_paletteLabel.clear();
    m_dataLength = 0;
    m_buffers.SetLength(0);
    m_compressedSize = 0;
    m_tileCount = 0;
    m_tilesPerRow = 1;
    m_imageIndex = 0;
    m_paletteIndex = 0;
    Changed();
}

bool Document::ShowFirstImage() {
    const std::optional<uint32_t> entry = m_images.ReadEntry();
    if (!entry) return false;
    SetImageOffset(EntryOffset(*entry));
    TakeTracedMode(m_imageOffset);
    FindPaletteForImage();
    TakeTracedPalette();
    m_imageIndex = 0;
    m_buffers.DecodeToDisplay(Rom()->Bytes(), m_imageOffset);
    m_compressedSize = m_buffers.Consumed();
    m_tilesPerRow = StartWidth(m_buffers.Length());
    m_dataLength = m_buffers.Length();
    if (m_dataLength > 0) {
        m_tileCount = tovane::TileCount(m_dataLength, m_mode);
        m_tilesPerRow = SearchUp(m_tilesPerRow, m_tileCount);
        m_source = PictureSource::indexEntry;
        Redraw();
    }
    Changed();
    return true;
}

void Document::ShowImage(uint32_t offset, const ShowSteps& steps) {
    SetImageOffset(offset);
    TakeTracedMode(offset);
    if (steps.palette == PaletteStep::beforeDecode) FindPaletteForImage();
    m_buffers.DecodeToDisplay(Rom()->Bytes(), m_imageOffset);
    m_compressedSize = m_buffers.Consumed();
    m_imageIndex += steps.indexStep;
    if (steps.palette == PaletteStep::afterDecode) FindPaletteForImage();
    TakeTracedPalette();
    m_dataLength = m_buffers.Length();
    // A block too short to show leaves the old picture, width and tile count on screen.
    if (m_dataLength < kSmallestPicture) KeepModeOfPictureShown();
    if (m_dataLength >= kSmallestPicture) {
        m_tileCount = tovane::TileCount(m_dataLength, m_mode);
        const int32_t start = StartWidth(m_dataLength);
        m_tilesPerRow = steps.search == WidthSearch::up ? SearchUp(start, m_tileCount) : SearchDown(start, m_tileCount);
        m_source = PictureSource::indexEntry;
        Redraw();
    }
    Changed();
}

bool Document::Next() {
    const std::optional<uint32_t> entry = m_images.ReadEntry();
    if (!entry || *entry == 0xFFFFFFFF) return false;
    ShowImage(*entry & kRomOffsetMask, kNextSteps);
    return true;
}

bool Document::Previous() {
    // While the first entry is shown this seeks before the start: "Seek failed on" the file
    // (kept on purpose, docs/compatibility.md).
    m_images.Seek(-8, IndexList::From::current);
    const std::optional<uint32_t> entry = m_images.ReadEntry();
    if (!entry || *entry == 0xFFFFFFFF) return false;
    ShowImage(*entry & kRomOffsetMask, kPreviousSteps);
    return true;
}

bool Document::Goto() {
    m_images.Seek(int64_t{4} * m_imageIndex, IndexList::From::begin);
    const std::optional<uint32_t> entry = m_images.ReadEntry();
    // Past the last entry the picture and the offset stay.
    if (!entry || *entry == 0xFFFFFFFF) return false;
    ShowImage(*entry & kRomOffsetMask, kGotoSteps);
    return true;
}

bool Document::ShowOffset(uint32_t offset, ByOffset mark) {
    ShowImage(offset, kGotoSteps);
    const bool whole = m_dataLength >= kSmallestPicture;
    if (!whole && mark == ByOffset::whenWhole) return false;
    // The block need not be in the index: the walk's position stays where it was.
    m_source = PictureSource::offset;
    Changed();
    return whole;
}

int32_t Document::ImageEntryCount() const {
    const std::vector<uint32_t>& entries = m_images.Entries();
    const auto end = std::find(entries.begin(), entries.end(), 0xFFFFFFFFu);
    return static_cast<int32_t>(std::min<std::ptrdiff_t>(end - entries.begin(), INT32_MAX));
}

bool Document::GotoOffset(uint32_t offset) {
    const std::vector<uint32_t>& entries = m_images.Entries();
    const int32_t count = ImageEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        if ((entries[static_cast<size_t>(i)] & kRomOffsetMask) != offset) continue;
        const int32_t before = m_imageIndex;
        m_imageIndex = i;
        Goto();
        if (m_dataLength >= kSmallestPicture) return true;
        m_imageIndex = before;  // too short to show: as an unlisted block, nothing changes
        return false;
    }
    return ShowOffset(offset);
}

void Document::Redraw(Palette palette) {
    // The picture is rendered anew from the decoded bytes: an imported one is gone, and
    // what is shown is the block it replaced.
    ForgetPictureChange();
    if (m_source == PictureSource::imported) m_source = m_sourceBeforeImport;
    ++m_renders;
    RenderTiles(m_buffers.Display(), m_picture, m_tilesPerRow, m_dataLength, m_mode);
    // Raw colours stay until a palette of the index is taken.
    if (palette == Palette::choose && !m_rawPalette) FindPaletteForImage();
    ApplyPalette();
}

void Document::ForgetPictureChange() {
    ForgetEdits();
    m_importUnwritten = false;
    m_change = PictureChange::none;
    m_pictureUnwritten = false;
    m_ownColours = false;
    m_changedUnderImport.clear();
}

void Document::MarkEdited(bool colours) {
    m_change = PictureChange::edited;
    m_pictureUnwritten = true;
    if (colours) m_ownColours = true;
}

void Document::WiderPicture() {
    if (m_tilesPerRow < m_tileCount) ++m_tilesPerRow;
    m_tilesPerRow = SearchUp(m_tilesPerRow, m_tileCount);
}

void Document::NarrowerPicture() {
    if (m_tilesPerRow > 1) --m_tilesPerRow;
    m_tilesPerRow = SearchDown(m_tilesPerRow, m_tileCount);
}

void Document::SwitchMode(ColorMode mode) {
    m_mode = mode;
    if (mode == ColorMode::bpp4) {
        // Every 64-byte tile becomes two 32-byte tiles.
        m_tilesPerRow *= 2;
        m_tileCount = tovane::TileCount(m_dataLength, ColorMode::bpp4);
        m_tilesPerRow = std::min(m_tilesPerRow, std::max(m_tileCount, 1));
        m_tilesPerRow = SearchUp(m_tilesPerRow, m_tileCount);
    } else {
        m_tileCount = tovane::TileCount(m_dataLength, ColorMode::bpp8);
        // No divisor search: a partial last row is simply not drawn in this mode.
        m_tilesPerRow = std::max(m_tilesPerRow / 2, 1);
    }
    Redraw(Palette::choose);
}

void Document::ApplyPalette() {
    // The colours are the ROM's again: edits of the old ones have nothing to go back to.
    ForgetColourEdits();
    m_bankShown = false;
    if (!m_blackWhite) {
        if (m_rawPalette) {
            // Raw words: up to 512 bytes from the offset, fewer at the ROM's end.
            const auto rom = Rom();
            const std::span<const uint8_t> bytes = rom->Bytes();
            const std::span<const uint8_t> words =
                m_paletteOffset < bytes.size()
                    ? bytes.subspan(m_paletteOffset, std::min<size_t>(512, bytes.size() - m_paletteOffset))
                    : std::span<const uint8_t>();
            const tovane::RawPalette raw = RawPaletteFrom(words);
            std::copy(raw.area.begin(), raw.area.end(), m_buffers.PaletteArea());
            m_paletteLength = raw.length;
        } else {
            m_buffers.ReadPalette(Rom()->Bytes(), m_paletteOffset);
            m_paletteLength = std::max(m_buffers.Length(), 0);
        }
        // 16-colour mode over 256 colours: the picture shows the bank the field names.
        if (m_mode == ColorMode::bpp4 && (m_rawPalette || IsPalette256Length(m_paletteLength))) {
            m_paletteColors = PaletteAreaToEntries(m_buffers.PaletteArea());
            m_bankShown = true;
            const auto entries = BankEntries(m_buffers.PaletteArea(), m_bank);
            m_picture.SetColorTable(0, 256, entries.data());
        } else {
            ApplyPaletteArea(m_picture, m_buffers.PaletteArea());
        }
        m_ownColours = false;
    }
    Changed();
}

void Document::FindPaletteForImage() {
    // The choice sees the entries a scan writes (at most 20480) and leaves the position
    // just past the chosen entry, where stepping through the palettes reads on.
    const std::vector<uint32_t>& all = m_palettes.Entries();
    const std::vector<uint32_t> entries(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(all.size(), kMaxIndexEntries)));
    const PaletteChoice choice = ChoosePalette(entries, m_imageOffset, m_mode);
    m_palettes.Seek(static_cast<int64_t>(choice.entriesRead) * 4, IndexList::From::begin);
    m_paletteIndex = choice.index;
    SetPaletteOffset(choice.offset);
}

bool Document::NextPalette() {
    const std::optional<uint32_t> entry = m_palettes.ReadEntry();
    if (!entry) return false;
    SetPaletteOffset(*entry & kRomOffsetMask);
    ++m_paletteIndex;
    return true;
}

bool Document::PreviousPalette() {
    if (m_palettes.Position() == 0) return false;
    // From the first entry this seeks before the start: "Seek failed on" the index file
    // (kept on purpose, docs/compatibility.md).
    m_palettes.Seek(-8, IndexList::From::current);
    const std::optional<uint32_t> entry = m_palettes.ReadEntry();
    if (!entry) return false;
    SetPaletteOffset(*entry & kRomOffsetMask);
    --m_paletteIndex;
    return true;
}

bool Document::SelectPaletteEntry() {
    m_palettes.Seek(int64_t{4} * m_paletteIndex, IndexList::From::begin);
    const std::optional<uint32_t> entry = m_palettes.ReadEntry();
    if (!entry) return false;
    SetPaletteOffset(*entry & kRomOffsetMask);
    return true;
}

void Document::SelectPaletteOffset(uint32_t offset) {
    SetPaletteOffset(offset);
    Changed();
}

void Document::ShowRawTiles(uint32_t offset, int32_t length) {
    if (length < kRawMinLength || length > kRawMaxLength)
        throw UserError("A raw page is " + std::to_string(kRawMinLength) + " to " + std::to_string(kRawMaxLength) +
                        " bytes long, not " + std::to_string(length) + ".");
    const auto rom = Rom();
    const uint64_t size = rom->Size();
    if (offset >= size || size - offset < static_cast<uint64_t>(kRawMinLength))
        throw UserError("The ROM is " + Hex8(static_cast<uint32_t>(size)) + " bytes long: fewer than " +
                        std::to_string(kRawMinLength) + " bytes are left at " + Hex8(offset) + " to show as tiles.");
    // The last page of a ROM is shorter.
    const auto shown = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), size - offset));
    std::copy_n(rom->Bytes().begin() + offset, shown, m_buffers.Display());
    SetRawTilesOffset(offset);
    m_rawLength = length;
    m_dataLength = static_cast<int32_t>(shown);
    m_compressedSize = 0;
    m_tileCount = tovane::TileCount(m_dataLength, m_mode);
    // The width stays as it is, as far as the page has tiles.
    m_tilesPerRow = std::clamp(m_tilesPerRow, 1, std::max(m_tileCount, 1));
    m_source = PictureSource::rawView;
    Redraw();
}

void Document::SelectRawPalette(uint32_t offset) {
    if (offset >= Rom()->Size())
        throw UserError("The ROM ends before " + Hex8(offset) + ": there are no colour words there.");
    SetRawPaletteOffset(offset);
    ApplyPalette();
}

bool Document::NextRawPage() {
    // Outside the raw view, and on the last page, the keys do nothing.
    if (!m_rawTiles) return false;
    const uint64_t next = uint64_t{m_imageOffset} + static_cast<uint64_t>(m_rawLength);
    const uint64_t size = Rom()->Size();
    if (next >= size || size - next < static_cast<uint64_t>(kRawMinLength)) return false;
    ShowRawTiles(static_cast<uint32_t>(next), m_rawLength);
    return true;
}

bool Document::PreviousRawPage() {
    if (!m_rawTiles || m_imageOffset == 0) return false;
    const auto step = static_cast<uint32_t>(m_rawLength);
    ShowRawTiles(m_imageOffset > step ? m_imageOffset - step : 0, m_rawLength);
    return true;
}

}  // namespace tovane
