/*
 * Finds where the address of one ROM offset is stored and rewrites it as another's.
 * FindPointerMatches leaves the ROM untouched and simulates the replacements as it scans;
 * FixPointersInRom then writes the new bytes at the offsets it returns, through one transaction,
 * and reports them after the commit.
 */
#include "writeback/pointer_fixer.h"

#include <cstring>

#include "platform/format.h"
#include "platform/gba.h"
#include "writeback/rom_transaction.h"

namespace tovane {

std::array<uint8_t, 4> PointerBytes(uint32_t offset) {
    // Offset 0x1F4 becomes 0x080001F4, stored as F4 01 00 08.
    const uint32_t value = offset | kRomAddressBase;
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::string PointerChangedMessage(uint32_t matchOffset) { return "Ptr found at " + Hex8(matchOffset) + ". Changed."; }

std::vector<uint32_t> FindPointerMatches(std::span<const uint8_t> rom, uint32_t oldOffset, uint32_t newOffset,
                                         std::span<const BlockExtent> spared) {
    const std::array<uint8_t, 4> s = PointerBytes(oldOffset);
    const std::array<uint8_t, 4> r = PointerBytes(newOffset);
    std::vector<uint32_t> matches;
    // For a shorter ROM, size() - 4 below would wrap.
    if (rom.size() < 4) return matches;
    const size_t last = rom.size() - 4;
    // Only the latest replacement can reach into the bytes still to be searched.
    int64_t replaced = -8;
    // Reads the ROM as the latest replacement would leave it: after one at 100, bytes 100 to 103
    // come from r.
    const auto byteAt = [&](size_t k) {
        return static_cast<int64_t>(k) - replaced < 4 && static_cast<int64_t>(k) >= replaced
                   ? r[k - static_cast<size_t>(replaced)]
                   : rom[k];
    };
    // A block at 100 of length 8 spares positions 97 to 107.
    const auto isSpared = [&](size_t i) {
        for (const BlockExtent& block : spared)
            if (i < uint64_t{block.offset} + block.length && i + 4 > block.offset) return true;
        return false;
    };
    size_t i = 0;
    while (i <= last) {
        // Just after a replacement memchr would see the old bytes, so those positions are tested
        // singly through byteAt.
        if (static_cast<int64_t>(i) - replaced >= 4) {
            // Far from any replacement: jump to the next candidate first byte.
            const void* hit = std::memchr(rom.data() + i, s[0], last + 1 - i);
            if (!hit) break;
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - rom.data());
        }
        if (byteAt(i) == s[0] && byteAt(i + 1) == s[1] && byteAt(i + 2) == s[2] && byteAt(i + 3) == s[3] &&
            !isSpared(i)) {
            matches.push_back(static_cast<uint32_t>(i));
            replaced = static_cast<int64_t>(i);
        }
        ++i;
    }
    return matches;
}

int FixPointersInRom(const std::string& romPath, uint32_t oldOffset, uint32_t newOffset,
                     const std::function<void(uint32_t matchOffset)>& onMatch,
                     const std::function<void(const std::string& warning)>& onWarning) {
    RomTransaction rom(romPath);
    const std::vector<uint32_t> matches = FindPointerMatches(rom.Bytes(), oldOffset, newOffset);
    const std::array<uint8_t, 4> r = PointerBytes(newOffset);
    // Ascending order matters: where matches overlap, the later write must win, as it did in the
    // search.
    for (const uint32_t at : matches) rom.Write(at, r);
    if (onWarning && rom.HasChanges())
        for (const std::string& warning : rom.JournalWarnings()) onWarning(warning);
    // With equal offsets nothing differs, so Commit writes nothing, yet the matches are still
    // reported and counted.
    rom.Commit("fix-pointers " + Hex8(oldOffset) + " -> " + Hex8(newOffset));
    for (const uint32_t at : matches) onMatch(at);
    return static_cast<int>(matches.size());
}

}  // namespace tovane
