#include "app/document/index_list.h"

#include <cerrno>
#include <algorithm>

#include "platform/file.h"
#include "scan/index_files.h"

namespace tovane {

namespace {
// No index of a ROM of at most 32 MiB is longer: a huge file is not read past it.
constexpr uint64_t kMaxIndexFileBytes = uint64_t{32} << 20;
}  // namespace

IndexList IndexList::Read(const std::string& path) {
    // A link planted at an index file is no index of this ROM (a scan replaces it).
    CFile file(path, CFile::Mode::read, Links::notFollowed);
    IndexList list;
    list.m_path = file.GetFilePath();
    list.m_stamp = StampOf(list.m_path);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    // Read to the end rather than to the length found at the start: a file that changes
    // meanwhile still gives what was read.
    while (bytes.size() < kMaxIndexFileBytes) {
        const size_t ask = std::min<uint64_t>(sizeof chunk, kMaxIndexFileBytes - bytes.size());
        const uint32_t got = file.Read(chunk, static_cast<uint32_t>(ask));
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    file.Close();
    list.m_length = bytes.size();
    list.m_entries.reserve(bytes.size() / 4);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        list.m_entries.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                 static_cast<uint32_t>(bytes[i + 3]) << 24);
    return list;
}

std::optional<uint32_t> IndexList::ReadEntry() {
    // Positions are whole entries: every seek and read moves by multiples of 4.
    if (m_position % 4 != 0 || m_position / 4 >= m_entries.size()) return std::nullopt;
    const uint32_t entry = m_entries[m_position / 4];
    m_position += 4;
    return entry;
}

void IndexList::Seek(int64_t offset, From from) {
    const int64_t base = from == From::current ? static_cast<int64_t>(m_position) : 0;
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw CFileException(CFileException::Cause::badSeek, m_path, EINVAL);
    m_position = static_cast<uint64_t>(base + offset);
}

std::optional<std::pair<IndexList, IndexList>> ReadIndexFiles(const std::string& romPath) {
    try {
        IndexList images = IndexList::Read(ImageIndexPath(romPath));
        IndexList palettes = IndexList::Read(PaletteIndexPath(romPath));
        return std::pair{std::move(images), std::move(palettes)};
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

}  // namespace tovane
