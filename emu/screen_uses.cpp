/*
 * Works out which tileset and palette a map block was drawn with, by joining uses recorded on
 * separate blocks of a trace. TracedScreens goes through the blocks and asks TracedScreenOf about
 * each offset; that picks the map's bgScreen use with the most frames, and ScreenFrom matches it
 * to bgTiles uses naming the same map on the same layer. The firstColour found there is the
 * placement PlacedPaletteWords takes.
 */
#include "emu/screen_uses.h"

#include <algorithm>
#include <map>

namespace tovane::emu {
namespace {

struct Candidate {
    const TracedBlock* block = nullptr;
    uint32_t frames = 0;
    const BlockUse* lowestBank = nullptr;  // the use that places the palette
};

std::optional<TracedScreen> ScreenFrom(const TraceFile& trace, const TracedBlock& mapBlock, const BlockUse& screenUse) {
    TracedScreen screen{.map = mapBlock.source, .colors = screenUse.colors, .layer = screenUse.layer,
                        .screenBlocks = static_cast<uint32_t>(screenUse.screens.size())};
    // A map shown from several character bases has no one room for its tiles.
    if (!screenUse.screens.empty() && screenUse.charBases.size() == 1) {
        screen.screenBlock = *screenUse.screens.begin();
        screen.charBase = *screenUse.charBases.begin();
    }
    // The tilesets whose bg_tiles uses name this map, weighed by frames drawn.
    std::map<const TracedBlock*, Candidate> candidates;
    for (const TracedBlock& block : trace.blocks) {
        for (const BlockUse& use : block.uses) {
            if (use.kind != UseKind::bgTiles || !use.maps.contains(mapBlock.source.offset)) continue;
            if (use.layer != screenUse.layer) continue;
            Candidate& c = candidates[&block];
            c.block = &block;
            c.frames += use.frames;
            // Only uses with a palette compete, so screen.palette can be dereferenced below; a use
            // without a bank counts as bank 0.
            if (use.palette && (c.lowestBank == nullptr || use.bank.value_or(0) < c.lowestBank->bank.value_or(0)))
                c.lowestBank = &use;
        }
    }
    const Candidate* best = nullptr;
    for (const auto& [block, c] : candidates)
        if (best == nullptr || c.frames > best->frames) best = &c;
    if (best != nullptr) {
        screen.tiles = best->block->source;
        if (best->lowestBank != nullptr) {
            screen.palette = best->lowestBank->palette;
            // The palette's start is in bytes, two to a colour: bank 2 with start 32 gives 32 - 16
            // = 16. It goes negative when start lies further into the block than the bank's first
            // slot.
            screen.firstColour = (screen.colors == 256 ? 0 : best->lowestBank->bank.value_or(0) * 16) -
                                 static_cast<int32_t>(screen.palette->start / 2);
        }
    }
    return screen;
}

}  // namespace

std::optional<TracedScreen> TracedScreenOf(const TraceFile& trace, uint32_t mapOffset) {
    for (const TracedBlock& block : trace.blocks) {
        if (block.source.offset != mapOffset) continue;
        const BlockUse* widest = nullptr;
        for (const BlockUse& use : block.uses)
            if (use.kind == UseKind::bgScreen && (widest == nullptr || use.frames > widest->frames)) widest = &use;
        // A block at this offset without a bgScreen use does not end the search; a later one may
        // have it.
        if (widest != nullptr) return ScreenFrom(trace, block, *widest);
    }
    return std::nullopt;
}

std::vector<TracedScreen> TracedScreens(const TraceFile& trace) {
    std::vector<TracedScreen> screens;
    for (const TracedBlock& block : trace.blocks) {
        // Only the last screen added is compared, so blocks sharing an offset must follow one
        // another to be listed once.
        if (!screens.empty() && screens.back().map.offset == block.source.offset) continue;
        if (auto screen = TracedScreenOf(trace, block.source.offset)) screens.push_back(*screen);
    }
    return screens;
}

std::array<uint16_t, 256> PlacedPaletteWords(std::span<const uint8_t> decodedPalette, int32_t firstColour) {
    std::array<uint16_t, 256> words{};
    for (size_t i = 0; i + 1 < decodedPalette.size(); i += 2) {
        const int64_t slot = firstColour + static_cast<int64_t>(i / 2);
        // With firstColour -16 the first 16 words are skipped and word 16 lands in slot 0.
        if (slot < 0) continue;
        if (slot >= 256) break;
        words[static_cast<size_t>(slot)] = static_cast<uint16_t>(decodedPalette[i] | decodedPalette[i + 1] << 8);
    }
    return words;
}

}  // namespace tovane::emu
