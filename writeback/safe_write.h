// Writing into a ROM without ever leaving a half-written block behind.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace tovane {

// Writes size bytes at offset of a file open for reading and writing, in one write. The
// bytes the block will cover (and the file's length) are read first; when the write
// fails they are put back and the length restored, then the file error is rethrown.
// Writing past the end grows the file (a block appended to a ROM).
void WriteBlockSafely(CFile& file, uint64_t offset, const uint8_t* data, uint32_t size);

}  // namespace tovane
