/*
 * Copies the bytes it is about to cover into memory, writes, and rolls back from that copy on a
 * file error.
 */
#include "writeback/safe_write.h"

#include <vector>

namespace tovane {

void WriteBlockSafely(CFile& file, uint64_t offset, const uint8_t* data, uint32_t size) {
    const uint64_t oldLength = file.GetLength();
    std::vector<uint8_t> old;
    if (offset < oldLength) {
        // Only the overlap with the existing file is saved: at offset 0xF8 of a 0x100-byte file, a
        // 0x10-byte block saves 8 bytes. The other 8 are growth, which SetLength cuts off again
        // after a failure.
        old.resize(static_cast<size_t>(std::min<uint64_t>(size, oldLength - offset)));
        file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
        old.resize(file.Read(old.data(), static_cast<uint32_t>(old.size())));
    }
    try {
        file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
        file.Write(data, size);
        file.Flush();
    } catch (const CFileException&) {
        // Put back what was there; if even that fails, the first error is the one to report.
        try {
            if (!old.empty()) {
                file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
                file.Write(old.data(), static_cast<uint32_t>(old.size()));
            }
            if (file.GetLength() != oldLength) file.SetLength(oldLength);
            file.Flush();
        } catch (const CFileException&) {
        }
        throw;
    }
}

}  // namespace tovane
