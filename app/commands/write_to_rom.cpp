// Write to Rom: the picture's tiles and/or its palette as new LZ77 blocks in the ROM, in
// place or at a new offset, and the pointers to a moved block redirected. The whole
// command is one transaction: nothing reaches the ROM until every part is decided, and
// then everything at once, with an undo record.
#include <cstdio>
#include <vector>

#include "app/tovane_dlg.h"
#include "exchange/extract.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "writeback/block_write.h"
#include "writeback/pointer_fixer.h"
#include "writeback/rom_transaction.h"
#include "writeback/tile_encoder.h"

namespace tovane {

namespace {

// References reach at least two bytes back, as the BIOS's VRAM decompression needs.
constexpr int32_t kMinDisp = 1;

std::string HexSize(size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The first 16 colours of the picture as palette words.
std::array<uint8_t, kBankBytes> BankWords(const CIndexedBitmap& picture) {
    std::array<ColorEntry, 16> entries{};
    picture.GetColorTable(0, 16, entries.data());
    std::array<uint8_t, kBankBytes> words{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint16_t word = EntryToPaletteWord(entries[i]);
        words[2 * i] = static_cast<uint8_t>(word & 0xFF);
        words[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return words;
}

}  // namespace

std::vector<uint8_t> CTovaneDlg::PalettePartBytes(std::span<const uint8_t> rom) {
    if (Mode() == ColorMode::bpp4) {
        // Over a 256-colour block a 16-colour picture's colours are one bank of it: the
        // block goes back whole, else the game would lose the other 240 colours.
        std::vector<uint8_t> block;
        if (DecodeBlock(rom, m_nPaletteOffset, block) == BlockResult::decoded &&
            IsPalette256Length(static_cast<int32_t>(block.size()))) {
            ReplaceBank(block, m_nBank, BankWords(m_image));
            return block;
        }
    }
    std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize), palette(CLzWorkspace::kPaletteSize);
    EncodeTiles(m_image, Mode(), tiles.data(), palette.data());
    palette.resize(static_cast<size_t>(PaletteBytes(Mode())));
    return palette;
}

std::vector<uint8_t> CTovaneDlg::PackPart(bool image, bool optimal, std::span<const uint8_t> rom) {
    const lz77::EncodeOptions options{.minDisp = kMinDisp, .optimal = optimal};
    if (image) {
        PackImage(m_workspace, m_image, Mode(), options);
    } else {
        const std::vector<uint8_t> bytes = PalettePartBytes(rom);
        m_workspace.Encode(bytes.data(), static_cast<int32_t>(bytes.size()), options);
    }
    return {m_workspace.m_packed, m_workspace.m_packed + m_workspace.m_nPackedLength};
}

CTovaneDlg::PartOutcome CTovaneDlg::WriteRawPart(RomTransaction& rom, const WritePartRequest& part,
                                                 std::vector<BlockExtent>& written) {
    const char* const name = part.image ? "raw tiles" : "raw palette";
    PartOutcome outcome{.image = part.image, .offset = part.target};
    if (part.target != part.current) {
        ShowMessage("The " + std::string(name) + " are written back in place, at " + Hex0x8(part.current) +
                        ", not at " + Hex0x8(part.target) + ": nothing was written for them.",
                    MessageKind::refusal);
        return outcome;
    }
    std::vector<uint8_t> bytes;
    if (part.image) {
        // The picture must be the size the page shows at this width; then its tiles cover
        // the page's bytes exactly (cells past a short page's end are left out).
        CIndexedBitmap page;
        RenderTiles(m_pTileData, page, m_nTilesPerRow, m_nDataLength, Mode());
        if (!page.HasBitmap() || page.GetWidth() != m_image.GetWidth() || page.GetHeight() != m_image.GetHeight()) {
            ShowMessage("The picture is " + std::to_string(m_image.GetWidth()) + " x " +
                            std::to_string(m_image.GetHeight()) + " pixels; the raw tiles at " + Hex0x8(part.current) +
                            " (" + std::to_string(m_nDataLength) + " bytes) show as " +
                            std::to_string(page.GetWidth()) + " x " + std::to_string(page.GetHeight()) +
                            " pixels at " + std::to_string(m_nTilesPerRow) +
                            " tiles per row. Only a picture of that size is written back in place: nothing was "
                            "written for them.",
                        MessageKind::refusal);
            return outcome;
        }
        bytes.resize(static_cast<size_t>(CLzWorkspace::kMaxEncodeSize));
        std::vector<uint8_t> palette(CLzWorkspace::kPaletteSize);
        const int32_t length = EncodeTiles(m_image, Mode(), bytes.data(), palette.data());
        bytes.resize(static_cast<size_t>(std::min(length, m_nDataLength)));
    } else if (Mode() == ColorMode::bpp4) {
        // The bank shown, as far as the raw words reach.
        const std::array<uint8_t, kBankBytes> words = BankWords(m_image);
        const int32_t start = kBankBytes * m_nBank;
        if (start >= m_nPaletteLength) {
            ShowMessage("Bank " + std::to_string(m_nBank) + " of the raw palette at " + Hex0x8(part.current) +
                            " lies past the ROM's end: nothing was written for it.",
                        MessageKind::refusal);
            return outcome;
        }
        bytes.assign(words.begin(), words.begin() + std::min(kBankBytes, m_nPaletteLength - start));
        outcome.offset = part.current + static_cast<uint32_t>(start);
    } else {
        std::vector<uint8_t> tiles(CLzWorkspace::kMaxEncodeSize);
        bytes.resize(static_cast<size_t>(CLzWorkspace::kPaletteSize));
        EncodeTiles(m_image, Mode(), tiles.data(), bytes.data());
        bytes.resize(static_cast<size_t>(m_nPaletteLength));
    }
    // The ROM may have shrunk since the page was read: raw bytes never make it longer.
    if (uint64_t{outcome.offset} + bytes.size() > rom.Size()) {
        ShowMessage("The ROM now ends before the " + std::string(name) + " at " + Hex0x8(outcome.offset) +
                        " do: nothing was written for them.",
                    MessageKind::refusal);
        return outcome;
    }
    rom.Write(outcome.offset, bytes);
    written.push_back({outcome.offset, static_cast<uint32_t>(bytes.size()), !part.image});
    outcome.written = true;
    outcome.length = static_cast<uint32_t>(bytes.size());
    return outcome;
}

CTovaneDlg::PartOutcome CTovaneDlg::WritePart(RomTransaction& rom, const WritePartRequest& part,
                                              std::vector<BlockExtent>& listed, std::vector<BlockExtent>& written) {
    if (part.image ? m_bRawTiles : m_bRawPalette) return WriteRawPart(rom, part, written);
    const char* const name = part.image ? "image" : "palette";
    PartOutcome outcome{.image = part.image, .offset = part.target};
    std::vector<uint8_t> stream = PackPart(part.image, m_dlgRomExport.m_bBestCompression != 0, rom.Bytes());
    const bool inPlace = part.target == part.current;

    if (inPlace) {
        // The block there now, decoded from the ROM as it is, not as it was when shown.
        lz77::DecodeStatus why = lz77::DecodeStatus::clean;
        const std::optional<OldBlock> old = OldBlockAt(rom.Bytes(), part.current, &why);
        if (!old) {
            ShowMessage("There is no LZ77 block at " + Hex0x8(part.current) + " to write the " + name + " over in place (" +
                            lz77::DecodeStatusMessage(why) + "): nothing was written for it.",
                        MessageKind::refusal);
            return outcome;
        }
        if (m_dlgRomExport.m_bAutoAbort && StreamLength(stream) > old->streamLength) {
            const std::vector<uint8_t> greedy = stream;
            if (m_dlgRomExport.m_bBestCompression == 0) {
                std::vector<uint8_t> optimal = PackPart(part.image, true, rom.Bytes());
                if (StreamLength(optimal) <= old->streamLength) {
                    outcome.substitutedFrom = StreamLength(greedy);
                    stream = std::move(optimal);
                }
            }
            if (!outcome.substitutedFrom) {
                // "Which is to big" and the caption "Question": kept on purpose, docs/compatibility.md.
                char first[96];
                std::snprintf(first, sizeof first, "Compressed size is: %X. Which is to big. Aborting",
                              static_cast<unsigned>(greedy.size()));
                const std::string second = "The " + std::string(name) + " block at " + Hex0x8(part.current) +
                                           ": the new stream is " + HexSize(StreamLength(stream)) +
                                           " bytes, the old one " + HexSize(old->streamLength) + " bytes.";
                // Whichever button: nothing is written for this block, no pointer is touched.
                m_host.MessageBox({.text = std::string(first) + "\n" + second,
                                   .caption = "Question",
                                   .kind = MessageKind::question,
                                   .buttons = MessageButtons::okCancel});
                return outcome;
            }
        }
        const size_t length = InPlaceLength(stream, part.current, *old);
        rom.Write(part.current, std::span<const uint8_t>(stream).first(length));
        written.push_back({part.current, static_cast<uint32_t>(length), !part.image});
        outcome.written = true;
        outcome.length = StreamLength(stream);
        return outcome;
    }

    // A new offset: aligned, inside 32 MiB, and on free space unless the user says so.
    if (part.target % 4 != 0) {
        ShowMessage("The " + std::string(name) + " block cannot be written at " + Hex0x8(part.target) +
                        ": a block's offset must be a multiple of 4, as the BIOS reads aligned sources. Nothing was "
                        "written for it.",
                    MessageKind::refusal);
        return outcome;
    }
    if (uint64_t{part.target} + stream.size() > kMaxRomSize) {
        ShowMessage("The " + std::string(name) + " block (" + HexSize(stream.size()) + " bytes) at " +
                        Hex0x8(part.target) + " would make the ROM larger than 32 MiB: nothing was written for it.",
                    MessageKind::refusal);
        return outcome;
    }
    const TargetCheck check = CheckTarget(rom.Bytes(), part.target, static_cast<uint32_t>(stream.size()), listed);
    if (!check.Free() && !m_bOverwriteWithoutAsking) {
        const int answer = m_host.MessageBox(
            {.text = "Writing the " + std::string(name) + " block (" + HexSize(stream.size()) + " bytes) at " +
                     Hex0x8(part.target) + " would overwrite " + DescribeOverwrite(check) + ".\nWrite it there anyway?",
             .caption = m_appTitle,
             .kind = MessageKind::question,
             .buttons = MessageButtons::okCancel});
        if (answer != kIdOk) return outcome;
    }
    rom.Write(part.target, stream);
    const BlockExtent extent{part.target, static_cast<uint32_t>(stream.size()), !part.image};
    written.push_back(extent);
    listed.push_back(extent);  // a later part must not land on it unasked
    outcome.written = true;
    outcome.moved = true;
    outcome.length = StreamLength(stream);
    if (m_dlgRomExport.m_bFixPointers) {
        const std::array<uint8_t, 4> pointer = PointerBytes(part.target);
        outcome.pointers = FindPointerMatches(rom.Bytes(), part.current, part.target, written);
        for (const uint32_t at : outcome.pointers) rom.Write(at, pointer);
    }
    return outcome;
}

void CTovaneDlg::OnWriteToRom() {
    // A ROM with an empty image index shows nothing, and has no block to write it over.
    if (m_eSource == PictureSource::none)
        throw UserError(m_sprIndexFile.IsOpen() && m_sprIndexFile.GetLength() == 0
                            ? "There is no picture to write: the image index of " + m_strRomPath +
                                  " is empty. Nothing was written."
                            : "There is no picture to write: nothing is shown. Nothing was written.");
    m_dlgRomExport.Prefill(m_nImageOffset, m_nPaletteOffset, m_nColorMode);
    // "Find free space" in the dialog: a place for the greedy stream, which is never
    // shorter than the optimal one.
    m_dlgRomExport.m_findFreeSpace = [this](bool image) {
        CRomExport::FreePlace place;
        if (image ? TileDataLength(m_image, Mode()) == 0 : !m_image.HasBitmap()) return place;
        const RomTransaction rom(m_strRomPath);
        const std::vector<uint8_t> stream = PackPart(image, false, rom.Bytes());
        place.size = static_cast<uint32_t>(stream.size());
        const std::vector<BlockExtent> listed = ListedBlocks(rom.Bytes(), ReadIndexEntries(ImageIndexPath(m_strRomPath)),
                                                             ReadIndexEntries(PaletteIndexPath(m_strRomPath)));
        place.offset = ChooseFreeOffset(rom.Bytes(), place.size, listed);
        return place;
    };
    const int answer = m_host.RunRomExport(m_dlgRomExport);
    m_dlgRomExport.m_findFreeSpace = nullptr;
    if (answer != kIdOk) return;
    UpdateData(true);
    m_lastWrite.clear();
    ++m_nWriteSerial;
    // Without a picture (a failed import) the streams would be an empty block and black
    // colours, written over the game's own.
    if (m_dlgRomExport.m_bExportImage && TileDataLength(m_image, Mode()) == 0)
        throw UserError("The picture holds no whole 8x8 tile: nothing was written.");
    if (m_dlgRomExport.m_bExportPalette && !m_image.HasBitmap())
        throw UserError("There is no picture to take the palette from: nothing was written.");
    if (!m_dlgRomExport.m_bExportImage && !m_dlgRomExport.m_bExportPalette) return;

    RomTransaction rom(m_strRomPath);
    std::vector<BlockExtent> listed = ListedBlocks(rom.Bytes(), ReadIndexEntries(ImageIndexPath(m_strRomPath)),
                                                   ReadIndexEntries(PaletteIndexPath(m_strRomPath)));
    std::vector<BlockExtent> written;
    if (m_dlgRomExport.m_bExportImage)
        m_lastWrite.push_back(WritePart(rom, {true, m_nImageOffset, m_dlgRomExport.m_nNewImageOffset}, listed, written));
    if (m_dlgRomExport.m_bExportPalette)
        m_lastWrite.push_back(
            WritePart(rom, {false, m_nPaletteOffset, m_dlgRomExport.m_nNewPaletteOffset}, listed, written));

    std::string description = "Write to Rom:";
    std::vector<BlockMove> moves;
    for (const PartOutcome& part : m_lastWrite) {
        if (!part.written) continue;
        const bool raw = part.image ? m_bRawTiles : m_bRawPalette;
        description += std::string(raw ? " raw" : "") + (part.image ? " image" : " palette") + " at " + Hex0x8(part.offset);
        if (!part.moved) continue;
        moves.push_back({part.image ? m_nImageOffset : m_nPaletteOffset, part.offset, !part.image});
        rom.RecordMove(moves.back().from, moves.back().to, moves.back().palette);
    }
    rom.Commit(description);
    // The picture's tiles are in the ROM now: quitting loses nothing. A palette alone
    // leaves the drawn pixels still unwritten.
    for (const PartOutcome& part : m_lastWrite)
        if (part.image && part.written) m_bImportUnwritten = false;
    // Each pointer is reported once it is on disk.
    for (const PartOutcome& part : m_lastWrite) {
        for (const uint32_t at : part.pointers) {
            char message[48];
            std::snprintf(message, sizeof message, "Ptr found at %08X. Changed.", at);
            ShowMessage(message);
        }
    }
    if (!moves.empty()) FollowMovedBlocks(moves, false);
    ReportWrite();
}

void CTovaneDlg::FollowMovedBlocks(std::span<const BlockMove> moves, bool back) {
    // The walk goes on where it was: the new files are opened at the same positions.
    const uint64_t imagePosition = m_sprIndexFile.GetPosition();
    const uint64_t palettePosition = m_palIndexFile.GetPosition();
    if (MoveIndexEntries(m_strRomPath, moves, back)) {
        m_sprIndexFile.Open(ImageIndexPath(m_strRomPath), CFile::Mode::read);
        m_palIndexFile.Open(PaletteIndexPath(m_strRomPath), CFile::Mode::read);
        m_sprIndexFile.Seek(static_cast<int64_t>(imagePosition), CFile::From::begin);
        m_palIndexFile.Seek(static_cast<int64_t>(palettePosition), CFile::From::begin);
    }
    // The window shows the moved blocks where they are now.
    for (const BlockMove& move : moves) {
        const uint32_t from = back ? move.to : move.from, to = back ? move.from : move.to;
        if (!move.palette && m_nImageOffset == from) SetImageOffset(to);
        if (move.palette && m_nPaletteOffset == from) SetPaletteOffset(to);
    }
    UpdateData(false);
}

void CTovaneDlg::OnUndoLastWrite() {
    if (!m_bRomOpened) {
        ShowMessage("Open a ROM first.", MessageKind::refusal);
        return;
    }
    const UndoOutcome outcome = UndoLastWrite(m_strRomPath);
    const std::string message = UndoMessage(outcome, m_strRomPath);
    if (outcome.result != UndoResult::undone) {
        ShowMessage(message, MessageKind::refusal);
        return;
    }
    if (!outcome.moves.empty()) FollowMovedBlocks(outcome.moves, true);
    // A raw page is read again as the ROM now holds it.
    if (m_bRawTiles) {
        ShowRawTiles(m_nImageOffset, m_nRawLength);
    } else {
        ShowImage(m_nImageOffset, kGotoSteps);
    }
    UpdateData(false);
    ShowMessage(message);
}

void CTovaneDlg::ReportWrite() {
    // Silent when every part asked for was written as asked; otherwise one report says
    // what reached the ROM.
    bool all = true, substituted = false, any = false;
    for (const PartOutcome& part : m_lastWrite) {
        all = all && part.written;
        any = any || part.written;
        substituted = substituted || part.substitutedFrom;
    }
    if (!any || (all && !substituted)) return;
    std::string text;
    for (const PartOutcome& part : m_lastWrite) {
        const std::string name = part.image ? "image" : "palette";
        if (!text.empty()) text += "\n";
        if (!part.written) {
            text += "The " + name + " block was not written.";
            continue;
        }
        text += "Wrote the " + name + " block at " + Hex0x8(part.offset) + " (" + HexSize(part.length) + " bytes";
        if (part.substitutedFrom)
            text += ", with the optimal encoder: the greedy stream of " + HexSize(*part.substitutedFrom) +
                    " bytes did not fit";
        text += ").";
    }
    ShowMessage(text);
}

}  // namespace tovane
