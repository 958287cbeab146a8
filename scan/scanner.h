// The two scans that fill the index files, over the ROM's bytes in memory or streamed
// once from its file; entries are in the index file format (scan/index_files.h).
//
// Pointer scan: every 32-bit little-endian value at any byte position whose top byte is
// 0x08 points at offset value & 0xFFFFFF, and in a ROM above 16 MiB one whose top byte is
// 0x09 at 0x1000000 + (value & 0xFFFFFF); the target must hold five header bytes inside
// the ROM that pass a format's header test (ScanHeader of formats/block_format.h: for
// LZ77, type 0x10 and a first flag byte with its two top bits clear). A size of 32 or
// 512 is a palette (512 marked 0x10000000), a size above 32, up to 32768 and a multiple
// of 32 an image, so a 512-byte block is both. Each list keeps its first 20480 finds in
// the order of the pointers' positions, without duplicates, and is sorted at the end.
//
// Deep scan: the same header test at every offset from 0 to length - 5, images above 64
// bytes only; no duplicates can arise, and both lists come out in offset order with the
// two kinds of palettes interleaved, 20480 entries at most each.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tovane {

struct ScanLists {
    std::vector<uint32_t> images, palettes;
};

// Which blocks the scans look for: LZ77 alone (what other programs that read the index
// files expect) or every format of the table, each with its own header test; the size
// rules are the same for all.
enum class ScanFormats { lz77, all };

ScanLists PointerScan(const uint8_t* rom, size_t length, ScanFormats formats = ScanFormats::lz77);
ScanLists DeepScan(const uint8_t* rom, size_t length, ScanFormats formats = ScanFormats::lz77);

// Either scan over a ROM handed over in consecutive pieces of any size (a pointer or a
// header may span pieces). romLength is the whole ROM's length, which the pointer scan
// needs up front to reject targets without room for a header.
class CRomScanner {
public:
    CRomScanner(bool deep, uint64_t romLength, ScanFormats formats = ScanFormats::lz77);
    ~CRomScanner();
    CRomScanner(const CRomScanner&) = delete;
    CRomScanner& operator=(const CRomScanner&) = delete;

    void Feed(const uint8_t* bytes, size_t n);
    // The lists of everything fed; call once.
    ScanLists Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The same scans over a ROM file read front to back in pieces into one small buffer, so
// that no memory the size of the ROM has to be set up: the lists equal those of
// PointerScan / DeepScan on the file's bytes. A ROM above 32 MiB is refused as by
// ReadRomForScan; file errors as CFileException.
ScanLists ScanRomFile(const std::string& romPath, bool deep, ScanFormats formats = ScanFormats::lz77);

// What a scan run away from the window's thread reports and obeys; either part may be empty.
struct ScanProgress {
    // Called on the scanning thread after each piece of the file: bytes scanned so far of
    // the ROM's length, ending with done == total (no call for an empty ROM).
    std::function<void(uint64_t done, uint64_t total)> report;
    // Looked at between pieces and once more before the index files are replaced: once it
    // is true the scan stops and nothing is written.
    const std::atomic<bool>* cancel = nullptr;
};
// ScanRomFile with progress; nothing when cancelled.
std::optional<ScanLists> ScanRomFile(const std::string& romPath, bool deep, const ScanProgress* progress,
                                     ScanFormats formats = ScanFormats::lz77);

// The ROM opened read-only, refused with a UserError naming the file and its size when it
// is above 32 MiB, which the entries cannot address; length receives its size.
CFile OpenRomForScan(const std::string& romPath, uint64_t* length = nullptr);

// The whole ROM, for a scan. A ROM above 32 MiB cannot be addressed by the entries and
// is refused with a UserError naming the file and its size; file errors as CFileException.
std::vector<uint8_t> ReadRomForScan(const std::string& romPath);

// Scans the ROM file (ScanRomFile, deep or by pointers) and replaces both index files
// beside it (WriteIndexFiles), first removing the stale temporaries of killed runs from the
// ROM's folder (RemoveStaleTemporaries). Nothing is written when the ROM cannot be read or
// is refused.
ScanLists BuildIndexFiles(const std::string& romPath, bool deep, ScanFormats formats = ScanFormats::lz77);
// The same with progress; nothing when cancelled, and then the old index files stay as
// they were.
std::optional<ScanLists> BuildIndexFiles(const std::string& romPath, bool deep, const ScanProgress* progress,
                                         ScanFormats formats = ScanFormats::lz77);

// As opening a ROM does: when either index file cannot be opened for reading, rebuilds
// both with the pointer scan. Returns true when it rebuilt them.
bool EnsureIndexFiles(const std::string& romPath);

}  // namespace tovane
