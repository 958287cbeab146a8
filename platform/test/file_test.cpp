/*
 * Pins down what callers of CFile rely on: which cause and which exact sentence each failure
 * gives, where the position stands after reads and seeks, and which modes create or truncate. The
 * tests work on real files in a temporary folder of their own, and most failures are caught by one
 * helper that hands the exception back for checking. The sentences are compared word for word, so
 * a changed message in the file code must be changed here too.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/temp_dir.h"

namespace tovane {
namespace {

using Cause = CFileException::Cause;
using test::TempDir;

// Runs f and returns the file error it throws.
template <typename F>
CFileException Catch(F&& f) {
    try {
        f();
    } catch (const CFileException& e) {
        // Returned by value, so the caller can check cause and message after the handler has
        // ended. An exception of another type is not caught here and fails the test in GoogleTest.
        return e;
    }
    ADD_FAILURE() << "no file error thrown";
    // A stand-alone generic error lets the caller's checks run on after the failure has been
    // recorded.
    return CFileException(Cause::generic, "");
}

// The cases tell apart a missing file, a missing folder on the way (also "not found", even when
// creating), a folder or pipe in place of a file, and a path that runs through a plain file.
TEST(FileTest, OpenFailuresNameTheFullPath) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    ::mkfifo(dir.File("pipe").c_str(), 0600);
    test::WriteFileBytes(dir.File("plain"), {1, 2, 3});

    struct Case {
        std::string path;
        CFile::Mode mode;
        Cause cause;
        std::string sentence;
    } cases[] = {
        {dir.File("missing.gba"), CFile::Mode::read, Cause::fileNotFound, dir.File("missing.gba") + " was not found."},
        {dir.File("missing.gba"), CFile::Mode::readWrite, Cause::fileNotFound, dir.File("missing.gba") + " was not found."},
        {dir.File("no/such/folder/x.spr"), CFile::Mode::createWrite, Cause::fileNotFound,
         dir.File("no/such/folder/x.spr") + " was not found."},
        {dir.File("folder"), CFile::Mode::read, Cause::accessDenied, "Access to " + dir.File("folder") + " was denied."},
        {dir.File("folder"), CFile::Mode::createWrite, Cause::accessDenied, "Access to " + dir.File("folder") + " was denied."},
        // A pipe is refused at once instead of waiting for a writer.
        {dir.File("pipe"), CFile::Mode::read, Cause::accessDenied, "Access to " + dir.File("pipe") + " was denied."},
        {dir.File("plain/child"), CFile::Mode::read, Cause::badPath, dir.File("plain/child") + " contains an incorrect path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Built closed and opened in a second step, so that the object outlives the failure and
        // can be shown to be still closed.
        CFile file;
        const CFileException e = Catch([&] { file.Open(c.path, c.mode); });
        EXPECT_EQ(e.GetCause(), c.cause);
        EXPECT_EQ(e.GetMessage(), c.sentence);
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(FileTest, RelativePathsAreReportedInFull) {
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // The folder "sub" does not exist, yet the message shows the path with "sub/.." already folded
    // away.
    const CFileException e = Catch([] { CFile f("sub/../gone.gba", CFile::Mode::read); });
    // The working folder belongs to the whole process, so it is put back before the check and
    // before the temporary folder goes.
    std::filesystem::current_path(old);
    EXPECT_EQ(e.GetMessage(), dir.File("gone.gba") + " was not found.");
}

// A closed file still remembers its path, so each later call can name it. A second Close throws
// like the other calls, while Abort stays silent and so suits clean-up code.
TEST(FileTest, OperationsOnAFileThatIsNotOpen) {
    TempDir dir;
    test::WriteFileBytes(dir.File("a.bin"), {1, 2, 3, 4});
    CFile file(dir.File("a.bin"), CFile::Mode::read);
    file.Close();
    uint8_t buffer[4];
    const std::string sentence = "An invalid file handle was associated with " + dir.File("a.bin") + ".";
    EXPECT_EQ(Catch([&] { file.Read(buffer, 4); }).GetMessage(), sentence);
    EXPECT_EQ(Catch([&] { file.Write(buffer, 4); }).GetMessage(), sentence);
    EXPECT_EQ(Catch([&] { file.Seek(0, CFile::From::begin); }).GetMessage(), sentence);
    EXPECT_EQ(Catch([&] { (void)file.GetLength(); }).GetMessage(), sentence);
    EXPECT_EQ(Catch([&] { file.Close(); }).GetMessage(), sentence);
    file.Abort();  // never reports

    // An object that was never opened has no path to name, hence the wording "an unnamed file".
    CFile never;
    EXPECT_EQ(Catch([&] { never.Read(buffer, 4); }).GetMessage(), "An invalid file handle was associated with an unnamed file.");
}

TEST(FileTest, SeekBeforeTheStartFailsAndLeavesThePosition) {
    TempDir dir;
    test::WriteFileBytes(dir.File("index.spr"), std::vector<uint8_t>(12, 7));
    CFile file(dir.File("index.spr"), CFile::Mode::read);
    uint8_t entry[4];
    ASSERT_EQ(file.Read(entry, 4), 4u);
    // From position 4, eight bytes back would be -4. The seek is refused and the position stays at
    // 4, so a caller can go on reading after catching the error.
    const CFileException e = Catch([&] { file.Seek(-8, CFile::From::current); });
    EXPECT_EQ(e.GetCause(), Cause::badSeek);
    EXPECT_EQ(e.GetMessage(), "Seek failed on " + dir.File("index.spr"));
    EXPECT_EQ(file.GetPosition(), 4u);
    EXPECT_EQ(Catch([&] { file.Seek(-1, CFile::From::begin); }).GetCause(), Cause::badSeek);
    // Past the end is allowed, and reads nothing there.
    EXPECT_EQ(file.Seek(1000, CFile::From::begin), 1000u);
    EXPECT_EQ(file.Read(entry, 4), 0u);
}

// Six bytes read as 4, then 2, then 0: a short count means the end of the file was reached and is
// not an error.
TEST(FileTest, ReadIsShortOnlyAtTheEnd) {
    TempDir dir;
    test::WriteFileBytes(dir.File("rom.gba"), {1, 2, 3, 4, 5, 6});
    CFile file(dir.File("rom.gba"), CFile::Mode::read);
    uint8_t buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    // The request for 8 finds only bytes 5 and 6, which land at the start of the buffer.
    EXPECT_EQ(file.Read(buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[1], 6);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetPosition(), 6u);
}

// ReadAt reads where it is told, short only at the end, and leaves the position to Read.
TEST(FileTest, ReadAtLeavesThePositionAlone) {
    TempDir dir;
    test::WriteFileBytes(dir.File("rom.gba"), {1, 2, 3, 4, 5, 6});
    CFile file(dir.File("rom.gba"), CFile::Mode::read);
    uint8_t buffer[8] = {};
    // Moves the position to 1 first, so that a ReadAt which disturbed it would show in the checks
    // below.
    ASSERT_EQ(file.Read(buffer, 1), 1u);
    EXPECT_EQ(file.ReadAt(buffer, 3, 2), 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{3, 4, 5}));
    // Offset 4 of 6 leaves two bytes to give; at the end or beyond it the count is 0, without an
    // exception.
    EXPECT_EQ(file.ReadAt(buffer, 8, 4), 2u);
    EXPECT_EQ(file.ReadAt(buffer, 8, 6), 0u);
    EXPECT_EQ(file.ReadAt(buffer, 8, 1000), 0u);
    EXPECT_EQ(file.GetPosition(), 1u);
    // The next plain read gives the second byte, which shows that the real position was kept and
    // not just the reported one.
    EXPECT_EQ(file.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 2);
    file.Close();
    EXPECT_EQ(Catch([&] { (void)file.ReadAt(buffer, 1, 0); }).GetMessage(),
              "An invalid file handle was associated with " + dir.File("rom.gba") + ".");
}

TEST(FileTest, ModesTruncateOnlyWhenCreating) {
    TempDir dir;
    const std::string path = dir.File("rom.gba");
    test::WriteFileBytes(path, {1, 2, 3, 4, 5, 6, 7, 8});

    {
        // Mode write opens the file as it is: only bytes 2 and 3 change, and the other six must
        // survive.
        CFile file(path, CFile::Mode::write);
        file.Seek(2, CFile::From::begin);
        const uint8_t patch[2] = {0xAA, 0xBB};
        file.Write(patch, 2);
        file.Close();
    }
    EXPECT_EQ(test::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 0xAA, 0xBB, 5, 6, 7, 8}));

    {
        // Writing past the end grows the file; the gap reads as zeros.
        CFile file(path, CFile::Mode::readWrite);
        // The file has 8 bytes, so a write at 10 leaves bytes 8 and 9 as the gap and makes the
        // length 11.
        file.Seek(10, CFile::From::begin);
        const uint8_t tail = 0xCC;
        file.Write(&tail, 1);
        EXPECT_EQ(file.GetLength(), 11u);
    }
    EXPECT_EQ(test::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 0xAA, 0xBB, 5, 6, 7, 8, 0, 0, 0xCC}));

    {
        CFile file(path, CFile::Mode::createReadWrite);
        // Opening alone empties the file; nothing has been written yet.
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_TRUE(test::ReadFileBytes(path).empty());

    // The existing-file modes never create.
    EXPECT_EQ(Catch([&] { CFile f(dir.File("new.gba"), CFile::Mode::write); }).GetCause(), Cause::fileNotFound);
    EXPECT_FALSE(test::FileExists(dir.File("new.gba")));
}

TEST(FileTest, AWriteThatHitsTheSizeLimitSaysSoNotDiskFull) {
    TempDir dir;
    const std::string path = dir.File("big.bin");
    // The size limit holds for a whole process and cannot be raised again without privilege, so a
    // child takes it on and reports through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with EFBIG, which becomes the exception under test.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint8_t> data(10000, 1);
        int status = 1;
        try {
            CFile file(path, CFile::Mode::createWrite);
            file.Write(data.data(), static_cast<uint32_t>(data.size()));
        } catch (const CFileException& e) {
            // The cause is the same as for a full disk, and only the sentence tells the two apart,
            // so both are checked. Status 0 means both are right, 2 that one is wrong, and 1 that
            // nothing was thrown.
            status = e.GetCause() == Cause::diskFull && e.GetMessage() == path + " would exceed the file-size limit." ? 0 : 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this must hold before the next
    // check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileTest, ErrnoMapsToTheUsualSentences) {
    const struct {
        int err;
        const char* sentence;
    } cases[] = {
        {ENOENT, "/r/x.gba was not found."},
        {EACCES, "Access to /r/x.gba was denied."},
        {EROFS, "Access to /r/x.gba was denied."},
        {ETXTBSY, "A sharing violation occurred while accessing /r/x.gba."},
        {EBADF, "An invalid file handle was associated with /r/x.gba."},
        {ENOSPC, "Disk full while accessing /r/x.gba."},
        {EDQUOT, "Disk full while accessing /r/x.gba."},
        {EFBIG, "/r/x.gba would exceed the file-size limit."},
        {EIO, "A hardware I/O error was reported while accessing /r/x.gba."},
        {EMFILE, "Could not open /r/x.gba because there are too many open files."},
        {EOVERFLOW, "An unexpected error occurred while accessing /r/x.gba."},
    };
    for (const auto& c : cases) {
        // The errno is passed beside the cause because some codes share a cause: ENOSPC and EFBIG
        // are both diskFull but read differently. EOVERFLOW stands for codes without a sentence of
        // their own.
        EXPECT_EQ(CFileException(CFileException::CauseFromErrno(c.err), "/r/x.gba", c.err).GetMessage(), c.sentence);
    }
}

TEST(FileTest, ReplaceFileRenamesOverTheOldOne) {
    TempDir dir;
    test::WriteFileBytes(dir.File("a.tmp"), {9});
    test::WriteFileBytes(dir.File("a"), {1});
    // The old content gives way to the new and the temporary name is gone, as with a rename. A
    // missing source is reported as not found.
    ReplaceFile(dir.File("a.tmp"), dir.File("a"));
    EXPECT_EQ(test::ReadFileBytes(dir.File("a")), std::vector<uint8_t>{9});
    EXPECT_FALSE(test::FileExists(dir.File("a.tmp")));
    EXPECT_EQ(Catch([&] { ReplaceFile(dir.File("gone.tmp"), dir.File("a")); }).GetCause(), Cause::fileNotFound);
}

}  // namespace
}  // namespace tovane
