// Writing a screen back: its tileset, its map and (when asked) its palette as one
// transaction with one undo record. Each block keeps its own format (the type byte of the
// block there now), goes in place when its new stream fits there, or to the place asked
// for (an offset, or free space) with the pointers to it fixed when asked. A block whose
// decoded bytes did not change is not written at all, so an unedited screen leaves the
// ROM as it was. Either every block is written or none: a screen half written shows
// garbage in the game.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "writeback/free_space.h"
#include "writeback/rom_transaction.h"

namespace tovane {

enum class ScreenBlock { tiles, map, palette };
// "tileset", "map", "palette".
const char* ScreenBlockName(ScreenBlock block);

struct ScreenBlockRequest {
    ScreenBlock block = ScreenBlock::tiles;
    uint32_t current = 0;           // the block's offset now
    std::vector<uint8_t> decoded{};  // what it is to decode to
    // Where it goes: nothing for in place, an offset, or free space (the latest free run
    // that holds it, else the ROM's end).
    std::optional<uint32_t> target{};
    bool toFree = false;
    // Raw bytes of this length at `current` instead of a block: written as they are, in
    // place only, and refused when the new bytes are longer.
    std::optional<uint32_t> rawLength{};
};

struct ScreenWriteOptions {
    bool fixPointers = false;
    bool bestCompression = false;
    bool overwrite = false;  // a moved block may cover listed blocks or bytes that are not filler
};

struct PlannedScreenBlock {
    ScreenBlock block = ScreenBlock::tiles;
    uint32_t current = 0;
    uint32_t offset = 0;          // where it is written
    bool unchanged = false;       // decodes to these bytes already: not written
    bool moved = false;
    uint32_t length = 0;          // the stream written, without padding
    std::vector<uint8_t> bytes{};  // what goes at offset
    std::vector<uint32_t> pointers{};  // changed to the moved block
};

struct ScreenWritePlan {
    std::vector<PlannedScreenBlock> blocks;
    // Why nothing can be written; empty when the plan may be committed.
    std::vector<std::string> refusals;
    std::unique_ptr<RomTransaction> rom;  // the ROM as read, with the plan's changes made
    bool Refused() const { return !refusals.empty(); }
    // Whether committing changes any byte.
    bool Writes() const;
};

// Decides every block against the ROM as it is on disk (its index files name the blocks a
// move must not cover), in the order given; later blocks see the ROM as earlier ones left
// it. Throws what RomTransaction throws.
ScreenWritePlan PlanScreenWrite(const std::string& romPath, std::vector<ScreenBlockRequest> requests,
                                const ScreenWriteOptions& options);

// Commits a plan that was not refused as one transaction ("Screen write: tileset at …,
// map at …"), the index entries of moved blocks following them. Nothing is written for a
// plan that changes no byte.
CommitOutcome CommitScreenWrite(ScreenWritePlan& plan);

}  // namespace tovane
