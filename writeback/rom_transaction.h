// Every command that changes a ROM is one transaction: its changes are made to the ROM's
// bytes in memory and committed at once, by writing the whole ROM to a temporary beside
// it and renaming that over it (AtomicFile). A failure anywhere, or a kill at any moment,
// leaves the ROM byte for byte as it was or as the command made it, never a mix.
//
// Each commit records what it replaced in the ROM's undo journal, "<ROM>.undo": the last
// 32 writes, each a checksummed record of the bytes it overwrote and of the ROM it left.
// Undo restores the bytes of the newest record, as a transaction of its own, and only
// when the ROM is still exactly the one that record left.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

class RomTransaction {
public:
    // Reads the whole ROM. Throws CFileException when it cannot be read and UserError
    // when it is larger than 32 MiB.
    explicit RomTransaction(const std::string& romPath);

    const std::string& Path() const { return m_path; }
    // The ROM as the transaction has made it so far.
    std::span<const uint8_t> Bytes() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    // Puts bytes at offset. Bytes past the end enlarge the ROM; a gap between its end and
    // offset is filled with zeros. Throws UserError (and changes nothing) when the ROM
    // would grow past 32 MiB. bytes may be a part of Bytes() (a block moved in the ROM).
    // An empty span changes nothing.
    void Write(uint32_t offset, std::span<const uint8_t> bytes);
    bool HasChanges() const { return !m_changes.empty() || m_bytes.size() != m_originalSize; }
    // Notes a block moved by this write, kept in its undo record.
    void RecordMove(uint32_t from, uint32_t to, bool palette) { m_moves.push_back({from, to, palette}); }

    // Replaces the ROM with the bytes and records the write in the undo journal under
    // description (shown by undo, e.g. "Write to Rom: image at 00001000"). Without
    // changes it does nothing. Throws CFileException naming the ROM on failure, which
    // leaves the ROM and the journal as they were (a failure writing the journal names
    // the journal). After a commit the transaction goes on from the ROM as written: a
    // further Write and Commit is a write of its own in the journal.
    void Commit(const std::string& description);

private:
    struct Change {
        uint32_t offset;
        std::vector<uint8_t> before;  // what the ROM held there (shorter where it grew)
    };
    // Keeps what [begin, end) of the ROM as read holds, where no change has kept it yet.
    void KeepOriginal(size_t begin, size_t end);
    // The ROM as it was read (or last committed).
    std::vector<uint8_t> OriginalBytes() const;

    std::string m_path;
    std::vector<uint8_t> m_bytes;
    size_t m_originalSize = 0;
    uint32_t m_originalCrc = 0;
    std::vector<Change> m_changes;  // sorted by offset, disjoint, all below m_originalSize
    std::vector<BlockMove> m_moves;
};

// The undo journal beside a ROM.
std::string UndoJournalPath(const std::string& romPath);

enum class UndoResult {
    undone,         // the newest write was undone
    nothingToUndo,  // no journal, or an empty one
    mismatch,       // the ROM is not the one the newest record left (changed since): refused
    damaged,        // the journal's newest record fails its checksum: refused
};

struct UndoOutcome {
    UndoResult result;
    std::string description;  // of the write undone (or refused)
    std::vector<BlockMove> moves{};  // the blocks the undone write had moved
};

// Restores what the newest write of the journal replaced, as one transaction, and drops
// that record. Never applies a record to a ROM it does not match. Throws CFileException
// when the ROM or the journal cannot be read or replaced (the ROM then as it was).
UndoOutcome UndoLastWrite(const std::string& romPath);

// The sentence for an outcome, naming the ROM.
std::string UndoMessage(const UndoOutcome& outcome, const std::string& romPath);

}  // namespace tovane
