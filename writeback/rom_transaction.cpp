#include "writeback/rom_transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_metadata.h"
#include "platform/format.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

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

uint32_t Crc(std::span<const uint8_t> bytes, uint32_t crc = 0) {
    return static_cast<uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

// Crc of a whole ROM: pieces on up to four threads, their checksums joined in order.
uint32_t WholeCrc(std::span<const uint8_t> bytes) {
    constexpr size_t kPiece = size_t{4} << 20;
    const size_t pieces = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), bytes.size() / kPiece});
    if (pieces < 2) return Crc(bytes);
    const size_t step = bytes.size() / pieces;
    std::vector<uint32_t> crcs(pieces);
    std::vector<std::thread> workers;
    for (size_t i = 1; i < pieces; ++i)
        workers.emplace_back([&, i] { crcs[i] = Crc(bytes.subspan(i * step, i + 1 == pieces ? bytes.size() - i * step : step)); });
    crcs[0] = Crc(bytes.first(step));
    for (std::thread& worker : workers) worker.join();
    uint32_t crc = crcs[0];
    for (size_t i = 1; i < pieces; ++i)
        crc = static_cast<uint32_t>(
            crc32_combine(crc, crcs[i], static_cast<z_off_t>(i + 1 == pieces ? bytes.size() - i * step : step)));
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

// The whole ROM and which file it came from; nothing when it is larger than 32 MiB.
// Throws CFileException naming path when it cannot be read.
// changed, when given, receives the inode's change time at the read.
std::optional<std::vector<uint8_t>> ReadRom(const std::string& path, RomFingerprint& read, int64_t* changed = nullptr,
                                            const KnownRom* known = nullptr, bool* fromKnown = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CFileException(CFileException::CauseFromErrno(errno), path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw CFileException(CFileException::CauseFromErrno(err), path, err);
    }
    read = FingerprintOf(st);
    if (changed) *changed = ChangeNanoseconds(st);
    if (st.st_size > static_cast<off_t>(kMaxRomSize)) {
        ::close(fd);
        return std::nullopt;
    }
    // The file is still the one the known bytes came from: they are its bytes.
    if (known != nullptr && known->bytes.size() == read.size && known->device == read.device &&
        known->inode == read.inode && known->size == read.size && known->modified == read.modified &&
        known->changed == ChangeNanoseconds(st)) {
        ::close(fd);
        std::vector<uint8_t> bytes(known->bytes.begin(), known->bytes.end());
        read.crc = WholeCrc(bytes);
        if (fromKnown) *fromKnown = true;
        return bytes;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw CFileException(CFileException::CauseFromErrno(err), path, err);
        }
        if (n == 0) break;  // shortened meanwhile
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    read.crc = WholeCrc(bytes);
    return bytes;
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

// Refuses when the ROM on disk is no longer the file read: another program, one that
// does not take the lock, replaced or changed it meanwhile. The file's identity, size and
// times (the inode's change time too, which no program can put back) tell any change but
// one within the clock's step; the bytes the caller replaces are read again to tell that
// one where it would be lost or undone, rather than the whole ROM a second time.
void RefuseChangedSince(const std::string& rom, const RomFingerprint& read, int64_t readChanged,
                        std::span<const ReadRegion> regions, const std::string& done) {
    const std::string text = rom + " was changed by another program since it was read: nothing was " + done +
                             ". Open it again and repeat what you did.";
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

// What a record's write left in the bytes it touched, in rom.
uint32_t TouchedCrc(const UndoRecord& record, std::span<const uint8_t> rom) {
    uint32_t crc = Crc({});
    for (const UndoChange& change : record.changes) crc = Crc(rom.subspan(change.offset, change.before.size()), crc);
    return Crc(rom.subspan(record.sizeBefore, record.sizeAfter - record.sizeBefore), crc);
}

enum class RecordState { applied, notApplied, neither };

// Whether rom shows the record's write (the bytes it touched as it left them), or the
// bytes before it (a write stopped before its ROM was renamed, or an undo stopped
// before it dropped its record). Records without touched bytes compare the whole ROM.
RecordState StateOf(const UndoRecord& record, std::span<const uint8_t> rom) {
    if (record.flags & kTouchedKnown) {
        if (rom.size() == record.sizeAfter && TouchedCrc(record, rom) == record.touchedAfter) return RecordState::applied;
        if (rom.size() != record.sizeBefore) return RecordState::neither;
        for (const UndoChange& change : record.changes)
            if (!std::equal(change.before.begin(), change.before.end(), rom.begin() + change.offset))
                return RecordState::neither;
        return RecordState::notApplied;
    }
    const uint32_t crc = WholeCrc(rom);
    if (rom.size() == record.sizeAfter && crc == record.crcAfter) return RecordState::applied;
    if (rom.size() == record.sizeBefore && crc == record.crcBefore &&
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

using Temporaries = std::vector<std::unique_ptr<AtomicFile>>;

// Each file complete in its temporary; nothing is renamed yet.
Temporaries Prepare(const std::vector<IndexFileUpdate>& updates) {
    Temporaries files;
    for (const IndexFileUpdate& update : updates) {
        files.push_back(std::make_unique<AtomicFile>(update.path, Durability::flushed, Links::notFollowed));
        files.back()->Write(update.bytes);
    }
    return files;
}

void CommitAll(Temporaries& files) {
    for (const auto& file : files) file->Commit();
}

// The ROM's temporary, complete, with the old file's owner, group and attributes.
// The new ROM complete in its temporary. Every byte of `bytes` below sameUpTo and outside
// `changed` (offset and length, any order) is what the ROM file held when it was read:
// while the file is still the one read, long stretches of them are copied from it inside
// the kernel instead of written from memory, so a small change costs little more than a
// copy of the file. The rest is written from `bytes`.
std::unique_ptr<AtomicFile> PrepareRom(const std::string& rom, std::span<const uint8_t> bytes,
                                       const RomFingerprint& read, int64_t readChanged, size_t sameUpTo,
                                       std::vector<std::pair<size_t, size_t>> changed) {
    constexpr size_t kWorthCopying = size_t{64} << 10;
    auto file = std::make_unique<AtomicFile>(rom);
    const int source = ::open(rom.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = false;
    struct stat st {};
    if (source >= 0 && ::fstat(source, &st) == 0) {
        RomFingerprint now = FingerprintOf(st);
        now.crc = read.crc;
        same = now == read && ChangeNanoseconds(st) == readChanged;
    }
    std::sort(changed.begin(), changed.end());
    sameUpTo = std::min(sameUpTo, bytes.size());
    size_t at = 0;
    const auto writeTo = [&](size_t end) {
        if (end > at) file->Write(bytes.subspan(at, end - at));
        at = std::max(at, end);
    };
    const auto copyTo = [&](size_t end) {
        end = std::min(end, sameUpTo);
        if (same && end > at && end - at >= kWorthCopying) at += static_cast<size_t>(file->CopyFrom(source, at, end - at));
        writeTo(end);
    };
    try {
        for (const auto& [offset, length] : changed) {
            copyTo(offset);
            writeTo(std::min(bytes.size(), offset + length));
        }
        copyTo(sameUpTo);
        writeTo(bytes.size());
    } catch (...) {
        if (source >= 0) ::close(source);
        throw;
    }
    if (source >= 0) ::close(source);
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

RomTransaction::RomTransaction(const std::string& romPath) : RomTransaction(romPath, KnownRom{}) {}

RomTransaction::RomTransaction(const std::string& romPath, const KnownRom& known) : m_path(FullPath(romPath)) {
    m_lock = LockRom(m_path, "written");
    auto bytes = ReadRom(m_path, m_read, &m_readChanged, known.size > 0 ? &known : nullptr, &m_fromKnown);
    if (!bytes)
        throw UserError(m_path + " is larger than 32 MiB (33554432 bytes), the most a Game Boy Advance ROM can hold; "
                                 "it is left unchanged.");
    m_bytes = std::move(*bytes);
    m_originalSize = m_bytes.size();
    BringIndexFilesToJournal();
}

RomTransaction::~RomTransaction() = default;

void RomTransaction::BringIndexFilesToJournal() const {
    // Only where the index files can be written; the commit refuses the rest itself.
    try {
        const Journal journal = ReadJournal(UndoJournalPath(m_path));
        const size_t newest = journal.Newest();
        if (journal.unreadable || newest == journal.entries.size()) return;
        const UndoRecord& record = *journal.entries[newest].record;
        const RecordState state = StateOf(record, m_bytes);
        if (state == RecordState::neither || record.index.empty()) return;
        Temporaries files = Prepare(IndexFilesFor(m_path, record, state == RecordState::applied));
        CommitAll(files);
    } catch (const CFileException&) {
    }
}

void RomTransaction::KeepOriginal(size_t begin, size_t end) {
    end = std::min(end, m_originalSize);
    if (begin >= end) return;
    // The changes that overlap or touch [begin, end) become one, together with it.
    const auto first = std::partition_point(m_changes.begin(), m_changes.end(),
                                            [&](const Change& c) { return c.offset + c.before.size() < begin; });
    auto last = first;
    while (last != m_changes.end() && last->offset <= end) ++last;
    size_t low = begin, high = end;
    if (first != last) {
        low = std::min<size_t>(low, first->offset);
        high = std::max(high, (last - 1)->offset + (last - 1)->before.size());
    }
    // Bytes no change holds are still the ROM's own.
    Change merged{static_cast<uint32_t>(low), std::vector<uint8_t>(m_bytes.begin() + static_cast<ptrdiff_t>(low),
                                                                    m_bytes.begin() + static_cast<ptrdiff_t>(high))};
    for (auto it = first; it != last; ++it) std::copy(it->before.begin(), it->before.end(), merged.before.begin() + (it->offset - low));
    const auto at = m_changes.erase(first, last);
    m_changes.insert(at, std::move(merged));
}

void RomTransaction::Write(uint32_t offset, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const uint64_t end = uint64_t{offset} + bytes.size();
    if (end > kMaxRomSize)
        throw UserError("Writing " + std::to_string(bytes.size()) + " bytes at " + Hex8(offset) + " would make " +
                        m_path + " " + std::to_string(end) +
                        " bytes long, more than the 32 MiB (33554432 bytes) a Game Boy Advance ROM can hold; "
                        "nothing was written.");
    // A block moved within the ROM comes from m_bytes, which the resize below may move.
    std::vector<uint8_t> copy;
    if (!m_bytes.empty() && bytes.data() >= m_bytes.data() && bytes.data() < m_bytes.data() + m_bytes.size()) {
        copy.assign(bytes.begin(), bytes.end());
        bytes = copy;
    }
    KeepOriginal(offset, static_cast<size_t>(end));
    if (end > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end), 0);
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + offset);
}

bool RomTransaction::HasChanges() const {
    if (m_bytes.size() != m_originalSize) return true;
    return std::any_of(m_changes.begin(), m_changes.end(), [&](const Change& c) {
        return !std::equal(c.before.begin(), c.before.end(), m_bytes.begin() + c.offset);
    });
}

std::vector<uint8_t> RomTransaction::OriginalBytes() const {
    std::vector<uint8_t> original(m_bytes.begin(), m_bytes.begin() + static_cast<ptrdiff_t>(m_originalSize));
    for (const Change& change : m_changes)
        std::copy(change.before.begin(), change.before.end(), original.begin() + change.offset);
    return original;
}

uint32_t RomTransaction::CrcAfterChanges() const {
    // For messages of one length the checksums' difference is a function of the bytes'
    // difference alone, and bytes that differ r bytes before the end shift it by r zero
    // bytes: so each change adds its own bytes' difference, carried to the end, and the
    // whole ROM is not read again.
    uint32_t crc = m_read.crc;
    for (const Change& change : m_changes) {
        const size_t length = change.before.size();
        const uint32_t difference =
            Crc(change.before) ^ Crc(std::span<const uint8_t>(m_bytes).subspan(change.offset, length));
        crc ^= static_cast<uint32_t>(crc32_combine(difference, 0, static_cast<z_off_t>(m_originalSize - change.offset - length)));
    }
    if (m_bytes.size() == m_originalSize) return crc;
    const std::span<const uint8_t> grown = std::span<const uint8_t>(m_bytes).subspan(m_originalSize);
    return static_cast<uint32_t>(crc32_combine(crc, Crc(grown), static_cast<z_off_t>(grown.size())));
}

std::vector<std::string> RomTransaction::JournalWarnings() const {
    const std::string journalPath = UndoJournalPath(m_path);
    return WarningsOf(ReadJournal(journalPath), journalPath);
}

CommitOutcome RomTransaction::Commit(const std::string& description) {
    CommitOutcome outcome;
    // The lock ends with the commit, however it ends.
    struct Release {
        std::unique_ptr<FileLock>& lock;
        ~Release() { lock.reset(); }
    } release{m_lock};
    if (!HasChanges()) return outcome;
    std::vector<ReadRegion> replaced;
    for (const Change& change : m_changes) replaced.push_back({change.offset, change.before});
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
    // The ROM as read, copied only for what needs it whole.
    std::optional<std::vector<uint8_t>> originalCopy;
    const auto original = [&]() -> const std::vector<uint8_t>& {
        if (!originalCopy) originalCopy = OriginalBytes();
        return *originalCopy;
    };

    // Every intact record goes on, but a newest one the ROM does not show: a write that
    // was stopped before its ROM was renamed, or an undone one.
    std::vector<std::span<const uint8_t>> records;
    uint32_t damaged = journal.droppedDamaged;
    const size_t newest = journal.Newest();
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& entry = journal.entries[i];
        if (!entry.record) {
            ++damaged;
        } else if (i != newest || StateOf(*entry.record, original()) != RecordState::notApplied) {
            records.push_back(entry.raw);
        }
    }

    UndoRecord record;
    record.description = ClipDescription(description);
    record.flags = kTouchedKnown;
    record.sizeBefore = static_cast<uint32_t>(m_originalSize);
    record.sizeAfter = static_cast<uint32_t>(m_bytes.size());
    record.crcBefore = m_read.crc;
    record.crcAfter = CrcAfterChanges();
    record.moves.assign(m_moves.begin(), m_moves.begin() + static_cast<ptrdiff_t>(std::min<size_t>(m_moves.size(), kMaxMoves)));
    size_t listed = 0;
    for (const Change& change : m_changes) listed += 8 + change.before.size();
    if (listed > 8 + m_originalSize) {
        record.changes.push_back({0, original()});
    } else {
        for (const Change& change : m_changes) record.changes.push_back({change.offset, change.before});
    }
    record.touchedAfter = TouchedCrc(record, m_bytes);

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

    // Everything complete in its temporary first, ROM first, so that a full disk or a
    // size limit stops the commit with nothing renamed.
    std::vector<std::pair<size_t, size_t>> changedBytes;
    for (const Change& change : m_changes) changedBytes.emplace_back(change.offset, change.before.size());
    const auto romFile = PrepareRom(m_path, m_bytes, m_read, m_readChanged, m_originalSize, std::move(changedBytes));
    AtomicFile journalFile(journalPath, Durability::flushed, Links::notFollowed);
    journalFile.Write(journalBytes);
    Temporaries indexFiles = Prepare(index);
    RefuseChangedSince(m_path, m_read, m_readChanged, replaced, "written");
    // The journal first: a kill before the ROM's rename leaves a newest record the ROM
    // does not show, which undo and the next write recognise.
    journalFile.Commit();
    try {
        romFile->Commit();
    } catch (const CFileException&) {
        if (journal.complete) PutBack(journalPath, journal.present, journal.bytes);
        throw;
    }
    try {
        CommitAll(indexFiles);
        outcome.indexMoved = !indexFiles.empty();
    } catch (const CFileException& e) {
        outcome.warnings.push_back("The index files did not follow the moved blocks (" + e.GetMessage() +
                                   "); the next write or undo of " + m_path + " brings them up to date.");
    }
    outcome.recorded = true;

    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        m_read = FingerprintOf(st);
        m_readChanged = ChangeNanoseconds(st);
    }
    m_read.crc = record.crcAfter;
    m_originalSize = m_bytes.size();
    m_changes.clear();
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
    // A missing ROM is reported as such, whatever the journal says.
    const auto current = ReadRom(rom, read, &readChanged);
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
    const RecordState state = current ? StateOf(record, *current) : RecordState::neither;
    if (state == RecordState::neither) {
        outcome.result = UndoResult::mismatch;
        return outcome;
    }
    std::vector<uint8_t> restored;
    if (state == RecordState::applied) {
        restored = *current;
        restored.resize(record.sizeBefore);
        for (const UndoChange& change : record.changes)
            std::copy(change.before.begin(), change.before.end(), restored.begin() + change.offset);
        // Where nothing else changed the ROM since, the bytes restored are the ROM before
        // the write; a record that does not give it back was not written by us whole.
        if (read.crc == record.crcAfter && WholeCrc(restored) != record.crcBefore) {
            outcome.result = UndoResult::damaged;
            return outcome;
        }
    }
    RefuseUnwritable(rom, "undone");

    // The journal without the record and the damaged ones newer than it.
    std::vector<std::span<const uint8_t>> rest;
    for (size_t i = 0; i < newest; ++i) rest.push_back(journal.entries[i].raw);
    const std::vector<uint8_t> journalBytes = EncodeJournal(std::move(rest), journal.droppedOlder, journal.droppedDamaged);
    const std::vector<IndexFileUpdate> index = IndexFilesFor(rom, record, false);

    Temporaries indexFiles = Prepare(index);
    std::unique_ptr<AtomicFile> romFile;
    if (state == RecordState::applied) {
        std::vector<std::pair<size_t, size_t>> changedBytes;
        for (const UndoChange& change : record.changes) changedBytes.emplace_back(change.offset, change.before.size());
        romFile = PrepareRom(rom, restored, read, readChanged, current->size(), std::move(changedBytes));
    }
    AtomicFile journalFile(journalPath, Durability::flushed, Links::notFollowed);
    journalFile.Write(journalBytes);
    // What the undo replaces: the bytes the record touched, and those the write appended.
    std::vector<ReadRegion> replaced;
    const std::span<const uint8_t> now = *current;
    for (const UndoChange& change : record.changes)
        if (change.offset < now.size())
            replaced.push_back({change.offset, now.subspan(change.offset, std::min(change.before.size(), now.size() - change.offset))});
    if (now.size() > record.sizeBefore) replaced.push_back({record.sizeBefore, now.subspan(record.sizeBefore)});
    RefuseChangedSince(rom, read, readChanged, replaced, "undone");
    // The index files first: until the ROM is renamed they name the old places, where
    // the blocks still are; a kill before the journal's rename leaves a restored ROM
    // that the record recognises.
    CommitAll(indexFiles);
    if (romFile) romFile->Commit();
    try {
        journalFile.Commit();
    } catch (const CFileException&) {
        // The ROM and the index files go back to what the record left, for the undo to be
        // tried again.
        if (romFile) PutBack(rom, true, *current, Links::followed);
        for (const IndexFileUpdate& update : index) PutBack(update.path, true, update.old);
        throw;
    }
    outcome.result = UndoResult::undone;
    outcome.indexMoved = !index.empty();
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
