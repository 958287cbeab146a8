/*
 * Plans the write of several screen blocks into one ROM transaction, then commits them together.
 * Planning takes the requests in order and puts each accepted block into the transaction's memory
 * at once, so a later request is checked against the ROM as the earlier ones left it. A request
 * that cannot be met adds a refusal and the loop goes on, but a plan that counts as refused is not
 * committed. The plan owns the transaction, and with it the ROM's lock, from planning until the
 * commit.
 */
#include "writeback/screen_write.h"

#include <algorithm>

#include "formats/block_format.h"
#include "platform/format.h"
#include "scan/index_files.h"
#include "writeback/block_write.h"
#include "writeback/pointer_fixer.h"
#include "writeback/write_rules.h"

namespace tovane {
namespace {

constexpr int32_t kMinDisp = 1;  // references clear of the byte just written: VRAM decompression needs it

// The bytes the block at offset decodes to, when one decodes cleanly there.
std::optional<std::vector<uint8_t>> DecodedAt(std::span<const uint8_t> rom, uint32_t offset) {
    if (offset >= rom.size()) return std::nullopt;
    const std::span<const uint8_t> stream = rom.subspan(offset);
    const uint32_t size = DeclaredBlockSize(stream);
    // Checked before the buffer is made, so a size taken from bytes of no known format is never
    // allocated.
    if (FormatOf(stream) == nullptr) return std::nullopt;
    std::vector<uint8_t> out(size);
    const BlockDecode decode = DecodeBlock(stream, out);
    if (decode.status != BlockStatus::clean) return std::nullopt;
    out.resize(static_cast<size_t>(decode.length));
    return out;
}

// Expects a lower-case first letter, as the names from ScreenBlockName have: "tileset" becomes
// "Tileset". Another character would be shifted into a wrong one.
std::string Capitalised(const char* name) {
    std::string text = name;
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Raw bytes are rewritten where they lie: nothing says where a game finds them but the
// code that copies them, so a longer result has no place to go. Empty when planned.
std::string PlanRawPart(RomTransaction& rom, const ScreenBlockRequest& request, PlannedScreenBlock& planned) {
    // Requires request.rawLength to be set; the planning loop calls this only then.
    const std::string name = ScreenBlockName(request.block);
    const uint32_t length = *request.rawLength;
    // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the check.
    if (static_cast<uint64_t>(request.current) + length > rom.Bytes().size())
        return "The raw " + name + " at " + Hex0x8(request.current) + " (" + HexSize(length) +
               " bytes) runs past the end of the ROM: nothing was written.";
    if (request.toFree || (request.target && *request.target != request.current))
        return "The raw " + name + " at " + Hex0x8(request.current) +
               " is written in place only; it cannot be moved: nothing was written.";
    if (request.decoded.size() > length)
        return "The " + name + " is " + HexSize(static_cast<uint32_t>(request.decoded.size())) + " bytes, more than the " +
               HexSize(length) + " raw bytes at " + Hex0x8(request.current) +
               "; raw bytes are written in place only: nothing was written.";
    // Shorter data is accepted: with 0x700 bytes for a raw length of 0x800, only the first 0x700
    // are compared and written, and the last 0x100 stay as they are.
    const std::span<const uint8_t> now = rom.Bytes().subspan(request.current, request.decoded.size());
    planned.length = static_cast<uint32_t>(request.decoded.size());
    if (std::equal(now.begin(), now.end(), request.decoded.begin())) {
        planned.unchanged = true;
        return {};
    }
    planned.bytes = request.decoded;
    rom.Write(request.current, planned.bytes);
    return {};
}

}  // namespace

const char* ScreenBlockName(ScreenBlock block) {
    switch (block) {
    case ScreenBlock::tiles: return "tileset";
    case ScreenBlock::map: return "map";
    case ScreenBlock::palette: return "palette";
    }
    // Reached only by a value outside the enumerators.
    return "block";
}

// HasChanges looks at the ROM itself, so a plan whose blocks all turned out unchanged has nothing
// to write although nothing was refused.
bool ScreenWritePlan::Writes() const { return !Refused() && rom && rom->HasChanges(); }

ScreenWritePlan PlanScreenWrite(const std::string& romPath, std::vector<ScreenBlockRequest> requests,
                                const ScreenWriteOptions& options) {
    ScreenWritePlan plan;
    plan.rom = std::make_unique<RomTransaction>(romPath);
    RomTransaction& rom = *plan.rom;
    // The index files are read after the transaction is opened, because its constructor may first
    // bring them up to the undo journal; entries read earlier could be out of date.
    std::vector<BlockExtent> listed = ListedBlocks(rom.Bytes(), ReadIndexEntries(ImageIndexPath(romPath)),
                                                   ReadIndexEntries(PaletteIndexPath(romPath)));
    std::vector<BlockExtent> written;
    const BlockEncodeOptions encode{.minDisp = kMinDisp, .optimal = options.bestCompression};

    for (ScreenBlockRequest& request : requests) {
        const char* const name = ScreenBlockName(request.block);
        PlannedScreenBlock planned{.block = request.block, .current = request.current, .offset = request.current};
        const bool palette = request.block == ScreenBlock::palette;
        if (request.rawLength) {
            if (std::string refusal = PlanRawPart(rom, request, planned); !refusal.empty())
                plan.refusals.push_back(std::move(refusal));
            else
                plan.blocks.push_back(std::move(planned));
            continue;
        }
        // rom.Bytes() is asked for afresh at each use, since an earlier block's write may have
        // changed or enlarged the ROM.
        const std::optional<std::vector<uint8_t>> now = DecodedAt(rom.Bytes(), request.current);
        if (!now) {
            plan.refusals.push_back("There is no block at " + Hex0x8(request.current) + " that decodes whole to write the " +
                                    std::string(name) + " over: nothing was written.");
            continue;
        }
        // A target equal to the current offset counts as in place, while toFree asks for a move
        // whatever the target says.
        const bool inPlace = !request.toFree && (!request.target || *request.target == request.current);
        // Decoded bytes are compared, so a block with the same content is not recompressed just
        // because its stream would come out differently. A requested move goes ahead even with
        // equal content.
        if (*now == request.decoded && inPlace) {
            planned.unchanged = true;
            plan.blocks.push_back(std::move(planned));
            continue;
        }
        // FormatOf cannot give null here: DecodedAt returned a value for the same offset, which it
        // does only for a known format. The new stream keeps the old block's format.
        const BlockFormat& format = *FormatOf(rom.Bytes().subspan(request.current));
        if (static_cast<int64_t>(request.decoded.size()) > format.maxEncodeSize) {
            plan.refusals.push_back("The " + std::string(name) + " decodes to " +
                                    HexSize(static_cast<uint32_t>(request.decoded.size())) + " bytes, more than a " +
                                    format.name + " block holds: nothing was written.");
            continue;
        }
        std::vector<uint8_t> stream = EncodeBlock(format, request.decoded, encode);
        if (inPlace) {
            // The lambda offers a second encoding with optimal on, whatever bestCompression says,
            // and with the same minDisp, so either stream keeps the displacement rule.
            InPlaceDecision fit = DecideInPlace(
                rom.Bytes(), request.current, std::move(stream),
                [&] { return EncodeBlock(format, request.decoded, {.minDisp = kMinDisp, .optimal = true}); },
                {.autoAbort = true, .bestCompression = options.bestCompression});
            if (!fit.Writes()) {
                plan.refusals.push_back(Capitalised(name) + " block at " + Hex0x8(request.current) + ": the new stream is " +
                                        HexSize(fit.length) + " bytes, the old one " + HexSize(fit.old.streamLength) +
                                        " bytes; it does not fit in place. Write it elsewhere (free space, pointers "
                                        "fixed): nothing was written.");
                continue;
            }
            // The bytes put into the ROM number writeLength, while planned.length reports
            // fit.length. The extent noted in written uses the former, so it covers everything
            // that is overwritten.
            fit.stream.resize(fit.writeLength);
            planned.length = fit.length;
            planned.bytes = std::move(fit.stream);
            written.push_back({request.current, static_cast<uint32_t>(planned.bytes.size()), palette});
        } else {
            const auto size = static_cast<uint32_t>(stream.size());
            // The 0 is only a placeholder: this branch is reached with toFree, which replaces it
            // below, or with a target other than the current offset.
            uint32_t target = request.target.value_or(0);
            if (request.toFree) {
                const std::optional<uint32_t> place = ChooseFreeOffset(rom.Bytes(), size, listed);
                if (!place) {
                    plan.refusals.push_back("No free space holds the " + std::string(name) + " block (" + HexSize(size) +
                                            " bytes) within 32 MiB: nothing was written.");
                    continue;
                }
                target = *place;
            }
            // An offset found in free space passes the same checks as one the caller gave.
            const TargetDecision place = DecideNewOffset(rom.Bytes(), target, size, listed);
            if (place.verdict == TargetVerdict::misaligned) {
                plan.refusals.push_back("The " + std::string(name) + " block cannot be written at " + Hex0x8(target) +
                                        ": a block's offset must be a multiple of 4. Nothing was written.");
                continue;
            }
            if (place.verdict == TargetVerdict::beyondLimit) {
                plan.refusals.push_back("The " + std::string(name) + " block (" + HexSize(size) + " bytes) at " +
                                        Hex0x8(target) + " would make the ROM larger than 32 MiB: nothing was written.");
                continue;
            }
            // The overwrite option lifts this refusal alone. A target such as 0x1002, not a
            // multiple of 4, or one past the size limit has been refused above regardless of it.
            if (place.verdict == TargetVerdict::overwrites && !options.overwrite) {
                plan.refusals.push_back("Writing the " + std::string(name) + " block (" + HexSize(size) + " bytes) at " +
                                        Hex0x8(target) + " would overwrite " + DescribeOverwrite(place.check) +
                                        ": nothing was written (--overwrite writes it there all the same).");
                continue;
            }
            planned.offset = target;
            planned.moved = true;
            // The length must be taken before the next line moves the stream away.
            planned.length = StreamLength(stream);
            planned.bytes = std::move(stream);
            const BlockExtent extent{target, size, palette};
            written.push_back(extent);
            listed.push_back(extent);  // a later block must not land on it
        }
        // This changes the transaction's memory, not the file. It comes before the pointer search
        // so that the search runs over the ROM with the new block in it.
        rom.Write(planned.offset, planned.bytes);
        if (planned.moved && options.fixPointers) {
            const std::array<uint8_t, 4> pointer = PointerBytes(planned.offset);
            // The matches are collected in full before the first is rewritten. They are looked for
            // only after a move, as a block written in place keeps its offset and its pointers
            // stay valid.
            planned.pointers = FindPointerMatches(rom.Bytes(), planned.current, planned.offset, written);
            for (const uint32_t at : planned.pointers) rom.Write(at, pointer);
        }
        plan.blocks.push_back(std::move(planned));
    }
    return plan;
}

// Builds one journal description from the changed blocks, such as "Screen write: tileset at ...,
// map at ...", so a single undo takes the whole screen back. A refused plan, or one without a
// transaction, gives an empty outcome.
CommitOutcome CommitScreenWrite(ScreenWritePlan& plan) {
    if (plan.Refused() || !plan.rom) return {};
    std::string description = "Screen write:";
    bool first = true;
    for (const PlannedScreenBlock& block : plan.blocks) {
        if (block.unchanged) continue;
        description += std::string(first ? " " : ", ") + ScreenBlockName(block.block) + " at " + Hex0x8(block.offset);
        first = false;
        // Moves have to be recorded before Commit, which carries the index entries along and
        // stores the moves for undo.
        if (block.moved) plan.rom->RecordMove(block.current, block.offset, block.block == ScreenBlock::palette);
    }
    // When every block was unchanged the description is a bare "Screen write:", and this return
    // drops it.
    if (!plan.rom->HasChanges()) return {};
    return plan.rom->Commit(description);
}

}  // namespace tovane
