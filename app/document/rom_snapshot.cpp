#include "app/document/rom_snapshot.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace tovane {

namespace {

// Reading a ROM costs mostly the faults of its fresh pages, which threads take at once;
// pieces below this are not worth a thread.
constexpr size_t kPieceFloor = size_t{4} << 20;
constexpr size_t kMostThreads = 4;

// Reads up to `length` bytes of the file into out, in pieces on up to four threads, and
// returns how many were read: the bytes up to the first piece that came back short (the
// file became shorter meanwhile), as one read from the start would have given them.
size_t ReadWhole(const CFile& file, uint8_t* out, size_t length) {
    const size_t threads = std::clamp<size_t>(length / kPieceFloor, 1, kMostThreads);
    const size_t piece = (length + threads - 1) / threads;
    std::vector<size_t> got(threads, 0);
    std::vector<std::exception_ptr> errors(threads);
    const auto read = [&](size_t i) {
        const size_t start = std::min(length, i * piece);
        const size_t end = std::min(length, start + piece);
        try {
            size_t have = 0;
            while (start + have < end) {
                const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(end - start - have, size_t{1} << 24));
                const uint32_t n = file.ReadAt(out + start + have, chunk, start + have);
                if (n == 0) break;
                have += n;
            }
            got[i] = have;
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(read, i);
    read(0);
    for (std::thread& helper : helpers) helper.join();
    size_t total = 0;
    for (size_t i = 0; i < threads; ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        total += got[i];
        if (got[i] < std::min(length, (i + 1) * piece) - std::min(length, i * piece)) break;
    }
    return total;
}

}  // namespace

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
    snapshot->read.Shrink(ReadWhole(rom, snapshot->read.data(), length));
    rom.Close();
    return snapshot;
}

}  // namespace tovane
