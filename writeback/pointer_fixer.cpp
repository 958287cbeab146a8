#include "writeback/pointer_fixer.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/gba.h"
#include "writeback/safe_write.h"

namespace tovane {

namespace {
constexpr uint32_t kChunk = 1024;
}  // namespace

int FixPointersInRom(const std::string& romPath, uint32_t oldOffset, uint32_t newOffset,
                     const std::function<void(uint32_t matchOffset)>& onMatch) {
    const uint32_t search = oldOffset | kRomAddressBase;
    const uint32_t replacement = newOffset | kRomAddressBase;
    const uint8_t s[4] = {static_cast<uint8_t>(search), static_cast<uint8_t>(search >> 8),
                          static_cast<uint8_t>(search >> 16), static_cast<uint8_t>(search >> 24)};
    const uint8_t r[4] = {static_cast<uint8_t>(replacement), static_cast<uint8_t>(replacement >> 8),
                          static_cast<uint8_t>(replacement >> 16), static_cast<uint8_t>(replacement >> 24)};

    CFile rom(romPath, CFile::Mode::readWrite);
    const uint64_t length = rom.GetLength();
    int changed = 0;
    // The chunk and the three bytes after it, so that a value starting in its last three
    // positions is seen too.
    uint8_t buffer[kChunk + 3];
    for (uint64_t start = 0; start < length; start += kChunk) {
        rom.Seek(static_cast<int64_t>(start), CFile::From::begin);
        const uint32_t n = rom.Read(buffer, kChunk + 3);
        const uint32_t own = static_cast<uint32_t>(std::min<uint64_t>(kChunk, length - start));
        for (uint32_t i = 0; i < own && i + 4 <= n; ++i) {
            if (std::memcmp(buffer + i, s, 4) != 0) continue;
            onMatch(static_cast<uint32_t>(start + i));
            std::memcpy(buffer + i, r, 4);
            // The chunk as it now is, with the bytes a straddling value reaches into.
            WriteBlockSafely(rom, start, buffer, std::max(own, i + 4));
            ++changed;
        }
    }
    rom.Close();
    return changed;
}

}  // namespace tovane
