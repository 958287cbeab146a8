// zlib's CRC-32 (the same values as crc32_z and crc32_combine), worked out by carry-less
// multiplication where the processor has it: the whole-ROM checksums of a commit and an
// undo run several times faster than zlib's table-driven loop on the same core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovane {

// The checksum of bytes continuing `crc` (0 to start), as crc32_z(crc, bytes) gives it.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The checksum of A followed by B from those of A and B, as crc32_combine gives it.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

// Whether Crc32 folds with carry-less multiplication on this processor (else it is zlib's).
bool Crc32IsFolded();

}  // namespace tovane
