// Raw files: the decoded bytes of one block, no header. Dumps are written by
// CBlockWorkspace::DumpBlock; this reads one back for Load RAW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovane {

// The largest raw file that loads: the largest block the decoder produces.
constexpr uint32_t kMaxRawLength = 32768;
// What the window shows for a larger file.
inline constexpr const char* kRawTooBigMessage = "RAW too big";

struct RawLoad {
    bool tooBig = false;  // nothing was read
    int32_t length = 0;   // bytes read into the buffer
};

// Reads the whole file at path into buffer (kMaxRawLength bytes) when it holds at most
// kMaxRawLength bytes; a larger file reads nothing and gives tooBig. File errors throw
// CFileException.
RawLoad ReadRawFile(const std::string& path, uint8_t* buffer);

// Replaces the file at path with these bytes as a whole, through an AtomicFile: no reader
// ever sees a part, and a failure leaves the old file. Errors throw CFileException naming
// path; no temporary stays.
void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace tovane
