// The file object every command uses for ROMs, index files, raw files and pictures.
// Each failure throws CFileException, whose sentence names the file by its full path.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tovane {

// What a symlink at the path itself means. followed: the file it names (a ROM, an output
// the user named). notFollowed: the link is never passed through, for the files kept
// beside a ROM and those written inside an output folder, where a planted link would
// lead a write or a read elsewhere: CFile refuses to open it, AtomicFile replaces the
// link itself and leaves the file it names untouched.
enum class Links { followed, notFollowed };

class CFileException : public std::exception {
public:
    enum class Cause {
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
    };

    CFileException(Cause cause, std::string path, int osError = 0);
    // The same with a sentence of its own, where the usual one would name the wrong cause
    // (a folder that takes no new file, a link that is not followed).
    CFileException(Cause cause, std::string path, int osError, std::string message);

    Cause GetCause() const { return m_cause; }
    const std::string& GetPath() const { return m_path; }
    int GetOsError() const { return m_osError; }
    // The sentence shown to the user, with the path in place of %1. A size limit (EFBIG)
    // is diskFull with a sentence of its own: the file would exceed the file-size limit.
    const std::string& GetMessage() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

    static Cause CauseFromErrno(int err);
    // The sentence with %1 standing for the file, as the report shows it before substitution.
    static const char* Template(Cause cause);

private:
    Cause m_cause;
    std::string m_path;
    int m_osError;
    std::string m_message;
};

class CFile {
public:
    enum class Mode {
        read,             // existing file, read only
        write,            // existing file, write only, not truncated
        readWrite,        // existing file, read and write, not truncated
        createWrite,      // created or truncated, write only
        createReadWrite,  // created or truncated, read and write
    };
    enum class From { begin, current, end };

    CFile() = default;
    CFile(const std::string& path, Mode mode, Links links = Links::followed) { Open(path, mode, links); }
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;

    // Opens (closing quietly what was open before). Only regular files are accepted:
    // a folder, a device or a pipe is refused as "Access to %1 was denied.". With
    // Links::notFollowed a symlink at path is refused, saying so.
    void Open(const std::string& path, Mode mode, Links links = Links::followed);
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to count bytes; fewer only at the end of the file.
    uint32_t Read(void* buffer, uint32_t count);
    // Reads up to count bytes from offset without moving the position, so that threads
    // may read parts of one open file at once; fewer only at the end of the file.
    uint32_t ReadAt(void* buffer, uint32_t count, uint64_t offset) const;
    // Writes all count bytes or throws.
    void Write(const void* buffer, uint32_t count);
    // A position before the start of the file throws "Seek failed on %1"; past the end is allowed.
    uint64_t Seek(int64_t offset, From from);
    uint64_t SeekToBegin() { return Seek(0, From::begin); }
    uint64_t GetLength() const;
    uint64_t GetPosition() const;
    void SetLength(uint64_t length);
    // Pushes written data to the disk (before a rename makes it visible).
    void Flush();
    void Close();
    // Closes without reporting errors; harmless on a file that is not open.
    void Abort() noexcept;

    // The full path of the file last opened (kept after Close).
    const std::string& GetFilePath() const { return m_path; }

private:
    [[noreturn]] void Fail(int err) const;
    [[noreturn]] void FailNotOpen() const;
    int m_fd = -1;
    std::string m_path;
};

// The absolute, normalised form of a path, as file errors name it.
std::string FullPath(const std::string& path);

// Makes a file-size limit (RLIMIT_FSIZE) an error of the write that reaches it (EFBIG)
// instead of a signal that kills the process in the middle of a file.
void IgnoreFileSizeSignal();

// Renames from over to (both in one folder), throwing CFileException naming `to`.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace tovane
