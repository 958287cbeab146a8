// Write to Rom as a plan and a commit: every part (the image block, the palette block) is
// decided against the ROM as it is on disk before anything is written, then all of it is
// written at once, with an undo record.
#include "app/document/write_plan.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/document/document.h"
#include "exchange/extract.h"
#include "formats/encoder_match.h"
#include "exchange/remap.h"
#include "gfx/palette.h"
#include "gfx/render.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "writeback/block_coding.h"
#include "writeback/block_write.h"
#include "writeback/pointer_fixer.h"
#include "writeback/tile_encoder.h"
#include "writeback/write_rules.h"

namespace tovane {

namespace {

// References reach at least two bytes back, as the BIOS's VRAM decompression needs.
constexpr int32_t kMinDisp = 1;

Message Refusal(const std::string& text) { return {.text = text, .kind = MessageKind::refusal}; }

// Puts a question to the part; true when it was answered yes and the part goes on.
bool PutQuestion(PlannedPart& part, PlannedPart::Asks asks, std::string text, std::optional<bool> answer) {
    part.asks = asks;
    part.question = Message{.text = std::move(text), .kind = MessageKind::question, .buttons = MessageButtons::okCancel};
    part.unanswered = !answer;
    return answer.value_or(false);
}

}  // namespace

std::string NoFreeSpaceText(bool image, uint32_t size) {
    return "There is no free space for the new " + std::string(image ? "image" : "palette") + " block (" +
           HexSize(size) + " bytes): it would make the ROM larger than 32 MiB.";
}

std::string OwnColoursText(uint32_t paletteOffset) {
    return "The picture's colours are its own, not those of the palette at " + Hex0x8(paletteOffset) +
           " that shows it in the ROM: its indices written without that palette show other colours there.";
}

std::string OverwrittenText(const std::vector<BlockExtent>& blocks) {
    std::string text = blocks.size() == 1 ? "the listed block at " : "the listed blocks at ";
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) text += i + 1 == blocks.size() ? " and " : ", ";
        text += Hex0x8(blocks[i].offset);
    }
    return text;
}

std::optional<std::string> WriteReportText(const std::vector<PartOutcome>& parts) {
    // Silent when every part asked for was written as asked; otherwise one report says
    // what reached the ROM.
    bool all = true, substituted = false, any = false, over = false;
    for (const PartOutcome& part : parts) {
        all = all && part.written;
        any = any || part.written;
        substituted = substituted || part.substitutedFrom;
        over = over || !part.overwritten.empty();
    }
    if (!any || (all && !substituted && !over)) return std::nullopt;
    std::string text;
    for (const PartOutcome& part : parts) {
        const std::string name = part.image ? "image" : "palette";
        if (!text.empty()) text += "\n";
        if (!part.written) {
            text += "The " + name + " block was not written.";
            continue;
        }
        text += "Wrote the " + name + " block at " + Hex0x8(part.offset) + " (" + HexSize(part.length) + " bytes";
        if (part.substitutedFrom)
            text += ", with the optimal encoder: the " + std::string(part.substitutedEncoder ? part.substitutedEncoder : "greedy") +
                    " stream of " + HexSize(*part.substitutedFrom) + " bytes did not fit";
        if (!part.overwritten.empty()) text += ", over " + OverwrittenText(part.overwritten);
        text += ").";
    }
    return text;
}

std::vector<uint8_t> Document::PalettePartBytes(std::span<const uint8_t> rom) const {
    if (m_mode == ColorMode::bpp4) {
        // Over a 256-colour block a 16-colour picture's colours are one bank of it: the
        // block goes back whole, else the game would lose the other 240 colours.
        std::vector<uint8_t> block;
        if (DecodeBlock(rom, m_paletteOffset, block) == BlockResult::decoded &&
            IsPalette256Length(static_cast<int32_t>(block.size()))) {
            const std::vector<uint8_t> words = PaletteWordsOf(WrittenPicture(), ColorMode::bpp4);
            ReplaceBank(block, m_bank, std::span<const uint8_t, kBankBytes>(words.data(), kBankBytes));
            return block;
        }
    }
    // A picture the tile encoder refuses is refused here too, palette or not.
    RefuseTooManyTiles(WrittenPicture(), m_mode);
    return PaletteWordsOf(WrittenPicture(), m_mode);
}

std::vector<const BlockFormat*> WriteFormats() {
    std::vector<const BlockFormat*> formats;
    for (const BlockFormat* format : BlockFormats())
        if (format->encode != nullptr && format->key != nullptr) formats.push_back(format);
    return formats;
}

const BlockFormat* WriteFormatByKey(const std::string& key) { return FormatByKey(key); }

std::string CodingText(const PartOutcome& part) {
    if (part.format == nullptr) return {};
    std::string text = part.format;
    if (part.encoder) text += " by the " + std::string(part.encoder) + " encoder" + (part.ownEncoder ? ", the block's own" : "");
    return text;
}

std::vector<uint8_t> Document::PackPart(bool image, bool optimal, std::span<const uint8_t> rom) const {
    BlockCoding coding;
    coding.optimal = optimal;
    return PackPart(image, coding, rom);
}

std::vector<uint8_t> Document::PackPart(bool image, const BlockCoding& coding, std::span<const uint8_t> rom,
                                        int32_t numTiles) const {
    const BlockEncodeOptions options = coding.Options(kMinDisp);
    if (image) {
        auto ws = std::make_unique<CBlockWorkspace>();
        PackImage(*ws, WrittenPicture(), m_mode, options, *coding.format, numTiles);
        return {ws->m_packed, ws->m_packed + ws->m_nPackedLength};
    }
    return EncodeBlock(*coding.format, PalettePartBytes(rom), options);
}

PlannedPart Document::PlanRawPart(const RomTransaction& rom, bool image, uint32_t current, uint32_t target) const {
    const char* const name = image ? "raw tiles" : "raw palette";
    PlannedPart part{.outcome = {.image = image, .offset = target}, .raw = true, .current = current};
    if (DecideRawTarget(current, target) == RawVerdict::notInPlace) {
        part.messages.push_back(Refusal("The " + std::string(name) + " are written back in place, at " +
                                        Hex0x8(current) + ", not at " + Hex0x8(target) +
                                        ": nothing was written for them."));
        return part;
    }
    std::vector<uint8_t> bytes;
    if (image) {
        // The picture must be the size the page shows at this width; then its tiles cover
        // the page's bytes exactly (cells past a short page's end are left out).
        CIndexedBitmap page;
        RenderTiles(m_buffers.Display(), page, m_tilesPerRow, m_dataLength, m_mode);
        if (!page.HasBitmap() || page.GetWidth() != WrittenPicture().GetWidth() || page.GetHeight() != WrittenPicture().GetHeight()) {
            part.messages.push_back(Refusal(
                "The picture is " + std::to_string(WrittenPicture().GetWidth()) + " x " + std::to_string(WrittenPicture().GetHeight()) +
                " pixels; the raw tiles at " + Hex0x8(current) + " (" + std::to_string(m_dataLength) +
                " bytes) show as " + std::to_string(page.GetWidth()) + " x " + std::to_string(page.GetHeight()) +
                " pixels at " + std::to_string(m_tilesPerRow) +
                " tiles per row. Only a picture of that size is written back in place: nothing was written for them."));
            return part;
        }
        bytes.resize(static_cast<size_t>(CBlockWorkspace::kMaxEncodeSize));
        std::vector<uint8_t> palette(CBlockWorkspace::kPaletteSize);
        const int32_t length = EncodeTiles(WrittenPicture(), m_mode, bytes.data(), palette.data());
        bytes.resize(static_cast<size_t>(std::min(length, m_dataLength)));
    } else if (m_mode == ColorMode::bpp4) {
        // The bank shown, as far as the raw words reach.
        const std::vector<uint8_t> words = PaletteWordsOf(WrittenPicture(), ColorMode::bpp4);
        const int32_t start = kBankBytes * m_bank;
        if (start >= m_paletteLength) {
            part.messages.push_back(Refusal("Bank " + std::to_string(m_bank) + " of the raw palette at " +
                                            Hex0x8(current) + " lies past the ROM's end: nothing was written for it."));
            return part;
        }
        bytes.assign(words.begin(), words.begin() + std::min(kBankBytes, m_paletteLength - start));
        part.outcome.offset = current + static_cast<uint32_t>(start);
    } else {
        RefuseTooManyTiles(WrittenPicture(), m_mode);
        bytes = PaletteWordsOf(WrittenPicture(), m_mode);
        bytes.resize(static_cast<size_t>(m_paletteLength));
    }
    // The ROM may have shrunk since the page was read: raw bytes never make it longer.
    if (DecideRawPart(rom.Size(), current, target, part.outcome.offset, bytes.size()) == RawVerdict::pastEnd) {
        part.messages.push_back(Refusal("The ROM now ends before the " + std::string(name) + " at " +
                                        Hex0x8(part.outcome.offset) + " do: nothing was written for them."));
        return part;
    }
    part.outcome.written = true;
    part.outcome.length = static_cast<uint32_t>(bytes.size());
    part.bytes = std::move(bytes);
    return part;
}

PlannedPart Document::PlanPart(const RomTransaction& rom, const WriteRequest& request, bool image, uint32_t current,
                               uint32_t target, ListedBlockSet& listed, std::vector<BlockExtent>& written,
                               std::optional<bool> answer) const {
    if (image ? m_rawTiles : m_rawPalette) {
        PlannedPart part = PlanRawPart(rom, image, current, target);
        if (part.outcome.written)
            written.push_back({part.outcome.offset, static_cast<uint32_t>(part.bytes.size()), !image});
        return part;
    }
    const char* const name = image ? "image" : "palette";
    PlannedPart part{.outcome = {.image = image, .offset = target}, .current = current};
    const BlockCoding coding = ChooseBlockCoding(rom.Bytes(), current, request.format, request.bestCompression, kMinDisp);
    std::vector<uint8_t> stream = PackPart(image, coding, rom.Bytes(), request.numTiles);
    if (stream.empty()) {
        part.messages.push_back(Refusal("The " + std::string(name) + " block cannot be written as " + coding.format->name +
                                        ": its encoder refused the bytes. Nothing was written for it."));
        return part;
    }
    part.outcome.format = coding.format->name;
    part.outcome.encoder = coding.EncoderName();
    part.outcome.ownEncoder = coding.ownEncoder;

    if (target == current) {
        // A picture of another tile count changes what the game decodes there: asked first.
        if (image) {
            const uint32_t declared = current < rom.Size() ? DeclaredBlockSize(rom.Bytes().subspan(current)) : 0;
            const uint32_t tileBytes = static_cast<uint32_t>(TileBytes(m_mode));
            auto tiles = static_cast<uint32_t>(TileDataLength(WrittenPicture(), m_mode));
            if (request.numTiles > 0) tiles = std::min(tiles, static_cast<uint32_t>(request.numTiles) * tileBytes);
            if (declared != 0 && declared != tiles) {
                if (!PutQuestion(part, PlannedPart::Asks::sizeChange,
                                 "The picture holds " + std::to_string(tiles / tileBytes) + " tiles (" + HexSize(tiles) +
                                     " bytes); the image block at " + Hex0x8(current) + " decodes to " +
                                     HexSize(declared) + " bytes (" + std::to_string(declared / tileBytes) +
                                     " tiles in " + (m_mode == ColorMode::bpp4 ? "16" : "256") +
                                     "-colour mode).\nWrite it in place all the same? The block's decoded size "
                                     "becomes the picture's.",
                                 answer))
                    return part;
            }
        }
        // The block there now, decoded from the ROM as it is, not as it was when shown.
        BlockCoding optimal = coding;
        optimal.optimal = true;
        optimal.encoder = EncoderIndex(*coding.format, "optimal");
        InPlaceDecision fit = DecideInPlace(
            rom.Bytes(), current, std::move(stream), [&] { return PackPart(image, optimal, rom.Bytes(), request.numTiles); },
            {.autoAbort = request.autoAbort, .bestCompression = request.bestCompression});
        switch (fit.verdict) {
        case InPlaceVerdict::noBlock:
            part.messages.push_back(Refusal("There is no LZ77 block at " + Hex0x8(current) + " to write the " + name +
                                            " over in place (" + BlockStatusMessage(fit.status) +
                                            "): nothing was written for it."));
            return part;
        case InPlaceVerdict::tooBig: {
            // "Which is to big" and the caption "Question": kept on purpose, docs/compatibility.md.
            const std::string first =
                "Compressed size is: " + HexDigits(static_cast<uint32_t>(fit.stream.size()), 1) + ". Which is to big. Aborting";
            const std::string second = "The " + std::string(name) + " block at " + Hex0x8(current) +
                                       ": the new stream is " + HexSize(fit.length) + " bytes, the old one " +
                                       HexSize(fit.old.streamLength) + " bytes.";
            // Whichever button: nothing is written for this block, no pointer is touched.
            part.messages.push_back({.text = first + "\n" + second,
                                     .caption = "Question",
                                     .kind = MessageKind::question,
                                     .buttons = MessageButtons::okCancel});
            return part;
        }
        case InPlaceVerdict::fitsOptimal:
            part.outcome.substitutedFrom = fit.greedyLength;
            if (part.outcome.encoder && std::string_view(part.outcome.encoder) != "greedy")
                part.outcome.substitutedEncoder = part.outcome.encoder;
            part.outcome.encoder = "optimal";
            part.outcome.ownEncoder = false;
            break;
        case InPlaceVerdict::fits:
        case InPlaceVerdict::larger: break;
        }
        fit.stream.resize(fit.writeLength);
        if (fit.verdict == InPlaceVerdict::larger) {
            // Past the old block's end: the listed blocks it covers are named.
            for (const BlockExtent& block : listed.Overlapping(current, uint64_t{current} + fit.writeLength))
                if (block.offset != current) part.outcome.overwritten.push_back(block);
        }
        written.push_back({current, fit.writeLength, !image});
        part.outcome.written = true;
        part.outcome.length = fit.length;
        part.bytes = std::move(fit.stream);
        return part;
    }

    // A new offset: aligned, inside 32 MiB, and on free space unless the user says so.
    const TargetDecision place = DecideNewOffset(rom.Bytes(), target, static_cast<uint32_t>(stream.size()),
                                                 listed.Overlapping(target, uint64_t{target} + stream.size()));
    switch (place.verdict) {
    case TargetVerdict::misaligned:
        part.messages.push_back(Refusal("The " + std::string(name) + " block cannot be written at " + Hex0x8(target) +
                                        ": a block's offset must be a multiple of 4, as the BIOS reads aligned "
                                        "sources. Nothing was written for it."));
        return part;
    case TargetVerdict::beyondLimit:
        part.messages.push_back(Refusal("The " + std::string(name) + " block (" + HexSize(static_cast<uint32_t>(stream.size())) +
                                        " bytes) at " + Hex0x8(target) +
                                        " would make the ROM larger than 32 MiB: nothing was written for it."));
        return part;
    case TargetVerdict::overwrites:
        if (!PutQuestion(part, PlannedPart::Asks::overwrite,
                         "Writing the " + std::string(name) + " block (" + HexSize(static_cast<uint32_t>(stream.size())) +
                             " bytes) at " + Hex0x8(target) + " would overwrite " + DescribeOverwrite(place.check) +
                             ".\nWrite it there anyway?",
                         answer))
            return part;
        break;
    case TargetVerdict::free: break;
    }
    const BlockExtent extent{target, static_cast<uint32_t>(stream.size()), !image};
    written.push_back(extent);
    listed.Add(extent);  // a later part must not land on it unasked
    part.outcome.written = true;
    part.outcome.moved = true;
    part.outcome.length = StreamLength(stream);
    part.bytes = std::move(stream);
    return part;
}

void Document::CheckPictureShown() const {
    // A ROM with an empty image index shows nothing, and has no block to write it over.
    if (m_source == PictureSource::none)
        throw UserError(m_images.IsOpen() && m_images.Length() == 0
                            ? "There is no picture to write: the image index of " + m_romPath +
                                  " is empty. Nothing was written."
                            : "There is no picture to write: nothing is shown. Nothing was written.");
}

namespace {

// The snapshot never changes, so the transaction works over its bytes, kept alive.
KnownRom KnownRomOf(const std::shared_ptr<const RomSnapshot>& known) {
    const RomSnapshot& snapshot = *known;
    return {.bytes = snapshot.Bytes(),
            .keep = known,
            .device = snapshot.stamp.device,
            .inode = snapshot.stamp.inode,
            .size = snapshot.stamp.size,
            .modified = snapshot.stamp.modified,
            .changed = snapshot.changed};
}

// Whether every byte the transaction changed lies inside one of the blocks written.
bool ChangedOnlyWithin(const RomTransaction& rom, std::span<const BlockExtent> written) {
    for (const auto& range : rom.ChangedRanges()) {
        // Not a structured binding: the compilers we build with do not all let a lambda use one.
        const auto offset = range.first;
        const auto length = range.second;
        const bool inside = std::any_of(written.begin(), written.end(), [&](const BlockExtent& block) {
            return block.offset <= offset && uint64_t{offset} + length <= uint64_t{block.offset} + block.length;
        });
        if (!inside) return false;
    }
    return true;
}

}  // namespace

bool Document::StartWrite(const WriteRequest& request) {
    m_lastWrite.clear();
    ++m_writeSerial;
    // Without a picture (a failed import) the streams would be an empty block and black
    // colours, written over the game's own.
    if (request.image && TileDataLength(m_picture, m_mode) == 0)
        throw UserError("The picture holds no whole 8x8 tile: nothing was written.");
    if (request.palette && !m_picture.HasBitmap())
        throw UserError("There is no picture to take the palette from: nothing was written.");
    return request.image || request.palette;
}

WritePlan Document::PlanWrite(const WriteRequest& request) {
    WritePlan plan;
    // The snapshot's bytes while the file is still the one they were read from: the ROM is
    // read once per command.
    const std::shared_ptr<const RomSnapshot> known = m_rom;
    KnownRom startFrom = known ? KnownRomOf(known) : KnownRom{};
    startFrom.ahead = m_copyAhead;
    plan.rom = std::make_unique<RomTransaction>(m_romPath, startFrom);
    RomTransaction& rom = *plan.rom;
    // The ROM as read for the write is the ROM the picture was made for, or the user hears
    // of it: another program may have written it since it was shown.
    if (const std::optional<std::string> change = RefreshFromDisk(); change && !PictureUnwritten())
        throw UserError(*change + " Nothing was written: look at the picture again and write it then.");
    if (!m_changedUnderImport.empty() && !request.overChange) {
        plan.changeQuestion = Message{.text = m_changedUnderImport + "\nWrite the imported picture over the image block at " +
                                              Hex0x8(m_imageOffset) + " all the same?",
                                      .kind = MessageKind::question,
                                      .buttons = MessageButtons::okCancel};
        return plan;
    }
    // The image alone, with colours of the picture's own: its indices would show other
    // colours in the game. The palette goes too, or the picture is mapped onto the ROM
    // palette, or the indices go as they are, as the request says.
    WriteRequest effective = request;
    if (request.image && !request.palette && request.colours != ColourChoice::asIs && ShownWithOwnColours()) {
        switch (request.colours) {
        case ColourChoice::ask:
            plan.colourQuestion = Message{.text = OwnColoursText(m_paletteOffset) +
                                                  "\nWrite the palette too, remap the picture to the ROM's palette "
                                                  "(as Import by Colour does), or write the indices as they are?",
                                          .kind = MessageKind::question,
                                          .buttons = MessageButtons::okCancel};
            return plan;
        case ColourChoice::writePalette:
            effective.palette = true;
            effective.paletteTarget = m_paletteOffset;
            break;
        case ColourChoice::remap:
            if (const auto colours = RomPaletteColours()) {
                RemapOutcome remapped = RemapToPalette(m_picture, *colours);
                if (remapped.picture.HasBitmap()) plan.remapped = std::move(remapped.picture);
            }
            break;
        case ColourChoice::asIs: break;
        }
    }
    // The remapped picture is the one encoded while this plan is made.
    struct Writing {
        const CIndexedBitmap*& at;
        ~Writing() { at = nullptr; }
    } writing{m_writing};
    if (plan.remapped) m_writing = &*plan.remapped;

    // The listed blocks are walked in the ROM as read, which the parts change as they go
    // into the plan: the snapshot when the transaction started from it, else a copy.
    std::shared_ptr<const RomSnapshot> asRead = known;
    if (!known || !rom.StartedFromKnown()) {
        auto copy = std::make_shared<RomSnapshot>();
        copy->bytes.assign(rom.Bytes().begin(), rom.Bytes().end());
        asRead = std::move(copy);
    }
    ListedBlockSet listed(asRead->Bytes(), ReadIndexEntries(ImageIndexPath(m_romPath)),
                          ReadIndexEntries(PaletteIndexPath(m_romPath)));
    std::vector<BlockExtent> written;
    size_t asked = 0;
    const auto answerFor = [&]() -> std::optional<bool> {
        return asked < request.answers.size() ? std::optional<bool>(request.answers[asked]) : std::nullopt;
    };
    const auto plan1 = [&](bool image, uint32_t current, uint32_t target) {
        PlannedPart part = PlanPart(rom, effective, image, current, target, listed, written, answerFor());
        if (part.question && !part.unanswered) ++asked;
        // The part goes into the plan's ROM at once: a later part is decided against the
        // ROM as this one leaves it, and its pointers are looked for there.
        if (part.outcome.written) {
            rom.Write(part.outcome.offset, part.bytes);
            if (part.outcome.moved && effective.fixPointers) {
                const std::array<uint8_t, 4> pointer = PointerBytes(part.outcome.offset);
                // Where the plan changed only bytes of the blocks it wrote, which the search
                // spares, the ROM as read finds the same words as the ROM as made, and the
                // whole ROM need not be put together for it.
                part.outcome.pointers = FindPointerMatches(
                    ChangedOnlyWithin(rom, written) ? asRead->Bytes() : rom.Bytes(), current, part.outcome.offset, written);
                for (const uint32_t at : part.outcome.pointers) rom.Write(at, pointer);
            }
        }
        plan.parts.push_back(std::move(part));
        return !plan.parts.back().unanswered;
    };
    if (effective.image && !plan1(true, m_imageOffset, effective.imageTarget)) return plan;
    if (effective.palette) plan1(false, m_paletteOffset, effective.paletteTarget);
    return plan;
}

const std::vector<PartOutcome>& Document::Commit(WritePlan& plan) {
    m_lastWrite.clear();
    std::string description = "Write to Rom:";
    std::vector<BlockMove> moves;
    for (const PlannedPart& part : plan.parts) {
        const PartOutcome& outcome = part.outcome;
        if (!outcome.written) continue;
        description += std::string(part.raw ? " raw" : "") + (outcome.image ? " image" : " palette") + " at " +
                       Hex0x8(outcome.offset);
        if (!outcome.moved) continue;
        moves.push_back({part.current, outcome.offset, !outcome.image});
        plan.rom->RecordMove(moves.back().from, moves.back().to, moves.back().palette);
    }
    const bool changes = plan.rom->HasChanges();
    // The snapshot is not the ROM once the commit is through: left to the transaction, it
    // is freed while the files reach the disk. A failed commit gives it back where the
    // transaction still holds it (else the unchanged ROM is read again when asked for).
    const std::weak_ptr<const RomSnapshot> asRead = m_rom;
    if (changes) m_rom.reset();
    try {
        plan.rom->Commit(description, RomTransaction::AfterCommit::end);
    } catch (...) {
        if (!m_rom) m_rom = asRead.lock();
        throw;
    }
    // The ROM on disk is now what this write made: the document's own write is no news.
    if (changes) {
        // The plan is done with: its bytes become the snapshot where it holds them whole;
        // else the ROM is read again when it is next asked for (a command that ends here
        // never pays for putting it together).
        std::optional<std::vector<uint8_t>> bytes = plan.rom->TakeBytesIfWhole();
        plan.rom.reset();
        if (bytes) {
            auto snapshot = std::make_shared<RomSnapshot>();
            snapshot->bytes = std::move(*bytes);
            snapshot->stamp = StampOf(m_romPath, &snapshot->changed).value_or(FileStamp{});
            m_seenRom = snapshot->stamp;
            m_rom = std::move(snapshot);
        } else {
            m_seenRom = StampOf(m_romPath);
            m_rom.reset();
        }
    }
    // Only a commit that reached the disk tells what was written.
    for (const PlannedPart& part : plan.parts) m_lastWrite.push_back(part.outcome);
    // A remapped picture is what the ROM holds now, in the ROM palette's colours.
    if (plan.remapped && std::any_of(m_lastWrite.begin(), m_lastWrite.end(),
                                     [](const PartOutcome& part) { return part.image && part.written; })) {
        m_picture = std::move(*plan.remapped);
        plan.remapped.reset();
        m_ownColours = false;
    }
    // The picture's tiles are in the ROM now: quitting loses nothing. A palette alone
    // leaves the drawn pixels still unwritten.
    bool imageWritten = false, paletteWritten = false;
    for (const PartOutcome& part : m_lastWrite)
        if (part.image && part.written) {
            imageWritten = true;
            m_importUnwritten = false;
            m_pictureUnwritten = false;
            m_changedUnderImport.clear();
        } else if (part.written) {
            paletteWritten = true;
        }
    EditsWritten(imageWritten, paletteWritten);
    if (!moves.empty()) FollowMovedBlocks(moves, false);
    Changed();
    return m_lastWrite;
}

std::optional<std::vector<ColorEntry>> Document::RomPaletteColours() {
    const auto rom = Rom();
    const std::span<const uint8_t> bytes = rom->Bytes();
    std::array<uint8_t, 512> area{};
    size_t length = 0;
    if (m_rawPalette) {
        if (m_paletteOffset < bytes.size()) length = std::min<size_t>(area.size(), bytes.size() - m_paletteOffset);
        std::copy_n(bytes.begin() + m_paletteOffset, length, area.begin());
    } else {
        std::vector<uint8_t> block;
        if (DecodeBlock(bytes, m_paletteOffset, block) != BlockResult::decoded) return std::nullopt;
        length = std::min(block.size(), area.size());
        std::copy_n(block.begin(), length, area.begin());
    }
    if (length < 2) return std::nullopt;
    const bool bank = m_mode == ColorMode::bpp4 && (m_rawPalette || IsPalette256Length(static_cast<int32_t>(length)));
    const std::array<ColorEntry, 256> entries = bank ? BankEntries(area.data(), m_bank) : PaletteAreaToEntries(area.data());
    return std::vector<ColorEntry>(entries.begin(), entries.begin() + ColorCount(m_mode));
}

bool Document::ShownWithOwnColours() {
    if (!m_ownColours || !m_romOpened || !m_picture.HasBitmap()) return false;
    try {
        const auto colours = RomPaletteColours();
        return colours && UsedColoursDiffer(m_picture, *colours);
    } catch (const CFileException&) {
        return false;
    }
}

Document::FreePlace Document::FindFreePlace(bool image, const BlockFormat* format) {
    FreePlace place;
    if (image ? TileDataLength(m_picture, m_mode) == 0 : !m_picture.HasBitmap()) return place;
    // A transaction of its own (under the lock, the index files brought up to the journal
    // first), from the snapshot while the file is still the one read.
    const std::shared_ptr<const RomSnapshot> known = Rom();
    const RomTransaction rom(m_romPath, KnownRomOf(known));
    // Sized for the stream the write makes without best compression (the block's own format
    // and encoder, or the format asked for), which is never shorter than the optimal one.
    const BlockCoding coding =
        ChooseBlockCoding(rom.Bytes(), image ? m_imageOffset : m_paletteOffset, format, false, kMinDisp);
    const std::vector<uint8_t> stream = PackPart(image, coding, rom.Bytes());
    place.size = static_cast<uint32_t>(stream.size());
    const std::vector<BlockExtent> listed =
        ListedBlocksNearFreeRuns(rom.Bytes(), ReadIndexEntries(ImageIndexPath(m_romPath)),
                                 ReadIndexEntries(PaletteIndexPath(m_romPath)), place.size + kFreeSpaceMargin);
    place.offset = ChooseFreeOffset(rom.Bytes(), place.size, listed);
    return place;
}

void Document::FollowMovedBlocks(std::span<const BlockMove> moves, bool back) {
    // The walk goes on where it was: the new lists keep the same positions.
    const uint64_t imagePosition = m_images.Position();
    const uint64_t palettePosition = m_palettes.Position();
    // The commit or the undo moved the entries on disk (writeback/rom_transaction.h).
    auto read = ReadIndexFiles(m_romPath);
    if (read && (read->first.Entries() != m_images.Entries() || read->second.Entries() != m_palettes.Entries())) {
        m_images = std::move(read->first);
        m_palettes = std::move(read->second);
        ++m_indicesGeneration;
        m_images.Seek(static_cast<int64_t>(imagePosition), IndexList::From::begin);
        m_palettes.Seek(static_cast<int64_t>(palettePosition), IndexList::From::begin);
    }
    // The views show the moved blocks where they are now.
    for (const BlockMove& move : moves) {
        const uint32_t from = back ? move.to : move.from, to = back ? move.from : move.to;
        if (!move.palette && m_imageOffset == from) SetImageOffset(to);
        if (move.palette && m_paletteOffset == from) SetPaletteOffset(to);
    }
}

Document::UndoReport Document::UndoLastWrite() {
    const UndoOutcome outcome = tovane::UndoLastWrite(m_romPath);
    UndoReport report{.undone = outcome.result == UndoResult::undone, .message = UndoMessage(outcome, m_romPath)};
    if (!report.undone) return report;
    m_seenRom = StampOf(m_romPath);
    if (!outcome.moves.empty()) FollowMovedBlocks(outcome.moves, true);
    // A raw page is read again as the ROM now holds it.
    if (m_rawTiles) {
        ShowRawTiles(m_imageOffset, m_rawLength);
    } else {
        ShowImage(m_imageOffset, kGotoSteps);
    }
    Changed();
    return report;
}

}  // namespace tovane
