#include "scan/index_files.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "platform/file.h"

namespace tovane {

namespace {

std::string BesideRom(const std::string& romPath, const char* extension) {
    const std::filesystem::path rom(romPath);
    return (rom.parent_path() / (rom.filename().string() + extension)).string();
}

// A name of our own in the index file's folder: the process id keeps two programs
// apart, the counter two writes of one program.
std::string TemporaryName(const std::string& indexPath) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(indexPath);
    std::string name(1, '.');
    name += target.filename().string();
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    return (target.parent_path() / name).string();
}

void RemoveQuietly(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

// Writes the entries to a new temporary file and returns its name; a failure removes
// it and reports the error against the index file itself.
std::string WriteTemporary(const std::string& indexPath, const std::vector<uint32_t>& entries) {
    std::vector<uint8_t> bytes(entries.size() * kEntryBytes);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        bytes[4 * i] = static_cast<uint8_t>(e);
        bytes[4 * i + 1] = static_cast<uint8_t>(e >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(e >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(e >> 24);
    }
    const std::string temporary = TemporaryName(indexPath);
    bool created = false;
    try {
        CFile file(temporary, CFile::Mode::createWrite);
        created = true;
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.Flush();
        file.Close();
    } catch (const CFileException& e) {
        if (created) RemoveQuietly(temporary);
        throw CFileException(e.GetCause(), FullPath(indexPath), e.GetOsError());
    }
    return temporary;
}

}  // namespace

std::string ImageIndexPath(const std::string& romPath) { return BesideRom(romPath, ".spr"); }

std::string PaletteIndexPath(const std::string& romPath) { return BesideRom(romPath, ".pal"); }

std::vector<uint32_t> ParseIndexEntries(std::span<const uint8_t> bytes) {
    std::vector<uint32_t> entries(bytes.size() / kEntryBytes);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* p = bytes.data() + kEntryBytes * i;
        entries[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return entries;
}

std::vector<uint32_t> ReadIndexEntries(const std::string& indexPath) {
    CFile file(indexPath, CFile::Mode::read);
    // Read in pieces until the end rather than by the length found at the start, so a
    // file that changes meanwhile still gives whole entries of what was read.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    while (true) {
        const uint32_t got = file.Read(chunk, sizeof chunk);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    file.Close();
    return ParseIndexEntries(bytes);
}

void WriteIndexFiles(const std::string& romPath, const std::vector<uint32_t>& images,
                     const std::vector<uint32_t>& palettes) {
    const std::string palettePath = PaletteIndexPath(romPath);
    const std::string imagePath = ImageIndexPath(romPath);
    const std::string paletteTemporary = WriteTemporary(palettePath, palettes);
    std::string imageTemporary;
    try {
        imageTemporary = WriteTemporary(imagePath, images);
        ReplaceFile(paletteTemporary, palettePath);
    } catch (...) {
        RemoveQuietly(paletteTemporary);
        RemoveQuietly(imageTemporary);
        throw;
    }
    try {
        ReplaceFile(imageTemporary, imagePath);
    } catch (...) {
        RemoveQuietly(imageTemporary);
        throw;
    }
}

}  // namespace tovane
