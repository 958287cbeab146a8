#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

namespace tovane {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::vector<uint8_t> kOld{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> kNew{9, 9, 9};

using test::Temporaries;

mode_t Mode(const std::string& path) { return test::FileMode(path); }

TEST(AtomicFile, ReplacesKeepingThePermissionBitsAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("game.gba");
    WriteFileBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    WriteFileAtomically(path, kNew);
    EXPECT_EQ(ReadFileBytes(path), kNew);
    EXPECT_EQ(Mode(path), 0640u);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());

    // A new file, and a name as long as a name can be.
    const std::string longName = dir.File(std::string(255, 'n'));
    WriteFileAtomically(longName, kNew);
    EXPECT_EQ(ReadFileBytes(longName), kNew);
}

TEST(AtomicFile, ASymlinkedTargetIsReplacedInItsOwnFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const std::string real = dir.File("real/game.gba");
    WriteFileBytes(real, kOld);
    const std::string link = dir.File("link.gba");
    std::filesystem::create_symlink("real/game.gba", link);
    WriteFileAtomically(link, kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), kNew);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    EXPECT_TRUE(Temporaries(dir.File("real")).empty());
}

// A file kept beside a ROM or written into an output folder never passes through a link
// at its name: the link itself is replaced, the file it names (outside the folder, or
// not there yet) stays as it was; reading through one is refused by name.
TEST(AtomicFile, ALinkNotFollowedIsReplacedAndItsTargetStays) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("outside"));
    const std::string outside = dir.File("outside/precious");
    WriteFileBytes(outside, kOld);
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        const std::string target = dangling ? dir.File("outside/new") : outside;
        const std::string link = dir.File("game.gba.undo");
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);

        try {
            CFile file(link, CFile::Mode::read, Links::notFollowed);
            ADD_FAILURE() << "read through the link";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetMessage(), link + " is a symbolic link where a file of its own is expected; it is not "
                                             "followed. Remove the link.");
        }
        WriteFileAtomically(link, kNew, Durability::flushed, Links::notFollowed);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFileBytes(link), kNew);
        WriteFileAtomically(dir.File("fresh"), kNew);  // the bits of a new file, not the link's 0777
        EXPECT_EQ(Mode(link), Mode(dir.File("fresh")));
        EXPECT_EQ(ReadFileBytes(outside), kOld);
        EXPECT_FALSE(FileExists(dir.File("outside/new")));
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

// Where a regular file is expected, a FIFO, a device or a folder is refused whether links
// are followed or not, and is left as it was; nothing blocks on the FIFO.
TEST(AtomicFile, AnythingButARegularFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_symlink("/dev/null", dir.File("device"));
    for (const char* name : {"fifo", "folder"}) {
        for (const Links links : {Links::followed, Links::notFollowed}) {
            SCOPED_TRACE(name);
            const std::string path = dir.File(name);
            EXPECT_THROW(WriteFileAtomically(path, kNew, Durability::flushed, links), CFileException);
            EXPECT_THROW(CFile(path, CFile::Mode::read, links), CFileException);
        }
    }
    // Followed, the link leads to a device, which is refused; not followed, the link goes.
    EXPECT_THROW(WriteFileAtomically(dir.File("device"), kNew), CFileException);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("device")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.File("fifo")));
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// When the folder is what refuses the temporary, the sentence names the folder and why;
// a file that may not be written itself is still named as before.
TEST(AtomicFile, AFolderThatTakesNoNewFileIsNamed) {
    try {
        WriteFileAtomically("/proc/self/00000200.png", kNew);
        ADD_FAILURE() << "wrote into /proc/self";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetMessage(), "The folder /proc/self does not take new files: /proc/self/00000200.png cannot be "
                                  "written there.");
        EXPECT_EQ(e.GetPath(), "/proc/self/00000200.png");
    }
    if (!test::ChildLimitsSupported(test::Unprivileged())) GTEST_SKIP() << "cannot switch to an unprivileged user";
    TempDir dir;
    const std::string folder = dir.File("ro");
    std::filesystem::create_directory(folder);
    const std::string writable = folder + "/r.gba", readOnly = folder + "/ro.gba";
    WriteFileBytes(writable, kOld);
    WriteFileBytes(readOnly, kOld);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    std::filesystem::permissions(writable, std::filesystem::perms(0666));
    std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
    const std::string outcome = test::RunInChild(test::Unprivileged(), [&] {
        std::string said;
        for (const std::string& path : {writable, readOnly, folder + "/new.png"}) {
            try {
                WriteFileAtomically(path, kNew);
                said += "written\n";
            } catch (const CFileException& e) {
                said += e.GetMessage() + "\n";
            }
        }
        return said;
    });
    EXPECT_EQ(outcome, "Access to the folder " + folder + " was denied: " + writable + " cannot be written there.\n" +
                           "Access to " + readOnly + " was denied.\n" + "Access to the folder " + folder +
                           " was denied: " + folder + "/new.png cannot be written there.\n");
    EXPECT_EQ(ReadFileBytes(writable), kOld);
}

TEST(AtomicFile, LinksPlantedUnderTheTemporaryNamesAreNeverFollowed) {
    TempDir dir;
    const std::string victim = dir.File("victim");
    WriteFileBytes(victim, kOld);
    const std::string path = dir.File("out.bin");
    int next = 0;
    SetTemporaryNameSourceForTesting([&] { return "name" + std::to_string(next++); });
    // The first three names a run tries are links to the victim, one dangling.
    for (int i = 0; i < 2; ++i)
        std::filesystem::create_symlink(victim, dir.File(std::string(kTemporaryPrefix) + "name" + std::to_string(i) + kTemporarySuffix));
    std::filesystem::create_symlink(dir.File("nowhere"),
                                    dir.File(std::string(kTemporaryPrefix) + "name2" + kTemporarySuffix));
    WriteFileAtomically(path, kNew);
    SetTemporaryNameSourceForTesting({});
    EXPECT_EQ(ReadFileBytes(path), kNew);
    EXPECT_EQ(ReadFileBytes(victim), kOld);
    EXPECT_FALSE(FileExists(dir.File("nowhere")));
    EXPECT_EQ(next, 4);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("game.gba");
    WriteFileBytes(path, kOld);
    {
        AtomicFile file(path);
        file.Write(kNew);
        // Never committed: as when a later step of the command fails.
    }
    EXPECT_EQ(ReadFileBytes(path), kOld);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());

    // A file-size limit, with no handler of ours: the write reports it and the old file
    // stays. In a child, so that the limit binds nothing else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileAtomically(path, std::vector<uint8_t>(100000, 7));
        } catch (const CFileException& e) {
            ::_exit(e.GetCause() == CFileException::Cause::diskFull ? 0 : 2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(path), kOld);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());

    // A folder in place of the target is refused.
    std::filesystem::create_directory(dir.File("folder"));
    EXPECT_THROW(WriteFileAtomically(dir.File("folder"), kNew), CFileException);
}

TEST(AtomicFile, StaleTemporariesGoButLiveOnesStay) {
    TempDir dir;
    const std::string stale = dir.File(std::string(kTemporaryPrefix) + "killedrun" + kTemporarySuffix);
    WriteFileBytes(stale, kOld);
    const std::string victim = dir.File("victim");
    WriteFileBytes(victim, kOld);
    std::filesystem::create_symlink(victim, dir.File(std::string(kTemporaryPrefix) + "link" + kTemporarySuffix));
    WriteFileBytes(dir.File("other.tmp"), kOld);
    AtomicFile live(dir.File("out.bin"));
    live.Write(kNew);
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1);
    EXPECT_FALSE(FileExists(stale));
    EXPECT_TRUE(FileExists(live.TemporaryPath()));
    EXPECT_TRUE(FileExists(victim));
    EXPECT_TRUE(FileExists(dir.File("other.tmp")));
    live.Commit();
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), kNew);
}

// A temporary's name starts with its writer's pid: one of a live process stays even when
// nothing holds it (between its creation and its lock), one of a dead process goes.
TEST(AtomicFile, TemporariesOfLiveProcessesStayThoseOfDeadOnesGo) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const auto name = [&](pid_t pid) {
        return dir.File(std::string(kTemporaryPrefix) + std::to_string(pid) + "-abc" + kTemporarySuffix);
    };
    WriteFileBytes(name(child), kOld);
    WriteFileBytes(name(::getpid()), kOld);
    WriteFileBytes(name(1), kOld);  // init, alive whoever we are
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1);
    EXPECT_FALSE(FileExists(name(child)));
    EXPECT_TRUE(FileExists(name(::getpid())));
    EXPECT_TRUE(FileExists(name(1)));

    AtomicFile live(dir.File("out.bin"));
    const std::string own = std::filesystem::path(live.TemporaryPath()).filename().string();
    EXPECT_EQ(own.rfind(kTemporaryPrefix + std::to_string(::getpid()) + "-", 0), 0u) << own;
}

TEST(AtomicFile, SameFileThroughAnyPath) {
    TempDir dir;
    const std::string path = dir.File("game.gba");
    WriteFileBytes(path, kOld);
    std::filesystem::create_symlink(path, dir.File("link.gba"));
    std::filesystem::create_hard_link(path, dir.File("hard.gba"));
    EXPECT_TRUE(IsSameFile(path, dir.File("link.gba")));
    EXPECT_TRUE(IsSameFile(path, dir.File("hard.gba")));
    EXPECT_TRUE(IsSameFile(path, dir.Path() + "/./game.gba"));
    WriteFileBytes(dir.File("copy.gba"), kOld);
    EXPECT_FALSE(IsSameFile(path, dir.File("copy.gba")));
    EXPECT_FALSE(IsSameFile(path, dir.File("missing.gba")));
}

}  // namespace
}  // namespace tovane

namespace tovane {
namespace {

// CopyFrom appends bytes of another open file, inside the kernel or, across file systems
// that refuse that, read and written: the same bytes either way, after what was written
// before, and no more than the source holds.
TEST(AtomicFile, CopyFromAppendsTheSourcesBytes) {
    TempDir dir;
    std::vector<uint8_t> source(300000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + i / 977);
    std::vector<std::string> sources = {dir.File("source.bin")};
    if (std::filesystem::is_directory("/dev/shm")) sources.push_back("/dev/shm/tovane-copy-" + std::to_string(::getpid()));
    const struct {
        uint64_t offset, size, copied;
    } cases[] = {{0, 300000, 300000}, {4097, 100000, 100000}, {299990, 100, 10}, {300000, 5, 0}, {400000, 5, 0}};
    for (const std::string& from : sources) {
        WriteFileBytes(from, source);
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(from + " at " + std::to_string(c.offset));
            AtomicFile out(dir.File("out.bin"));
            out.Write(std::vector<uint8_t>{1, 2, 3});
            EXPECT_EQ(out.CopyFrom(fd, c.offset, c.size), c.copied);
            out.Write(std::vector<uint8_t>{4});
            out.Commit();
            std::vector<uint8_t> expected = {1, 2, 3};
            expected.insert(expected.end(), source.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(c.offset, source.size())),
                            source.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(c.offset + c.copied, source.size())));
            expected.push_back(4);
            EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), expected);
        }
        ::close(fd);
        if (from != sources.front()) std::filesystem::remove(from);
    }
}

// A temporary flushed before its commit (as a ROM's is while its journal is written) is
// still the whole file: bytes written and copied after the flush are in it, and the file
// it replaces keeps its permission bits; a copy longer than the steps at which a flushed
// file is sent to the disk is whole at every edge between them.
TEST(AtomicFile, AFlushedTemporaryTakesWhatFollowsAndALongCopyIsWhole) {
    TempDir dir;
    const std::string target = dir.File("rom.gba");
    WriteFileBytes(target, std::vector<uint8_t>{9});
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::vector<uint8_t> source((size_t{9} << 20) + 12345);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    WriteFileBytes(dir.File("source.bin"), source);
    const int fd = ::open(dir.File("source.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    AtomicFile out(target);
    out.Write(std::vector<uint8_t>{1, 2});
    out.Flush();
    EXPECT_EQ(out.CopyFrom(fd, 3, source.size()), source.size() - 3);
    out.Flush();
    out.Write(std::vector<uint8_t>{4});
    out.Commit();
    ::close(fd);
    std::vector<uint8_t> expected = {1, 2};
    expected.insert(expected.end(), source.begin() + 3, source.end());
    expected.push_back(4);
    EXPECT_EQ(ReadFileBytes(target), expected);
    EXPECT_EQ(test::FileMode(target) & 07777, 0640u);
}

// WriteNewFile makes only new files: a name already taken (a file, a link, whose target
// stays as it is) or a folder that is not there gives false and changes nothing, so the
// caller's AtomicFile deals with it; a new one is whole, with the usual bits.
TEST(AtomicFile, WriteNewFileMakesOnlyNewFiles) {
    TempDir dir;
    const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5};
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(WriteNewFile(dir.File("new.png"), bytes));
    ::umask(mask);
    EXPECT_EQ(ReadFileBytes(dir.File("new.png")), bytes);
    EXPECT_EQ(test::FileMode(dir.File("new.png")), 0644u);
    WriteFileBytes(dir.File("old.png"), {1});
    WriteFileBytes(dir.File("target"), {2});
    std::filesystem::create_symlink(dir.File("target"), dir.File("link.png"));
    std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling.png"));
    EXPECT_FALSE(WriteNewFile(dir.File("old.png"), bytes));
    EXPECT_FALSE(WriteNewFile(dir.File("link.png"), bytes));
    EXPECT_FALSE(WriteNewFile(dir.File("dangling.png"), bytes));
    EXPECT_FALSE(WriteNewFile(dir.File("missing/new.png"), bytes));
    EXPECT_EQ(ReadFileBytes(dir.File("old.png")), std::vector<uint8_t>{1});
    EXPECT_EQ(ReadFileBytes(dir.File("target")), std::vector<uint8_t>{2});
    EXPECT_FALSE(FileExists(dir.File("nowhere")));
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

}  // namespace
}  // namespace tovane
