// tovane-cli write: Import followed by Write to Rom, through the document.
// tovane-cli fix-pointers: the pointer fixer alone.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include <tuple>

#include "app/document/document.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/user_error.h"
#include "cli/pipeline.h"
#include "platform/format.h"
#include "platform/gba.h"
#include "writeback/pointer_fixer.h"
#include "writeback/tile_encoder.h"
#include "writeback/rom_transaction.h"

namespace tovane::cli {
namespace {

// Holds two commands that change a ROM. The write command drives a Document through the steps of
// the window: lock, open, choose the current blocks, import the picture, plan, answer the plan's
// questions from the command-line flags, and commit. The lock is taken before the ROM is opened
// and held until the command ends, so the plan and the commit see the same bytes. The pointer
// command skips the document: it checks two offsets and hands them to FixPointersInRom.
std::optional<uint32_t> ParseOffsetArgument(const ArgParser& parser, const std::string& option, bool* bad) {
    const auto text = parser.Value(option);
    // An option not given returns empty with the flag untouched, so an empty result alone is no
    // error.
    if (!text) return std::nullopt;
    const auto offset = OffsetArgument("--" + option, *text);
    // The flag is set here but not cleared, which lets one flag collect the errors of several
    // options.
    if (!offset) *bad = true;
    return offset;
}

// The keys of the formats a block can be written in: "lz77, huffman4, ...".
std::string FormatKeys() {
    std::string keys;
    // The separator goes in front of each key but the first, so the list has no trailing comma and
    // stays empty when there are no formats.
    for (const BlockFormat* format : WriteFormats()) keys += (keys.empty() ? "" : ", ") + std::string(format->key);
    return keys;
}

}  // namespace

// Checks that need only the arguments come first, then those that need the open ROM, then those
// that need the imported picture; doc.Commit comes last. Success takes more than the absence of
// errors: doc.LastWrite() must also show that each part was written.
int RunWrite(const std::vector<std::string>& args) {
    ArgParser parser(
        "write ROM PICTURE [--mode 16|256] [--at HEX] [--palette-at HEX] [--image-to HEX] [--palette-to HEX] "
        "[--no-image] [--palette] [--fix-pointers] [--force] [--best] [--overwrite] [--resize] [--palette-file F] "
        "[--remap] [--format F] [--num-tiles N]",
        "Imports an indexed picture and writes it into the ROM as the window's Import and Write to Rom do:\n"
        "its tiles as an LZ77 block (and with --palette its colours as a palette block), in place or at a\n"
        "new offset, as one transaction that tovane-cli undo takes back. An in-place block longer than the\n"
        "block there now is refused unless --force is given (the optimal encoder is tried first). A new\n"
        "offset must be a multiple of 4 and free space (filler past every listed block, or past the end)\n"
        "unless --overwrite is given; 'free' finds such a place. In 16-colour mode an index of 16 or more\n"
        "is taken modulo 16 in a picture of more than 16 colours (stderr says how many pixels had one).");
    parser.Positional("ROM", "the ROM image to change (its index files are built first when missing)")
        .Positional("PICTURE", "an indexed PNG or GIF, as Save as... or tovane-cli render writes them")
        .Option("mode", "16|256", "colour mode of the block (default 16)")
        .Option("at", "HEX", "the current image block (default: the first entry of the image index)")
        .Option("palette-at", "HEX", "the current palette block (default: the one chosen for the image)")
        .Option("image-to", "HEX|free", "where to write the image block (default: in place, at --at)")
        .Option("palette-to", "HEX|free", "where to write the palette block (default: in place, at --palette-at)")
        .Flag("no-image", "do not write the image block (\"Export Image\" unticked)")
        .Flag("palette", "write the palette block too (\"Export Palette\" ticked)")
        // The caption "Automaticly ...": kept on purpose, docs/compatibility.md.
        .Flag("fix-pointers", "redirect every pointer to a moved block (\"Automaticly fix pointers\")")
        .Flag("force", "write in place even when the new block is larger (\"Auto abort...\" unticked)")
        .Flag("best", "use the optimal LZ77 encoder (\"Best compression\")")
        .Flag("overwrite", "write a moved block even over listed blocks or bytes that are not filler, and a\n"
                           "      block in place that --force lets grow over the listed blocks after it")
        .Flag("resize", "write in place even when the picture's tile count differs from the block's (its\n"
                        "      decoded size changes)")
        .Option("palette-file", "F", "the colours written (with --palette) and remapped to: a .pal, .gpl, .act or\n"
                                     "      .gbapal file's instead of the picture's")
        .Flag("remap", "Import by Colour: any PNG or GIF, each pixel the nearest colour of --palette-file, else\n"
                       "      of the palette shown for the current block")
        .Option("num-tiles", "N", "write only the picture's first N tiles (left to right, top to bottom)")
        .Option("format", "F", "the format the blocks are written in (" + FormatKeys() + "); default: each\n"
                               "      block's own, by the encoder that made it when one of ours does");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;

    const auto colorMode = ColorModeOption(parser);
    if (!colorMode) return kExitUsage;
    // Caught before the ROM is locked or read, since no later step could give such a request
    // anything to write.
    if (parser.Has("no-image") && !parser.Has("palette")) {
        PrintError("--no-image without --palette writes nothing: give --palette, or leave out --no-image");
        return kExitUsage;
    }
    // Stays null when --format is not given, and each block then keeps its own format.
    const BlockFormat* format = nullptr;
    if (const auto key = parser.Value("format")) {
        format = WriteFormatByKey(*key);
        if (format == nullptr) {
            PrintError("--format " + *key + ": not a format; give one of " + FormatKeys());
            return kExitUsage;
        }
    }
    // Shared by the count and the offsets below. They are all parsed before it is tested, so a bad
    // one does not keep the next from being looked at.
    bool bad = false;
    const int32_t numTiles = NumTilesOption(parser, &bad);
    const auto at = ParseOffsetArgument(parser, "at", &bad);
    const auto paletteAt = ParseOffsetArgument(parser, "palette-at", &bad);
    // The word "free" has to be recognised before the offset parser sees it, which would take it
    // for a bad number. An option not given compares unequal to it. The target stays empty for now
    // and is filled in by the free-space search further down.
    const bool imageToFree = parser.Value("image-to") == "free";
    const bool paletteToFree = parser.Value("palette-to") == "free";
    const auto imageTo = imageToFree ? std::nullopt : ParseOffsetArgument(parser, "image-to", &bad);
    const auto paletteTo = paletteToFree ? std::nullopt : ParseOffsetArgument(parser, "palette-to", &bad);
    if (bad) return kExitUsage;

    Document doc;
    // The whole read, import and write under the writers' lock: another writer waits, and
    // what this command planned on is what it writes over.
    std::unique_ptr<FileLock> lock;
    // The lock is declared outside the lambda so that it lasts to the end of the function, past
    // the commit.
    if (!Attempt([&] { lock = LockRomForWriting(parser.Arg(0)); })) return kExitFailure;
    // The new ROM is copied beside it while the ROM is read and the picture imported and
    // coded; the commit then writes only what changed into the copy.
    if (lock) doc.CopyRomAhead(std::make_shared<RomCopyAhead>(parser.Arg(0)));
    if (!Attempt([&] { doc.Open(parser.Arg(0)); })) return kExitFailure;
    // The mode is settled before the blocks are chosen and the picture imported, because the tile
    // counts further down are taken in the document's mode.
    if (*colorMode != doc.Mode() && !Attempt([&] { doc.SwitchMode(*colorMode); })) return kExitFailure;
    if (at && !Attempt([&] { doc.ShowOffset(*at, Document::ByOffset::always); })) return kExitFailure;
    // Comes after ShowOffset so that a palette named by the user replaces the one chosen for the
    // image.
    if (paletteAt) doc.SelectPaletteOffset(*paletteAt);
    // The defaults are the blocks the window would show. An index without them leaves the
    // current offsets at 0, the ROM's header, which a write or a pointer fix would ruin.
    const bool noImage = doc.Images().Length() < 4;
    if (!at && !parser.Has("no-image") && noImage) {
        PrintError(doc.Images().Path() + " lists no image: name the current block with --at");
        return kExitFailure;
    }
    // The default palette is the one chosen for the image, so it needs both an image to start from
    // and a palette index with entries. With --at given and an empty palette index this still
    // refuses; with --no-image --palette and an empty image index it refuses too, unless --at or
    // --palette-at is given.
    if (!paletteAt && parser.Has("palette") && ((!at && noImage) || doc.Palettes().Length() < 4)) {
        PrintError(doc.Palettes().Path() + " gives no palette for the image: name it with --palette-at");
        return kExitFailure;
    }

    const auto paletteFile = parser.Value("palette-file");
    // Only tests that the file can be read, before any import work; the document loads it itself
    // below.
    if (paletteFile && !ReadPaletteArgument(*paletteFile)) return kExitFailure;
    // What Import says of the picture is a warning beside the summary.
    const auto warn = [](const std::string& text) { PrintError(text); };
    if (parser.Has("remap")) {
        // This read is a check and its pixels are dropped: ImportByColour gets the file name, not
        // this picture.
        RgbPicture checked;
        if (!ReadPictureInputRgb(parser.Arg(1), checked)) return kExitFailure;
        // With --remap the palette file is loaded before the import, because the pixels are
        // matched against its colours. Without --remap it is loaded after the import, so that its
        // colours take the place of the picture's. Swapping either order would give the wrong
        // colours.
        if (paletteFile && !Attempt([&] { doc.LoadPaletteFile(*paletteFile); })) return kExitFailure;
        Document::RemapResult remapped;
        if (!Attempt([&] { remapped = doc.ImportByColour(parser.Arg(1)); })) return kExitFailure;
        warn("Import by Colour: " + std::to_string(remapped.unmatched) + " of " +
             std::to_string(remapped.distinctColours) + " colours had no exact match among the " +
             std::to_string(remapped.count) + " colours and took the nearest.");
    } else {
        CIndexedBitmap checked;
        if (!ReadPictureArgument(FullPath(parser.Arg(1)), checked)) return kExitFailure;
        const Document::ImportResult imported = doc.Import(parser.Arg(1));
        // Tested before the general loading failure so that a picture of the wrong kind gets its
        // own message.
        if (imported.notIndexed) {
            PrintError("Error: Image is not Indexed");
            return kExitFailure;
        }
        if (!imported.loaded) {
            PrintError("The picture " + parser.Arg(1) + " could not be read: " + imported.why);
            return kExitFailure;
        }
        if (!imported.highIndexReport.empty()) warn(imported.highIndexReport);
        if (paletteFile && !Attempt([&] { doc.LoadPaletteFile(*paletteFile); })) return kExitFailure;
    }
    if (!doc.Picture().HasBitmap()) return kExitFailure;
    // The count is bytes divided by bytes per tile: a 128 x 64 picture in 16-colour mode makes
    // 4096 / 32 = 128 tiles, so --num-tiles 129 is refused and 128 passes.
    if (const int32_t count = TileDataLength(doc.Picture(), doc.Mode()) / TileBytes(doc.Mode()); numTiles > count) {
        PrintError(parser.Arg(1) + ": " + NumTilesRefusal(numTiles, count) + ": nothing was written");
        return kExitFailure;
    }

    // A target not given falls back to the block's current offset, which means writing in place.
    // For "free" the same fallback stands until the search below replaces it. --force is inverted
    // here, because the request asks whether to abort on a larger block.
    WriteRequest request{.image = !parser.Has("no-image"),
                         .palette = parser.Has("palette"),
                         .imageTarget = imageTo.value_or(doc.ImageOffset()),
                         .paletteTarget = paletteTo.value_or(doc.PaletteOffset()),
                         .autoAbort = !parser.Has("force"),
                         .fixPointers = parser.Has("fix-pointers"),
                         .bestCompression = parser.Has("best"),
                         .format = format,
                         .numTiles = numTiles};
    // A plain return from the lambda looks like success to Attempt, so refusals that do not throw
    // are carried out through this flag.
    bool failed = false;
    const bool written = Attempt([&] {
        doc.CheckPictureShown();
        // As the export dialog's "Find free space" buttons.
        for (const auto& [free, image, target] : {std::tuple{imageToFree, true, &request.imageTarget},
                                                  std::tuple{paletteToFree, false, &request.paletteTarget}}) {
            // The loop treats image and palette alike; the pointer in each tuple says which target
            // of the request receives the offset found.
            if (!free) continue;
            // The result carries the size needed even when no place was found, and the message
            // quotes it.
            const Document::FreePlace place = doc.FindFreePlace(image, format);
            if (!place.offset) {
                PrintError(NoFreeSpaceText(image, place.size));
                failed = true;
                return;
            }
            *target = *place.offset;
        }
        // A refusal here does not set the flag. The check of doc.LastWrite() after the lambda
        // turns an empty list of parts into a failure.
        if (!doc.StartWrite(request)) return;
        WritePlan plan = doc.PlanWrite(request);
        if (plan.changeQuestion) {
            // Another program wrote the ROM between this command's reading and writing it.
            const std::string& text = plan.changeQuestion->text;
            // Prints the first line of the question only, since nobody is there to answer the
            // rest. Text without a line break is printed whole, because substr accepts npos as a
            // length.
            PrintError(text.substr(0, text.find('\n')) + " while the picture was being imported: nothing was written; "
                                                           "run the command again.");
            failed = true;
            return;
        }
        if (plan.colourQuestion) {
            // --palette writes the colours and --remap maps the picture onto them; without
            // either the indices are written as they are, and the user hears of it.
            PrintError(OwnColoursText(doc.PaletteOffset()) +
                       " The indices are written as they are: give --palette to write the palette too, or --remap "
                       "to map the picture onto the ROM's colours.");
            // A plan follows from its request, so the choice is stored in the request and the plan
            // made again. This case is a warning and does not fail the run.
            request.colours = ColourChoice::asIs;
            plan = doc.PlanWrite(request);
        }
        // Refusals and the size report fail the run; a move over other blocks is made
        // only with --overwrite.
        size_t told = 0;
        // Each round prints the messages not yet shown, answers one question and plans again,
        // until no question is left. The counter outlives the new plans, so a part is not reported
        // twice. If the first of two parts asks and the second does not, round one stops at part
        // 0, records the answer and moves the counter to 1; round two starts at part 1, finds no
        // question and ends the loop.
        for (;;) {
            for (; told < plan.parts.size(); ++told) {
                for (const Message& message : plan.parts[told].messages) {
                    PrintError(message.text);
                    failed = true;
                }
                // Leaves before the counter moves on, so it still points at the part that asks.
                // Later parts wait, because the new plan may change what they have to say.
                if (plan.parts[told].unanswered) break;
            }
            const PlannedPart* unanswered = plan.Unanswered();
            if (!unanswered) break;
            // A changed decoded size is allowed by --resize and any other question by --overwrite;
            // neither flag stands in for the other.
            const bool yes = parser.Has(unanswered->asks == PlannedPart::Asks::sizeChange ? "resize" : "overwrite");
            if (!yes) {
                const std::string& text = unanswered->question->text;
                if (unanswered->asks == PlannedPart::Asks::sizeChange)
                    PrintError(text.substr(0, text.find('\n')) +
                               " Nothing was written for it: give --resize to write it all the same.");
                else
                    PrintError(text);
                // A "no" fails the run but does not end it: the answer is recorded, planning goes
                // on and the commit below is still reached, so the other block can be written
                // although the exit code reports a failure.
                failed = true;
            }
            // Answers are kept in the order of the questions, one per round, so exactly one has to
            // be added before each new plan.
            request.answers.push_back(yes);
            ++told;
            plan = {};  // the ROM as read for it is let go before it is read again
            plan = doc.PlanWrite(request);
        }
        // A block --force lets grow over the listed blocks after it is written only with
        // --overwrite too.
        if (!parser.Has("overwrite")) {
            for (const PlannedPart& part : plan.parts) {
                // Unlike a declined question, this case returns before the commit, so neither
                // block is written, even if just one of them would grow over its neighbours.
                if (part.outcome.overwritten.empty()) continue;
                PrintError("The " + std::string(part.outcome.image ? "image" : "palette") + " block at " +
                           Hex0x8(part.current) + " (" + HexSize(part.outcome.length) +
                           " bytes) written in place would overwrite " + OverwrittenText(part.outcome.overwritten) +
                           ": nothing was written; give --overwrite with --force to write it all the same.");
                failed = true;
                return;
            }
        }
        // What the write drops of the undo journal is said before it is written.
        if (plan.rom && plan.rom->HasChanges())
            for (const std::string& warning : plan.rom->JournalWarnings()) PrintError(warning);
        // Pointer messages come from what the commit returns, so a commit that throws announces no
        // changes.
        for (const PartOutcome& part : doc.Commit(plan))
            for (const uint32_t pointer : part.pointers) std::cout << PointerChangedMessage(pointer) << "\n";
        if (const auto report = WriteReportText(doc.LastWrite())) std::cout << *report << "\n";
    });
    // Also reached after a commit that wrote one block while the other was refused; the exit code
    // then stands for the whole request.
    if (!written || failed) return kExitFailure;
    const auto& parts = doc.LastWrite();
    // The test for an empty list is needed because all_of is true for no elements, which would
    // turn a run that wrote nothing into a success.
    if (parts.empty() || !std::all_of(parts.begin(), parts.end(), [](const auto& part) { return part.written; }))
        return kExitFailure;  // what was and was not written is reported already
    // How each block was coded: the block's own encoder, or why another.
    for (const PartOutcome& part : parts) {
        // Parts with no coding text are passed over without a line.
        const std::string coding = CodingText(part);
        if (!coding.empty())
            std::cout << (part.image ? "The image" : "The palette") << " block at " << Hex0x8(part.offset) << ": "
                      << coding << "\n";
    }
    std::cout << "Wrote " << doc.RomPath() << "\n";
    return kExitOk;
}

// Checks everything about the two offsets before FixPointersInRom touches the ROM. OLD only has to
// parse and differ from NEW, as it is just a value to search for; NEW has to be a place where a
// block can start. With OLD 5A3C20 and NEW 7F0000, each 0x085A3C20, stored as the bytes 20 3C 5A
// 08, becomes 0x087F0000.
int RunFixPointers(const std::vector<std::string>& args) {
    ArgParser parser("fix-pointers ROM OLD NEW",
                     "Replaces every 32-bit pointer to OLD (0x08000000 | OLD, at any byte position) with one to NEW.");
    parser.Positional("ROM", "the ROM image to change")
        .Positional("OLD", "file offset or ROM address of the old block")
        .Positional("NEW", "file offset or ROM address of the new block: a multiple of 4, inside the ROM and\n"
                           "      past its header (0xC0)");
    int status = kExitOk;
    if (!parser.Parse(args, &status)) return status;
    uint32_t offsets[2] = {};
    for (size_t i = 0; i < 2; ++i) {
        // Argument 0 is the ROM, so OLD and NEW are arguments 1 and 2.
        const auto offset = ParseRomOffset(parser.Arg(i + 1));
        if (!offset) {
            PrintError("'" + parser.Arg(i + 1) + "' is neither a file offset below 2000000 nor a ROM address");
            return kExitUsage;
        }
        offsets[i] = *offset;
    }
    // Both were reduced to file offsets above, so a block given once as an offset and once as a
    // ROM address is recognised as the same.
    if (offsets[0] == offsets[1]) {
        PrintError("OLD and NEW are the same block");
        return kExitUsage;
    }
    // NEW is where the pointers will lead: a place a block may be written to.
    const uint32_t target = offsets[1];
    const std::string newText = "NEW " + parser.Arg(2) + " (" + Hex0x8(target) + ")";
    // 7F0002 leaves a remainder of 2 and is refused; 7F0004 passes.
    if (target % 4 != 0) {
        PrintError(newText + " is not a multiple of 4: the BIOS reads a block from an aligned offset");
        return kExitUsage;
    }
    // The header ends at 0xBF, so 0xBC is refused and 0xC0 is the first offset accepted.
    if (target < kCartridgeHeaderSize) {
        PrintError(newText + " is inside the cartridge header (0x00000000 to 0x000000BF): no block starts there");
        return kExitUsage;
    }
    const std::string rom = FullPath(parser.Arg(0));
    // The temporary file object ends with this statement, before the ROM is rewritten below. The
    // size is kept in 64 bits for the comparison. In a ROM of 0x800000 bytes, a target of 0x800000
    // is refused and 0x7FFFFC is the last aligned one that passes.
    const uint64_t romSize = CFile(rom, CFile::Mode::read).GetLength();
    if (target >= romSize) {
        PrintError(newText + " is not inside " + rom + ", which ends at " + Hex0x8(static_cast<uint32_t>(romSize)) +
                   ": the pointers would lead past its end");
        return kExitUsage;
    }
    // The first callback reports the offset of each match and the second passes warnings on; the
    // return value is the number of pointers changed.
    const int changed = FixPointersInRom(
        rom, offsets[0], offsets[1], [](uint32_t matchOffset) { std::cout << PointerChangedMessage(matchOffset) << "\n"; },
        [](const std::string& warning) { PrintError(warning); });
    // Finding no pointer is not an error: it prints "0 pointers changed" and still ends with
    // success.
    std::cout << changed << (changed == 1 ? " pointer" : " pointers") << " changed\n";
    return kExitOk;
}

}  // namespace tovane::cli
