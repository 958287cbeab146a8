/*
 * Moves whole inputs and outputs between memory and a standard stream, a FIFO or character device,
 * or a regular file. Reading and writing both test for "-" first, then for a stream node, and
 * leave the rest to CFile or the atomic writer. The two stream branches share one read loop and
 * one write loop, which turn errno into CFileException. The output descriptor is process-wide
 * state, so a replacement must be set before the first write or comparison that should use it.
 */
#include "platform/stream_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/user_error.h"

namespace tovane {

namespace {

std::atomic<int> g_standardOutput{1};

// A path that does not exist gives false, so a new output goes on to the regular-file branch and
// is created there.
bool IsStreamNode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

[[noreturn]] void Fail(int err, const std::string& name) {
    throw CFileException(CFileException::CauseFromErrno(err), name, err);
}

InputBytes ReadDescriptor(int fd, size_t maxBytes, const std::string& name) {
    InputBytes input;
    std::vector<uint8_t>& bytes = input.bytes;
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) break;
            // The buffer starts at 64 KiB and doubles, but stops at one byte over the limit; that
            // extra byte tells an input of exactly maxBytes from a longer one. With a limit of
            // 100000 the sizes are 65536, then 100001.
            bytes.resize(std::min(std::max<size_t>(bytes.size() * 2, 65536), maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            // A signal that interrupts the read before any data arrives is no error; the same call
            // is made again.
            if (errno == EINTR) continue;
            Fail(errno, name);
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    // Filling the extra byte proves the input too long, so what was read is dropped and the rest
    // stays unread.
    if (used > maxBytes) return InputBytes{{}, true};
    bytes.resize(used);
    return input;
}

void WriteDescriptor(int fd, std::span<const uint8_t> bytes, const std::string& name) {
    const uint8_t* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, at, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail(errno, name);
        }
        // A write that takes nothing sets no errno and would loop here forever, so it is reported
        // as a full disk.
        if (put == 0) Fail(ENOSPC, name);
        // A pipe or terminal may take only part of the bytes; the next round goes on from the
        // first one not taken.
        at += put;
        left -= static_cast<size_t>(put);
    }
}

}  // namespace

bool IsOneShotPath(const std::string& path) { return IsStandardStream(path) || IsStreamNode(path); }

std::string InputName(const std::string& path) { return IsStandardStream(path) ? "standard input" : FullPath(path); }
std::string OutputName(const std::string& path) { return IsStandardStream(path) ? "standard output" : FullPath(path); }

InputBytes ReadWholeInput(const std::string& path, size_t maxBytes) {
    if (IsStandardStream(path)) return ReadDescriptor(0, maxBytes, InputName(path));
    if (IsStreamNode(path)) {
        const std::string name = FullPath(path);
        int fd;
        do {
            fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) Fail(errno, name);
        struct stat st {};
        // The type is checked again on the open descriptor, since the path may name another file
        // by now.
        if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            ::close(fd);
            Fail(EACCES, name);  // swapped for something else between the look and the open
        }
        try {
            InputBytes input = ReadDescriptor(fd, maxBytes, name);
            ::close(fd);
            return input;
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    CFile file(path, CFile::Mode::read);
    const uint64_t length = file.GetLength();
    // The size is known before reading, so an oversized file costs no memory and its length can be
    // reported.
    if (length > maxBytes) return InputBytes{{}, true, length};
    InputBytes input;
    input.bytes.resize(static_cast<size_t>(length));
    // Shrinks the buffer to what was really read, should the file give fewer bytes than its length
    // promised.
    input.bytes.resize(file.Read(input.bytes.data(), static_cast<uint32_t>(length)));
    file.Close();
    return input;
}

void WriteWholeOutput(const std::string& path, std::span<const uint8_t> bytes, Durability durability) {
    if (IsStandardStream(path)) {
        WriteDescriptor(StandardOutputDescriptor(), bytes, OutputName(path));
        return;
    }
    if (IsStreamNode(path)) {
        const std::string name = FullPath(path);
        int fd;
        do {
            // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal of the
            // process.
            fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);  // never O_CREAT: it exists
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) Fail(errno, name);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            ::close(fd);
            Fail(EACCES, name);
        }
        try {
            WriteDescriptor(fd, bytes, name);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Some write errors surface only at close, so they are reported too. This stands outside
        // the try block, so that a failed close is not followed by a second one.
        if (::close(fd) != 0 && errno != EINTR) Fail(errno, name);
        return;
    }
    WriteFileAtomically(path, bytes, durability);
}

namespace {

// The regular file a path or a standard stream stands for, by device and inode.
std::optional<std::pair<dev_t, ino_t>> RegularFileOf(const std::string& path, int standardDescriptor) {
    struct stat st {};
    const int got = IsStandardStream(path) ? ::fstat(standardDescriptor, &st) : ::stat(path.c_str(), &st);
    if (got != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

}  // namespace

void RefuseOneShotOutputOverInput(const std::string& output, const std::string& input) {
    if (!IsStandardStream(output) && !IsStandardStream(input)) {
        if (!IsOneShotPath(output)) RefuseOutputOverInput(output, input);
        return;
    }
    const auto out = RegularFileOf(output, StandardOutputDescriptor());
    // An output that is not a regular file ends the check here. An input that is none gives an
    // empty optional, which differs from any identity, so it passes as well.
    if (!out || out != RegularFileOf(input, 0)) return;
    if (IsStandardStream(output))
        throw UserError("Standard output goes to the input " + InputName(input) +
                        " itself; nothing was written. Send standard output to another file.");
    // At least one side is "-" by now, and the output is not, so the input must be standard input.
    throw UserError("The output " + FullPath(output) +
                    " is the file standard input reads itself; nothing was written. Choose another file for the output.");
}

void SetStandardOutputDescriptor(int fd) { g_standardOutput = fd; }
int StandardOutputDescriptor() { return g_standardOutput; }

}  // namespace tovane
