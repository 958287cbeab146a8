// The two index files beside a ROM: the image index (ROM file name + ".spr") and the
// palette index (+ ".pal"), each a headerless array of 32-bit little-endian entries.
// An entry is 0x08000000 plus the file offset of an LZ77 block, the ROM address the
// console sees; palette entries of 512-byte (256-colour) palettes add 0x10000000.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gba.h"

namespace tovane {

class CFile;
constexpr size_t kMaxIndexEntries = 20480;  // per list and scan
constexpr uint32_t kEntryBytes = 4;

constexpr uint32_t EntryOffset(uint32_t entry) { return entry & kRomOffsetMask; }
constexpr bool IsPalette256(uint32_t entry) { return (entry & kPalette256Flag) != 0; }
constexpr uint32_t ImageEntry(uint32_t offset) { return kRomAddressBase + offset; }
constexpr uint32_t PaletteEntry(uint32_t offset, bool colors256) {
    return kRomAddressBase + offset + (colors256 ? kPalette256Flag : 0);
}

// Always in the ROM's own folder: game.gba gives game.gba.spr and game.gba.pal.
std::string ImageIndexPath(const std::string& romPath);
std::string PaletteIndexPath(const std::string& romPath);

// The entries of an index file's bytes, at most the first kMaxIndexEntries (no scan
// writes more); a partial last entry is ignored.
std::vector<uint32_t> ParseIndexEntries(std::span<const uint8_t> bytes);
// Reads the entries of an index file, in pieces and no further than kMaxIndexEntries
// whatever the file's size (file errors as CFileException; a symlink at the path is
// refused, never read through).
std::vector<uint32_t> ReadIndexEntries(const std::string& indexPath);
// The same from an open index file's current position; it is left after what was read.
std::vector<uint32_t> ReadIndexEntries(CFile& file);

// An index file read as it is walked: its entries one by one, in pieces of the file, so a
// walk that stops early (a palette choice near the start) reads no further. The entries
// are ReadIndexEntries's: at most kMaxIndexEntries, a partial last one ignored.
class IndexEntryReader {
public:
    // File errors as CFileException; a symlink at the path is refused, never read through.
    explicit IndexEntryReader(const std::string& indexPath);
    ~IndexEntryReader();
    IndexEntryReader(const IndexEntryReader&) = delete;
    IndexEntryReader& operator=(const IndexEntryReader&) = delete;

    // The next entry; false at the end of the file or the cap.
    bool Next(uint32_t& entry);

private:
    std::unique_ptr<CFile> m_file;
    uint8_t m_chunk[16384];
    size_t m_at = 0, m_have = 0;  // the unread bytes of the chunk: [m_at, m_have)
    size_t m_given = 0;
    bool m_ended = false;
};

// Replaces both index files of the ROM with these lists, palette index first. Each list
// goes to its own AtomicFile in the ROM's folder and both are complete before either is
// renamed over the old index file; if writing either fails, both old files stay as they
// were and no temporary is left. File errors name the index file concerned. A symlink at
// either name is replaced itself; the file it names is left alone.
void WriteIndexFiles(const std::string& romPath, const std::vector<uint32_t>& images,
                     const std::vector<uint32_t>& palettes);

}  // namespace tovane
