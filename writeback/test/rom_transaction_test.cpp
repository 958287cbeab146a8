// The ROM transaction and its undo journal: writes in memory, one commit, undo of several
// levels back to the exact old bytes and length; journals that do not match the ROM, or
// are damaged, refused without harm; and the ROM byte-identical after a full disk, a
// file-size limit, a read-only folder or a kill at any moment.
#include "writeback/rom_transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/user_error.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::FileExists;
using test::RandomBytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using Bytes = std::vector<uint8_t>;

using test::Temporaries;

mode_t Mode(const std::string& path) { return test::FileMode(path); }

// ReadFileBytes, quicker on 8 MiB.
Bytes ReadLarge(const std::string& path) {
    CFile file(path, CFile::Mode::read);
    Bytes bytes(static_cast<size_t>(file.GetLength()));
    bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

Bytes Overlay(Bytes rom, uint32_t at, const Bytes& bytes) {
    if (rom.size() < at + bytes.size()) rom.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), rom.begin() + at);
    return rom;
}

// The file at rom as it is now, known to hold `bytes` (kept alive by `kept`, if given).
KnownRom KnownOfFile(const std::string& rom, std::span<const uint8_t> bytes, std::shared_ptr<const void> kept = nullptr) {
    struct stat st {};
    EXPECT_EQ(::stat(rom.c_str(), &st), 0);
    return KnownRom{.bytes = bytes,
                    .keep = std::move(kept),
                    .device = static_cast<uint64_t>(st.st_dev),
                    .inode = static_cast<uint64_t>(st.st_ino),
                    .size = static_cast<uint64_t>(st.st_size),
                    .modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                    .changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

void Commit(const std::string& rom, uint32_t at, const Bytes& bytes, const std::string& description = "a write") {
    RomTransaction transaction(rom);
    transaction.Write(at, bytes);
    transaction.Commit(description);
}

// A tmpfs of its own, unmounted when the test ends; Mounted() is false where the test
// may not mount (then the test skips).
class Tmpfs {
public:
    Tmpfs(const std::string& folder, const std::string& options) : m_folder(folder) {
        std::filesystem::create_directory(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly() { return ::mount("tmpfs", m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// ---- writing and undoing ----

TEST(RomTransaction, WritesInPlaceOrPastTheEndAndUndoesToTheOldLength) {
    const struct {
        const char* what;
        uint32_t offset;
        size_t size;
    } cases[] = {
        {"inside", 0x100, 0x80},
        {"up to the end", 0x3C0, 0x40},
        {"across the end", 0x3F0, 0x40},
        {"past the end, a gap of zeros between", 0x1000, 0x20},
        {"ending at exactly 32 MiB", 0x1FFFFF0, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        const Bytes before = RandomBytes(0x400, 3);
        const Bytes block = RandomBytes(c.size, 4);
        WriteFileBytes(rom, before);
        const Bytes expected = Overlay(before, c.offset, block);

        RomTransaction transaction(rom);
        transaction.Write(c.offset, block);
        EXPECT_TRUE(transaction.HasChanges());
        EXPECT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), expected);
        EXPECT_EQ(ReadFileBytes(rom), before) << "nothing reaches the file before the commit";
        transaction.Commit("Write to Rom: image at " + std::to_string(c.offset));
        EXPECT_EQ(ReadFileBytes(rom), expected);

        const UndoOutcome outcome = UndoLastWrite(rom);
        EXPECT_EQ(outcome.result, UndoResult::undone);
        EXPECT_EQ(outcome.description, "Write to Rom: image at " + std::to_string(c.offset));
        EXPECT_EQ(ReadFileBytes(rom), before);
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

TEST(RomTransaction, RefusesToGrowPast32MiBAndChangesNothing) {
    const struct {
        const char* what;
        uint32_t offset;
        size_t size;
    } cases[] = {
        {"one byte too long", 0x1FFFFF0, 0x11},
        {"starting at 32 MiB", 0x2000000, 1},
        {"an offset whose end overflows 32 bits", 0xFFFFFFFF, 2},
    };
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes before = RandomBytes(0x400, 5);
    WriteFileBytes(rom, before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RomTransaction transaction(rom);
        try {
            transaction.Write(c.offset, Bytes(c.size, 0xAB));
            ADD_FAILURE() << "no refusal";
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(rom), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("32 MiB"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(transaction.HasChanges());
        EXPECT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), before);
        transaction.Commit("nothing");
    }
    EXPECT_EQ(ReadFileBytes(rom), before);
    EXPECT_FALSE(FileExists(UndoJournalPath(rom)));
}

TEST(RomTransaction, OpeningRefusesARomOver32MiBAndReportsAMissingOne) {
    TempDir dir;
    const std::string big = dir.File("big.gba");
    WriteFileBytes(big, {});
    std::filesystem::resize_file(big, kMaxRomSize + 1);
    try {
        RomTransaction transaction(big);
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(big), std::string::npos) << e.what();
    }
    try {
        RomTransaction transaction(dir.File("missing.gba"));
        ADD_FAILURE() << "no error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::fileNotFound);
        EXPECT_EQ(e.GetPath(), dir.File("missing.gba"));
    }
}

TEST(RomTransaction, OverlappingWritesAndAMovedBlockUndoInOneStep) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes before = RandomBytes(0x2000, 7);
    WriteFileBytes(rom, before);

    RomTransaction transaction(rom);
    Bytes model = before;
    const auto write = [&](uint32_t at, const Bytes& bytes) {
        transaction.Write(at, bytes);
        model = Overlay(model, at, bytes);
    };
    write(0x100, Bytes(0x40, 1));
    write(0x200, Bytes(0x40, 2));
    write(0x140, Bytes(0x10, 3));  // touches the first
    write(0x120, Bytes(0x100, 4));  // covers the first two and the gap between
    write(0x300, Bytes(0x08, 5));
    write(0x1FF0, Bytes(0x20, 6));  // across the end
    write(0x2400, Bytes(0x10, 7));  // past the end: a gap of zeros
    // A block moved within the ROM, read from the transaction's own bytes, to past the
    // end (the bytes grow, and may move, during the write).
    const Bytes moved(transaction.Bytes().begin() + 0x180, transaction.Bytes().begin() + 0x380);
    transaction.Write(0x3000, transaction.Bytes().subspan(0x180, 0x200));
    model = Overlay(model, 0x3000, moved);
    // And a moved block overlapping its own source.
    const Bytes shifted(transaction.Bytes().begin() + 0x100, transaction.Bytes().begin() + 0x200);
    transaction.Write(0x110, transaction.Bytes().subspan(0x100, 0x100));
    model = Overlay(model, 0x110, shifted);

    ASSERT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), model);
    transaction.Commit("several writes");
    EXPECT_EQ(ReadFileBytes(rom), model);

    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), before);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo) << "one commit, one record";
}

TEST(RomTransaction, UndoesSeveralWritesOneAtATime) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    std::vector<Bytes> states = {RandomBytes(0x1000, 11)};
    WriteFileBytes(rom, states[0]);
    const auto record = [&](const std::string&) { states.push_back(ReadFileBytes(rom)); };

    Commit(rom, 0x10, Bytes(0x20, 0xA1), "first");
    record("first");
    Commit(rom, 0x1800, Bytes(0x100, 0xA2), "second, growing");
    record("second");
    {
        // One transaction committed twice: two records.
        RomTransaction transaction(rom);
        transaction.Write(0x20, Bytes(0x30, 0xA3));
        transaction.Commit("third");
        record("third");
        transaction.Write(0x28, Bytes(0x08, 0xA4));
        transaction.Write(0x4000, Bytes(0x04, 0xA5));
        transaction.Commit("fourth, growing again");
        record("fourth");
    }
    Commit(rom, 0x1810, Bytes(0x10, 0xA6), "fifth");
    record("fifth");

    const char* descriptions[] = {"first", "second, growing", "third", "fourth, growing again", "fifth"};
    for (size_t level = states.size() - 1; level > 0; --level) {
        SCOPED_TRACE(descriptions[level - 1]);
        const UndoOutcome outcome = UndoLastWrite(rom);
        EXPECT_EQ(outcome.result, UndoResult::undone);
        EXPECT_EQ(outcome.description, descriptions[level - 1]);
        EXPECT_EQ(UndoMessage(outcome, rom), std::string("Undid ") + descriptions[level - 1] + " in " + rom + ".");
        EXPECT_EQ(ReadFileBytes(rom), states[level - 1]);
    }
    const UndoOutcome none = UndoLastWrite(rom);
    EXPECT_EQ(none.result, UndoResult::nothingToUndo);
    EXPECT_EQ(UndoMessage(none, rom), "Nothing to undo for " + rom + ".");
    EXPECT_EQ(ReadFileBytes(rom), states[0]);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

TEST(RomTransaction, TheJournalKeepsTheLast32Writes) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, Bytes(0x100, 0));
    std::vector<Bytes> states = {ReadFileBytes(rom)};
    for (int i = 0; i < static_cast<int>(kUndoLevels) + 3; ++i) {
        Commit(rom, static_cast<uint32_t>(i), Bytes{static_cast<uint8_t>(i + 1)}, "write " + std::to_string(i));
        states.push_back(ReadFileBytes(rom));
    }
    for (size_t undone = 0; undone < kUndoLevels; ++undone)
        ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone) << undone;
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo);
    EXPECT_EQ(ReadFileBytes(rom), states[states.size() - 1 - kUndoLevels]);
}

TEST(RomTransaction, ACommitWithoutChangesTouchesNothing) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x100, 1));
    struct stat st {};
    ASSERT_EQ(::stat(rom.c_str(), &st), 0);
    RomTransaction transaction(rom);
    transaction.Write(0x10, {});
    EXPECT_FALSE(transaction.HasChanges());
    transaction.Commit("nothing");
    struct stat after {};
    ASSERT_EQ(::stat(rom.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino) << "the file was replaced";
    EXPECT_FALSE(FileExists(UndoJournalPath(rom)));
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo);
}

TEST(RomTransaction, KeepsPermissionBitsAndReplacesASymlinkedRomInItsFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const std::string real = dir.File("real/game.gba");
    const Bytes before = RandomBytes(0x800, 2);
    WriteFileBytes(real, before);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = dir.File("link.gba");
    std::filesystem::create_symlink("real/game.gba", link);

    Commit(link, 0x100, Bytes(0x10, 0xEE));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), Overlay(before, 0x100, Bytes(0x10, 0xEE)));
    EXPECT_EQ(Mode(real), 0640u);
    EXPECT_EQ(UndoLastWrite(link).result, UndoResult::undone);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), before);
    EXPECT_EQ(Mode(real), 0640u);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    EXPECT_TRUE(Temporaries(dir.File("real")).empty());
}

// ---- journals that do not fit the ROM ----

TEST(UndoJournal, ARomChangedSinceIsRefused) {
    const auto edit = [](const std::function<void(Bytes&)>& change) {
        return [change](const std::string& rom) {
            Bytes bytes = ReadFileBytes(rom);
            change(bytes);
            WriteFileBytes(rom, bytes);
        };
    };
    const struct {
        const char* what;
        std::function<void(const std::string& rom)> change;
    } cases[] = {
        {"one byte changed", edit([](Bytes& b) { b[0x20] ^= 1; })},
        {"grown", edit([](Bytes& b) { b.push_back(0); })},
        {"shortened", edit([](Bytes& b) { b.pop_back(); })},
        {"grown past 32 MiB", [](const std::string& rom) { std::filesystem::resize_file(rom, kMaxRomSize + 1); }},
        // A kill between the ROM and its journal leaves the journal one write behind.
        {"written without its journal",
         [](const std::string& rom) {
             const Bytes journal = ReadFileBytes(UndoJournalPath(rom));
             Commit(rom, 0x40, Bytes(4, 0x77));
             WriteFileBytes(UndoJournalPath(rom), journal);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        WriteFileBytes(rom, RandomBytes(0x400, 9));
        Commit(rom, 0x10, Bytes(0x40, 0x33), "Write to Rom: image at 00000010");
        c.change(rom);
        const Bytes now = ReadFileBytes(rom);
        const Bytes journal = ReadFileBytes(UndoJournalPath(rom));

        const UndoOutcome outcome = UndoLastWrite(rom);
        EXPECT_EQ(outcome.result, UndoResult::mismatch);
        EXPECT_EQ(UndoMessage(outcome, rom), rom + " was changed since the last write (Write to Rom: image at 00000010): "
                                                   "the undo journal " + rom + ".undo does not match it; nothing was undone.");
        EXPECT_EQ(ReadFileBytes(rom), now);
        EXPECT_EQ(ReadFileBytes(UndoJournalPath(rom)), journal);
    }
}

TEST(UndoJournal, AnUndoStoppedBeforeDroppingItsRecordIsFinished) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes before = RandomBytes(0x400, 4);
    WriteFileBytes(rom, before);
    Commit(rom, 0x10, Bytes(0x10, 1), "first");
    const Bytes afterFirst = ReadFileBytes(rom);
    Commit(rom, 0x500, Bytes(0x10, 2), "second");
    const Bytes journal = ReadFileBytes(UndoJournalPath(rom));
    ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    // As if killed after the ROM was restored but before the journal was rewritten.
    WriteFileBytes(UndoJournalPath(rom), journal);
    const UndoOutcome outcome = UndoLastWrite(rom);
    EXPECT_EQ(outcome.result, UndoResult::undone);
    EXPECT_EQ(outcome.description, "second");
    EXPECT_EQ(ReadFileBytes(rom), afterFirst);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), before);
}

// Records in the journal's own layout, for journals no commit would write.
struct RecordFields {
    std::string description = "crafted";
    uint32_t sizeBefore = 0, sizeAfter = 0, crcBefore = 0, crcAfter = 0;
    std::vector<std::pair<uint32_t, Bytes>> changes;
    std::optional<uint32_t> changeCount;  // when it should differ from changes.size()
};

void Put(Bytes& out, uint32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    for (size_t k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

void Append(Bytes& out, std::span<const uint8_t> bytes) {
    const size_t at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

uint32_t Crc(const Bytes& bytes) { return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))); }

Bytes Record(const RecordFields& f) {
    Bytes body;
    Put(body, static_cast<uint32_t>(f.description.size()));
    Append(body, std::span(reinterpret_cast<const uint8_t*>(f.description.data()), f.description.size()));
    for (const uint32_t v : {f.sizeBefore, f.sizeAfter, f.crcBefore, f.crcAfter}) Put(body, v);
    Put(body, 0);  // no block moved
    Put(body, f.changeCount.value_or(static_cast<uint32_t>(f.changes.size())));
    for (const auto& [offset, bytes] : f.changes) {
        Put(body, offset);
        Put(body, static_cast<uint32_t>(bytes.size()));
        Append(body, bytes);
    }
    Bytes record;
    Put(record, static_cast<uint32_t>(body.size() + 4));
    Append(record, body);
    Put(record, Crc(record));
    return record;
}

Bytes JournalOf(const std::vector<Bytes>& records) {
    Bytes journal = {'T', 'o', 'v', 'U', 'n', 'd', 'o', '\n', 1, 0, 0, 0};
    for (const Bytes& r : records) journal.insert(journal.end(), r.begin(), r.end());
    return journal;
}

class DamagedJournal : public ::testing::Test {
protected:
    void SetUp() override {
        original = RandomBytes(0x200, 6);
        WriteFileBytes(rom, original);
        Commit(rom, 0x10, Bytes(0x20, 1), "first");
        Commit(rom, 0x80, Bytes(0x20, 2), "second");
        romBytes = ReadFileBytes(rom);
        journal = ReadFileBytes(UndoJournalPath(rom));
    }
    // Undo with this journal in place: never undone, the ROM untouched.
    UndoResult UndoWith(const Bytes& bytes) {
        WriteFileBytes(UndoJournalPath(rom), bytes);
        const UndoResult result = UndoLastWrite(rom).result;
        EXPECT_EQ(ReadFileBytes(rom), romBytes);
        return result;
    }
    RecordFields Matching() const {
        RecordFields f;
        f.sizeBefore = f.sizeAfter = static_cast<uint32_t>(romBytes.size());
        f.crcBefore = f.crcAfter = Crc(romBytes);
        return f;
    }

    TempDir dir;
    std::string rom = dir.File("game.gba");
    Bytes original, romBytes, journal;
};

// What an undo may leave with a damaged journal: the ROM untouched (refused), the newest
// write undone, or, when the newest record is the damaged one, the older write undone
// where its bytes are still as it left them (the newer write stays, and is named).
class DamagedJournalStates : public DamagedJournal {
protected:
    void SetUp() override {
        DamagedJournal::SetUp();
        secondUndone = romBytes;
        std::copy(original.begin() + 0x80, original.begin() + 0xA0, secondUndone.begin() + 0x80);
        firstUndone = romBytes;
        std::copy(original.begin() + 0x10, original.begin() + 0x30, firstUndone.begin() + 0x10);
    }
    // Undo with this journal in place; the ROM put back afterwards.
    UndoOutcome Undo(const Bytes& bytes) {
        WriteFileBytes(rom, romBytes);
        WriteFileBytes(UndoJournalPath(rom), bytes);
        return UndoLastWrite(rom);
    }
    Bytes secondUndone, firstUndone;
};

TEST_F(DamagedJournalStates, EveryTruncationIsRefusedOrUndoesAWholeRecord) {
    const size_t header = 24;
    for (size_t length = 0; length < journal.size(); ++length) {
        SCOPED_TRACE(length);
        const UndoOutcome outcome = Undo(Bytes(journal.begin(), journal.begin() + static_cast<ptrdiff_t>(length)));
        const Bytes now = ReadFileBytes(rom);
        if (length < header) {
            EXPECT_EQ(outcome.result, UndoResult::damaged);
        } else if (length == header) {
            EXPECT_EQ(outcome.result, UndoResult::nothingToUndo);
        } else if (outcome.result == UndoResult::undone) {
            // The second record cut off: the first write, whose bytes are as it left them.
            EXPECT_EQ(outcome.description, "first");
            EXPECT_EQ(now, firstUndone);
        } else {
            EXPECT_EQ(outcome.result, UndoResult::damaged) << "only the first record, cut";
        }
        if (outcome.result != UndoResult::undone) {
            EXPECT_EQ(now, romBytes);
        }
    }
}

TEST_F(DamagedJournalStates, AFlippedByteLosesAtMostItsOwnRecord) {
    int skipped = 0, refused = 0;
    for (size_t at = 0; at < journal.size(); ++at) {
        SCOPED_TRACE(at);
        Bytes flipped = journal;
        flipped[at] ^= 0x5A;
        const UndoOutcome outcome = Undo(flipped);
        const Bytes now = ReadFileBytes(rom);
        if (at < 12) {
            EXPECT_EQ(outcome.result, UndoResult::damaged) << "the header's magic and version";
            EXPECT_EQ(now, romBytes);
            ++refused;
            continue;
        }
        ASSERT_EQ(outcome.result, UndoResult::undone);
        if (outcome.description == "second") {
            EXPECT_EQ(now, secondUndone);
            EXPECT_TRUE(outcome.warnings.empty());
        } else {
            // The newest record is the damaged one: it is named, and the write it held stays.
            EXPECT_EQ(outcome.description, "first");
            EXPECT_EQ(now, firstUndone);
            ASSERT_EQ(outcome.warnings.size(), 1u);
            EXPECT_EQ(outcome.warnings[0], "Record 2 of 2 of the undo journal " + UndoJournalPath(rom) +
                                               " is damaged and was skipped: the write it held stays in the ROM.");
            ++skipped;
        }
    }
    EXPECT_EQ(refused, 12);
    EXPECT_GT(skipped, 40);
    const UndoOutcome outcome{UndoResult::damaged, ""};
    EXPECT_EQ(UndoMessage(outcome, rom), "The undo journal " + rom + ".undo is damaged or is not an undo journal; "
                                         "nothing was undone in " + rom + ".");
}

TEST_F(DamagedJournal, GarbageAndImpossibleRecordsAreRefused) {
    RecordFields outOfRange = Matching();
    outOfRange.changes = {{0x1F0, Bytes(0x20, 0)}};  // past the old length
    RecordFields overflowing = Matching();
    overflowing.changes = {{0xFFFFFFF0, Bytes(0x20, 0)}};
    RecordFields shrinking = Matching();
    shrinking.sizeBefore += 1;  // a write never shortens a ROM
    RecordFields huge = Matching();
    huge.sizeBefore = huge.sizeAfter = 0x40000000;
    RecordFields manyChanges = Matching();
    manyChanges.changeCount = 0xFFFFFFFF;
    RecordFields longDescription = Matching();
    longDescription.description = std::string(100000, 'x');
    // Checksums right, but the bytes it restores are not the ROM it names.
    RecordFields wrongBytes = Matching();
    wrongBytes.changes = {{0x10, Bytes(0x20, 0x99)}};

    Bytes lengthTooLarge = JournalOf({});
    Put(lengthTooLarge, 0xFFFFFFF0);
    lengthTooLarge.resize(lengthTooLarge.size() + 64, 0);
    Bytes lengthTooSmall = JournalOf({});
    Put(lengthTooSmall, 2);
    Put(lengthTooSmall, 0);

    const struct {
        const char* what;
        Bytes journal;
    } cases[] = {
        {"random bytes", RandomBytes(5000, 1)},
        {"the header alone, one byte short", Bytes(journal.begin(), journal.begin() + 11)},
        {"another version", [&] { Bytes j = journal; j[8] = 3; return j; }()},
        {"a length past the end", lengthTooLarge},
        {"a length too short for a record", lengthTooSmall},
        {"a change past the old length", JournalOf({Record(outOfRange)})},
        {"a change whose end overflows", JournalOf({Record(overflowing)})},
        {"a ROM shortened by a write", JournalOf({Record(shrinking)})},
        {"a ROM of 1 GiB", JournalOf({Record(huge)})},
        {"four billion changes", JournalOf({Record(manyChanges)})},
        {"a description of 100000 bytes", JournalOf({Record(longDescription)})},
        {"bytes that do not give the old ROM", JournalOf({Record(wrongBytes)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UndoWith(c.journal), UndoResult::damaged);
    }
    // Sanity of the crafted layout: the same record with right bytes is undone.
    RecordFields right = Matching();
    right.changes = {{0x10, Bytes(romBytes.begin() + 0x10, romBytes.begin() + 0x30)}};
    EXPECT_EQ(UndoWith(JournalOf({Record(right)})), UndoResult::undone);
}

// Undo reads of the ROM only the bytes a record touched and works out the restored ROM's
// checksum from them: an old record whose changes overlap (no commit writes one) restores
// them in their order, with or without bytes the write appended; a record whose checksum
// of the ROM before does not come out is refused, the ROM untouched.
TEST_F(DamagedJournal, OverlappingChangesOfAnOldRecordAreUndoneInTheirOrder) {
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, Bytes>> changes;
        uint32_t appended;
        bool rightCrc;
    } cases[] = {
        {"overlapping", {{0x10, Bytes(0x20, 0xA1)}, {0x20, Bytes(0x20, 0xB2)}}, 0, true},
        {"one inside another, appended bytes", {{0x40, Bytes(0x40, 0xC3)}, {0x50, Bytes(0x08, 0xD4)}, {0x100, Bytes(4, 0xE5)}}, 0x30, true},
        {"the later first in the ROM", {{0x30, Bytes(0x10, 0xF6)}, {0x28, Bytes(0x10, 0x07)}}, 0, true},
        {"checksum before wrong", {{0x10, Bytes(0x20, 0xA1)}, {0x20, Bytes(0x20, 0xB2)}}, 0x10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes now = romBytes;
        now.resize(romBytes.size() + c.appended, 0x5A);
        Bytes restored(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(romBytes.size()));
        for (const auto& [offset, bytes] : c.changes) std::copy(bytes.begin(), bytes.end(), restored.begin() + offset);
        RecordFields f;
        f.sizeBefore = static_cast<uint32_t>(romBytes.size());
        f.sizeAfter = static_cast<uint32_t>(now.size());
        f.crcBefore = Crc(restored) ^ (c.rightCrc ? 0u : 1u);
        f.crcAfter = Crc(now);
        f.changes = c.changes;
        WriteFileBytes(rom, now);
        WriteFileBytes(UndoJournalPath(rom), JournalOf({Record(f)}));
        const UndoOutcome outcome = UndoLastWrite(rom);
        EXPECT_EQ(outcome.result, c.rightCrc ? UndoResult::undone : UndoResult::damaged);
        EXPECT_EQ(ReadFileBytes(rom), c.rightCrc ? restored : now);
    }
}

TEST_F(DamagedJournal, AnOversizedJournalIsRefusedUnreadAndACommitStartsAfresh) {
    const std::string path = UndoJournalPath(rom);
    WriteFileBytes(path, journal);
    std::filesystem::resize_file(path, 200u << 20);  // sparse: costs nothing on disk
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::damaged);
    EXPECT_EQ(ReadFileBytes(rom), romBytes);

    // A write goes ahead over a damaged journal; the new journal holds that write alone.
    WriteFileBytes(path, RandomBytes(300, 2));
    Commit(rom, 0x100, Bytes(8, 0xCC), "after the damage");
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), romBytes);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo);
}

TEST(UndoJournal, AJournalThatCannotBeReadStopsTheWrite) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes before = RandomBytes(0x100, 8);
    WriteFileBytes(rom, before);
    std::filesystem::create_directory(UndoJournalPath(rom));
    EXPECT_THROW(Commit(rom, 0, Bytes(4, 1)), CFileException);
    EXPECT_THROW(UndoLastWrite(rom), CFileException);
    EXPECT_EQ(ReadFileBytes(rom), before);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// ---- faults while committing ----

// Commits in a forked child under a file-size limit, with the default action of SIGXFSZ
// (our code must ignore it). Returns the child's verdict: "diskFull <path>" for the
// CFileException expected.
std::string CommitUnderFileSizeLimit(const std::string& rom, uint64_t limit, uint32_t at, const Bytes& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        std::string verdict = "no limit";
        if (::setrlimit(RLIMIT_FSIZE, &rl) == 0) {
            try {
                Commit(rom, at, bytes);
                verdict = "committed";
            } catch (const CFileException& e) {
                verdict = (e.GetCause() == CFileException::Cause::diskFull ? "diskFull " : "other error ") + e.GetPath();
            } catch (const std::exception& e) {
                verdict = std::string("exception ") + e.what();
            }
        }
        const ssize_t put = ::write(fds[1], verdict.data(), verdict.size());
        ::_exit(put == static_cast<ssize_t>(verdict.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string verdict;
    char buffer[512];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        verdict.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return verdict;
}

TEST(RomTransactionFaults, AFileSizeLimitIsAnErrorAndLeavesTheRomAsItWas) {
    const struct {
        const char* what;
        uint64_t limit;
        uint32_t at;
        size_t size;
        bool journalFails;  // the ROM fits under the limit, its journal does not
    } cases[] = {
        {"growing past the limit", 0x3000, 0x2F00, 0x200, false},
        {"in place, the ROM itself over the limit", 0x1000, 0x10, 0x10, false},
        {"in place, the journal over the limit", 0x2800, 0x100, 0x400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        WriteFileBytes(rom, RandomBytes(c.journalFails ? 0x2800 : 0x2000, 12));
        if (c.journalFails) {
            // An existing journal already near the limit: the new record takes it over.
            for (uint32_t i = 0; i < 10; ++i) Commit(rom, i * 0x400, RandomBytes(0x400, i));
            ASSERT_GT(ReadFileBytes(UndoJournalPath(rom)).size() + 0x400, c.limit);
        }
        const Bytes before = ReadFileBytes(rom);
        const bool hadJournal = FileExists(UndoJournalPath(rom));
        const Bytes journal = hadJournal ? ReadFileBytes(UndoJournalPath(rom)) : Bytes{};

        const std::string verdict = CommitUnderFileSizeLimit(rom, c.limit, c.at, RandomBytes(c.size, 99));
        EXPECT_EQ(verdict, "diskFull " + (c.journalFails ? UndoJournalPath(rom) : rom));
        EXPECT_EQ(ReadFileBytes(rom), before);
        EXPECT_EQ(FileExists(UndoJournalPath(rom)), hadJournal);
        if (hadJournal) {
            EXPECT_EQ(ReadFileBytes(UndoJournalPath(rom)), journal);
        }
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

TEST(RomTransactionFaults, AFullFilesystemLeavesTheRomAsItWas) {
    const struct {
        const char* what;
        size_t romSize;
        uint32_t at;
        size_t size;
        const char* failing;  // "rom" or "journal"
    } cases[] = {
        {"a growth that does not fit", 100 << 10, 100 << 10, 100 << 10, "rom"},
        {"a ROM that fits, its journal does not", 100 << 10, 0, 60 << 10, "journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Tmpfs small(dir.File("small"), "size=256k");
        if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string rom = dir.File("small/game.gba");
        const Bytes before = RandomBytes(c.romSize, 13);
        WriteFileBytes(rom, before);
        try {
            Commit(rom, c.at, RandomBytes(c.size, 14));
            ADD_FAILURE() << "the commit fitted";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetCause(), CFileException::Cause::diskFull);
            EXPECT_EQ(e.GetPath(), std::string(c.failing) == "rom" ? rom : UndoJournalPath(rom));
        }
        EXPECT_EQ(ReadFileBytes(rom), before);
        EXPECT_FALSE(FileExists(UndoJournalPath(rom)));
        EXPECT_TRUE(Temporaries(dir.File("small")).empty());
    }
}

TEST(RomTransactionFaults, AReadOnlyFolderRefusesCommitAndUndo) {
    TempDir dir;
    Tmpfs folder(dir.File("ro"), "size=1m");
    if (!folder.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string rom = dir.File("ro/game.gba");
    WriteFileBytes(rom, RandomBytes(0x1000, 15));
    Commit(rom, 0x10, Bytes(0x10, 1));
    const Bytes before = ReadFileBytes(rom);
    if (!folder.MakeReadOnly()) GTEST_SKIP() << "cannot remount the tmpfs read-only";

    try {
        Commit(rom, 0x20, Bytes(0x10, 2));
        ADD_FAILURE() << "committed on a read-only filesystem";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::accessDenied);
        EXPECT_EQ(e.GetPath(), rom);
    }
    EXPECT_THROW(UndoLastWrite(rom), CFileException);
    EXPECT_EQ(ReadFileBytes(rom), before);
    EXPECT_TRUE(Temporaries(dir.File("ro")).empty());
}

TEST(RomTransactionFaults, AKillAtAnyMomentLeavesTheOldRomOrTheNewOne) {
    // A kill leaves what the page cache holds, so the outcome is the filesystem's rename
    // either way; a tmpfs (where one can be mounted) spares the disk the journal's writes.
    TempDir base;
    Tmpfs memory(base.File("memory"), "size=256m");
    const std::string folder = memory.Mounted() ? base.File("memory") : base.Path();
    const std::string rom = folder + "/game.gba";
    constexpr size_t kSize = 8u << 20;
    const Bytes initial = RandomBytes(kSize, 21);
    // The versions differ from each other in one byte of every 4 KiB, and the child writes
    // just those: each commit rewrites all 8 MiB and any mix of two versions shows, but
    // the journal stays small, so that many kills land in the ROM's write.
    Bytes versions[2] = {initial, initial};
    for (size_t at = 0; at < kSize; at += 4096) {
        versions[0][at] = static_cast<uint8_t>(initial[at] + 1);
        versions[1][at] = static_cast<uint8_t>(initial[at] + 2);
    }
    WriteFileBytes(rom, initial);
    std::mt19937 rng(2024);
    int unchanged = 0, changed = 0;
    constexpr int kIterations = 32;

    for (int iteration = 0; iteration < kIterations; ++iteration) {
        SCOPED_TRACE(iteration);
        const Bytes start = ReadLarge(rom);
        const int first = start == versions[0] ? 1 : 0;  // the child's first commit changes the ROM
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Commits the two versions in turn until killed, telling the parent after each.
            ::close(fds[0]);
            for (int i = 0;; ++i) {
                try {
                    const Bytes& version = versions[(first + i) % 2];
                    RomTransaction transaction(rom);
                    for (uint32_t at = 0; at < kSize; at += 4096) transaction.Write(at, std::span(version).subspan(at, 1));
                    transaction.Commit("version " + std::to_string((first + i) % 2));
                } catch (...) {
                    ::_exit(3);
                }
                const char done = 1;
                if (::write(fds[1], &done, 1) != 1) ::_exit(4);
            }
        }
        ::close(fds[1]);
        // Half the kills land during the first commit, half during a later one.
        if (iteration % 2 == 1) {
            char done = 0;
            ASSERT_EQ(::read(fds[0], &done, 1), 1) << "the child ended before its first commit";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed on its own: " << status;

        const Bytes now = ReadLarge(rom);
        const bool isStart = now == start, isFirst = now == versions[0], isSecond = now == versions[1];
        ASSERT_TRUE(isStart || isFirst || isSecond) << "a ROM of " << now.size() << " bytes, neither old nor new";
        ++(now == start ? unchanged : changed);
        RemoveStaleTemporaries(folder);
        EXPECT_TRUE(Temporaries(folder).empty());

        if (iteration % 8 == 7) {
            // The journal a kill leaves is whole: it matches the ROM or is one write ahead
            // (renamed before the ROM, so the ROM holds the newest record's old bytes).
            const UndoResult result = UndoLastWrite(rom).result;
            EXPECT_EQ(result, UndoResult::undone);
            const Bytes undone = ReadLarge(rom);
            EXPECT_TRUE(undone == initial || undone == versions[0] || undone == versions[1]);
        }
    }
    RecordProperty("kills leaving the ROM as it was", unchanged);
    RecordProperty("kills leaving a newly committed version", changed);
}

// A ROM large enough that the commit copies the bytes it leaves alone from the file read
// instead of writing them from memory: every byte of the new ROM is still the
// transaction's, for changes at the start, inside, at the end and past it, and over
// changes of a write before; undo gives back each earlier ROM.
TEST(RomTransactionTest, ALargeRomIsTheTransactionsBytesAroundEveryChange) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes first = RandomBytes(0x100003, 41);  // not a multiple of 4 or of a page
    WriteFileBytes(rom, first);
    Bytes expected = first;
    const auto write = [&](RomTransaction& transaction, uint32_t at, const Bytes& bytes) {
        transaction.Write(at, bytes);
        if (expected.size() < at + bytes.size()) expected.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    };
    {
        RomTransaction transaction(rom);
        write(transaction, 0, Bytes(4, 0xA1));
        write(transaction, 0x12345, RandomBytes(3000, 42));
        write(transaction, 0x80000, Bytes(1, 0xA2));
        write(transaction, 0x100000, RandomBytes(0x20, 43));  // over the end
        transaction.Commit("one");
    }
    EXPECT_EQ(ReadFileBytes(rom), expected);
    const Bytes second = expected;
    {
        RomTransaction transaction(rom);
        write(transaction, 0x12000, RandomBytes(0x1000, 44));  // over part of the first write
        write(transaction, 0xFFFF0, Bytes(8, 0xA3));
        transaction.Commit("two");
    }
    EXPECT_EQ(ReadFileBytes(rom), expected);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), second);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), first);
}

// The checksum a commit keeps of the ROM it wrote (worked out from the one of the read and
// the changed bytes) is the written file's own, for writes that overlap, touch the start
// and the end, grow the ROM with a gap of zeros, and a second commit of the same
// transaction.
TEST(RomTransaction, TheChecksumOfTheWrittenRomIsTheFilesOwn) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    std::mt19937 random(77);
    for (int round = 0; round < 40; ++round) {
        const size_t size = 1 + random() % 5000;
        WriteFileBytes(rom, RandomBytes(size, round));
        RomTransaction transaction(rom);
        for (int commit = 0; commit < 2; ++commit) {
            for (uint32_t k = 1 + random() % 6; k > 0; --k) {
                const uint32_t at = random() % 4 == 0 ? 0 : static_cast<uint32_t>(random() % (transaction.Size() + 300));
                transaction.Write(at, RandomBytes(1 + random() % 700, static_cast<uint32_t>(random())));
            }
            transaction.Commit("round");
            const Bytes written = ReadFileBytes(rom);
            EXPECT_EQ(transaction.ReadFrom().crc, crc32_z(0, written.data(), written.size())) << round << " " << commit;
        }
    }
}

// The transaction keeps its changes apart from the ROM as read, whether it read the file
// or works over the caller's bytes kept alive: against a plain copy changed by the same
// writes (overlapping, touching, inside one another, past the end with a gap, and blocks
// moved from the transaction's own bytes), with the whole ROM asked for now and then in
// between, Bytes(), Size(), HasChanges() and ChangedRanges() tell the same ROM; the commit
// writes exactly it, with its checksum; the caller's bytes stay as read; undo gives the
// file back.
TEST(RomTransaction, ItsChangesKeptApartGiveTheSameRomAsAPlainCopy) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    std::mt19937 random(2024);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const size_t size = 64 + random() % 0x30000;
        const Bytes original = RandomBytes(size, 900 + round);
        WriteFileBytes(rom, original);
        const bool fromKnown = round % 2 == 0;
        const auto kept = std::make_shared<const Bytes>(original);
        const KnownRom known = KnownOfFile(rom, *kept, kept);
        RomTransaction transaction = fromKnown ? RomTransaction(rom, known) : RomTransaction(rom);
        ASSERT_EQ(transaction.StartedFromKnown(), fromKnown);
        Bytes model = original;
        for (int k = 1 + static_cast<int>(random() % 12); k > 0; --k) {
            const uint32_t length = 1 + random() % 3000;
            uint32_t at = static_cast<uint32_t>(random() % (model.size() + 200));
            if (random() % 5 == 0) at = static_cast<uint32_t>(model.size() - std::min<size_t>(model.size(), length / 2));
            Bytes bytes = RandomBytes(length, static_cast<uint32_t>(random()));
            if (random() % 4 == 0 && model.size() > length) {
                // A block moved within the ROM: its bytes are the transaction's own.
                const uint32_t from = static_cast<uint32_t>(random() % (model.size() - length));
                bytes.assign(model.begin() + from, model.begin() + from + length);
                transaction.Write(at, transaction.Bytes().subspan(from, length));
            } else {
                transaction.Write(at, bytes);
            }
            model = Overlay(model, at, bytes);
            ASSERT_EQ(transaction.Size(), model.size());
            if (random() % 3 == 0) {
                ASSERT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), model);
            }
        }
        EXPECT_EQ(transaction.HasChanges(), model != original);
        // Every byte that differs lies inside a range the transaction names as changed.
        const auto ranges = transaction.ChangedRanges();
        for (size_t i = 0; i < model.size(); ++i) {
            if (i < original.size() && model[i] == original[i]) continue;
            EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
                return r.first <= i && i < uint64_t{r.first} + r.second;
            })) << "byte " << i << " changed outside the ranges";
        }
        transaction.Commit("round");
        EXPECT_EQ(ReadLarge(rom), model);
        EXPECT_EQ(transaction.ReadFrom().crc, crc32_z(0, model.data(), model.size()));
        EXPECT_EQ(*kept, original) << "the caller's bytes were changed";
        // After the commit the transaction goes on from the ROM as written.
        EXPECT_FALSE(transaction.HasChanges());
        EXPECT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), model);
        ASSERT_EQ(UndoLastWrite(rom).result, model == original ? UndoResult::nothingToUndo : UndoResult::undone);
        EXPECT_EQ(ReadLarge(rom), original);
    }
}

// The bytes a transaction hands over after its commit are the ROM as written, where it
// holds them whole or they are its own; over the caller's bytes, never put together, it
// gives nothing rather than copy the ROM.
TEST(RomTransaction, HandsOverTheWrittenRomOnlyWithoutACopy) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes original = RandomBytes(0x8000, 31), patch = RandomBytes(0x40, 32);
    const Bytes written = Overlay(original, 0x1000, patch);
    const struct {
        const char* name;
        bool known, askedWhole, ends;
        bool handsOver;
    } cases[] = {{"read by itself", false, false, false, true},
                 {"over the caller's bytes", true, false, false, false},
                 {"over the caller's bytes, put together", true, true, false, true},
                 // Ended with its commit: the caller's bytes are let go, its own handed over.
                 {"read by itself, ended", false, false, true, true},
                 {"over the caller's bytes, ended", true, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(rom, original);
        std::filesystem::remove(UndoJournalPath(rom));
        const auto kept = std::make_shared<const Bytes>(original);
        RomTransaction transaction = c.known ? RomTransaction(rom, KnownOfFile(rom, *kept, kept)) : RomTransaction(rom);
        transaction.Write(0x1000, patch);
        if (c.askedWhole) {
            ASSERT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), written);
        }
        transaction.Commit("patch", c.ends ? RomTransaction::AfterCommit::end : RomTransaction::AfterCommit::goOn);
        const std::optional<Bytes> handed = transaction.TakeBytesIfWhole();
        ASSERT_EQ(handed.has_value(), c.handsOver);
        if (handed) {
            EXPECT_EQ(*handed, written);
        }
        EXPECT_EQ(ReadFileBytes(rom), written);
        EXPECT_EQ(*kept, original);
        if (c.ends && c.known) {
            // Dropped on a thread of its own, while the transaction itself still exists.
            for (int i = 0; i < 1000 && kept.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(kept.use_count(), 1);
            EXPECT_THROW(transaction.Commit("again"), std::logic_error);
        }
        EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
        EXPECT_EQ(ReadFileBytes(rom), original);
    }
}

// A transaction starts from bytes read before it only while the file is still the one they
// came from: its identity, size, modification time and the inode's change time, so a
// rewrite of the same length, and one whose modification time was set back, are read anew.
TEST(RomTransaction, KnownBytesAreTakenOnlyFromTheSameFile) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes onDisk = RandomBytes(0x400, 5), known = RandomBytes(0x400, 6);
    WriteFileBytes(rom, onDisk);
    {
        // Unchanged: the known bytes are taken as the file's (so they are not read again).
        RomTransaction transaction(rom, KnownOfFile(rom, known));
        EXPECT_TRUE(transaction.StartedFromKnown());
        EXPECT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), known);
        EXPECT_EQ(transaction.ReadFrom().crc, crc32_z(0, known.data(), known.size()));
    }
    const KnownRom stale = KnownOfFile(rom, known);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        // Rewritten in place, same length, its modification time put back as it was.
        const int fd = ::open(rom.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 7), 1);
        const timespec times[2] = {{0, UTIME_OMIT}, {stale.modified / 1000000000, stale.modified % 1000000000}};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    Bytes now = onDisk;
    now[7] = 'x';
    for (const KnownRom& old : {stale, KnownRom{.bytes = known, .device = stale.device, .inode = stale.inode,
                                                .size = 0x401, .modified = stale.modified, .changed = stale.changed}}) {
        RomTransaction transaction(rom, old);
        EXPECT_FALSE(transaction.StartedFromKnown());
        EXPECT_EQ(Bytes(transaction.Bytes().begin(), transaction.Bytes().end()), now);
    }
}

// A copy made ahead stands in for the commit's own only while the file is the one the
// transaction reads; whichever way the commit goes, the ROM is the one the changes make
// of the file as read, and no temporary stays behind.
TEST(RomCopyAhead, IsTakenOnlyForTheFileReadAndLeavesNoTemporary) {
    enum class Meanwhile { nothing, rewrittenInPlace, replaced, notCommitted };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        uint32_t at;  // past the end: the ROM grows
    };
    for (const Case& c : {Case{"unchanged", Meanwhile::nothing, 0x1230},
                          Case{"grown", Meanwhile::nothing, 0x4000},
                          Case{"rewritten in place", Meanwhile::rewrittenInPlace, 0x1230},
                          Case{"replaced", Meanwhile::replaced, 0x1230},
                          Case{"never committed", Meanwhile::notCommitted, 0x1230}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        const Bytes original = RandomBytes(0x4000, 7), written = RandomBytes(0x100, 8);
        WriteFileBytes(rom, original);
        auto ahead = std::make_shared<RomCopyAhead>(rom);
        ASSERT_TRUE(ahead->Copied());
        Bytes asRead = original;
        // Past the file system's clock step, so the rewrite shows in the file's times.
        if (c.meanwhile != Meanwhile::nothing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (c.meanwhile == Meanwhile::rewrittenInPlace) {
            const int fd = ::open(rom.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "xy", 2, 0x20), 2);
            ::close(fd);
            asRead[0x20] = 'x';
            asRead[0x21] = 'y';
        } else if (c.meanwhile == Meanwhile::replaced) {
            asRead = RandomBytes(0x4000, 9);
            WriteFileAtomically(rom, asRead);
        }
        {
            KnownRom none{};
            none.ahead = ahead;
            RomTransaction transaction(rom, none);
            transaction.Write(c.at, written);
            if (c.meanwhile != Meanwhile::notCommitted) {
                EXPECT_TRUE(transaction.Commit("a write").recorded);
            }
        }
        // Taken by the commit only when it is a copy of the file as read.
        EXPECT_EQ(ahead->Copied(), c.meanwhile != Meanwhile::nothing);
        ahead.reset();
        EXPECT_EQ(ReadLarge(rom), c.meanwhile == Meanwhile::notCommitted ? asRead : Overlay(asRead, c.at, written));
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
        if (c.meanwhile != Meanwhile::notCommitted) {
            EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
            EXPECT_EQ(ReadLarge(rom), asRead);
        }
    }
}

}  // namespace
}  // namespace tovane
