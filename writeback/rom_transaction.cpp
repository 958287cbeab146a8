#include "writeback/rom_transaction.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <zlib.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/user_error.h"

// The undo journal, "<ROM>.undo". Integers are 32-bit little-endian.
//
//   header   8 bytes "TovUndo\n", version (1)
//   records  oldest first, newest last, each:
//     length        bytes of the record after this field, its checksum included
//     descLength    then descLength bytes of UTF-8: what the write was
//     sizeBefore    the ROM's length before the write
//     sizeAfter     its length after the write (never smaller: writes only grow a ROM)
//     crcBefore     crc32 of the whole ROM before the write
//     crcAfter      crc32 of the whole ROM as the write left it
//     moveCount     then moveCount times: from, to, kind (0 image, 1 palette): the blocks
//                   the write moved, whose index entries undo takes back
//     changeCount   then changeCount times: offset, byteCount, the byteCount bytes the
//                   ROM held there before the write (all below sizeBefore)
//     crc           crc32 of the record from its length field up to here
//
// The journal is replaced whole (AtomicFile) after the ROM, so a kill leaves a readable
// journal whose newest record may describe a write the ROM never received; undo checks
// the ROM against sizeAfter and crcAfter and refuses a ROM that does not match. crcBefore
// lets undo check the bytes it restores before writing them, and recognise a ROM that an
// undo killed before it could drop its record has already restored.
//
// Every length read is bounded by what is left of the file and by 32 MiB; a journal that
// fails any check is damaged as a whole, and undo refuses it.

namespace tovane {

namespace {

constexpr char kMagic[8] = {'T', 'o', 'v', 'U', 'n', 'd', 'o', '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = sizeof kMagic + 4;
constexpr size_t kMaxDescriptionBytes = 4096;
constexpr uint32_t kMaxMoves = 16;
// Older records are dropped once the journal holds more than this (the newest is kept
// whatever its size), so that a commit never rewrites more than about one ROM's worth.
constexpr size_t kJournalBudget = kMaxRomSize;
// No record we write is longer: a list of changes longer than the old ROM is stored as
// one change holding all of it.
constexpr size_t kMaxRecordBytes = kMaxRomSize + kMaxDescriptionBytes + 64;
constexpr size_t kMaxJournalBytes = kHeaderBytes + kJournalBudget + kMaxRecordBytes;

uint32_t Crc(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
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
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
};

struct UndoChange {
    uint32_t offset;
    std::span<const uint8_t> before;  // into the journal's bytes
};

struct UndoRecord {
    std::string description;
    uint32_t sizeBefore = 0, sizeAfter = 0, crcBefore = 0, crcAfter = 0;
    std::vector<UndoChange> changes;
    std::vector<BlockMove> moves;
};

// One whole record (its length field to its checksum), or nothing when any part of it
// is out of bounds, inconsistent or fails the checksum.
std::optional<UndoRecord> ParseRecord(std::span<const uint8_t> raw) {
    if (raw.size() < 8 || GetU32(raw.data() + raw.size() - 4) != Crc(raw.first(raw.size() - 4))) return std::nullopt;
    Reader in(raw.subspan(4, raw.size() - 8));
    UndoRecord record;
    const auto descLength = in.U32();
    if (!descLength || *descLength > kMaxDescriptionBytes) return std::nullopt;
    const auto description = in.Bytes(*descLength);
    const auto sizeBefore = in.U32(), sizeAfter = in.U32(), crcBefore = in.U32(), crcAfter = in.U32();
    const auto moveCount = in.U32();
    if (!description || !sizeBefore || !sizeAfter || !crcBefore || !crcAfter || !moveCount || *moveCount > kMaxMoves)
        return std::nullopt;
    for (uint32_t i = 0; i < *moveCount; ++i) {
        const auto from = in.U32(), to = in.U32(), kind = in.U32();
        if (!from || !to || !kind || *kind > 1) return std::nullopt;
        record.moves.push_back({*from, *to, *kind == 1});
    }
    const auto count = in.U32();
    if (!count) return std::nullopt;
    if (*sizeBefore > *sizeAfter || *sizeAfter > kMaxRomSize) return std::nullopt;
    record.description.assign(description->begin(), description->end());
    record.sizeBefore = *sizeBefore;
    record.sizeAfter = *sizeAfter;
    record.crcBefore = *crcBefore;
    record.crcAfter = *crcAfter;
    if (*count > raw.size() / 8) return std::nullopt;  // each change takes 8 bytes at least
    record.changes.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const auto offset = in.U32(), length = in.U32();
        if (!offset || !length || uint64_t{*offset} + *length > record.sizeBefore) return std::nullopt;
        const auto before = in.Bytes(*length);
        if (!before) return std::nullopt;
        record.changes.push_back({*offset, *before});
    }
    if (!in.AtEnd()) return std::nullopt;
    return record;
}

struct Journal {
    bool present = false;
    bool damaged = false;
    std::vector<uint8_t> bytes;
    std::vector<std::span<const uint8_t>> records;  // whole records, into bytes, oldest first
};

// Reads the whole file at path, or gives nothing when it is longer than limit. Throws
// CFileException when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path, size_t limit, Links links = Links::followed) {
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

// A link counts, dangling or not: reading it then refuses it by name.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// A journal that is missing is empty; one that fails any check is damaged. Throws
// CFileException when it exists but cannot be read.
Journal ReadJournal(const std::string& path) {
    Journal journal;
    if (!Exists(path)) return journal;
    journal.present = true;
    auto bytes = ReadWhole(path, kMaxJournalBytes, Links::notFollowed);
    if (!bytes || bytes->size() < kHeaderBytes || std::memcmp(bytes->data(), kMagic, sizeof kMagic) != 0 ||
        GetU32(bytes->data() + sizeof kMagic) != kVersion) {
        journal.damaged = true;
        return journal;
    }
    journal.bytes = std::move(*bytes);
    const std::span<const uint8_t> all(journal.bytes);
    for (size_t at = kHeaderBytes; at < all.size();) {
        if (all.size() - at < 4) {
            journal.damaged = true;
            break;
        }
        const uint64_t length = GetU32(all.data() + at);
        if (length > kMaxRecordBytes || length > all.size() - at - 4) {
            journal.damaged = true;
            break;
        }
        const auto raw = all.subspan(at, static_cast<size_t>(4 + length));
        if (!ParseRecord(raw)) {
            journal.damaged = true;
            break;
        }
        journal.records.push_back(raw);
        at += raw.size();
    }
    if (journal.damaged) journal.records.clear();
    return journal;
}

// The journal holding records, after dropping the oldest beyond the undo levels and the
// budget.
std::vector<uint8_t> EncodeJournal(std::vector<std::span<const uint8_t>> records) {
    size_t total = 0;
    for (const auto& record : records) total += record.size();
    size_t drop = 0;
    while (records.size() - drop > kUndoLevels || (records.size() - drop > 1 && total > kJournalBudget))
        total -= records[drop++].size();
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    PutU32(out, kVersion);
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

// Writes the ROM and then the journal, both prepared in full before either is renamed,
// so that a full disk or a size limit stops the commit with neither touched. When the
// journal fails after the ROM was replaced, what rollback gives is written back to the ROM.
void ReplaceRomAndJournal(const std::string& romPath, std::span<const uint8_t> rom, const std::string& journalPath,
                          std::span<const uint8_t> journal, const std::function<std::vector<uint8_t>()>& rollback) {
    AtomicFile romFile(romPath);
    romFile.Write(rom);
    AtomicFile journalFile(journalPath, Durability::flushed, Links::notFollowed);
    journalFile.Write(journal);
    romFile.Commit();
    try {
        journalFile.Commit();
    } catch (const CFileException&) {
        try {
            WriteFileAtomically(romPath, rollback());
        } catch (const CFileException&) {
            // The ROM keeps the write without its record: undo will call it changed since.
        }
        throw;
    }
}

void ApplyChanges(std::vector<uint8_t>& rom, const std::vector<UndoChange>& changes) {
    for (const UndoChange& change : changes)
        std::copy(change.before.begin(), change.before.end(), rom.begin() + change.offset);
}

}  // namespace

RomTransaction::RomTransaction(const std::string& romPath) : m_path(FullPath(romPath)) {
    auto bytes = ReadWhole(m_path, kMaxRomSize);
    if (!bytes)
        throw UserError(m_path + " is larger than 32 MiB (33554432 bytes), the most a Game Boy Advance ROM can hold; "
                                 "it is left unchanged.");
    m_bytes = std::move(*bytes);
    m_originalSize = m_bytes.size();
    m_originalCrc = Crc(m_bytes);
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

std::vector<uint8_t> RomTransaction::OriginalBytes() const {
    std::vector<uint8_t> original(m_bytes.begin(), m_bytes.begin() + static_cast<ptrdiff_t>(m_originalSize));
    for (const Change& change : m_changes)
        std::copy(change.before.begin(), change.before.end(), original.begin() + change.offset);
    return original;
}

void RomTransaction::Commit(const std::string& description) {
    if (!HasChanges()) return;
    const std::string journalPath = UndoJournalPath(m_path);
    // Read before anything is written: a journal we cannot read stops the write. A damaged
    // one cannot undo anything and is started afresh.
    const Journal journal = ReadJournal(journalPath);

    const std::string text = ClipDescription(description);
    const uint32_t crcAfter = Crc(m_bytes);
    size_t listed = 0;
    for (const Change& change : m_changes) listed += 8 + change.before.size();
    const bool whole = listed > 8 + m_originalSize;
    std::vector<uint8_t> original;
    if (whole) original = OriginalBytes();

    std::vector<uint8_t> record;
    record.reserve(48 + text.size() + (whole ? original.size() : listed));
    PutU32(record, 0);  // the length, filled in below
    PutU32(record, static_cast<uint32_t>(text.size()));
    record.insert(record.end(), text.begin(), text.end());
    PutU32(record, static_cast<uint32_t>(m_originalSize));
    PutU32(record, static_cast<uint32_t>(m_bytes.size()));
    PutU32(record, m_originalCrc);
    PutU32(record, crcAfter);
    const size_t moves = std::min<size_t>(m_moves.size(), kMaxMoves);
    PutU32(record, static_cast<uint32_t>(moves));
    for (size_t i = 0; i < moves; ++i) {
        PutU32(record, m_moves[i].from);
        PutU32(record, m_moves[i].to);
        PutU32(record, m_moves[i].palette ? 1 : 0);
    }
    if (whole) {
        PutU32(record, 1);
        PutU32(record, 0);
        PutU32(record, static_cast<uint32_t>(original.size()));
        record.insert(record.end(), original.begin(), original.end());
    } else {
        PutU32(record, static_cast<uint32_t>(m_changes.size()));
        for (const Change& change : m_changes) {
            PutU32(record, change.offset);
            PutU32(record, static_cast<uint32_t>(change.before.size()));
            record.insert(record.end(), change.before.begin(), change.before.end());
        }
    }
    const uint32_t length = static_cast<uint32_t>(record.size());  // the checksum's 4 bytes in, the length's out
    for (int k = 0; k < 4; ++k) record[static_cast<size_t>(k)] = static_cast<uint8_t>(length >> (8 * k));
    PutU32(record, Crc(record));

    std::vector<std::span<const uint8_t>> records = journal.records;
    records.push_back(record);
    const std::vector<uint8_t> journalBytes = EncodeJournal(std::move(records));

    ReplaceRomAndJournal(m_path, m_bytes, journalPath, journalBytes, [this] { return OriginalBytes(); });

    m_originalSize = m_bytes.size();
    m_originalCrc = crcAfter;
    m_changes.clear();
    m_moves.clear();
}

std::string UndoJournalPath(const std::string& romPath) { return FullPath(romPath) + ".undo"; }

UndoOutcome UndoLastWrite(const std::string& romPath) {
    const std::string rom = FullPath(romPath);
    const std::string journalPath = UndoJournalPath(rom);
    // A missing ROM is reported as such, whatever the journal says.
    auto current = ReadWhole(rom, kMaxRomSize);
    const Journal journal = ReadJournal(journalPath);
    if (journal.damaged) return {UndoResult::damaged, ""};
    if (journal.records.empty()) return {UndoResult::nothingToUndo, ""};

    const std::span<const uint8_t> newest = journal.records.back();
    const UndoRecord record = *ParseRecord(newest);
    std::vector<std::span<const uint8_t>> older(journal.records.begin(), journal.records.end() - 1);
    const std::vector<uint8_t> rest = EncodeJournal(older);

    const uint32_t crc = current ? Crc(*current) : 0;
    if (current && current->size() == record.sizeBefore && crc == record.crcBefore &&
        (record.sizeBefore != record.sizeAfter || record.crcBefore != record.crcAfter)) {
        // Restored by an undo that was stopped before it could drop the record.
        WriteFileAtomically(journalPath, rest, Durability::flushed, Links::notFollowed);
        return {UndoResult::undone, record.description, record.moves};
    }
    if (!current || current->size() != record.sizeAfter || crc != record.crcAfter)
        return {UndoResult::mismatch, record.description};

    std::vector<uint8_t> restored = *current;
    restored.resize(record.sizeBefore);
    ApplyChanges(restored, record.changes);
    // A record whose bytes do not give back the ROM it names was not written by us whole.
    if (Crc(restored) != record.crcBefore) return {UndoResult::damaged, record.description};
    ReplaceRomAndJournal(rom, restored, journalPath, rest, [&] { return *current; });
    return {UndoResult::undone, record.description, record.moves};
}

std::string UndoMessage(const UndoOutcome& outcome, const std::string& romPath) {
    const std::string rom = FullPath(romPath);
    const std::string journal = UndoJournalPath(rom);
    const std::string what = outcome.description.empty() ? "the last write" : outcome.description;
    switch (outcome.result) {
    case UndoResult::undone: return "Undid " + what + " in " + rom + ".";
    case UndoResult::nothingToUndo: return "Nothing to undo for " + rom + ".";
    case UndoResult::mismatch:
        return rom + " was changed since the last write" +
               (outcome.description.empty() ? std::string() : " (" + outcome.description + ")") + ": the undo journal " +
               journal + " does not match it; nothing was undone.";
    case UndoResult::damaged:
        return "The undo journal " + journal + " is damaged or is not an undo journal; nothing was undone in " + rom +
               ".";
    }
    return "Nothing was undone in " + rom + ".";
}

}  // namespace tovane
