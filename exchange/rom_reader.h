// A ROM file read only where a command looks: one block (its header, then as much of its
// stream as the decode reaches) and short runs of bytes, never the whole file. For the
// commands that need one block or two of a ROM that may be 32 MiB (render, dump).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // given) receives BlockMessage's text. An LZ77 block reads only the bytes its size
    // field lets its stream reach and the window's last 4 KiB (where a reference before
    // its start reads), not the whole window; successive decodes share one window.
    BlockResult Decode(uint32_t offset, std::vector<uint8_t>& out, std::string* message = nullptr);

private:
    // Fills [from, to) of the window with the file's bytes at offset + from, zeros past the
    // ROM's end (as a decode near the end sees them); the bytes actually read.
    size_t Fill(uint32_t offset, size_t from, size_t to);

    uint64_t m_size = 0;  // before m_file, which sets it as it opens
    CFile m_file;
    std::string m_path;
    std::unique_ptr<uint8_t[]> m_window;  // CBlockWorkspace::kInputSize bytes, not cleared
};

}  // namespace tovane
