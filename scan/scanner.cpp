#include "scan/scanner.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane {

namespace {

constexpr uint8_t kPointerTop = 0x08;
constexpr uint8_t kLz77Type = 0x10;
constexpr size_t kHeaderBytes = 5;
constexpr uint32_t kSmallPalette = 32;
constexpr uint32_t kLargePalette = 512;
constexpr uint32_t kImageLimit = 32768;

inline uint32_t HeaderSize(const uint8_t* header) {
    return uint32_t{header[1]} | uint32_t{header[2]} << 8 | uint32_t{header[3]} << 16;
}

// Type byte 0x10 and a stream that starts with two literals.
inline bool HeaderPasses(const uint8_t* header) { return header[0] == kLz77Type && (header[4] & 0xC0) == 0; }

inline bool IsPaletteSize(uint32_t size) { return size == kSmallPalette || size == kLargePalette; }

inline bool IsImageSize(uint32_t size, uint32_t above) { return size > above && size < kImageLimit && size % 32 == 0; }

// Records the finds of one block header, each list up to its capacity.
inline void Record(ScanLists& lists, uint32_t offset, uint32_t size, uint32_t smallestImageAbove) {
    if (IsPaletteSize(size) && lists.palettes.size() < kMaxIndexEntries)
        lists.palettes.push_back(PaletteEntry(offset, size == kLargePalette));
    if (IsImageSize(size, smallestImageAbove) && lists.images.size() < kMaxIndexEntries)
        lists.images.push_back(ImageEntry(offset));
}

inline bool BothFull(const ScanLists& lists) {
    return lists.images.size() >= kMaxIndexEntries && lists.palettes.size() >= kMaxIndexEntries;
}

}  // namespace

ScanLists PointerScan(const uint8_t* rom, size_t length) {
    ScanLists lists;
    if (length < 4) return lists;
    // A pointer with top byte 0x08 reaches the first 16 MiB only; one bit per target
    // offset marks the blocks already taken, so each block is recorded once.
    const size_t targets = std::min<size_t>(length, size_t{1} << 24);
    std::vector<uint64_t> seen((targets + 63) / 64, 0);

    const uint8_t* const end = rom + length;
    const uint8_t* top = rom + 3;  // the top byte of the pointer at position 0
    while (top < end) {
        top = static_cast<const uint8_t*>(std::memchr(top, kPointerTop, static_cast<size_t>(end - top)));
        if (top == nullptr) break;
        const uint8_t* pointer = top - 3;
        ++top;
        const uint32_t target = uint32_t{pointer[0]} | uint32_t{pointer[1]} << 8 | uint32_t{pointer[2]} << 16;
        // The five header bytes must all lie inside the ROM.
        if (target + kHeaderBytes > length) continue;
        const uint8_t* header = rom + target;
        if (!HeaderPasses(header)) continue;
        uint64_t& word = seen[target >> 6];
        const uint64_t bit = uint64_t{1} << (target & 63);
        if (word & bit) continue;
        word |= bit;
        Record(lists, target, HeaderSize(header), kSmallPalette);
        if (BothFull(lists)) break;
    }
    std::sort(lists.images.begin(), lists.images.end());
    std::sort(lists.palettes.begin(), lists.palettes.end());
    return lists;
}

ScanLists DeepScan(const uint8_t* rom, size_t length) {
    ScanLists lists;
    if (length < kHeaderBytes) return lists;
    const uint8_t* const last = rom + (length - kHeaderBytes);  // the last offset examined
    const uint8_t* at = rom;
    while (at <= last) {
        at = static_cast<const uint8_t*>(std::memchr(at, kLz77Type, static_cast<size_t>(last - at) + 1));
        if (at == nullptr) break;
        const uint8_t* header = at++;
        if ((header[4] & 0xC0) != 0) continue;
        Record(lists, static_cast<uint32_t>(header - rom), HeaderSize(header), 64);
        if (BothFull(lists)) break;
    }
    return lists;
}

std::vector<uint8_t> ReadRomForScan(const std::string& romPath) {
    CFile rom(romPath, CFile::Mode::read);
    const uint64_t length = rom.GetLength();
    if (length > kMaxIndexedRomSize)
        throw UserError(rom.GetFilePath() + " is " + std::to_string(length) +
                        " bytes long; index files can address ROM images of at most 32 MiB (33554432 bytes)");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const uint32_t got = rom.Read(bytes.data(), static_cast<uint32_t>(length));
    bytes.resize(got);
    rom.Close();
    return bytes;
}

ScanLists BuildIndexFiles(const std::string& romPath, bool deep) {
    const std::vector<uint8_t> rom = ReadRomForScan(romPath);
    ScanLists lists = deep ? DeepScan(rom.data(), rom.size()) : PointerScan(rom.data(), rom.size());
    WriteIndexFiles(romPath, lists.images, lists.palettes);
    return lists;
}

bool EnsureIndexFiles(const std::string& romPath) {
    try {
        CFile images(ImageIndexPath(romPath), CFile::Mode::read);
        CFile palettes(PaletteIndexPath(romPath), CFile::Mode::read);
        return false;
    } catch (const CFileException&) {
        // Either one missing or unreadable: both are made anew, as opening a ROM does.
    }
    BuildIndexFiles(romPath, false);
    return true;
}

}  // namespace tovane
