// The screens a trace saw: for a map block the game put into a screen block, the tileset
// whose tiles its entries drew, the palette those tiles were drawn with and where that
// palette's colours lay in palette memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emu/uses_file.h"

namespace tovane::emu {

struct TracedScreen {
    SourceRef map;                     // the map block as the trace names it
    std::optional<SourceRef> tiles{};  // the tileset its entries drew from, when one block did
    std::optional<PaletteUse> palette{};
    // The colour slot of palette memory (0 to 255) that the palette block's first colour
    // filled, when the palette is known: bank x 16 - start / 2 of the lowest bank drawn.
    std::optional<int32_t> firstColour{};
    uint16_t colors = 16;  // 16 or 256: the background's colour mode
    std::optional<uint8_t> layer{};
    uint32_t screenBlocks = 0;  // how many 2 KiB screen blocks its entries filled
    // Where its background lay in video memory, when the trace recorded one place: the
    // first of its screen blocks (2 KiB units) and the layer's character base (16 KiB).
    std::optional<uint8_t> screenBlock{};
    std::optional<uint8_t> charBase{};
};

// The screen the trace saw the map at mapOffset make; nothing when the trace has no
// bg_screen use of a block there. Of several tilesets the one drawn the most frames.
std::optional<TracedScreen> TracedScreenOf(const TraceFile& trace, uint32_t mapOffset);

// Every map block the trace saw in a screen, by offset.
std::vector<TracedScreen> TracedScreens(const TraceFile& trace);

// 256 colour words with the palette block's decoded words placed where the console had
// them (from firstColour), the rest 0; words past slot 255 and before slot 0 are left out.
std::array<uint16_t, 256> PlacedPaletteWords(std::span<const uint8_t> decodedPalette, int32_t firstColour);

}  // namespace tovane::emu
