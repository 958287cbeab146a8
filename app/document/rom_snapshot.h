// The ROM's bytes as read from disk, shared read-only by the document, its views and
// their workers. A snapshot never changes; a ROM changed on disk gives a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/document/file_stamp.h"

namespace tovane {

struct RomSnapshot {
    std::vector<uint8_t> bytes;
    // Which file it was read from, to tell when the file on disk is another one.
    FileStamp stamp;
    int64_t changed = 0;  // the inode's change time with the stamp (nanoseconds)
    std::span<const uint8_t> Bytes() const { return bytes; }
    size_t Size() const { return bytes.size(); }
};

// The snapshot of path: `current` again while the file on disk is still the one it was
// read from (same device, inode, size and modification time), else the file read anew.
// Throws CFileException as opening and reading the file does.
std::shared_ptr<const RomSnapshot> ReadRomSnapshot(const std::string& path,
                                                   std::shared_ptr<const RomSnapshot> current = nullptr);

}  // namespace tovane
