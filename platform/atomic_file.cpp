#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/user_error.h"

namespace tovane {

namespace {

std::mutex g_nameMutex;
std::function<std::string()> g_nameSource;

std::string RandomName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No random source: the time and the process still make clashes unlikely, and
            // O_EXCL makes a clash an error rather than a hazard.
            const auto seed = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                              static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (8 * (i % 8)));
            break;
        }
    }
    std::string name;
    for (const unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
    return name;
}

// The writer's pid comes first, so that a leftover of a dead process can be told from a
// live writer's temporary by its name alone.
std::string NextName() {
    std::lock_guard lock(g_nameMutex);
    return g_nameSource ? g_nameSource() : std::to_string(::getpid()) + "-" + RandomName();
}

// The pid at the start of a temporary's name, when it has one.
std::optional<pid_t> WriterOf(const std::string& name) {
    size_t at = std::strlen(kTemporaryPrefix), end = at;
    while (end < name.size() && end - at < 10 && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == at || end >= name.size() || name[end] != '-') return std::nullopt;
    const long long pid = std::stoll(name.substr(at, end - at));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool IsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool IsTemporaryName(const std::string& name) {
    const std::string prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file a path names: a symlink at the path itself leads to its target.
std::filesystem::path ResolveTarget(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        std::error_code ec;
        const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
        if (ec) return target;
        target = (link.is_absolute() ? link : target.parent_path() / link).lexically_normal();
    }
    return target;  // a loop of links: the open below reports it
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, Durability durability, Links links)
    : m_path(FullPath(path)), m_links(links), m_durability(durability) {
    // Cheap, and renewed on every output in case something restored the default.
    IgnoreFileSizeSignal();
    const std::filesystem::path target = links == Links::followed ? ResolveTarget(m_path) : std::filesystem::path(m_path);
    m_target = target.string();
    struct stat st {};
    // Not followed, a link is what gets replaced; anything else must be a regular file.
    if ((links == Links::followed ? ::stat(m_target.c_str(), &st) : ::lstat(m_target.c_str(), &st)) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw CFileException(CFileException::Cause::accessDenied, m_path);
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string temp = (folder / (kTemporaryPrefix + NextName() + kTemporarySuffix)).string();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // taken (or planted): another name
            FailToCreate(errno, folder.string());
        }
        ::flock(fd, LOCK_EX);  // marks it as live for RemoveStaleTemporaries
        // A scan's RemoveStaleTemporaries may have taken it for a leftover between the
        // open and the lock; then it is gone from the folder, and another name is tried.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) != 0 || ::lstat(temp.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_temp = temp;
        return;
    }
    throw CFileException(CFileException::Cause::accessDenied, m_path, EEXIST);
}

AtomicFile::~AtomicFile() {
    // Removed while still locked, so the name is never a stranger's when it goes.
    if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
    if (m_fd >= 0) ::close(m_fd);
}

void AtomicFile::Fail(int err) { throw CFileException(CFileException::CauseFromErrno(err), m_path, err); }

void AtomicFile::FailToCreate(int err, const std::string& folder) {
    // The temporary goes into the folder, so its refusal is the folder's, unless the file
    // itself may not be written either (a read-only ROM): then the file is what to name.
    struct stat dir {};
    const bool folderThere = ::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode);
    const bool targetWritable = ::access(m_target.c_str(), F_OK) != 0 || ::access(m_target.c_str(), W_OK) == 0;
    if (!folderThere || !targetWritable || (err != EACCES && err != EPERM && err != EROFS && err != ENOENT)) Fail(err);
    const std::string shown = FullPath(folder);
    const std::string why = err == EROFS   ? "The folder " + shown + " is on a read-only file system"
                            : err == ENOENT ? "The folder " + shown + " does not take new files"
                                            : "Access to the folder " + shown + " was denied";
    throw CFileException(CFileException::CauseFromErrno(err), m_path, err, why + ": " + m_path + " cannot be written there.");
}

void AtomicFile::Write(const void* data, size_t size) {
    m_flushed = false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (n == 0) Fail(ENOSPC);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    m_flushed = false;
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    auto at = static_cast<off_t>(offset);
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
        }
        if (n == 0) Fail(ENOSPC);
        data += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicFile::StartWriteback() {
    if (m_durability == Durability::flushed) ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

uint64_t AtomicFile::CopyFrom(int fd, uint64_t offset, uint64_t size) {
    // A file to be flushed is sent on its way to the disk a few MiB at a time as it is
    // copied, so that the flush in Commit waits only for the last of it.
    constexpr uint64_t kWritebackStep = uint64_t{4} << 20;
    const uint64_t stepLimit = m_durability == Durability::flushed ? kWritebackStep : uint64_t{1} << 30;
    m_flushed = false;
    auto from = static_cast<off_t>(offset);
    uint64_t copied = 0;
    uint64_t unsent = 0;
    bool inKernel = true;
    std::vector<uint8_t> buffer;
    while (size > 0) {
        if (m_durability == Durability::flushed && unsent >= kWritebackStep) {
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: Commit flushes all the same
            unsent = 0;
        }
        const size_t step = static_cast<size_t>(std::min<uint64_t>(size, stepLimit));
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(fd, &from, m_fd, nullptr, step, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
                          errno == EBADF || errno == EPERM || errno == ETXTBSY)) {
                inKernel = false;  // another file system or an old kernel: the plain way
                continue;
            }
            if (n < 0) Fail(errno);
        } else {
            buffer.resize(std::min<size_t>(step, size_t{1} << 20));
            n = ::pread(fd, buffer.data(), buffer.size(), from);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(errno);
            Write(buffer.data(), static_cast<size_t>(n));
            from += n;
        }
        if (n == 0) break;
        size -= static_cast<uint64_t>(n);
        copied += static_cast<uint64_t>(n);
        unsent += static_cast<uint64_t>(n);
    }
    return copied;
}

void AtomicFile::Flush() {
    if (m_flushed) return;
    struct stat old {};
    // A link that is replaced gives nothing to keep: the new file has the usual bits.
    if ((m_links == Links::followed ? ::stat(m_target.c_str(), &old) : ::lstat(m_target.c_str(), &old)) == 0 &&
        S_ISREG(old.st_mode)) {
        if (::fchmod(m_fd, old.st_mode & 07777) != 0) Fail(errno);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Keeps the owner where we may (as root); elsewhere the file becomes the writer's.
            const int kept = ::fchown(m_fd, old.st_uid, old.st_gid);
            static_cast<void>(kept);
        }
    }
    if (m_durability == Durability::flushed && ::fsync(m_fd) != 0) Fail(errno);
    m_flushed = true;
}

void AtomicFile::Commit() {
    Flush();
    // Renamed while still locked: once closed, a scan could take it for a leftover.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) Fail(errno);
    m_committed = true;
    const int fd = m_fd;
    m_fd = -1;
    ::close(fd);  // the data reached the disk with fsync (or waits for SyncFileSystem); the file is in place
    if (m_durability == Durability::deferred) return;
    // The rename itself reaches the disk with the folder.
    const std::string folder = std::filesystem::path(m_target).parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string full = FullPath(path);
    const std::string folder = std::filesystem::path(full).parent_path().string();
    const int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    IgnoreFileSizeSignal();
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;  // the AtomicFile after it says why (a full disk, a size limit)
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // linkat never replaces what is at the name, and never follows a link there.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, full.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                        (errno != EEXIST && ::linkat(fd, "", AT_FDCWD, full.c_str(), AT_EMPTY_PATH) == 0);
    ::close(fd);
    return linked;
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, Durability durability, Links links) {
    AtomicFile file(path, durability, links);
    file.Write(bytes);
    file.Commit();
}

void SyncFileSystem(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw CFileException(CFileException::CauseFromErrno(errno), FullPath(folder), errno);
    const int synced = ::syncfs(dir);
    const int err = errno;
    ::close(dir);
    if (synced != 0) throw CFileException(CFileException::CauseFromErrno(err), FullPath(folder), err);
}

std::string OutputTargetPath(const std::string& path) { return ResolveTarget(FullPath(path)).string(); }

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RefuseOutputOverInput(const std::string& output, const std::string& input) {
    if (IsSameFile(output, input))
        throw UserError("The output " + FullPath(output) + " is the input " + FullPath(input) +
                        " itself; nothing was written. Choose another file for the output.");
}

int RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        // A live writer's, even if it is not locked (yet): only a dead process's go.
        if (const auto writer = WriterOf(name); writer && IsAlive(*writer)) continue;
        const std::string path = (std::filesystem::path(folder) / name).string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // a link or something else planted: not ours to touch
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void SetTemporaryNameSourceForTesting(std::function<std::string()> source) {
    std::lock_guard lock(g_nameMutex);
    g_nameSource = std::move(source);
}

}  // namespace tovane
