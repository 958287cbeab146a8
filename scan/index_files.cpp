#include "scan/index_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/side_files.h"

namespace tovane {

namespace {

std::string BesideRom(const std::string& romPath, const char* extension) {
    const std::filesystem::path rom(romPath);
    return (rom.parent_path() / (rom.filename().string() + extension)).string();
}

// Writes the entries to the index file's temporary; nothing is visible until Commit.
void WriteEntries(AtomicFile& file, const std::vector<uint32_t>& entries) {
    std::vector<uint8_t> bytes(entries.size() * kEntryBytes);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        bytes[4 * i] = static_cast<uint8_t>(e);
        bytes[4 * i + 1] = static_cast<uint8_t>(e >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(e >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(e >> 24);
    }
    file.Write(bytes);
}

}  // namespace

std::string ImageIndexPath(const std::string& romPath) { return BesideRom(romPath, kImageIndexSuffix); }

std::string PaletteIndexPath(const std::string& romPath) { return BesideRom(romPath, kPaletteIndexSuffix); }

std::vector<uint32_t> ParseIndexEntries(std::span<const uint8_t> bytes) {
    std::vector<uint32_t> entries(std::min(bytes.size() / kEntryBytes, kMaxIndexEntries));
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* p = bytes.data() + kEntryBytes * i;
        entries[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return entries;
}

std::vector<uint32_t> ReadIndexEntries(CFile& file) {
    // Read in pieces until the end or the cap rather than by the length found at the
    // start: a file that changes meanwhile still gives whole entries of what was read,
    // and a huge file (not one a scan wrote) costs no more memory than a full index.
    std::vector<uint8_t> bytes;
    constexpr size_t kWanted = kMaxIndexEntries * kEntryBytes;
    uint8_t chunk[16384];
    while (bytes.size() < kWanted) {
        const size_t ask = std::min(sizeof chunk, kWanted - bytes.size());
        const uint32_t got = file.Read(chunk, static_cast<uint32_t>(ask));
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return ParseIndexEntries(bytes);
}

IndexEntryReader::IndexEntryReader(const std::string& indexPath)
    : m_file(std::make_unique<CFile>(indexPath, CFile::Mode::read, Links::notFollowed)) {}

IndexEntryReader::~IndexEntryReader() = default;

bool IndexEntryReader::Next(uint32_t& entry) {
    if (m_given >= kMaxIndexEntries) return false;
    while (m_have - m_at < kEntryBytes) {
        if (m_ended) return false;
        // What is left of an entry cut by a read moves to the front to be completed.
        const size_t left = m_have - m_at;
        std::memmove(m_chunk, m_chunk + m_at, left);
        m_at = 0;
        m_have = left;
        const uint32_t got = m_file->Read(m_chunk + m_have, static_cast<uint32_t>(sizeof m_chunk - m_have));
        if (got == 0) m_ended = true;
        m_have += got;
    }
    const uint8_t* p = m_chunk + m_at;
    entry = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    m_at += kEntryBytes;
    ++m_given;
    return true;
}

std::vector<uint32_t> ReadIndexEntries(const std::string& indexPath) {
    CFile file(indexPath, CFile::Mode::read, Links::notFollowed);
    std::vector<uint32_t> entries = ReadIndexEntries(file);
    file.Close();
    return entries;
}

void WriteIndexFiles(const std::string& romPath, const std::vector<uint32_t>& images,
                     const std::vector<uint32_t>& palettes) {
    // Both lists are complete in their temporaries before either file is replaced; an
    // error before the first Commit leaves both old files, and the temporaries go with
    // the AtomicFiles. A link planted at either name is replaced, never written through.
    AtomicFile paletteFile(PaletteIndexPath(romPath), Durability::flushed, Links::notFollowed);
    WriteEntries(paletteFile, palettes);
    AtomicFile imageFile(ImageIndexPath(romPath), Durability::flushed, Links::notFollowed);
    WriteEntries(imageFile, images);
    paletteFile.Commit();
    imageFile.Commit();
}

}  // namespace tovane
