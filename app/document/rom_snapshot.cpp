#include "app/document/rom_snapshot.h"

#include <sys/stat.h>

#include "platform/file.h"

namespace tovane {

std::shared_ptr<const RomSnapshot> ReadRomSnapshot(const std::string& path, std::shared_ptr<const RomSnapshot> current) {
    struct stat st {};
    if (current && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_dev) == current->device && static_cast<uint64_t>(st.st_ino) == current->inode &&
        static_cast<uint64_t>(st.st_size) == current->Size() &&
        int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec == current->modified)
        return current;
    CFile rom(path, CFile::Mode::read);
    auto snapshot = std::make_shared<RomSnapshot>();
    // The identity is taken before the bytes: a change while reading gives a new read next time.
    if (::stat(path.c_str(), &st) == 0) {
        snapshot->device = static_cast<uint64_t>(st.st_dev);
        snapshot->inode = static_cast<uint64_t>(st.st_ino);
        snapshot->modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    }
    const uint64_t length = rom.GetLength();
    snapshot->bytes.resize(static_cast<size_t>(length));
    size_t have = 0;
    while (have < snapshot->bytes.size()) {
        const uint32_t got = rom.Read(snapshot->bytes.data() + have,
                                      static_cast<uint32_t>(std::min<size_t>(snapshot->bytes.size() - have, 1u << 24)));
        if (got == 0) break;
        have += got;
    }
    snapshot->bytes.resize(have);
    rom.Close();
    return snapshot;
}

}  // namespace tovane
