/*
 * Moves raw bytes between caller-owned buffers and files: a read is bounded by the file's length
 * first, a write replaces the file atomically.
 */
#include "exchange/raw.h"

#include <span>

#include "platform/atomic_file.h"
#include "platform/file.h"

namespace tovane {

RawLoad ReadRawFile(const std::string& path, uint8_t* buffer) {
    CFile file(path, CFile::Mode::read);
    const uint64_t length = file.GetLength();
    RawLoad result;
    // Compared in 64 bits, before the narrowing cast below: 32768 bytes load, 32769 do not.
    if (length > kMaxRawLength) {
        result.tooBig = true;
        file.Close();
        return result;
    }
    result.length = static_cast<int32_t>(file.Read(buffer, static_cast<uint32_t>(length)));
    file.Close();
    return result;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    WriteFileAtomically(path, std::span<const uint8_t>(data, size));
}

}  // namespace tovane
