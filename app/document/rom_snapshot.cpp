#include "app/document/rom_snapshot.h"

#include "platform/file.h"

namespace tovane {


std::shared_ptr<const RomSnapshot> ReadRomSnapshot(const std::string& path, std::shared_ptr<const RomSnapshot> current) {
    if (current && StampOf(path) == current->stamp) return current;
    CFile rom(path, CFile::Mode::read);
    auto snapshot = std::make_shared<RomSnapshot>();
    // The stamp is taken before the bytes: a change while reading gives a new read next time.
    snapshot->stamp = StampOf(path, &snapshot->changed).value_or(FileStamp{});
    const auto length = static_cast<size_t>(rom.GetLength());
    // Small pages: the window's thread maps memory while this reads, and must not wait for
    // the kernel to make huge pages.
    snapshot->read = LargeBuffer(length, LargeBuffer::Pages::small);
    ReadInto(rom, snapshot->read);
    rom.Close();
    return snapshot;
}

}  // namespace tovane
