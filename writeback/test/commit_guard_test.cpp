// What a commit guards against beyond a kill: the index entries of a move in the journal,
// another writer (the lock, a ROM changed under the transaction), files it must not
// replace (hard links, a folder it cannot write), what the new file keeps of the old
// (owner, group, extended attributes, ACLs), and journals with damaged records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/user_error.h"
#include "scan/index_files.h"
#include "tests/rom_builder.h"
#include "tests/temp_dir.h"
#include "writeback/rom_transaction.h"

namespace tovane::test {
namespace {

using Bytes = std::vector<uint8_t>;

void Commit(const std::string& rom, uint32_t at, const Bytes& bytes, const std::string& description = "a write") {
    RomTransaction transaction(rom);
    transaction.Write(at, bytes);
    transaction.Commit(description);
}

std::string What(const std::function<void()>& run) {
    try {
        run();
    } catch (const UserError& e) {
        return e.what();
    } catch (const CFileException& e) {
        return e.GetMessage();
    }
    return "";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Files {
    Bytes rom, images, palettes;
};

// A ROM with two listed images and a palette, and a write that moves the second image to
// free space: the index files as the journal records them.
class IndexMoves : public ::testing::Test {
protected:
    void SetUp() override {
        RomBuilder builder(0x8000, 0xFF);
        builder.Block(0x1000, TileLikeBytes(0x400, 1));
        builder.Block(0x2000, TileLikeBytes(0x400, 2));
        builder.Block(0x3000, Bytes(32, 0x11));
        builder.WriteTo(rom);
        WriteIndexFiles(rom, {ImageEntry(0x1000), ImageEntry(0x2000)}, {PaletteEntry(0x3000, false)});
        before = Now();
        RomTransaction transaction(rom);
        transaction.Write(0x6000, transaction.Bytes().subspan(0x2000, 0x300));
        transaction.RecordMove(0x2000, 0x6000, false);
        const CommitOutcome outcome = transaction.Commit("move");
        EXPECT_TRUE(outcome.recorded);
        EXPECT_TRUE(outcome.indexMoved);
        after = Now();
    }
    Files Now() const {
        return {ReadFileBytes(rom), ReadFileBytes(ImageIndexPath(rom)), ReadFileBytes(PaletteIndexPath(rom))};
    }
    void Put(const Files& files) const {
        WriteFileBytes(rom, files.rom);
        WriteFileBytes(ImageIndexPath(rom), files.images);
        WriteFileBytes(PaletteIndexPath(rom), files.palettes);
    }
    void ExpectNow(const Files& files) const {
        const Files now = Now();
        EXPECT_EQ(now.rom, files.rom);
        EXPECT_EQ(now.images, files.images);
        EXPECT_EQ(now.palettes, files.palettes);
    }

    TempDir dir;
    std::string rom = dir.File("game.gba");
    Files before, after;
};

TEST_F(IndexMoves, TheCommitMovesTheEntriesAndUndoTakesThemBack) {
    EXPECT_EQ(ReadIndexEntries(ImageIndexPath(rom)), (std::vector<uint32_t>{ImageEntry(0x1000), ImageEntry(0x6000)}));
    EXPECT_EQ(after.palettes, before.palettes);
    const UndoOutcome outcome = UndoLastWrite(rom);
    EXPECT_EQ(outcome.result, UndoResult::undone);
    EXPECT_TRUE(outcome.indexMoved);
    ExpectNow(before);
}

// Each state a kill can leave between the renames, and what the next undo or write makes
// of it: the index files always end as the ROM's state asks.
TEST_F(IndexMoves, IndexFilesLeftBehindByAKillAreBroughtToTheJournal) {
    const Bytes journal = ReadFileBytes(UndoJournalPath(rom));
    // A commit killed after the ROM's rename, before the index files'.
    Put({after.rom, before.images, before.palettes});
    {
        RomTransaction next(rom);  // brings them forward
        ExpectNow(after);
    }
    Put({after.rom, before.images, before.palettes});
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    ExpectNow(before);

    // An undo killed after the index files' rename, before the ROM's: the index files
    // name the old place, where the block still is; the undo goes on from there.
    WriteFileBytes(UndoJournalPath(rom), journal);
    Put({after.rom, before.images, before.palettes});
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    ExpectNow(before);

    // A commit killed after the journal's rename, before the ROM's: the record names a
    // write the ROM never received; undo finishes it as undone, a write drops it.
    WriteFileBytes(UndoJournalPath(rom), journal);
    Put(before);
    const UndoOutcome stopped = UndoLastWrite(rom);
    EXPECT_EQ(stopped.result, UndoResult::undone);
    EXPECT_EQ(stopped.description, "move");
    ExpectNow(before);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo);
    WriteFileBytes(UndoJournalPath(rom), journal);
    Commit(rom, 0x1000, Bytes(4, 0x10));
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::nothingToUndo) << "the write that never happened was dropped";
    ExpectNow(before);
}

TEST_F(IndexMoves, AnIndexChangedByANewScanIsLeftAlone) {
    WriteIndexFiles(rom, {ImageEntry(0x1000)}, {PaletteEntry(0x3000, false)});
    const Files scanned = Now();
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(ReadFileBytes(rom), before.rom);
    EXPECT_EQ(ReadFileBytes(ImageIndexPath(rom)), scanned.images);
}

// ---- other writers ----

TEST(RomLock, ASecondWriterWaitsAndIsRefusedWithTheLockHeld) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x400, 1));
    SetLockWaitForTesting(std::chrono::milliseconds(100));
    const RomTransaction first(rom);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process: the lock is the first transaction's.
        const std::string text = What([&] { RomTransaction second(rom); }) + "|" +
                                 What([&] { UndoLastWrite(rom); });
        const ssize_t put = ::write(fds[1], text.data(), text.size());
        ::_exit(put > 0 ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    SetLockWaitForTesting(std::chrono::milliseconds(-1));
    EXPECT_EQ(text, "Another program is writing " + rom + " (it holds " + rom +
                        ".lock): nothing was written. Try again when it has finished.|Another program is writing " +
                        rom + " (it holds " + rom + ".lock): nothing was undone. Try again when it has finished.");
    // In the process that holds it, another transaction shares it rather than waiting.
    RomTransaction again(rom);
    EXPECT_EQ(again.ReadFrom(), first.ReadFrom());
}

TEST(RomLock, TheLockOfAKilledProcessIsTakenOver) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x400, 1));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock lock(RomLockPath(rom), "busy");
        const char held = lock.Held() ? 1 : 0;
        if (::write(fds[1], &held, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(fds[0], &held, 1), 1);
    ASSERT_EQ(held, 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SetLockWaitForTesting(std::chrono::milliseconds(0));  // no waiting at all
    EXPECT_NO_THROW(Commit(rom, 0x10, Bytes(4, 1)));
    SetLockWaitForTesting(std::chrono::milliseconds(-1));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RomLock, APlantedLinkIsNeverFollowed) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x400, 1));
    std::filesystem::create_symlink(dir.File("elsewhere"), RomLockPath(rom));
    EXPECT_TRUE(Contains(What([&] { RomTransaction transaction(rom); }), "is not a regular file"));
    EXPECT_FALSE(FileExists(dir.File("elsewhere")));
}

// A program that does not take the lock changes the ROM between the read and the
// commit: the commit refuses, whatever the change looks like from outside.
TEST(RomIdentity, ARomChangedUnderTheTransactionIsRefused) {
    const auto sameSizeAndTime = [](const std::string& rom) {
        struct stat st {};
        ::stat(rom.c_str(), &st);
        Bytes bytes = ReadFileBytes(rom);
        bytes[0x300] ^= 1;
        WriteFileBytes(rom, bytes);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, rom.c_str(), times, 0);
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"replaced by another file", [](const std::string& rom) {
             WriteFileBytes(rom + ".new", ReadFileBytes(rom));
             std::filesystem::rename(rom + ".new", rom);
         }},
        {"grown", [](const std::string& rom) { std::filesystem::resize_file(rom, 0x500); }},
        {"one byte changed, with the old time put back", sameSizeAndTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string rom = dir.File("game.gba");
        WriteFileBytes(rom, RandomBytes(0x400, 2));
        RomTransaction transaction(rom);
        struct stat st {};
        ASSERT_EQ(::stat(rom.c_str(), &st), 0);
        EXPECT_EQ(transaction.ReadFrom().inode, st.st_ino);
        EXPECT_EQ(transaction.ReadFrom().size, 0x400u);
        transaction.Write(0x10, Bytes(4, 0xAA));
        c.change(rom);
        const Bytes changed = ReadFileBytes(rom);
        EXPECT_EQ(What([&] { transaction.Commit("late"); }),
                  rom + " was changed by another program since it was read: nothing was written. Open it again and "
                        "repeat what you did.");
        EXPECT_EQ(ReadFileBytes(rom), changed);
        EXPECT_FALSE(FileExists(UndoJournalPath(rom)));
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

// ---- what is replaced, and what the new file keeps ----

TEST(RomFiles, AHardLinkedRomIsRefusedNotSplit) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    const Bytes bytes = RandomBytes(0x400, 3);
    WriteFileBytes(rom, bytes);
    Commit(rom, 0x10, Bytes(4, 1));
    const Bytes written = ReadFileBytes(rom);
    std::filesystem::create_hard_link(rom, dir.File("other.gba"));
    const std::string text = What([&] { Commit(rom, 0x20, Bytes(4, 2)); });
    EXPECT_EQ(text, rom + " has 2 hard links (names of the same file): a write replaces the file under one name and "
                          "would split it from the others, so nothing was written. Copy it to a file of its own and "
                          "use the copy.");
    EXPECT_TRUE(Contains(What([&] { UndoLastWrite(rom); }), "so nothing was undone."));
    EXPECT_EQ(ReadFileBytes(rom), written);
    EXPECT_TRUE(std::filesystem::equivalent(rom, dir.File("other.gba")));
}

// POSIX ACL in its extended attribute's form: version 2, then (tag, permissions, id).
Bytes Acl(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
    Bytes out = {2, 0, 0, 0};
    for (const auto& [tag, perm, id] : entries) {
        for (const uint32_t v : {uint32_t{tag} | uint32_t{perm} << 16, id})
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    return out;
}

Bytes Attribute(const std::string& path, const char* name) {
    Bytes value(256);
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return value;
}

TEST(RomFiles, TheNewRomKeepsOwnerGroupModeAttributesAndAcl) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting another owner needs root";
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x400, 4));
    ASSERT_EQ(::chown(rom.c_str(), 1234, 5678), 0);
    // user 1234 rw, named user 4321 r, group r, mask r, others none.
    const Bytes acl = Acl({{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 4321}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF},
                           {0x20, 0, 0xFFFFFFFF}});
    if (::setxattr(rom.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    if (::setxattr(rom.c_str(), "user.origin", "cart", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    struct stat old {};
    ASSERT_EQ(::stat(rom.c_str(), &old), 0);

    const auto expectKept = [&] {
        struct stat now {};
        ASSERT_EQ(::stat(rom.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, 1234u);
        EXPECT_EQ(now.st_gid, 5678u);
        EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
        EXPECT_EQ(Attribute(rom, "system.posix_acl_access"), acl);
        EXPECT_EQ(Attribute(rom, "user.origin"), (Bytes{'c', 'a', 'r', 't'}));
    };
    Commit(rom, 0x10, Bytes(4, 1));
    expectKept();
    ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    expectKept();
}

// ---- journals with damaged records ----

class JournalOfFour : public ::testing::Test {
protected:
    void SetUp() override {
        states.push_back(RandomBytes(0x400, 5));
        WriteFileBytes(rom, states.back());
        for (uint32_t i = 0; i < 4; ++i) {
            Commit(rom, 0x40 + 0x40 * i, Bytes(8, static_cast<uint8_t>(i + 1)), "write " + std::to_string(i + 1));
            states.push_back(ReadFileBytes(rom));
        }
        journal = ReadFileBytes(UndoJournalPath(rom));
    }
    // Flips a byte in the middle of the record of write `number` (1 the oldest).
    void Damage(int number) {
        size_t at = 24;
        for (int i = 1; i < number; ++i) at += 12 + GetLength(at);
        Bytes damaged = journal;
        damaged[at + 20] ^= 0x40;
        WriteFileBytes(UndoJournalPath(rom), damaged);
    }
    size_t GetLength(size_t at) const {
        return size_t{journal[at + 4]} | size_t{journal[at + 5]} << 8 | size_t{journal[at + 6]} << 16;
    }

    TempDir dir;
    std::string rom = dir.File("game.gba");
    std::string journalPath = UndoJournalPath(rom);
    std::vector<Bytes> states;
    Bytes journal;
};

TEST_F(JournalOfFour, ADamagedOldRecordLosesOnlyItself) {
    Damage(1);
    for (int level = 4; level > 1; --level) {
        SCOPED_TRACE(level);
        const UndoOutcome outcome = UndoLastWrite(rom);
        EXPECT_EQ(outcome.result, UndoResult::undone);
        EXPECT_EQ(outcome.description, "write " + std::to_string(level));
        EXPECT_EQ(ReadFileBytes(rom), states[static_cast<size_t>(level) - 1]);
    }
    const UndoOutcome last = UndoLastWrite(rom);
    EXPECT_EQ(last.result, UndoResult::damaged);
    EXPECT_EQ(UndoMessage(last, rom), "The undo journal " + journalPath + " is damaged or is not an undo journal; "
                                      "nothing was undone in " + rom + ". Record 1 of 1 of the undo journal " +
                                      journalPath + " is damaged.");
    EXPECT_EQ(ReadFileBytes(rom), states[1]);
}

TEST_F(JournalOfFour, AWriteSaysWhichDamagedRecordsItDrops) {
    Damage(2);
    RomTransaction transaction(rom);
    transaction.Write(0x300, Bytes(4, 9));
    const std::string warning = "Record 2 of 4 of the undo journal " + journalPath +
                                " is damaged: this write drops it, and the write it held can no longer be undone.";
    EXPECT_EQ(transaction.JournalWarnings(), std::vector<std::string>{warning});
    EXPECT_EQ(transaction.Commit("write 5").warnings, std::vector<std::string>{warning});
    // Write 5, 4 and 3 undo; write 1 is as write 2 left its bytes, so it undoes as well.
    for (const char* description : {"write 5", "write 4", "write 3", "write 1"})
        EXPECT_EQ(UndoLastWrite(rom).description, description);
    Bytes expected = states[0];
    std::copy(states[2].begin() + 0x80, states[2].begin() + 0x88, expected.begin() + 0x80);
    EXPECT_EQ(ReadFileBytes(rom), expected) << "write 2 stays";
    const UndoOutcome none = UndoLastWrite(rom);
    EXPECT_EQ(none.result, UndoResult::nothingToUndo);
    EXPECT_EQ(UndoMessage(none, rom),
              "Nothing to undo for " + rom + ": a write dropped 1 damaged record of the undo journal.");
}

// Another tool fixes the header's checksum (or any byte no write touched): every level
// still undoes, and the fix stays.
TEST_F(JournalOfFour, ChangesOutsideTheTouchedBytesDoNotBlockUndo) {
    Bytes fixed = states[4];
    fixed[0xBD] ^= 0x5A;
    WriteFileBytes(rom, fixed);
    for (int level = 4; level > 0; --level) ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone) << level;
    Bytes expected = states[0];
    expected[0xBD] = fixed[0xBD];
    EXPECT_EQ(ReadFileBytes(rom), expected);
    // A byte a write did touch still blocks it.
    Commit(rom, 0x200, Bytes(4, 7), "touched");
    Bytes touched = ReadFileBytes(rom);
    touched[0x201] ^= 1;
    WriteFileBytes(rom, touched);
    EXPECT_EQ(UndoLastWrite(rom).result, UndoResult::mismatch);
}

TEST(UndoJournalRecords, AWriteThatChangesNoByteAddsNoRecordAndNothingToUndoSaysWhy) {
    TempDir dir;
    const std::string rom = dir.File("game.gba");
    WriteFileBytes(rom, RandomBytes(0x400, 6));
    struct stat st {};
    ASSERT_EQ(::stat(rom.c_str(), &st), 0);
    {
        RomTransaction transaction(rom);
        const Bytes same(transaction.Bytes().begin() + 0x100, transaction.Bytes().begin() + 0x140);
        transaction.Write(0x100, same);
        EXPECT_FALSE(transaction.HasChanges());
        EXPECT_FALSE(transaction.Commit("the same bytes").recorded);
    }
    struct stat after {};
    ASSERT_EQ(::stat(rom.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_FALSE(FileExists(UndoJournalPath(rom)));

    for (uint32_t i = 0; i < kUndoLevels + 3; ++i) Commit(rom, i, Bytes{static_cast<uint8_t>(i + 1)});
    for (size_t i = 0; i < kUndoLevels; ++i) ASSERT_EQ(UndoLastWrite(rom).result, UndoResult::undone);
    EXPECT_EQ(UndoMessage(UndoLastWrite(rom), rom),
              "Nothing to undo for " + rom + ": the undo journal keeps the last 32 writes, and 3 older ones were dropped.");
}

}  // namespace
}  // namespace tovane::test
