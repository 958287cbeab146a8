// Every command that changes a ROM is one transaction: its changes are kept in memory,
// apart from the ROM as read, and committed at once, by writing the whole new ROM to a
// temporary beside it and renaming that over it (AtomicFile). A failure anywhere, or a kill at any moment,
// leaves the ROM byte for byte as it was or as the command made it, never a mix.
//
// A transaction holds the ROM's lock ("<ROM>.lock", platform/file_lock.h) from the read
// to the end of its commit, so that two writers take turns instead of losing each other's
// changes; before it replaces anything it checks that the ROM on disk is still the file
// it read (a program that does not take the lock may have changed it).
//
// Each commit records what it replaced in the ROM's undo journal, "<ROM>.undo": the last
// 32 writes, each a checksummed record of the bytes it overwrote, of what it left in
// them, and of the index entries it moved. The journal is renamed into place before the
// ROM, and the index files follow after it, so that the newest record a kill leaves
// either describes the ROM or a write that never reached it; the next transaction or undo
// brings the index files to the state the record gives. Undo restores the bytes of the
// newest intact record, as a transaction of its own, and only where the ROM still holds
// what that record left in the bytes it touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/gba.h"

namespace tovane {

// How many writes the undo journal keeps (fewer when their old bytes exceed 32 MiB).
inline constexpr size_t kUndoLevels = 32;

// A block the write moved: the index files follow it, and undo takes them back.
struct BlockMove {
    uint32_t from = 0;
    uint32_t to = 0;
    bool palette = false;  // a palette block (palette index), else an image block
};

// The file a transaction read: which one (as RomSnapshot tells files apart) and its bytes.
struct RomFingerprint {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    uint32_t crc = 0;      // crc32 of the bytes
    bool operator==(const RomFingerprint&) const = default;
};

struct CommitOutcome {
    bool recorded = false;    // the ROM was replaced and the write is in the journal
    bool indexMoved = false;  // the index files follow the blocks the write moved
    // What the caller should show: damaged journal records the write dropped, index
    // files that could not follow.
    std::vector<std::string> warnings{};
};

class AtomicFile;
class RomCopyAhead;

// Bytes a caller read from the ROM before the transaction, and which file they came from
// (its times taken before the bytes were read): the transaction starts from them instead
// of reading the file again while the file is still that one, down to the inode's change time.
struct KnownRom {
    std::span<const uint8_t> bytes;
    // Keeps bytes alive: the transaction then works over them without a copy of its own
    // (they must never change). Without it the bytes are copied.
    std::shared_ptr<const void> keep{};
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;   // the inode's change time, nanoseconds
    // The new ROM's temporary, copied from the file ahead of the commit (see RomCopyAhead).
    std::shared_ptr<RomCopyAhead> ahead{};
};

// The temporary of a ROM's next commit, filled on a thread of its own with a copy of the
// file as it is now, for a command that knows it is going to write (tovane-cli write
// starts one as soon as it holds the ROM's lock): the commit then puts only its changes
// into it, so the copy, the longest part of a write, runs while the picture is read,
// imported and coded. A copy of a file that is no longer the one the transaction read,
// or one that failed, is dropped: the commit then makes its temporary as it would have
// without, with its own checks and messages.
class RomCopyAhead {
public:
    explicit RomCopyAhead(const std::string& romPath);
    // Waits for the copy; a temporary no commit took is removed.
    ~RomCopyAhead();
    RomCopyAhead(const RomCopyAhead&) = delete;
    RomCopyAhead& operator=(const RomCopyAhead&) = delete;

    // Waits for the copy and hands it over, once, when it is a whole copy of the file
    // `read` (down to the inode's change time, `changed`); else nothing.
    std::unique_ptr<AtomicFile> Take(const RomFingerprint& read, int64_t changed);
    // Waits for the copy: whether it holds a whole one not yet taken.
    bool Copied();

private:
    void Copy();

    std::string m_path;
    std::unique_ptr<AtomicFile> m_file;
    RomFingerprint m_copied;
    int64_t m_changed = 0;
    std::thread m_thread;
};

class RomTransaction {
public:
    // Takes the ROM's lock and reads the whole ROM. Throws CFileException when it cannot
    // be read, UserError when it is larger than 32 MiB or when another program holds the
    // lock longer than LockWait(). Index files a stopped commit or undo left behind the
    // journal are brought up to it (where they can be written).
    explicit RomTransaction(const std::string& romPath);
    // The same, starting from `known` when the file is still the one they were read from.
    RomTransaction(const std::string& romPath, const KnownRom& known);
    ~RomTransaction();
    RomTransaction(const RomTransaction&) = delete;
    RomTransaction& operator=(const RomTransaction&) = delete;

    const std::string& Path() const { return m_path; }
    // The ROM as the transaction has made it so far. Until the first change this is the
    // ROM as read; after one, the whole ROM is put together in memory the first time it
    // is asked for (the changes themselves are kept apart, and a commit needs only them).
    std::span<const uint8_t> Bytes() const;
    size_t Size() const { return m_originalSize + m_grown.size(); }
    // The file as read (after a commit: as written); a caller holding its own copy of
    // the ROM compares it with this. The checksum is worked out the first time it is needed.
    const RomFingerprint& ReadFrom() const;
    // Whether it started from the caller's known bytes rather than reading the file.
    bool StartedFromKnown() const { return m_fromKnown; }
    // The ranges (offset, length) where the ROM as made may differ from the ROM as read,
    // sorted: the bytes written, and what the ROM grew by.
    std::vector<std::pair<uint32_t, uint32_t>> ChangedRanges() const;
    // Hands the ROM's bytes over (after a commit: the ROM as written) when the transaction
    // holds them whole already or can without a copy, and ends the transaction: nothing
    // but its destruction may follow. Nothing when it would take a copy of the ROM.
    std::optional<std::vector<uint8_t>> TakeBytesIfWhole();

    // Puts bytes at offset. Bytes past the end enlarge the ROM; a gap between its end and
    // offset is filled with zeros. Throws UserError (and changes nothing) when the ROM
    // would grow past 32 MiB. bytes may be a part of Bytes() (a block moved in the ROM).
    // An empty span changes nothing.
    void Write(uint32_t offset, std::span<const uint8_t> bytes);
    // Whether any byte (or the length) differs from the ROM as read.
    bool HasChanges() const;
    // Notes a block moved by this write: the commit moves its index entries and records
    // them for undo.
    void RecordMove(uint32_t from, uint32_t to, bool palette) { m_moves.push_back({from, to, palette}); }

    // What a commit would drop of the journal, one sentence each (its damaged records, a
    // file that is not an undo journal), to show before committing. Throws CFileException
    // when the journal cannot be read.
    std::vector<std::string> JournalWarnings() const;

    // Replaces the ROM with the bytes and records the write in the undo journal under
    // description (shown by undo, e.g. "Write to Rom: image at 00001000"); the index
    // entries of the moved blocks follow. Without changes it does nothing. Refuses with
    // UserError, before anything is written, a ROM the user may not write, one with
    // other hard links, one whose folder cannot be written, and one another program
    // changed since it was read. Throws CFileException naming the ROM on failure, which
    // leaves the ROM and the journal as they were (a failure writing the journal names
    // the journal). The lock is released when it ends. After a commit the transaction
    // goes on from the ROM as written: a further Write and Commit is a write of its own.
    //
    // With AfterCommit::end the transaction ends with its commit (as after TakeBytesIfWhole:
    // nothing but its destruction may follow, and TakeBytesIfWhole gives nothing): the
    // caller's bytes as read (KnownRom::keep) are let go, on a thread of their own, as
    // soon as the undo record is made, so that freeing a large ROM overlaps the waits
    // for the disk instead of following them.
    enum class AfterCommit { goOn, end };
    CommitOutcome Commit(const std::string& description, AfterCommit after = AfterCommit::goOn);

private:
    struct Change {
        uint32_t offset;
        std::vector<uint8_t> before;  // what the ROM held there
        std::vector<uint8_t> after;   // what the transaction put there (as long as before)
    };
    // The change covering [begin, end) (below m_originalSize), merged with those it
    // overlaps or touches.
    Change& KeepOriginal(size_t begin, size_t end);
    // Bytes that equal the ROM as read outside the changes and below m_originalSize.
    std::span<const uint8_t> Unchanged() const { return m_whole ? std::span<const uint8_t>(m_bytes) : m_base; }
    // [offset, offset + length) of the ROM as read, or as made (after), put together in
    // scratch where changes reach into it.
    std::span<const uint8_t> Range(uint64_t offset, size_t length, bool after, std::vector<uint8_t>& scratch) const;
    // The whole ROM as made into m_bytes (the ROM as read is given up when it is our own).
    void Materialize() const;
    // After a commit, the ROM as written becomes the ROM as read.
    void Rebase() const;
    void EnsureCrc() const;
    // The ROM as it was read (or last committed).
    std::vector<uint8_t> OriginalBytes() const;
    // The checksum of the bytes as they are now, from the one of the bytes as read.
    uint32_t CrcAfterChanges() const;
    void BringIndexFilesToJournal() const;

    std::string m_path;
    std::unique_ptr<FileLock> m_lock;
    mutable RomFingerprint m_read;
    mutable bool m_crcKnown = false;
    int64_t m_readChanged = 0;  // the inode's change time at the read (st_ctim, nanoseconds)
    // The ROM as read: the caller's bytes (kept alive by m_keep) or our own.
    mutable std::vector<uint8_t> m_own;
    mutable std::shared_ptr<const void> m_keep;
    mutable std::span<const uint8_t> m_base;
    // The whole ROM as made, once Bytes() asked for it after a change.
    mutable std::vector<uint8_t> m_bytes;
    mutable bool m_whole = false;
    mutable bool m_rebase = false;  // committed: the ROM as written is the new ROM as read
    mutable size_t m_originalSize = 0;
    mutable std::vector<Change> m_changes;  // sorted by offset, disjoint, not touching, all below m_originalSize
    mutable std::vector<uint8_t> m_grown;   // the bytes past m_originalSize
    std::vector<BlockMove> m_moves;
    bool m_fromKnown = false;
    bool m_ended = false;  // committed with AfterCommit::end: the bytes as read are gone
    std::shared_ptr<RomCopyAhead> m_ahead;
};

// The undo journal beside a ROM, and the lock file its writers take turns with.
std::string UndoJournalPath(const std::string& romPath);
std::string RomLockPath(const std::string& romPath);
// The writers' lock of the ROM, for a command that reads the ROM before its transaction
// and must find it unchanged there (the transaction in the same process shares it).
// Throws UserError when another program still holds it after LockWait(); nothing for a
// ROM that is not there.
std::unique_ptr<FileLock> LockRomForWriting(const std::string& romPath);

enum class UndoResult {
    undone,         // the newest write was undone
    nothingToUndo,  // no journal, or an empty one
    mismatch,       // the ROM does not hold what the newest intact record left (changed since): refused
    damaged,        // not an undo journal, no record of it intact, or one that does not fit: refused
};

struct UndoOutcome {
    UndoResult result;
    std::string description;  // of the write undone (or refused)
    std::vector<BlockMove> moves{};  // the blocks the undone write had moved
    bool indexMoved = false;         // the index files took the moves back
    // Sentences to show after the outcome's own: damaged records skipped on the way.
    std::vector<std::string> warnings{};
    // Why there is nothing to undo, where records were dropped ("" when none were).
    std::string why{};
};

// Restores what the newest intact record of the journal replaced, as one transaction
// under the ROM's lock, moves the index entries back and drops that record (and damaged
// ones newer than it). Never applies a record to a ROM whose touched bytes it does not
// match. Refuses with UserError as Commit does. Throws CFileException when the ROM or
// the journal cannot be read or replaced (the ROM then as it was).
UndoOutcome UndoLastWrite(const std::string& romPath);

// The sentence for an outcome, naming the ROM.
std::string UndoMessage(const UndoOutcome& outcome, const std::string& romPath);

}  // namespace tovane
