// Where a moved block may go. Free space is what a block can cover without destroying
// anything: bytes past the end of the ROM, or a run of one filler value (0xFF or 0x00)
// that overlaps no block the index files list and lies past the cartridge header
// (kCartridgeHeaderSize): the header's zero bytes are never free.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovane {

// A block the index files list: its offset and the bytes its stream covers.
struct BlockExtent {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool palette = false;  // listed in the palette index
};

struct FreeRun {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t filler = 0xFF;
};

// Runs of one filler value (0xFF or 0x00) of at least minLength bytes, in ROM order, cut
// where a listed block overlaps them; none starts before the end of the header.
std::vector<FreeRun> FindFreeRuns(std::span<const uint8_t> rom, uint32_t minLength,
                                  std::span<const BlockExtent> listed);

// Filler bytes kept untouched at the start of a run: they may be the end of a table that
// happens to end in the filler value.
inline constexpr uint32_t kFreeSpaceMargin = 16;

// A 4-aligned offset for a block of `size` bytes: inside the latest free run that holds
// it after the margin, else the end of the ROM rounded up to 4 (and never inside the
// header). Nothing when the block would make the ROM larger than 32 MiB.
std::optional<uint32_t> ChooseFreeOffset(std::span<const uint8_t> rom, uint32_t size,
                                         std::span<const BlockExtent> listed);

// What writing `size` bytes at `offset` would overwrite: the cartridge header when it
// covers any of it, the listed blocks it overlaps and, when any byte it covers inside
// the ROM is not one filler value shared by all of them, the first such byte.
struct TargetCheck {
    bool header = false;
    std::vector<BlockExtent> blocks;
    std::optional<uint32_t> nonEmptyAt;
    bool Free() const { return !header && blocks.empty() && !nonEmptyAt; }
};
TargetCheck CheckTarget(std::span<const uint8_t> rom, uint32_t offset, uint32_t size,
                        std::span<const BlockExtent> listed);

// One line for the check, e.g. "the image block at 0x00001000, the palette block at
// 0x00002000 and non-empty bytes at 0x00002400"; the header comes first, as "the
// cartridge header (0x00000000 to 0x000000BF)".
std::string DescribeOverwrite(const TargetCheck& check);

}  // namespace tovane
