// A ROM file read only where a command looks: one block (its header, then as much of its
// stream as the decode reaches) and short runs of bytes, never the whole file. For the
// commands that need one block or two of a ROM that may be 32 MiB (render, dump).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/extract.h"
#include "platform/file.h"

namespace tovane {

class RomReader {
public:
    // Opens the ROM as OpenRomForScan does: a ROM above 32 MiB is refused with a
    // UserError naming it, file errors are CFileException.
    explicit RomReader(const std::string& path);

    uint64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }
    // Up to n bytes from offset: fewer at the end of the ROM, none past it.
    std::vector<uint8_t> Bytes(uint32_t offset, size_t n);
    // What DecodeBlock gives over the whole file's bytes; when not decoded, *message (if
    // given) receives BlockMessage's text.
    BlockResult Decode(uint32_t offset, std::vector<uint8_t>& out, std::string* message = nullptr);

private:
    uint64_t m_size = 0;  // before m_file, which sets it as it opens
    CFile m_file;
    std::string m_path;
};

}  // namespace tovane
