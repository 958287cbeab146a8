// An index file read into memory, with the position a reader of the file would have:
// the walk through the image index and the palettes steps through it as it stepped
// through the open file, without a file held open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/document/file_stamp.h"

namespace tovane {

class IndexList {
public:
    IndexList() = default;
    // Reads the whole file (file errors as CFileException naming it). Past 32 MiB,
    // which no index of a ROM of at most 32 MiB reaches, the rest is not read.
    static IndexList Read(const std::string& path);

    bool IsOpen() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // The file's whole entries; a partial last entry is not one.
    const std::vector<uint32_t>& Entries() const { return m_entries; }
    // The file's length in bytes, a partial last entry included.
    uint64_t Length() const { return m_length; }
    uint64_t Position() const { return m_position; }
    // True when the file on disk is no longer the one read (changed, replaced or gone).
    bool ChangedOnDisk() const { return IsOpen() && StampOf(m_path) != m_stamp; }

    // The entry at the position, the position 4 bytes on; nothing when no whole entry is
    // left there (the position stays).
    std::optional<uint32_t> ReadEntry();
    // From the start (begin) or the position (current). A position before the start
    // throws "Seek failed on" the file, as a seek of the file did; past the end is allowed.
    enum class From { begin, current };
    void Seek(int64_t offset, From from);
    void SeekToBegin() { m_position = 0; }

private:
    std::string m_path;
    std::vector<uint32_t> m_entries;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
    std::optional<FileStamp> m_stamp;
};

// Both index files of a ROM, image index first; nothing when either cannot be read.
std::optional<std::pair<IndexList, IndexList>> ReadIndexFiles(const std::string& romPath);

}  // namespace tovane
