// Which file a path named when it was read: another program's write (a rename over it, or
// bytes written into it) gives another stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovane {

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at path now; nothing when there is none. `changed`, when
// given, receives the inode's change time (nanoseconds), which no program can set back.
std::optional<FileStamp> StampOf(const std::string& path, int64_t* changed = nullptr);

}  // namespace tovane
