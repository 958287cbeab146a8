#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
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
