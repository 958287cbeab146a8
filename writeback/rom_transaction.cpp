#include "writeback/rom_transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_metadata.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "writeback/crc32.h"

// The undo journal, "<ROM>.undo". Integers are 32-bit little-endian.
//
//   header   24 bytes: "TovUndo\n", version (2), how many records were dropped as older
//            than the levels kept, how many as damaged, crc32 of the 20 bytes before
//   records  oldest first, newest last, each:
//     marker        "TvRc", where a reader finds the next record after a damaged one
//     length        bytes of the record after the next field, its checksum included
//     notLength     ~length: a damaged length is seen at once
//     flags         1: touchedAfter is known
//     descLength    then descLength bytes of UTF-8: what the write was
//     sizeBefore    the ROM's length before the write
//     sizeAfter     its length after the write (never smaller: writes only grow a ROM)
//     crcBefore     crc32 of the whole ROM before the write
//     crcAfter      crc32 of the whole ROM as the write left it
//     touchedAfter  crc32 of what the write left in the bytes it touched: each change's
//                   range in order, then the bytes it added past sizeBefore
//     moveCount     then moveCount times: from, to, kind (0 image, 1 palette): the blocks
//                   the write moved
//     indexCount    then indexCount times (one per index file the write changed): kind,
//                   crc32 of the file before and after, entryCount, then entryCount times
//                   the entry's number in the file and its value before and after
//     changeCount   then changeCount times: offset, byteCount, the byteCount bytes the
//                   ROM held there before the write (all below sizeBefore)
//     crc           crc32 of the record from its marker up to here
//
// Version 1 journals (a 12-byte header, records of length, description, the four sizes
// and checksums, moves and changes, and crc) are read as records whose touched bytes are
// the whole ROM; the next commit writes them as version 2.
//
// A commit writes the ROM's and the journal's temporaries in full, then renames the
// journal, then the ROM, then the index files. A kill between them leaves a journal whose
// newest record the ROM does not show yet: the ROM then holds that record's old bytes
// (what undo recognises as a write not applied, or restored by an undo that was
// stopped), and the index files still the entries before the move. An undo renames the
// index files first, then the ROM, then the journal. Records that fail their checksum are
// named and skipped; every length read is bounded by what is left of the file and by
// 32 MiB.

namespace tovane {

namespace {

constexpr char kMagic[8] = {'T', 'o', 'v', 'U', 'n', 'd', 'o', '\n'};
constexpr char kMarker[4] = {'T', 'v', 'R', 'c'};
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytesV1 = sizeof kMagic + 4;
constexpr size_t kHeaderBytes = sizeof kMagic + 16;
constexpr size_t kFraming = sizeof kMarker + 8;
constexpr uint32_t kTouchedKnown = 1;
constexpr size_t kMaxDescriptionBytes = 4096;
constexpr uint32_t kMaxMoves = 16;
// Older records are dropped once the journal holds more than this (the newest is kept
// whatever its size), so that a commit never rewrites more than about one ROM's worth.
constexpr size_t kJournalBudget = kMaxRomSize;
constexpr size_t kMaxIndexBytes = 2 * (16 + kMaxIndexEntries * 12);
// No record we write is longer: a list of changes longer than the old ROM is stored as
// one change holding all of it.
constexpr size_t kMaxRecordBytes = kMaxRomSize + kMaxDescriptionBytes + kMaxIndexBytes + 128;
constexpr size_t kMaxJournalBytes = kHeaderBytes + kJournalBudget + kMaxRecordBytes;

uint32_t Crc(std::span<const uint8_t> bytes, uint32_t crc = 0) { return Crc32(bytes, crc); }

// work(0) … work(pieces - 1), the first on this thread and the others on threads of their
// own; out of threads, the rest run here too (the ones started are still joined).
template <class Work>
void RunPieces(size_t pieces, const Work& work) {
    std::vector<std::thread> workers;
    size_t started = 1;
    try {
        for (; started < pieces; ++started) workers.emplace_back(work, started);
    } catch (const std::system_error&) {
    }
    for (size_t i = started; i < pieces; ++i) work(i);
    work(0);
    for (std::thread& worker : workers) worker.join();
}

// Crc of a whole ROM: pieces on up to four threads, their checksums joined in order.
uint32_t WholeCrc(std::span<const uint8_t> bytes) {
    constexpr size_t kPiece = size_t{4} << 20;
    const size_t pieces = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), bytes.size() / kPiece});
    if (pieces < 2) return Crc(bytes);
    const size_t step = bytes.size() / pieces;
    std::vector<uint32_t> crcs(pieces);
    const auto work = [&](size_t i) {
        crcs[i] = Crc(bytes.subspan(i * step, i + 1 == pieces ? bytes.size() - i * step : step));
    };
    RunPieces(pieces, work);
    uint32_t crc = crcs[0];
    for (size_t i = 1; i < pieces; ++i)
        crc = Crc32Combine(crc, crcs[i], static_cast<uint64_t>(i + 1 == pieces ? bytes.size() - i * step : step));
    return crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

uint32_t GetU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Reads through the bytes of one record; any read past its end fails it for good.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    std::optional<uint32_t> U32() {
        if (m_bytes.size() - m_at < 4) return std::nullopt;
        const uint32_t value = GetU32(m_bytes.data() + m_at);
        m_at += 4;
        return value;
    }
    std::optional<std::span<const uint8_t>> Bytes(size_t count) {
        if (m_bytes.size() - m_at < count) return std::nullopt;
        const auto bytes = m_bytes.subspan(m_at, count);
        m_at += count;
        return bytes;
    }
    size_t Left() const { return m_bytes.size() - m_at; }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

struct UndoChange {
    uint32_t offset;
    std::span<const uint8_t> before;  // into the journal's (or the transaction's) bytes
};

// One entry of an index file a write moved: its number in the file and its two values.
struct EntryChange {
    uint32_t number, before, after;
};

struct IndexFileChange {
    bool palette = false;
    uint32_t crcBefore = 0, crcAfter = 0;
    std::vector<EntryChange> entries;
};

struct UndoRecord {
    std::string description;
    uint32_t flags = 0;
    uint32_t sizeBefore = 0, sizeAfter = 0, crcBefore = 0, crcAfter = 0, touchedAfter = 0;
    std::vector<BlockMove> moves;
    std::vector<IndexFileChange> index;
    std::vector<UndoChange> changes;
};

std::vector<uint8_t> EncodeRecord(const UndoRecord& r) {
    size_t size = 96 + r.description.size() + 12 * r.moves.size();
    for (const IndexFileChange& f : r.index) size += 16 + 12 * f.entries.size();
    for (const UndoChange& c : r.changes) size += 8 + c.before.size();
    std::vector<uint8_t> out(kMarker, kMarker + sizeof kMarker);
    out.reserve(size);
    PutU32(out, 0);  // the length and its complement, filled in below
    PutU32(out, 0);
    PutU32(out, r.flags);
    PutU32(out, static_cast<uint32_t>(r.description.size()));
    out.insert(out.end(), r.description.begin(), r.description.end());
    for (const uint32_t v : {r.sizeBefore, r.sizeAfter, r.crcBefore, r.crcAfter, r.touchedAfter}) PutU32(out, v);
    PutU32(out, static_cast<uint32_t>(r.moves.size()));
    for (const BlockMove& m : r.moves) {
        PutU32(out, m.from);
        PutU32(out, m.to);
        PutU32(out, m.palette ? 1 : 0);
    }
    PutU32(out, static_cast<uint32_t>(r.index.size()));
    for (const IndexFileChange& f : r.index) {
        for (const uint32_t v : {f.palette ? 1u : 0u, f.crcBefore, f.crcAfter, static_cast<uint32_t>(f.entries.size())})
            PutU32(out, v);
        for (const EntryChange& e : f.entries)
            for (const uint32_t v : {e.number, e.before, e.after}) PutU32(out, v);
    }
    PutU32(out, static_cast<uint32_t>(r.changes.size()));
    for (const UndoChange& c : r.changes) {
        PutU32(out, c.offset);
        PutU32(out, static_cast<uint32_t>(c.before.size()));
        out.insert(out.end(), c.before.begin(), c.before.end());
    }
    const uint32_t length = static_cast<uint32_t>(out.size() - kFraming + 4);  // the checksum's 4 bytes in
    SetU32(out, 4, length);
    SetU32(out, 8, ~length);
    PutU32(out, Crc(out));
    return out;
}

// The fields shared by both versions, from the description on.
bool ParseFields(Reader& in, UndoRecord& record, bool version2) {
    const auto descLength = in.U32();
    if (!descLength || *descLength > kMaxDescriptionBytes) return false;
    const auto description = in.Bytes(*descLength);
    const auto sizeBefore = in.U32(), sizeAfter = in.U32(), crcBefore = in.U32(), crcAfter = in.U32();
    const auto touchedAfter = version2 ? in.U32() : std::optional<uint32_t>(0);
    const auto moveCount = in.U32();
    if (!description || !sizeBefore || !sizeAfter || !crcBefore || !crcAfter || !touchedAfter || !moveCount ||
        *moveCount > kMaxMoves)
        return false;
    for (uint32_t i = 0; i < *moveCount; ++i) {
        const auto from = in.U32(), to = in.U32(), kind = in.U32();
        if (!from || !to || !kind || *kind > 1) return false;
        record.moves.push_back({*from, *to, *kind == 1});
    }
    if (version2) {
        const auto files = in.U32();
        if (!files || *files > 2) return false;
        for (uint32_t i = 0; i < *files; ++i) {
            const auto kind = in.U32(), before = in.U32(), after = in.U32(), count = in.U32();
            if (!kind || *kind > 1 || !before || !after || !count || *count > kMaxIndexEntries ||
                *count > in.Left() / 12)
                return false;
            IndexFileChange file{.palette = *kind == 1, .crcBefore = *before, .crcAfter = *after, .entries = {}};
            for (uint32_t k = 0; k < *count; ++k) {
                const auto number = in.U32(), was = in.U32(), now = in.U32();
                if (!number || !was || !now || *number >= kMaxIndexEntries) return false;
                file.entries.push_back({*number, *was, *now});
            }
            record.index.push_back(std::move(file));
        }
    }
    const auto count = in.U32();
    if (!count || *sizeBefore > *sizeAfter || *sizeAfter > kMaxRomSize) return false;
    record.description.assign(description->begin(), description->end());
    record.sizeBefore = *sizeBefore;
    record.sizeAfter = *sizeAfter;
    record.crcBefore = *crcBefore;
    record.crcAfter = *crcAfter;
    record.touchedAfter = *touchedAfter;
    if (*count > in.Left() / 8) return false;  // each change takes 8 bytes at least
    record.changes.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const auto offset = in.U32(), length = in.U32();
        if (!offset || !length || uint64_t{*offset} + *length > record.sizeBefore) return false;
        const auto before = in.Bytes(*length);
        if (!before) return false;
        record.changes.push_back({*offset, *before});
    }
    return in.AtEnd();
}

// The length a version 2 record at the start of bytes declares, framing included, when
// its marker and length are whole and fit in bytes.
std::optional<size_t> FramedLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < kFraming || std::memcmp(bytes.data(), kMarker, sizeof kMarker) != 0) return std::nullopt;
    const uint32_t length = GetU32(bytes.data() + 4);
    if (GetU32(bytes.data() + 8) != ~length || length < 4 || length > kMaxRecordBytes ||
        length > bytes.size() - kFraming)
        return std::nullopt;
    return kFraming + length;
}

// One whole version 2 record (its marker to its checksum), or nothing when any part of
// it is out of bounds, inconsistent or fails the checksum.
std::optional<UndoRecord> ParseRecord(std::span<const uint8_t> raw) {
    if (FramedLength(raw) != raw.size() || GetU32(raw.data() + raw.size() - 4) != Crc(raw.first(raw.size() - 4)))
        return std::nullopt;
    Reader in(raw.subspan(kFraming, raw.size() - kFraming - 4));
    UndoRecord record;
    const auto flags = in.U32();
    if (!flags) return std::nullopt;
    record.flags = *flags;
    if (!ParseFields(in, record, true)) return std::nullopt;
    return record;
}

// A version 1 record: its length field to its checksum.
std::optional<UndoRecord> ParseRecordV1(std::span<const uint8_t> raw) {
    if (raw.size() < 8 || GetU32(raw.data() + raw.size() - 4) != Crc(raw.first(raw.size() - 4))) return std::nullopt;
    Reader in(raw.subspan(4, raw.size() - 8));
    UndoRecord record;
    if (!ParseFields(in, record, false)) return std::nullopt;
    return record;
}

struct JournalEntry {
    std::optional<UndoRecord> record;  // nothing: damaged
    std::span<const uint8_t> raw;      // as the journal keeps it
};

struct Journal {
    bool present = false;
    bool complete = false;    // bytes hold the whole file
    bool unreadable = false;  // not an undo journal (or an oversized one): nothing in it is used
    uint32_t droppedOlder = 0, droppedDamaged = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> converted;  // version 1 records as version 2
    std::vector<JournalEntry> entries;            // oldest first

    size_t Damaged() const {
        return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e.record; }));
    }
    // The newest intact record, or entries.size().
    size_t Newest() const {
        for (size_t i = entries.size(); i > 0; --i)
            if (entries[i - 1].record) return i - 1;
        return entries.size();
    }
};

// Reads the whole file at path, or gives nothing when it is longer than limit. Throws
// CFileException when it cannot be read.
// The side files (journal, index files) are never read through a planted link.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path, size_t limit, Links links = Links::notFollowed) {
    CFile file(path, CFile::Mode::read, links);
    const uint64_t length = file.GetLength();
    if (length > limit) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t got = 0;
    while (got < bytes.size()) {
        const uint32_t n = file.Read(bytes.data() + got, static_cast<uint32_t>(bytes.size() - got));
        if (n == 0) break;  // shortened meanwhile
        got += n;
    }
    bytes.resize(got);
    file.Close();
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void ReadRecordsV1(Journal& journal) {
    const std::span<const uint8_t> all(journal.bytes);
    for (size_t at = kHeaderBytesV1; at < all.size();) {
        const uint64_t length = all.size() - at >= 4 ? GetU32(all.data() + at) : ~0ull;
        if (length > kMaxRecordBytes || length > all.size() - at - 4) {
            journal.entries.push_back({std::nullopt, all.subspan(at)});  // the rest cannot be told apart
            break;
        }
        const auto raw = all.subspan(at, static_cast<size_t>(4 + length));
        auto record = ParseRecordV1(raw);
        if (record) {
            journal.converted.push_back(EncodeRecord(*record));
            journal.entries.push_back({std::move(record), journal.converted.back()});
        } else {
            journal.entries.push_back({std::nullopt, raw});
        }
        at += raw.size();
    }
}

void ReadRecords(Journal& journal) {
    const std::span<const uint8_t> all(journal.bytes);
    for (size_t at = kHeaderBytes; at < all.size();) {
        const auto rest = all.subspan(at);
        if (const auto length = FramedLength(rest)) {
            const auto raw = rest.first(*length);
            journal.entries.push_back({ParseRecord(raw), raw});
            at += raw.size();
            continue;
        }
        // A damaged length: the damage reaches to the next whole record.
        size_t next = 1;
        for (; next < rest.size(); ++next) {
            const void* hit = std::memchr(rest.data() + next, kMarker[0], rest.size() - next);
            if (!hit) {
                next = rest.size();
                break;
            }
            next = static_cast<size_t>(static_cast<const uint8_t*>(hit) - rest.data());
            if (const auto length = FramedLength(rest.subspan(next)); length && ParseRecord(rest.subspan(next, *length)))
                break;
        }
        journal.entries.push_back({std::nullopt, rest.first(next)});
        at += next;
    }
}

// A journal that is missing is empty; one that is not an undo journal is unreadable.
// Throws CFileException when it exists but cannot be read.
Journal ReadJournal(const std::string& path) {
    Journal journal;
    if (!Exists(path)) return journal;
    journal.present = true;
    auto bytes = ReadWhole(path, kMaxJournalBytes);
    if (bytes) {
        journal.bytes = std::move(*bytes);
        journal.complete = true;
    }
    if (!bytes || journal.bytes.size() < kHeaderBytesV1 || std::memcmp(journal.bytes.data(), kMagic, sizeof kMagic) != 0) {
        journal.unreadable = true;
        return journal;
    }
    const uint32_t version = GetU32(journal.bytes.data() + sizeof kMagic);
    if (version == kVersion1) {
        ReadRecordsV1(journal);
    } else if (version == kVersion && journal.bytes.size() >= kHeaderBytes) {
        // The counts only tell why there is nothing to undo: a damaged header loses them.
        if (Crc(std::span(journal.bytes).first(kHeaderBytes - 4)) == GetU32(journal.bytes.data() + kHeaderBytes - 4)) {
            journal.droppedOlder = GetU32(journal.bytes.data() + 12);
            journal.droppedDamaged = GetU32(journal.bytes.data() + 16);
        }
        ReadRecords(journal);
    } else {
        journal.unreadable = true;
    }
    return journal;
}

// The journal holding records, after dropping the oldest beyond the undo levels and the
// budget (counted as dropped older ones).
std::vector<uint8_t> EncodeJournal(std::vector<std::span<const uint8_t>> records, uint32_t droppedOlder,
                                   uint32_t droppedDamaged) {
    size_t total = 0;
    for (const auto& record : records) total += record.size();
    size_t drop = 0;
    while (records.size() - drop > kUndoLevels || (records.size() - drop > 1 && total > kJournalBudget))
        total -= records[drop++].size();
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    PutU32(out, kVersion);
    PutU32(out, droppedOlder + static_cast<uint32_t>(drop));
    PutU32(out, droppedDamaged);
    PutU32(out, Crc(out));
    out.reserve(out.size() + total);
    for (size_t i = drop; i < records.size(); ++i) out.insert(out.end(), records[i].begin(), records[i].end());
    return out;
}

// At most kMaxDescriptionBytes, cut between UTF-8 sequences.
std::string ClipDescription(const std::string& text) {
    if (text.size() <= kMaxDescriptionBytes) return text;
    size_t cut = kMaxDescriptionBytes;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string DamagedRecordText(size_t number, size_t count, const std::string& journalPath, const std::string& what) {
    return "Record " + std::to_string(number) + " of " + std::to_string(count) + " of the undo journal " +
           journalPath + " is damaged" + what;
}

// ---- the ROM on disk ----

int64_t Nanoseconds(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// When the file's inode last changed: no program can set it back, as it can the modification time.
int64_t ChangeNanoseconds(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

RomFingerprint FingerprintOf(const struct stat& st) {
    return {.device = static_cast<uint64_t>(st.st_dev),
            .inode = static_cast<uint64_t>(st.st_ino),
            .size = static_cast<uint64_t>(st.st_size),
            .modified = Nanoseconds(st),
            .crc = 0};
}

// An open file descriptor, closed with it.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return m_fd; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The last close of a replaced ROM frees its blocks, milliseconds for a large one: a
// thread of its own does it while the command goes on to its end.
void CloseInBackground(Fd& fd) {
    if (fd.get() < 0) return;
    const int raw = fd.get();
    try {
        std::thread closer([raw] { ::close(raw); });
        fd.Release();
        closer.detach();
    } catch (const std::system_error&) {
        // Out of threads: closed with fd, as before.
    }
}

// The ROM file open for reading and which file it is. Throws CFileException naming path
// when it cannot be opened (or is a folder). changed, when given, receives the inode's
// change time.
Fd OpenRom(const std::string& path, RomFingerprint& read, int64_t* changed = nullptr) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw CFileException(CFileException::CauseFromErrno(errno), path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        throw CFileException(CFileException::CauseFromErrno(err), path, err);
    }
    read = FingerprintOf(st);
    if (changed) *changed = ChangeNanoseconds(st);
    return fd;
}

// Up to length bytes of fd from offset into out (fewer where the file ends early).
// Throws CFileException naming path when the read fails.
size_t ReadAt(int fd, uint64_t offset, uint8_t* out, size_t length, const std::string& path) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CFileException(CFileException::CauseFromErrno(errno), path, errno);
        if (n == 0) break;  // shortened meanwhile
        got += static_cast<size_t>(n);
    }
    return got;
}

// The whole ROM read from fd (read.size bytes, fewer when it was shortened meanwhile).
std::vector<uint8_t> ReadAll(int fd, const RomFingerprint& read, const std::string& path) {
    std::vector<uint8_t> bytes(static_cast<size_t>(read.size));
    bytes.resize(ReadAt(fd, 0, bytes.data(), bytes.size(), path));
    return bytes;
}

// The checksum of [offset, offset + length) of fd, read through small buffers on up to
// four threads: what needs only the checksum pays for no memory the size of the ROM.
// Nothing when the file ends early. Throws CFileException naming path when it cannot be read.
std::optional<uint32_t> FileCrc(int fd, uint64_t offset, uint64_t length, const std::string& path) {
    constexpr size_t kChunk = size_t{256} << 10;
    constexpr uint64_t kPiece = uint64_t{4} << 20;
    const size_t pieces = static_cast<size_t>(
        std::clamp<uint64_t>(length / kPiece, 1, std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency()))));
    const uint64_t step = length / pieces;
    struct Result {
        uint32_t crc = 0;
        bool whole = true;
        std::exception_ptr error{};
    };
    std::vector<Result> results(pieces);
    const auto work = [&](size_t i) {
        try {
            const uint64_t begin = offset + i * step, size = i + 1 == pieces ? length - i * step : step;
            std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kChunk, size)));
            uint32_t crc = Crc({});
            for (uint64_t at = 0; at < size;) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
                const size_t got = ReadAt(fd, begin + at, buffer.data(), want, path);
                crc = Crc(std::span<const uint8_t>(buffer).first(got), crc);
                if (got < want) {
                    results[i].whole = false;
                    break;
                }
                at += got;
            }
            results[i].crc = crc;
        } catch (...) {
            results[i].error = std::current_exception();
        }
    };
    RunPieces(pieces, work);
    uint32_t crc = 0;
    for (size_t i = 0; i < pieces; ++i) {
        if (results[i].error) std::rethrow_exception(results[i].error);
        if (!results[i].whole) return std::nullopt;
        const uint64_t size = i + 1 == pieces ? length - i * step : step;
        crc = i == 0 ? results[i].crc : Crc32Combine(crc, results[i].crc, size);
    }
    return crc;
}

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The ROM's own file: the target of a symlink at its name.
std::string TargetOf(const std::string& rom) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(rom, ec);
    return ec ? rom : target.string();
}

// Refuses, before anything is written, what a commit or an undo could not do without
// harm: a ROM the user may not write (CFileException, "Access to ... was denied."), one
// with other names (the rename would split it from them), one in a folder that cannot
// take the new file beside it (UserError). A missing ROM is left to the read that
// reports it.
void RefuseUnwritable(const std::string& rom, const std::string& done) {
    const std::string target = TargetOf(rom);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return;
    const std::string nothing = "nothing was " + done + ".";
    // A rename over the ROM would not ask for its permissions: they are asked here.
    if (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        throw CFileException(CFileException::CauseFromErrno(errno), rom, errno);
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        throw UserError(rom + " has " + std::to_string(st.st_nlink) +
                        " hard links (names of the same file): a write replaces the file under one name and would "
                        "split it from the others, so " + nothing + " Copy it to a file of its own and use the copy.");
    for (const std::string& folder : {Folder(target), Folder(rom)}) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            throw UserError("The folder " + folder + " cannot be written, though " + rom +
                            " itself could be: the ROM is replaced through a new file in its folder, beside its undo "
                            "journal and index files, so " + nothing);
    }
}

// Bytes of the ROM as read that a commit or an undo replaces: the file must still hold them.
struct ReadRegion {
    uint64_t offset = 0;
    std::span<const uint8_t> expected;
};

std::string ChangedSinceText(const std::string& rom, const std::string& done) {
    return rom + " was changed by another program since it was read: nothing was " + done +
           ". Open it again and repeat what you did.";
}

// Refuses when the ROM on disk is no longer the file read: another program, one that
// does not take the lock, replaced or changed it meanwhile. The file's identity, size and
// times (the inode's change time too, which no program can put back) tell any change but
// one within the clock's step; the bytes the caller replaces are read again to tell that
// one where it would be lost or undone, rather than the whole ROM a second time.
void RefuseChangedSince(const std::string& rom, const RomFingerprint& read, int64_t readChanged,
                        std::span<const ReadRegion> regions, const std::string& done) {
    const std::string text = ChangedSinceText(rom, done);
    struct stat st {};
    if (::stat(rom.c_str(), &st) != 0) throw UserError(text);
    RomFingerprint now = FingerprintOf(st);
    now.crc = read.crc;
    if (now != read || ChangeNanoseconds(st) != readChanged) throw UserError(text);
    const int fd = ::open(rom.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError(text);
    std::vector<uint8_t> held;
    for (const ReadRegion& region : regions) {
        held.resize(region.expected.size());
        size_t got = 0;
        while (got < held.size()) {
            const ssize_t n = ::pread(fd, held.data() + got, held.size() - got, static_cast<off_t>(region.offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != held.size() || !std::equal(held.begin(), held.end(), region.expected.begin())) {
            ::close(fd);
            throw UserError(text);
        }
    }
    ::close(fd);
}

// The ROM's lock; none for a ROM that is not there (its read reports it), so that no
// lock file is left beside a name that names nothing.
std::unique_ptr<FileLock> LockRom(const std::string& rom, const std::string& done) {
    struct stat st {};
    if (::stat(rom.c_str(), &st) != 0 && errno == ENOENT) return nullptr;
    const std::string lock = RomLockPath(rom);
    return std::make_unique<FileLock>(lock, "Another program is writing " + rom + " (it holds " + lock +
                                                "): nothing was " + done + ". Try again when it has finished.");
}

}  // namespace

std::unique_ptr<FileLock> LockRomForWriting(const std::string& romPath) { return LockRom(FullPath(romPath), "written"); }

namespace {

void RemoveStaleTemporariesBeside(const std::string& rom) {
    const std::string target = TargetOf(rom);
    RemoveStaleTemporaries(Folder(target));
    if (Folder(rom) != Folder(target)) RemoveStaleTemporaries(Folder(rom));
}

// ---- records and the ROM ----

// A ROM's length and its bytes by range, for what needs only some of them: the whole
// ROM in memory, one put together from a transaction's changes, or a file read where asked.
struct RomView {
    uint64_t size = 0;
    // [offset, offset + length), inside size; scratch may hold them.
    std::function<std::span<const uint8_t>(uint64_t offset, size_t length, std::vector<uint8_t>& scratch)> range;
    // The whole ROM's checksum (only records without touched bytes ask for it).
    std::function<uint32_t()> crc;
};

RomView ViewOf(std::span<const uint8_t> rom) {
    return {rom.size(), [rom](uint64_t offset, size_t length, std::vector<uint8_t>&) { return rom.subspan(offset, length); },
            [rom] { return WholeCrc(rom); }};
}

// What a record's write left in the bytes it touched, in rom (as long as sizeAfter).
uint32_t TouchedCrc(const UndoRecord& record, const RomView& rom) {
    uint32_t crc = Crc({});
    std::vector<uint8_t> scratch;
    for (const UndoChange& change : record.changes) crc = Crc(rom.range(change.offset, change.before.size(), scratch), crc);
    return Crc(rom.range(record.sizeBefore, record.sizeAfter - record.sizeBefore, scratch), crc);
}

enum class RecordState { applied, notApplied, neither };

// Whether rom shows the record's write (the bytes it touched as it left them), or the
// bytes before it (a write stopped before its ROM was renamed, or an undo stopped
// before it dropped its record). Records without touched bytes compare the whole ROM.
RecordState StateOf(const UndoRecord& record, const RomView& rom) {
    if (record.flags & kTouchedKnown) {
        if (rom.size == record.sizeAfter && TouchedCrc(record, rom) == record.touchedAfter) return RecordState::applied;
        if (rom.size != record.sizeBefore) return RecordState::neither;
        std::vector<uint8_t> scratch;
        for (const UndoChange& change : record.changes) {
            const std::span<const uint8_t> held = rom.range(change.offset, change.before.size(), scratch);
            if (!std::equal(change.before.begin(), change.before.end(), held.begin())) return RecordState::neither;
        }
        return RecordState::notApplied;
    }
    if (rom.size != record.sizeAfter && rom.size != record.sizeBefore) return RecordState::neither;
    const uint32_t crc = rom.crc();
    if (rom.size == record.sizeAfter && crc == record.crcAfter) return RecordState::applied;
    if (rom.size == record.sizeBefore && crc == record.crcBefore &&
        (record.sizeBefore != record.sizeAfter || record.crcBefore != record.crcAfter))
        return RecordState::notApplied;
    return RecordState::neither;
}

// ---- index files ----

std::string IndexPath(const std::string& rom, bool palette) {
    return palette ? PaletteIndexPath(rom) : ImageIndexPath(rom);
}

// The changes moves make to an index file's bytes (its first kMaxIndexEntries entries,
// as every reader of it sees them); back takes the moves back.
IndexFileChange MoveIndexFile(std::span<const uint8_t> raw, std::span<const BlockMove> moves, bool palette, bool back) {
    IndexFileChange file{.palette = palette, .crcBefore = Crc(raw), .crcAfter = 0, .entries = {}};
    const size_t count = std::min<size_t>(raw.size() / kEntryBytes, kMaxIndexEntries);
    for (size_t n = 0; n < count; ++n) {
        const uint32_t entry = GetU32(raw.data() + n * kEntryBytes);
        for (const BlockMove& move : moves) {
            if (move.palette != palette || EntryOffset(entry) != (back ? move.to : move.from)) continue;
            const uint32_t moved = (entry & ~kRomOffsetMask) | (back ? move.from : move.to);
            file.entries.push_back({static_cast<uint32_t>(n), entry, moved});
            break;
        }
    }
    return file;
}

// The index file's bytes with the record's entries set to their values after the write
// (forward) or before it.
std::vector<uint8_t> Apply(std::span<const uint8_t> raw, const IndexFileChange& file, bool forward) {
    std::vector<uint8_t> out(raw.begin(), raw.end());
    for (const EntryChange& e : file.entries)
        if (size_t{e.number} * kEntryBytes + kEntryBytes <= out.size())
            SetU32(out, size_t{e.number} * kEntryBytes, forward ? e.after : e.before);
    return out;
}

struct IndexFileUpdate {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> old;  // what the file held, to put back
};

// The index files as the ROM's state asks: after the record's write (forward) or before
// it. A file already there, missing, or changed by something else (a new scan) is left
// alone. Version 1 records, without index changes, move entries back by their values.
std::vector<IndexFileUpdate> IndexFilesFor(const std::string& rom, const UndoRecord& record, bool forward) {
    std::vector<IndexFileUpdate> updates;
    if (!(record.flags & kTouchedKnown)) {
        if (forward || record.moves.empty() || !Exists(ImageIndexPath(rom)) || !Exists(PaletteIndexPath(rom)))
            return updates;
        for (const bool palette : {false, true}) {
            auto raw = ReadWhole(IndexPath(rom, palette), kMaxRomSize);
            if (!raw) continue;
            const IndexFileChange file = MoveIndexFile(*raw, record.moves, palette, true);
            if (file.entries.empty()) continue;
            updates.push_back({IndexPath(rom, palette), Apply(*raw, file, true), std::move(*raw)});
        }
        return updates;
    }
    for (const IndexFileChange& file : record.index) {
        const std::string path = IndexPath(rom, file.palette);
        if (!Exists(path)) continue;
        auto raw = ReadWhole(path, kMaxRomSize);
        if (!raw || Crc(*raw) != (forward ? file.crcBefore : file.crcAfter)) continue;
        updates.push_back({path, Apply(*raw, file, forward), std::move(*raw)});
    }
    return updates;
}

// A file's Flush on a thread of its own, from construction to Wait (which throws what the
// flush threw); the destructor waits too, so that no path leaves the thread running.
class BackgroundFlush {
public:
    explicit BackgroundFlush(AtomicFile& file) : m_file(file) {
        try {
            m_thread = std::thread([this] {
                try {
                    m_file.Flush();
                } catch (...) {
                    m_error = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // Out of threads: Wait flushes on the caller's.
        }
    }
    ~BackgroundFlush() {
        if (m_thread.joinable()) m_thread.join();
    }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    void Wait() {
        if (m_thread.joinable()) {
            m_thread.join();
        } else {
            m_file.Flush();
        }
        if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    AtomicFile& m_file;
    std::exception_ptr m_error;
    std::thread m_thread;
};

// Lets go of the cached pages of the ROM a commit or an undo is about to replace, on a
// thread of its own once the new ROM no longer needs them: the rename (or the last close)
// that drops the old file would otherwise free them on the way, after the flushes instead
// of during them. Only a hint: a refused commit leaves the ROM as it was, just not cached.
class ReleaseCachedPages {
public:
    explicit ReleaseCachedPages(int fd) {
        try {
            m_thread = std::thread([fd] { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); });
        } catch (const std::system_error&) {
            // Out of threads: the pages go with the old file, as they would have.
        }
    }
    ~ReleaseCachedPages() {
        if (m_thread.joinable()) m_thread.join();
    }
    ReleaseCachedPages(const ReleaseCachedPages&) = delete;
    ReleaseCachedPages& operator=(const ReleaseCachedPages&) = delete;

private:
    std::thread m_thread;
};

using Temporaries = std::vector<std::unique_ptr<AtomicFile>>;
using Flushes = std::vector<std::unique_ptr<BackgroundFlush>>;

// Each file's flush started on a thread of its own, to be waited for by CommitAll.
Flushes FlushInBackground(const Temporaries& files) {
    Flushes flushes;
    for (const auto& file : files) flushes.push_back(std::make_unique<BackgroundFlush>(*file));
    return flushes;
}

// Each file complete in its temporary; nothing is renamed yet.
Temporaries Prepare(const std::vector<IndexFileUpdate>& updates) {
    Temporaries files;
    for (const IndexFileUpdate& update : updates) {
        files.push_back(std::make_unique<AtomicFile>(update.path, Durability::flushed, Links::notFollowed));
        files.back()->Write(update.bytes);
    }
    return files;
}

void CommitAll(Temporaries& files, Flushes* flushes = nullptr) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (flushes) (*flushes)[i]->Wait();
        files[i]->Commit();
    }
}

// Bytes of a new ROM that differ from the ROM file as read.
struct RomPiece {
    uint64_t offset = 0;
    std::span<const uint8_t> bytes;
};

// The new ROM complete in its temporary, with the old file's owner, group and attributes:
// size bytes, `pieces` (sorted, disjoint) where they differ from the ROM file as read, and
// the rest what that file held. While the file is still the one read, long stretches of
// it are copied inside the kernel instead of written from memory, so a small change costs
// little more than a copy of the file; short ones come from `unchanged` (bytes equal to
// the file as read outside the pieces; shorter or empty where the caller holds none, and
// then they are copied from the file too). Refuses with UserError, as RefuseChangedSince,
// when the file is no longer the one read and `unchanged` cannot stand in for it.
// With `ahead`, a copy of the file made ahead stands in for the copying while the file is
// still the one read: only the pieces are written into it.
std::unique_ptr<AtomicFile> PrepareRom(const std::string& rom, const RomFingerprint& read, int64_t readChanged,
                                       size_t size, std::span<const RomPiece> pieces, std::span<const uint8_t> unchanged,
                                       const std::string& done, RomCopyAhead* ahead = nullptr) {
    constexpr size_t kWorthCopying = size_t{64} << 10;
    std::unique_ptr<AtomicFile> copied = ahead ? ahead->Take(read, readChanged) : nullptr;
    const Fd source(::open(rom.c_str(), O_RDONLY | O_CLOEXEC));
    bool same = false;
    struct stat st {};
    if (source.get() >= 0 && ::fstat(source.get(), &st) == 0) {
        RomFingerprint now = FingerprintOf(st);
        now.crc = read.crc;
        same = now == read && ChangeNanoseconds(st) == readChanged;
    }
    if (copied && same && size >= read.size) {
        for (const RomPiece& piece : pieces) copied->WriteAt(piece.offset, piece.bytes);
        return copied;
    }
    copied.reset();
    auto file = std::make_unique<AtomicFile>(rom);
    size_t at = 0;
    const auto fill = [&](size_t end) {
        if (end <= at) return;
        if (same && (end - at >= kWorthCopying || end > unchanged.size()))
            at += static_cast<size_t>(file->CopyFrom(source.get(), at, end - at));
        if (end > at && end > unchanged.size()) throw UserError(ChangedSinceText(rom, done));
        if (end > at) file->Write(unchanged.subspan(at, end - at));
        at = end;
    };
    for (const RomPiece& piece : pieces) {
        fill(static_cast<size_t>(piece.offset));
        file->Write(piece.bytes);
        at = static_cast<size_t>(piece.offset) + piece.bytes.size();
    }
    fill(size);
    CopyOwnerAndAttributes(file->TargetPath(), file->TemporaryPath(), rom);
    return file;
}

// Puts back files that a failed commit or undo had replaced, as far as it can; what
// stays is still a state the journal recognises.
void PutBack(const std::string& path, bool existed, std::span<const uint8_t> bytes, Links links = Links::notFollowed) {
    try {
        if (existed)
            WriteFileAtomically(path, bytes, Durability::flushed, links);
        else
            ::unlink(path.c_str());
    } catch (const CFileException&) {
    }
}

// Puts back the ROM a failed undo had replaced, from the old file, still open as fd.
void PutBackFrom(const std::string& rom, int fd, uint64_t size) {
    try {
        AtomicFile file(rom, Durability::flushed, Links::followed);
        file.CopyFrom(fd, 0, size);
        file.Commit();
    } catch (const CFileException&) {
    }
}

std::vector<std::string> WarningsOf(const Journal& journal, const std::string& journalPath) {
    std::vector<std::string> warnings;
    if (journal.unreadable)
        warnings.push_back("The undo journal " + journalPath +
                           " is damaged or is not an undo journal: this write starts it afresh, and the writes it "
                           "held can no longer be undone.");
    for (size_t i = 0; i < journal.entries.size(); ++i)
        if (!journal.entries[i].record)
            warnings.push_back(DamagedRecordText(i + 1, journal.entries.size(), journalPath,
                                                 ": this write drops it, and the write it held can no longer be undone."));
    return warnings;
}

std::string Count(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

RomCopyAhead::RomCopyAhead(const std::string& romPath) : m_path(FullPath(romPath)) {
    try {
        m_thread = std::thread([this] { Copy(); });
    } catch (const std::system_error&) {
        // Out of threads: the commit copies the file itself.
    }
}

RomCopyAhead::~RomCopyAhead() {
    if (m_thread.joinable()) m_thread.join();
}

void RomCopyAhead::Copy() {
    try {
        RomFingerprint before;
        int64_t changedBefore = 0;
        const Fd source = OpenRom(m_path, before, &changedBefore);
        if (before.size > kMaxRomSize) return;
        auto file = std::make_unique<AtomicFile>(m_path);
        if (file->CopyFrom(source.get(), 0, before.size) != before.size) return;
        file->StartWriteback();
        CopyOwnerAndAttributes(file->TargetPath(), file->TemporaryPath(), m_path);
        // A copy is of one file only when nothing changed it while it was copied.
        struct stat st {};
        if (::fstat(source.get(), &st) != 0 || FingerprintOf(st) != before || ChangeNanoseconds(st) != changedBefore)
            return;
        m_copied = before;
        m_changed = changedBefore;
        m_file = std::move(file);
    } catch (const std::exception&) {
        // Whatever stopped it, the commit meets it again itself and reports it.
    }
}

std::unique_ptr<AtomicFile> RomCopyAhead::Take(const RomFingerprint& read, int64_t changed) {
    if (m_thread.joinable()) m_thread.join();
    if (!m_file) return nullptr;
    RomFingerprint copied = m_copied;
    copied.crc = read.crc;
    if (copied != read || m_changed != changed) return nullptr;
    return std::move(m_file);
}

bool RomCopyAhead::Copied() {
    if (m_thread.joinable()) m_thread.join();
    return m_file != nullptr;
}

RomTransaction::RomTransaction(const std::string& romPath) : RomTransaction(romPath, KnownRom{}) {}

RomTransaction::RomTransaction(const std::string& romPath, const KnownRom& known)
    : m_path(FullPath(romPath)), m_ahead(known.ahead) {
    m_lock = LockRom(m_path, "written");
    {
        const Fd fd = OpenRom(m_path, m_read, &m_readChanged);
        if (m_read.size > kMaxRomSize)
            throw UserError(m_path + " is larger than 32 MiB (33554432 bytes), the most a Game Boy Advance ROM can "
                                     "hold; it is left unchanged.");
        // The file is still the one the known bytes came from: they are its bytes.
        m_fromKnown = known.size > 0 && known.bytes.size() == m_read.size && known.device == m_read.device &&
                      known.inode == m_read.inode && known.size == m_read.size && known.modified == m_read.modified &&
                      known.changed == m_readChanged;
        if (m_fromKnown && known.keep) {
            m_keep = known.keep;
            m_base = known.bytes;
        } else if (m_fromKnown) {
            m_own.assign(known.bytes.begin(), known.bytes.end());
        } else {
            m_own = ReadAll(fd.get(), m_read, m_path);
        }
    }
    if (!m_keep) m_base = m_own;
    m_originalSize = m_base.size();
    BringIndexFilesToJournal();
}

RomTransaction::~RomTransaction() = default;

void RomTransaction::EnsureCrc() const {
    if (m_crcKnown) return;
    m_read.crc = WholeCrc(m_base);
    m_crcKnown = true;
}

const RomFingerprint& RomTransaction::ReadFrom() const {
    Rebase();
    EnsureCrc();
    return m_read;
}

void RomTransaction::Materialize() const {
    if (m_whole) return;
    if (m_ended) throw std::logic_error("the bytes of a transaction that ended with its commit were asked for");
    EnsureCrc();  // while the ROM as read is still there
    if (m_keep) {
        m_bytes.assign(m_base.begin(), m_base.end());
    } else {
        m_bytes = std::move(m_own);  // our own: the changes' old bytes are all that is needed of it
        m_own.clear();
    }
    m_base = {};
    m_keep.reset();
    for (const Change& change : m_changes) std::copy(change.after.begin(), change.after.end(), m_bytes.begin() + change.offset);
    m_bytes.insert(m_bytes.end(), m_grown.begin(), m_grown.end());
    m_whole = true;
}

void RomTransaction::Rebase() const {
    if (!m_rebase) return;
    Materialize();
    m_own = std::move(m_bytes);
    m_bytes.clear();
    m_base = m_own;
    m_whole = false;
    m_changes.clear();
    m_grown.clear();
    m_originalSize = m_own.size();
    m_rebase = false;
}

std::span<const uint8_t> RomTransaction::Bytes() const {
    Rebase();
    if (!m_whole && m_changes.empty() && m_grown.empty()) return m_base;
    Materialize();
    return m_bytes;
}

std::vector<std::pair<uint32_t, uint32_t>> RomTransaction::ChangedRanges() const {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (m_rebase) return ranges;  // committed: the ROM as written is the one read
    for (const Change& change : m_changes)
        ranges.emplace_back(change.offset, static_cast<uint32_t>(change.after.size()));
    if (!m_grown.empty()) ranges.emplace_back(static_cast<uint32_t>(m_originalSize), static_cast<uint32_t>(m_grown.size()));
    return ranges;
}

std::optional<std::vector<uint8_t>> RomTransaction::TakeBytesIfWhole() {
    if (m_ended) return std::nullopt;
    // Our own bytes as read become the ROM as made in place; the caller's would be copied.
    if (!m_whole && m_keep) return std::nullopt;
    Rebase();
    Materialize();
    m_whole = false;
    return std::move(m_bytes);
}

std::span<const uint8_t> RomTransaction::Range(uint64_t offset, size_t length, bool after,
                                               std::vector<uint8_t>& scratch) const {
    const uint64_t end = offset + length;
    if (after && m_whole) return std::span<const uint8_t>(m_bytes).subspan(offset, length);
    const auto first = std::partition_point(m_changes.begin(), m_changes.end(),
                                            [&](const Change& c) { return c.offset + c.before.size() <= offset; });
    const bool touched = (first != m_changes.end() && first->offset < end) || end > m_originalSize;
    if (!touched) return Unchanged().subspan(offset, length);
    scratch.assign(length, 0);
    const std::span<const uint8_t> unchanged = Unchanged();
    if (offset < m_originalSize)
        std::copy_n(unchanged.begin() + static_cast<ptrdiff_t>(offset),
                    std::min<uint64_t>(end, m_originalSize) - offset, scratch.begin());
    for (auto it = first; it != m_changes.end() && it->offset < end; ++it) {
        const std::vector<uint8_t>& bytes = after ? it->after : it->before;
        const uint64_t from = std::max<uint64_t>(offset, it->offset), to = std::min<uint64_t>(end, it->offset + bytes.size());
        std::copy(bytes.begin() + static_cast<ptrdiff_t>(from - it->offset), bytes.begin() + static_cast<ptrdiff_t>(to - it->offset),
                  scratch.begin() + static_cast<ptrdiff_t>(from - offset));
    }
    if (after && end > m_originalSize) {
        const uint64_t from = std::max<uint64_t>(offset, m_originalSize);
        const uint64_t to = std::min<uint64_t>(end, m_originalSize + m_grown.size());
        if (to > from)
            std::copy(m_grown.begin() + static_cast<ptrdiff_t>(from - m_originalSize),
                      m_grown.begin() + static_cast<ptrdiff_t>(to - m_originalSize),
                      scratch.begin() + static_cast<ptrdiff_t>(from - offset));
    }
    return scratch;
}

void RomTransaction::BringIndexFilesToJournal() const {
    // Only where the index files can be written; the commit refuses the rest itself.
    try {
        const Journal journal = ReadJournal(UndoJournalPath(m_path));
        const size_t newest = journal.Newest();
        if (journal.unreadable || newest == journal.entries.size()) return;
        const UndoRecord& record = *journal.entries[newest].record;
        const RecordState state = StateOf(record, ViewOf(m_base));
        if (state == RecordState::neither || record.index.empty()) return;
        Temporaries files = Prepare(IndexFilesFor(m_path, record, state == RecordState::applied));
        CommitAll(files);
    } catch (const CFileException&) {
    }
}

RomTransaction::Change& RomTransaction::KeepOriginal(size_t begin, size_t end) {
    // The changes that overlap or touch [begin, end) become one, together with it.
    const auto first = std::partition_point(m_changes.begin(), m_changes.end(),
                                            [&](const Change& c) { return c.offset + c.before.size() < begin; });
    auto last = first;
    while (last != m_changes.end() && last->offset <= end) ++last;
    if (last - first == 1 && first->offset <= begin && first->offset + first->before.size() >= end) return *first;
    size_t low = begin, high = end;
    if (first != last) {
        low = std::min<size_t>(low, first->offset);
        high = std::max(high, (last - 1)->offset + (last - 1)->before.size());
    }
    // Bytes no change holds are still the ROM's own.
    const std::span<const uint8_t> unchanged = Unchanged().subspan(low, high - low);
    Change merged{static_cast<uint32_t>(low), std::vector<uint8_t>(unchanged.begin(), unchanged.end()),
                  std::vector<uint8_t>(unchanged.begin(), unchanged.end())};
    for (auto it = first; it != last; ++it) {
        std::copy(it->before.begin(), it->before.end(), merged.before.begin() + (it->offset - low));
        std::copy(it->after.begin(), it->after.end(), merged.after.begin() + (it->offset - low));
    }
    const auto at = m_changes.erase(first, last);
    return *m_changes.insert(at, std::move(merged));
}

void RomTransaction::Write(uint32_t offset, std::span<const uint8_t> bytes) {
    Rebase();
    if (bytes.empty()) return;
    const uint64_t end = uint64_t{offset} + bytes.size();
    if (end > kMaxRomSize)
        throw UserError("Writing " + std::to_string(bytes.size()) + " bytes at " + Hex8(offset) + " would make " +
                        m_path + " " + std::to_string(end) +
                        " bytes long, more than the 32 MiB (33554432 bytes) a Game Boy Advance ROM can hold; "
                        "nothing was written.");
    // The bytes may be a part of the ROM itself (a block moved in it), which what follows changes.
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    if (offset < m_originalSize) {
        const size_t inside = static_cast<size_t>(std::min<uint64_t>(end, m_originalSize));
        Change& change = KeepOriginal(offset, inside);
        std::copy(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(inside - offset),
                  change.after.begin() + (offset - change.offset));
    }
    if (end > m_originalSize) {
        const size_t from = std::max<size_t>(offset, m_originalSize);
        if (end - m_originalSize > m_grown.size()) m_grown.resize(static_cast<size_t>(end - m_originalSize), 0);
        std::copy(copy.begin() + static_cast<ptrdiff_t>(from - offset), copy.end(), m_grown.begin() + (from - m_originalSize));
    }
    if (m_whole) {
        if (end > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end), 0);
        std::copy(copy.begin(), copy.end(), m_bytes.begin() + offset);
    }
}

bool RomTransaction::HasChanges() const {
    Rebase();
    if (!m_grown.empty()) return true;
    return std::any_of(m_changes.begin(), m_changes.end(), [](const Change& c) { return c.before != c.after; });
}

std::vector<uint8_t> RomTransaction::OriginalBytes() const {
    const std::span<const uint8_t> unchanged = Unchanged().first(m_originalSize);
    std::vector<uint8_t> original(unchanged.begin(), unchanged.end());
    for (const Change& change : m_changes)
        std::copy(change.before.begin(), change.before.end(), original.begin() + change.offset);
    return original;
}

uint32_t RomTransaction::CrcAfterChanges() const {
    // For messages of one length the checksums' difference is a function of the bytes'
    // difference alone, and bytes that differ r bytes before the end shift it by r zero
    // bytes: so each change adds its own bytes' difference, carried to the end, and the
    // whole ROM is not read again.
    EnsureCrc();
    uint32_t crc = m_read.crc;
    for (const Change& change : m_changes) {
        const size_t length = change.before.size();
        const uint32_t difference = Crc(change.before) ^ Crc(change.after);
        crc ^= Crc32Combine(difference, 0, static_cast<uint64_t>(m_originalSize - change.offset - length));
    }
    if (m_grown.empty()) return crc;
    return Crc32Combine(crc, Crc(m_grown), m_grown.size());
}

std::vector<std::string> RomTransaction::JournalWarnings() const {
    const std::string journalPath = UndoJournalPath(m_path);
    return WarningsOf(ReadJournal(journalPath), journalPath);
}

namespace {

// Drops what may be the last reference to a caller's bytes on a thread of its own:
// freeing a whole ROM's pages takes milliseconds.
void ReleaseInBackground(std::shared_ptr<const void> keep) {
    try {
        std::thread([keep = std::move(keep)]() mutable { keep.reset(); }).detach();
    } catch (const std::system_error&) {
        // Out of threads: they went here, with the function that was to drop them.
    }
}

}  // namespace

CommitOutcome RomTransaction::Commit(const std::string& description, AfterCommit after) {
    if (m_ended) throw std::logic_error("a transaction that ended with its commit was committed again");
    Rebase();
    CommitOutcome outcome;
    // The lock ends with the commit, however it ends.
    struct Release {
        std::unique_ptr<FileLock>& lock;
        ~Release() { lock.reset(); }
    } release{m_lock};
    if (!HasChanges()) return outcome;
    std::vector<ReadRegion> replaced;
    for (const Change& change : m_changes) replaced.push_back({change.offset, change.before});
    // A copy made ahead is of the file as first read, for the first commit alone.
    const std::shared_ptr<RomCopyAhead> ahead = std::exchange(m_ahead, nullptr);
    if (!m_lock) {
        // A further commit of a transaction committed before: the turn is taken anew.
        m_lock = LockRom(m_path, "written");
        RefuseChangedSince(m_path, m_read, m_readChanged, replaced, "written");
    }
    RefuseUnwritable(m_path, "written");
    RemoveStaleTemporariesBeside(m_path);
    const std::string journalPath = UndoJournalPath(m_path);
    // Read before anything is written: a journal we cannot read stops the write.
    const Journal journal = ReadJournal(journalPath);
    outcome.warnings = WarningsOf(journal, journalPath);

    // The new ROM complete in its temporary first, so that a full disk or a size limit
    // stops the commit with nothing renamed; the checksum of the ROM as read, which the
    // record needs, is worked out meanwhile, and the new ROM reaches the disk while the
    // journal is made, written and renamed (the temporary is not under the ROM's name
    // until its own rename, after the journal's).
    std::optional<uint32_t> crcRead;
    std::thread crcWorker;
    try {
        if (!m_crcKnown) crcWorker = std::thread([this, &crcRead] { crcRead = WholeCrc(m_base); });
    } catch (const std::system_error&) {
        // Out of threads: worked out below on this one.
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } joinCrc{crcWorker};
    std::vector<RomPiece> pieces;
    for (const Change& change : m_changes) pieces.push_back({change.offset, change.after});
    if (!m_grown.empty()) pieces.push_back({m_originalSize, m_grown});
    const auto romFile = PrepareRom(m_path, m_read, m_readChanged, Size(), pieces, Unchanged(), "written",
                                    ahead.get());
    BackgroundFlush romFlush(*romFile);
    Fd oldRom(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    std::optional<ReleaseCachedPages> oldPages;
    if (oldRom.get() >= 0) oldPages.emplace(oldRom.get());
    if (crcWorker.joinable()) {
        crcWorker.join();
        if (crcRead) {
            m_read.crc = *crcRead;
            m_crcKnown = true;
        }
    }
    EnsureCrc();

    // The ROM as read and as made, each put together by range from the changes.
    const RomView asRead{m_originalSize,
                         [this](uint64_t offset, size_t length, std::vector<uint8_t>& scratch) {
                             return Range(offset, length, false, scratch);
                         },
                         [this] { return m_read.crc; }};
    const RomView asMade{Size(),
                         [this](uint64_t offset, size_t length, std::vector<uint8_t>& scratch) {
                             return Range(offset, length, true, scratch);
                         },
                         [this] { return CrcAfterChanges(); }};

    // Every intact record goes on, but a newest one the ROM does not show: a write that
    // was stopped before its ROM was renamed, or an undone one.
    std::vector<std::span<const uint8_t>> records;
    uint32_t damaged = journal.droppedDamaged;
    const size_t newest = journal.Newest();
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& entry = journal.entries[i];
        if (!entry.record) {
            ++damaged;
        } else if (i != newest || StateOf(*entry.record, asRead) != RecordState::notApplied) {
            records.push_back(entry.raw);
        }
    }

    UndoRecord record;
    record.description = ClipDescription(description);
    record.flags = kTouchedKnown;
    record.sizeBefore = static_cast<uint32_t>(m_originalSize);
    record.sizeAfter = static_cast<uint32_t>(Size());
    record.crcBefore = m_read.crc;
    record.crcAfter = CrcAfterChanges();
    record.moves.assign(m_moves.begin(), m_moves.begin() + static_cast<ptrdiff_t>(std::min<size_t>(m_moves.size(), kMaxMoves)));
    size_t listed = 0;
    for (const Change& change : m_changes) listed += 8 + change.before.size();
    std::vector<uint8_t> original;  // the ROM as read, only where the record keeps it whole
    if (listed > 8 + m_originalSize) {
        original = OriginalBytes();
        record.changes.push_back({0, original});
    } else {
        for (const Change& change : m_changes) record.changes.push_back({change.offset, change.before});
    }
    record.touchedAfter = TouchedCrc(record, asMade);

    // The index entries of moved blocks, where both index files are there to follow.
    std::vector<IndexFileUpdate> index;
    if (!record.moves.empty() && Exists(ImageIndexPath(m_path)) && Exists(PaletteIndexPath(m_path))) {
        for (const bool palette : {false, true}) {
            const std::string path = IndexPath(m_path, palette);
            const auto raw = ReadWhole(path, kMaxRomSize);
            if (!raw) continue;
            IndexFileChange file = MoveIndexFile(*raw, record.moves, palette, false);
            if (file.entries.empty()) continue;
            index.push_back({path, Apply(*raw, file, true), {}});
            file.crcAfter = Crc(index.back().bytes);
            record.index.push_back(std::move(file));
        }
    }
    const std::vector<uint8_t> encoded = EncodeRecord(record);
    records.push_back(encoded);
    const std::vector<uint8_t> journalBytes = EncodeJournal(std::move(records), journal.droppedOlder, damaged);
    // Nothing below reads the ROM as read.
    if (after == AfterCommit::end && m_keep) {
        m_base = {};
        m_ended = true;
        ReleaseInBackground(std::move(m_keep));
    }

    // The journal and the index files complete in their temporaries too.
    AtomicFile journalFile(journalPath, Durability::flushed, Links::notFollowed);
    journalFile.Write(journalBytes);
    Temporaries indexFiles = Prepare(index);
    Flushes indexFlushes = FlushInBackground(indexFiles);
    RefuseChangedSince(m_path, m_read, m_readChanged, replaced, "written");
    // The journal first: a kill before the ROM's rename leaves a newest record the ROM
    // does not show, which undo and the next write recognise.
    journalFile.Commit();
    try {
        romFlush.Wait();
        romFile->Commit();
    } catch (const CFileException&) {
        if (journal.complete) PutBack(journalPath, journal.present, journal.bytes);
        throw;
    }
    try {
        CommitAll(indexFiles, &indexFlushes);
        outcome.indexMoved = !indexFiles.empty();
    } catch (const CFileException& e) {
        outcome.warnings.push_back("The index files did not follow the moved blocks (" + e.GetMessage() +
                                   "); the next write or undo of " + m_path + " brings them up to date.");
    }
    outcome.recorded = true;
    oldPages.reset();
    CloseInBackground(oldRom);

    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        m_read = FingerprintOf(st);
        m_readChanged = ChangeNanoseconds(st);
    }
    m_read.crc = record.crcAfter;
    m_crcKnown = true;
    // The ROM as written becomes the ROM as read when anything asks for it next.
    m_rebase = true;
    m_moves.clear();
    return outcome;
}

std::string UndoJournalPath(const std::string& romPath) { return FullPath(romPath) + ".undo"; }
std::string RomLockPath(const std::string& romPath) { return FullPath(romPath) + ".lock"; }

UndoOutcome UndoLastWrite(const std::string& romPath) {
    const std::string rom = FullPath(romPath);
    const std::string journalPath = UndoJournalPath(rom);
    const auto lock = LockRom(rom, "undone");
    RemoveStaleTemporariesBeside(rom);
    RomFingerprint read;
    int64_t readChanged = 0;
    // A missing ROM is reported as such, whatever the journal says. Of the ROM only the
    // bytes the record touched are read, and its checksum where that is asked for; the
    // new ROM is copied from the file.
    Fd current = OpenRom(rom, read, &readChanged);
    const Journal journal = ReadJournal(journalPath);
    if (journal.unreadable) return {UndoResult::damaged, ""};

    UndoOutcome outcome{UndoResult::nothingToUndo, ""};
    const size_t count = journal.entries.size();
    const size_t newest = journal.Newest();
    if (newest == count && count > 0) {
        // Records, and none of them whole.
        outcome.result = UndoResult::damaged;
        for (size_t i = 0; i < count; ++i) outcome.warnings.push_back(DamagedRecordText(i + 1, count, journalPath, "."));
        return outcome;
    }
    if (newest == count) {
        std::vector<std::string> why;
        if (journal.droppedDamaged > 0)
            why.push_back("a write dropped " + Count(journal.droppedDamaged, "damaged record", "damaged records") +
                          " of the undo journal");
        if (journal.droppedOlder > 0)
            why.push_back("the undo journal keeps the last " + std::to_string(kUndoLevels) + " writes, and " +
                          Count(journal.droppedOlder, "older one was", "older ones were") + " dropped");
        for (size_t i = 0; i < why.size(); ++i) outcome.why += (i ? "; " : "") + why[i];
        return outcome;
    }
    for (size_t i = newest + 1; i < count; ++i)
        outcome.warnings.push_back(
            DamagedRecordText(i + 1, count, journalPath, " and was skipped: the write it held stays in the ROM."));
    const UndoRecord& record = *journal.entries[newest].record;
    outcome.description = record.description;
    outcome.moves = record.moves;

    // The file shortened while it is read is a file another program changed.
    const auto readRange = [&](uint64_t offset, size_t length, std::vector<uint8_t>& out) -> std::span<const uint8_t> {
        out.resize(length);
        if (ReadAt(current.get(), offset, out.data(), length, rom) != length) throw UserError(ChangedSinceText(rom, "undone"));
        return out;
    };
    std::optional<uint32_t> wholeCrc;
    const auto crcOfRom = [&] {
        if (!wholeCrc) {
            wholeCrc = FileCrc(current.get(), 0, read.size, rom);
            if (!wholeCrc) throw UserError(ChangedSinceText(rom, "undone"));
        }
        return *wholeCrc;
    };
    const RomView file{read.size, readRange, crcOfRom};
    const RecordState state = read.size <= kMaxRomSize ? StateOf(record, file) : RecordState::neither;
    if (state == RecordState::neither) {
        outcome.result = UndoResult::mismatch;
        return outcome;
    }

    // The bytes the undo puts back, in sorted pieces that do not overlap (a record of ours
    // holds them so; changes that overlap are put together in their order, over the ROM),
    // and what the ROM holds there now.
    std::vector<std::vector<uint8_t>> held;  // owns what the pieces and regions point into
    std::vector<RomPiece> pieces;
    std::vector<ReadRegion> replaced;
    std::vector<size_t> order(record.changes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return record.changes[a].offset < record.changes[b].offset; });
    for (size_t k = 0; k < order.size();) {
        const UndoChange& first = record.changes[order[k]];
        const uint64_t low = first.offset;
        uint64_t high = low + first.before.size();
        size_t next = k + 1;
        for (; next < order.size() && record.changes[order[next]].offset < high; ++next)
            high = std::max<uint64_t>(high, record.changes[order[next]].offset + record.changes[order[next]].before.size());
        if (high > low) {
            readRange(low, static_cast<size_t>(high - low), held.emplace_back());
            replaced.push_back({low, held.back()});
            if (next == k + 1) {
                pieces.push_back({low, first.before});
            } else {
                std::vector<uint8_t> restored = held.back();
                std::vector<size_t> inOrder(order.begin() + static_cast<ptrdiff_t>(k), order.begin() + static_cast<ptrdiff_t>(next));
                std::sort(inOrder.begin(), inOrder.end());
                for (const size_t i : inOrder)
                    std::copy(record.changes[i].before.begin(), record.changes[i].before.end(),
                              restored.begin() + static_cast<ptrdiff_t>(record.changes[i].offset - low));
                held.push_back(std::move(restored));
                pieces.push_back({low, held.back()});
            }
        }
        k = next;
    }
    // The bytes the write appended, which the undo drops.
    if (read.size > record.sizeBefore) {
        readRange(record.sizeBefore, static_cast<size_t>(read.size - record.sizeBefore), held.emplace_back());
        replaced.push_back({record.sizeBefore, held.back()});
    }
    // Where nothing else changed the ROM since, the bytes restored are the ROM before the
    // write; a record that does not give it back was not written by us whole. The
    // restored ROM's checksum follows from the one of the ROM's first sizeBefore bytes and
    // each piece's difference, carried to that end. It is worked out on a thread while
    // the files are prepared, and what it finds comes first: a damaged record is refused
    // before anything the preparation met, and its temporaries go.
    // A record whose own checksums agree with its bytes cannot be found damaged this way:
    // were the ROM's checksum crcAfter, the restored one would be crcBefore. Only a record
    // that disagrees with itself needs the ROM read whole, to tell a damaged record from a
    // ROM changed since.
    bool damagedRecord = false;
    std::exception_ptr checkError;
    std::thread checker;
    uint32_t difference = 0;  // what the pieces change in the checksum of sizeBefore bytes
    for (size_t i = 0; i < pieces.size(); ++i)
        difference ^= Crc32Combine(Crc(pieces[i].bytes) ^ Crc(replaced[i].expected), 0,
                                   record.sizeBefore - pieces[i].offset - pieces[i].bytes.size());
    const bool grown = read.size > record.sizeBefore;
    const bool consistent =
        read.size >= record.sizeBefore &&
        (grown ? Crc32Combine(record.crcBefore ^ difference, Crc(replaced.back().expected), replaced.back().expected.size())
               : record.crcBefore ^ difference) == record.crcAfter;
    const auto check = [&] {
        try {
            const std::optional<uint32_t> prefix =
                grown ? FileCrc(current.get(), 0, record.sizeBefore, rom) : crcOfRom();
            if (!prefix) throw UserError(ChangedSinceText(rom, "undone"));
            if (grown && !wholeCrc)
                wholeCrc = Crc32Combine(*prefix, Crc(replaced.back().expected), replaced.back().expected.size());
            damagedRecord = crcOfRom() == record.crcAfter && (*prefix ^ difference) != record.crcBefore;
        } catch (...) {
            checkError = std::current_exception();
        }
    };
    if (state == RecordState::applied && !consistent) {
        try {
            checker = std::thread(check);
        } catch (const std::system_error&) {
            check();  // out of threads: first, on this one
        }
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } joinChecker{checker};

    // Refusals and failures in the order they come, each stopping what follows.
    std::exception_ptr prepareError;
    std::vector<uint8_t> journalBytes;
    std::vector<IndexFileUpdate> index;
    Temporaries indexFiles;
    Flushes indexFlushes;
    std::unique_ptr<AtomicFile> romFile;
    try {
        RefuseUnwritable(rom, "undone");
        // The journal without the record and the damaged ones newer than it.
        std::vector<std::span<const uint8_t>> rest;
        for (size_t i = 0; i < newest; ++i) rest.push_back(journal.entries[i].raw);
        journalBytes = EncodeJournal(std::move(rest), journal.droppedOlder, journal.droppedDamaged);
        index = IndexFilesFor(rom, record, false);
        indexFiles = Prepare(index);
        indexFlushes = FlushInBackground(indexFiles);
        if (state == RecordState::applied)
            romFile = PrepareRom(rom, read, readChanged, record.sizeBefore, pieces, {}, "undone");
    } catch (...) {
        prepareError = std::current_exception();
    }
    if (checker.joinable()) checker.join();
    if (checkError) std::rethrow_exception(checkError);
    if (damagedRecord) {
        outcome.result = UndoResult::damaged;
        return outcome;
    }
    if (prepareError) std::rethrow_exception(prepareError);
    // The restored ROM reaches the disk while the rest is prepared (see Commit).
    std::optional<BackgroundFlush> romFlush;
    if (romFile) romFlush.emplace(*romFile);
    std::optional<ReleaseCachedPages> oldPages;
    if (romFile) oldPages.emplace(current.get());
    AtomicFile journalFile(journalPath, Durability::flushed, Links::notFollowed);
    journalFile.Write(journalBytes);
    // What the undo replaces: the bytes the record touched, and those the write appended.
    RefuseChangedSince(rom, read, readChanged, replaced, "undone");
    // The index files first: until the ROM is renamed they name the old places, where
    // the blocks still are; a kill before the journal's rename leaves a restored ROM
    // that the record recognises.
    CommitAll(indexFiles, &indexFlushes);
    if (romFile) {
        romFlush->Wait();
        romFile->Commit();
    }
    try {
        journalFile.Commit();
    } catch (const CFileException&) {
        // The ROM and the index files go back to what the record left, for the undo to be
        // tried again: the ROM from the file it replaced, still open.
        if (romFile) PutBackFrom(rom, current.get(), read.size);
        for (const IndexFileUpdate& update : index) PutBack(update.path, true, update.old);
        throw;
    }
    outcome.result = UndoResult::undone;
    outcome.indexMoved = !index.empty();
    if (romFile) {
        oldPages.reset();
        CloseInBackground(current);
    }
    return outcome;
}

std::string UndoMessage(const UndoOutcome& outcome, const std::string& romPath) {
    const std::string rom = FullPath(romPath);
    const std::string journal = UndoJournalPath(rom);
    const std::string what = outcome.description.empty() ? "the last write" : outcome.description;
    std::string text;
    switch (outcome.result) {
    case UndoResult::undone: text = "Undid " + what + " in " + rom + "."; break;
    case UndoResult::nothingToUndo:
        text = "Nothing to undo for " + rom + (outcome.why.empty() ? "" : ": " + outcome.why) + ".";
        break;
    case UndoResult::mismatch:
        text = rom + " was changed since the last write" +
               (outcome.description.empty() ? std::string() : " (" + outcome.description + ")") + ": the undo journal " +
               journal + " does not match it; nothing was undone.";
        break;
    case UndoResult::damaged:
        text = "The undo journal " + journal + " is damaged or is not an undo journal; nothing was undone in " + rom +
               ".";
        break;
    }
    for (const std::string& warning : outcome.warnings) text += " " + warning;
    return text;
}

}  // namespace tovane
