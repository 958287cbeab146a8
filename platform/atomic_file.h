// Replacing a file all at once. Every output of the program (a ROM after a write, index
// files, pictures, dumps) is written to a temporary beside the file it replaces, pushed
// to the disk and renamed over it, so that a failure or a kill at any moment leaves
// either the old file or the new one, never a mix and never a truncated file.
//
// The temporary is created exclusively (O_EXCL, O_NOFOLLOW): a link planted under its
// name is never followed. Its name is short and unpredictable ("." + prefix + the
// writer's pid + "-" + random + ".tmp"), so it fits beside a target whose own name is as
// long as a name can be. While it exists the writer holds a lock on it; a temporary that
// nobody holds, of a process that is gone, is the leftover of a killed run, and
// RemoveStaleTemporaries deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/file.h"

namespace tovane {

// When the data reaches the disk: at each Commit (the file, then its folder), or later,
// by one SyncFileSystem call for many files (extract writes thousands of pictures). A
// deferred file is still complete before it is renamed over the old one, so a failing
// or killed run never leaves a part; only a power loss before the sync may lose it.
enum class Durability { flushed, deferred };

class AtomicFile {
public:
    // Prepares to replace path (or create it). A symlink at path is followed: the file it
    // names is replaced, in its own folder; with Links::notFollowed the link itself is
    // replaced and the file it names stays as it is. Anything at the target that is not a
    // regular file (a folder, a FIFO, a device) is refused. Throws CFileException naming
    // path when the temporary cannot be created; when the folder is what refuses it (no
    // write permission, a read-only file system, a folder that takes no new files) and
    // not the file itself, the sentence names the folder.
    explicit AtomicFile(const std::string& path, Durability durability = Durability::flushed,
                        Links links = Links::followed);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes; throws CFileException naming the target (a full disk, a size limit).
    void Write(const void* data, size_t size);
    void Write(std::span<const uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
    // Appends up to size bytes of the open file fd from offset, copied inside the kernel
    // where the file systems allow it (else read and written), and gives how many: fewer
    // only when the source ends early. Failures as Write.
    uint64_t CopyFrom(int fd, uint64_t offset, uint64_t size);
    // Puts bytes at offset of what was written so far (past its end, the file grows),
    // leaving where Write appends. Failures as Write.
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Sends what was written so far on its way to the disk without waiting for it, so that
    // a later Flush waits only for what follows (a hint: errors are Flush's to report).
    void StartWriteback();
    // Gives the temporary the permission bits of the file it replaces (or the usual ones
    // for a new file) and flushes it, so that Commit has only the rename left; another
    // thread may do this while the caller prepares other files. Failures as Write.
    void Flush();
    // Flushes the temporary (unless Flush did since the last Write), renames it over the
    // target and flushes the folder.
    void Commit();

    // The file that Commit replaces (a symlink's target).
    const std::string& TargetPath() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temp; }

private:
    [[noreturn]] void Fail(int err);
    [[noreturn]] void FailToCreate(int err, const std::string& folder);

    std::string m_path;    // as the caller named it, for messages
    std::string m_target;  // the file replaced
    std::string m_temp;
    Links m_links = Links::followed;
    int m_fd = -1;
    bool m_committed = false;
    bool m_flushed = false;
    Durability m_durability = Durability::flushed;
};

// Makes a new file at path holding bytes, complete before its name appears: written into
// an unnamed file in the folder (O_TMPFILE), then linked under the name, with the usual
// permission bits. One entry added to the folder, where an AtomicFile adds a temporary,
// renames it and removes it. Not flushed (the caller syncs, as with Durability::deferred).
// False, with nothing made, when anything is at the name already (a link too, which is not
// followed) or the folder or file system cannot do it: the caller then goes through an
// AtomicFile, which replaces what is there or reports why it cannot.
bool WriteNewFile(const std::string& path, std::span<const uint8_t> bytes);

// The whole file at once through an AtomicFile.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         Durability durability = Durability::flushed, Links links = Links::followed);

// The file an AtomicFile of path (links followed) replaces: path, or the file a symlink
// there leads to (through further links), even when that file does not exist yet.
std::string OutputTargetPath(const std::string& path);

// Pushes everything written on the file system that holds folder to the disk (the
// deferred files and their renames); throws CFileException naming folder on failure.
void SyncFileSystem(const std::string& folder);

// True when both paths name one existing file (by device and inode, through links).
bool IsSameFile(const std::string& a, const std::string& b);

// Throws UserError naming both paths when output is the same file as input (through any
// path, symlink or hard link): an output written there would destroy what it is made from.
void RefuseOutputOverInput(const std::string& output, const std::string& input);

// Deletes the temporaries that killed runs left in folder: ones no writer holds whose
// name names no live process (kill(pid, 0) says ESRCH). Returns how many were removed;
// errors are ignored.
int RemoveStaleTemporaries(const std::string& folder);

// The random part of temporary names comes from the system's random source; tests make
// it deterministic to plant links under the names a run will try. Nothing restores the
// default but passing an empty function.
void SetTemporaryNameSourceForTesting(std::function<std::string()> source);

// The prefix every temporary name starts with (after its dot) and its ending.
inline constexpr const char* kTemporaryPrefix = ".tovane-";
inline constexpr const char* kTemporarySuffix = ".tmp";

}  // namespace tovane
