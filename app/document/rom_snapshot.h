// The ROM's bytes as read from disk, shared read-only by the document, its views and
// their workers. A snapshot never changes; a ROM changed on disk gives a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/document/file_stamp.h"
#include "platform/large_buffer.h"

namespace tovane {

struct RomSnapshot {
    // The bytes handed over from memory (a transaction's); a snapshot read from the file
    // holds them in `read` instead, memory that costs a few page faults where a vector's
    // zeroing costs thousands, and Bytes() gives whichever it holds.
    std::vector<uint8_t> bytes;
    LargeBuffer read;
    // Which file it was read from, to tell when the file on disk is another one.
    FileStamp stamp;
    int64_t changed = 0;  // the inode's change time with the stamp (nanoseconds)
    std::span<const uint8_t> Bytes() const { return read.size() != 0 ? read.Bytes() : std::span<const uint8_t>(bytes); }
    size_t Size() const { return Bytes().size(); }
};

// The snapshot of path: `current` again while the file on disk is still the one it was
// read from (same device, inode, size and modification time), else the file read anew.
// Throws CFileException as opening and reading the file does.
std::shared_ptr<const RomSnapshot> ReadRomSnapshot(const std::string& path,
                                                   std::shared_ptr<const RomSnapshot> current = nullptr);

}  // namespace tovane
