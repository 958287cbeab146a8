#include "platform/file_lock.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_error.h"

namespace tovane {

namespace {

constexpr std::chrono::milliseconds kDefaultWait{5000};
std::atomic<long long> g_testWait{-1};

using Key = std::pair<uint64_t, uint64_t>;  // device, inode of the lock file

}  // namespace

struct FileLock::Shared {
    int fd = -1;
    Key key;
    ~Shared();
};

namespace {

std::mutex g_mutex;
std::map<Key, std::weak_ptr<FileLock::Shared>> g_held;

// A child forked without exec shares the parent's open lock files, but is a process of
// its own: it takes its own turn.
const bool g_forgetOnFork = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_held.clear(); });
    return true;
}();

}  // namespace

FileLock::Shared::~Shared() {
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_held.find(key);
        if (it != g_held.end() && it->second.expired()) g_held.erase(it);
    }
    ::close(fd);  // releases the flock
}

std::chrono::milliseconds LockWait() {
    if (const long long wait = g_testWait.load(); wait >= 0) return std::chrono::milliseconds(wait);
    if (const char* text = std::getenv("TOVANE_LOCK_WAIT_MS"); text && *text) {
        char* end = nullptr;
        const long long wait = std::strtoll(text, &end, 10);
        if (end && *end == '\0' && wait >= 0) return std::chrono::milliseconds(wait);
    }
    return kDefaultWait;
}

void SetLockWaitForTesting(std::chrono::milliseconds wait) { g_testWait.store(wait.count()); }

FileLock::FileLock(const std::string& lockPath, const std::string& busy) {
    const auto notRegular = [&] {
        return UserError(lockPath + " is not a regular file (a link, a folder or a device) but is where the writers "
                                    "of the file beside it take turns; nothing was changed. Remove it and try again.");
    };
    // Never through a link planted under its name; O_NONBLOCK keeps a planted FIFO from
    // stopping the open.
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd < 0 && errno != ELOOP) fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);  // another's lock file
    if (fd < 0) {
        if (errno == ELOOP) throw notRegular();
        return;  // a folder nothing may be created in: nothing to lock
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw notRegular();
    }
    const Key key{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    {
        std::lock_guard lock(g_mutex);
        if (const auto it = g_held.find(key); it != g_held.end()) {
            if (auto shared = it->second.lock()) {
                ::close(fd);
                m_held = std::move(shared);
                return;
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + LockWait();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            ::close(fd);  // a file system without locks (ENOLCK): go on as the only writer
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            throw UserError(busy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto shared = std::make_shared<Shared>();
    shared->fd = fd;
    shared->key = key;
    std::lock_guard lock(g_mutex);
    g_held[key] = shared;
    m_held = std::move(shared);
}

FileLock::~FileLock() = default;

void FileLock::Release() { m_held.reset(); }

}  // namespace tovane
