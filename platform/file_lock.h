// An exclusive lock shared by every writer of one file, held as a flock on a lock file
// beside it. The kernel releases a flock when its holder ends, however it ends, so the
// lock of a killed run is taken over at once, never waited on. The lock file is created
// when missing and never renamed or removed: a writer that removed it could let the next
// two lock two different files.
//
// Within one process the lock is shared: a second FileLock on the same lock file while
// the first is held holds it too (a plan made while another is still open must not wait
// for itself). It guards against other processes, not other threads.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tovane {

class FileLock {
public:
    // Takes the lock of lockPath, waiting up to LockWait() while another process holds
    // it; throws UserError(busy) when it is still held then, and UserError naming the
    // lock file when that is not a regular file (a planted link, a FIFO). Where the lock
    // file can neither be opened nor created (a read-only folder), nothing can be locked
    // and Held() is false: no writer of ours can replace files there either.
    FileLock(const std::string& lockPath, const std::string& busy);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_held != nullptr; }
    void Release();

    struct Shared;  // the open lock file, shared by the holders in this process

private:
    std::shared_ptr<Shared> m_held;
};

// How long a writer waits for another's lock: 5 seconds, or TOVANE_LOCK_WAIT_MS
// milliseconds from the environment (for scripts and tests), or what the test set.
std::chrono::milliseconds LockWait();
// A negative value restores the default.
void SetLockWaitForTesting(std::chrono::milliseconds wait);

}  // namespace tovane
