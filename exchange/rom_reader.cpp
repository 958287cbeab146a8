#include "exchange/rom_reader.h"

#include <algorithm>

#include "formats/workspace.h"
#include "scan/scanner.h"

namespace tovane {

RomReader::RomReader(const std::string& path) : m_file(OpenRomForScan(path, &m_size)), m_path(m_file.GetFilePath()) {}

std::vector<uint8_t> RomReader::Bytes(uint32_t offset, size_t n) {
    if (offset >= m_size) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(n, m_size - offset)));
    m_file.Seek(static_cast<int64_t>(offset), CFile::From::begin);
    size_t have = 0;
    while (have < bytes.size()) {
        const uint32_t got = m_file.Read(bytes.data() + have, static_cast<uint32_t>(bytes.size() - have));
        if (got == 0) break;  // the file got shorter since it was opened
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

BlockResult RomReader::Decode(uint32_t offset, std::vector<uint8_t>& out, std::string* message) {
    // The decode sees the workspace's window of bytes from the header on and nothing else
    // (a reference before the block's start reads the window's end), so that window is
    // all it needs of the file.
    const std::vector<uint8_t> from = Bytes(offset, static_cast<size_t>(CBlockWorkspace::kInputSize));
    const BlockResult result = DecodeBlockFrom(from, out);
    if (result != BlockResult::decoded && message) *message = BlockMessageFrom(result, from, offset);
    return result;
}

}  // namespace tovane
