/*
 * Wraps one POSIX file descriptor for regular files and turns failed system calls into
 * CFileException. A CFile is open while m_fd is not negative, and m_path keeps the full path for
 * error sentences. Open has to succeed before the file is read, written, moved in or measured;
 * otherwise these calls throw invalidFile. An errno travels through Fail to CauseFromErrno, which
 * picks the cause, and the exception's constructor builds the sentence from that cause's template.
 * Read, Write and Seek share the descriptor's position, which ReadAt leaves alone.
 */
#include "platform/file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovane {

namespace {

// Replaces the first %1 only, so a %1 inside the path itself stays as it is. With an empty path,
// "Disk full while accessing %1." ends in "an unnamed file.", while a sentence that starts with %1
// gets the capital letter.
std::string Substitute(const char* sentence, const std::string& path) {
    std::string text = sentence;
    const auto at = text.find("%1");
    if (at == std::string::npos) return text;
    const std::string name = !path.empty() ? path : at == 0 ? "An unnamed file" : "an unnamed file";
    text.replace(at, 2, name);
    return text;
}

}  // namespace

// The sentence is built from m_path because path has already been moved from. This relies on
// m_path being declared before m_message in the class, since members are initialised in that
// order.
CFileException::CFileException(Cause cause, std::string path, int osError)
    : m_cause(cause), m_path(std::move(path)), m_osError(osError),
      // A size limit leaves room on the disk: saying "Disk full" sends the user the wrong way.
      m_message(Substitute(cause == Cause::diskFull && osError == EFBIG ? "%1 would exceed the file-size limit."
                                                                       : Template(cause),
                           m_path)) {}

// The message is taken as it stands: a %1 in it is not replaced.
CFileException::CFileException(Cause cause, std::string path, int osError, std::string message)
    : m_cause(cause), m_path(std::move(path)), m_osError(osError), m_message(std::move(message)) {}

const char* CFileException::Template(Cause cause) {
    switch (cause) {
    case Cause::fileNotFound: return "%1 was not found.";
    case Cause::badPath: return "%1 contains an incorrect path.";
    case Cause::tooManyOpenFiles: return "Could not open %1 because there are too many open files.";
    case Cause::accessDenied: return "Access to %1 was denied.";
    case Cause::invalidFile: return "An invalid file handle was associated with %1.";
    case Cause::badSeek: return "Seek failed on %1";
    case Cause::hardIO: return "A hardware I/O error was reported while accessing %1.";
    case Cause::sharingViolation: return "A sharing violation occurred while accessing %1.";
    case Cause::lockViolation: return "A locking violation occurred while accessing %1.";
    case Cause::diskFull: return "Disk full while accessing %1.";
    // Leaves the switch for the general sentence below, which also serves a value outside the
    // enum.
    case Cause::generic: break;
    }
    return "An unexpected error occurred while accessing %1.";
}

// Several errors share a cause, so the number should be passed on with it: EFBIG and ENOSPC both
// give diskFull, and only osError lets the constructor choose the size-limit sentence.
CFileException::Cause CFileException::CauseFromErrno(int err) {
    switch (err) {
    case ENOENT: return Cause::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return Cause::badPath;
    case EMFILE:
    case ENFILE: return Cause::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return Cause::accessDenied;
    case EBADF: return Cause::invalidFile;
    case ETXTBSY:
    case EBUSY: return Cause::sharingViolation;
    case EDEADLK:
    case ENOLCK: return Cause::lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Cause::diskFull;
    case EIO: return Cause::hardIO;
    default: return Cause::generic;
    }
}

// Holds for the whole process. With the signal ignored, a write past the size limit fails with
// EFBIG instead of ending the program.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// Works on the text of the path, so the file need not exist and links are not resolved: in /home,
// "a/../b" becomes "/home/b". An empty path stays empty, which Substitute then words as an unnamed
// file.
std::string FullPath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return path;
    return absolute.lexically_normal().string();
}

// An error from this close is lost; a caller that needs to know about it calls Close first.
CFile::~CFile() { Abort(); }

// The source is left with -1, so its destructor cannot close the descriptor that now belongs here.
CFile::CFile(CFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
    // Without this test, assigning a file to itself would close its descriptor.
    if (this != &other) {
        Abort();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void CFile::Fail(int err) const { throw CFileException(CFileException::CauseFromErrno(err), m_path, err); }

void CFile::FailNotOpen() const { throw CFileException(CFileException::Cause::invalidFile, m_path, EBADF); }

void CFile::Open(const std::string& path, Mode mode, Links links) {
    // A file still open here is let go first, even if the new open then fails.
    Abort();
    m_path = FullPath(path);
    if (path.empty()) throw CFileException(CFileException::Cause::fileNotFound, m_path, ENOENT);

    int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a pipe must not hang the open
    if (links == Links::notFollowed) {
        flags |= O_NOFOLLOW;
        // A device is never opened where a side file belongs: opening one may act on it.
        struct stat node {};
        // Links pass this check, so that the open refuses them with ELOOP and the fuller sentence
        // below is used.
        if (::lstat(m_path.c_str(), &node) == 0 && !S_ISREG(node.st_mode) && !S_ISLNK(node.st_mode))
            Fail(S_ISDIR(node.st_mode) ? EISDIR : EACCES);
    }
    switch (mode) {
    case Mode::read: flags |= O_RDONLY; break;
    case Mode::write: flags |= O_WRONLY; break;
    case Mode::readWrite: flags |= O_RDWR; break;
    case Mode::createWrite: flags |= O_WRONLY | O_CREAT; break;
    case Mode::createReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    int fd;
    do {
        fd = ::open(m_path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved before lstat can overwrite it. ELOOP can also come from links in the folders
        // above, so lstat checks that the last name itself is the link.
        const int err = errno;
        struct stat link {};
        if (err == ELOOP && links == Links::notFollowed && ::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            throw CFileException(CFileException::Cause::badPath, m_path, err,
                                 m_path + " is a symbolic link where a file of its own is expected; it is not "
                                          "followed. Remove the link.");
        Fail(err);
    }

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder can be opened for reading, so it is caught here. If fstat failed, st is still
        // zeroed and the result is EACCES.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        Fail(err);
    }
    // Truncate only once we know it is a regular file.
    if ((mode == Mode::createWrite || mode == Mode::createReadWrite) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(err);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // Set last: every failure above has closed the local descriptor and leaves the object closed.
    m_fd = fd;
}

namespace {

// Up to count bytes through readSome(buffer, want, done), which reads at most want bytes
// at done bytes in: fewer only at the file's end. A failed read (interrupted ones are
// tried again) stops it with its error number in err.
template <class ReadSome>
uint32_t ReadFully(void* buffer, uint32_t count, const ReadSome& readSome, int& err) {
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    err = 0;
    // A short read is continued where it stopped: for a count of 10, a first read of 6 is followed
    // by one that wants 4 at 6 bytes in.
    while (done < count) {
        const ssize_t got = readSome(out + done, count - done, done);
        if (got < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

}  // namespace

uint32_t CFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) FailNotOpen();
    int err = 0;
    // The third argument goes unused because each read moves the descriptor's position on by
    // itself.
    const uint32_t done = ReadFully(
        buffer, count, [&](unsigned char* to, uint32_t want, uint32_t) { return ::read(m_fd, to, want); }, err);
    if (err != 0) Fail(err);
    return done;
}

uint32_t CFile::ReadAt(void* buffer, uint32_t count, uint64_t offset) const {
    if (!IsOpen()) FailNotOpen();
    int err = 0;
    const uint32_t done = ReadFully(
        buffer, count,
        [&](unsigned char* to, uint32_t want, uint32_t at) {
            // pread takes its place from the argument, so the position used by Read and Write does
            // not move.
            return ::pread(m_fd, to, want, static_cast<off_t>(offset + at));
        },
        err);
    if (err != 0) Fail(err);
    return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) FailNotOpen();
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    // One write may take only part of the bytes. If a later one fails, those already written stay
    // in the file.
    while (done < count) {
        const ssize_t put = ::write(m_fd, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        // Treated as a full disk, since trying again without progress could loop forever.
        if (put == 0) Fail(ENOSPC);
        done += static_cast<uint32_t>(put);
    }
}

uint64_t CFile::Seek(int64_t offset, From from) {
    if (!IsOpen()) FailNotOpen();
    int64_t base = 0;
    if (from == From::current) base = static_cast<int64_t>(GetPosition());
    if (from == From::end) base = static_cast<int64_t>(GetLength());
    // Tested before adding, so the sum cannot overflow: base 100 with offset -150 would give -50
    // and is refused. A target past the end of the file is allowed.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw CFileException(CFileException::Cause::badSeek, m_path, EINVAL);
    const off_t target = static_cast<off_t>(base + offset);
    if (::lseek(m_fd, target, SEEK_SET) < 0) {
        const int err = errno;
        throw CFileException(err == EINVAL ? CFileException::Cause::badSeek : CFileException::CauseFromErrno(err),
                             m_path, err);
    }
    return static_cast<uint64_t>(target);
}

uint64_t CFile::GetLength() const {
    if (!IsOpen()) FailNotOpen();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) Fail(errno);
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::GetPosition() const {
    if (!IsOpen()) FailNotOpen();
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) Fail(errno);
    return static_cast<uint64_t>(pos);
}

void CFile::SetLength(uint64_t length) {
    if (!IsOpen()) FailNotOpen();
    // A larger value would turn negative in off_t. EFBIG gives the size-limit sentence.
    if (length > static_cast<uint64_t>(INT64_MAX)) Fail(EFBIG);
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Fail(errno);
}

void CFile::Flush() {
    if (!IsOpen()) FailNotOpen();
    // EINVAL and EROFS mean that the file does not support syncing, which is not counted as a
    // failure.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) Fail(errno);
}

void CFile::Close() {
    if (!IsOpen()) FailNotOpen();
    // Cleared before the close, so that a throw leaves the object closed and the destructor does
    // not close the number again.
    const int fd = std::exchange(m_fd, -1);
    // Linux releases the descriptor even when close reports an error, so never retry.
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}

void CFile::Abort() noexcept {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

// Within one file system the rename replaces the target in one step; across two it fails with
// EXDEV, reported as generic. The error names the target, not the source.
void ReplaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // Saved first, because FullPath makes system calls that may change errno.
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), FullPath(to), err);
    }
}

}  // namespace tovane
