#include "app/document/rom_snapshot.h"

#include "platform/file.h"

namespace tovane {

std::shared_ptr<const RomSnapshot> ReadRomSnapshot(const std::string& path, std::shared_ptr<const RomSnapshot> current) {
    if (current && StampOf(path) == current->stamp) return current;
    CFile rom(path, CFile::Mode::read);
    auto snapshot = std::make_shared<RomSnapshot>();
    // The stamp is taken before the bytes: a change while reading gives a new read next time.
    snapshot->stamp = StampOf(path, &snapshot->changed).value_or(FileStamp{});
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
