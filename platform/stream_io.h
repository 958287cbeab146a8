// Inputs read once and outputs written once, for pipelines: "-" names standard input
// (for an input) or standard output (for an output), and a FIFO or a character device
// is opened and read or written straight through. Everything else is a regular file:
// read through CFile, replaced through an AtomicFile. ROMs, index files and anything
// read twice or changed in place keep CFile's refusal of anything but a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace tovane {

inline bool IsStandardStream(const std::string& path) { return path == "-"; }
// "-", or an existing FIFO or character device (through symlinks).
bool IsOneShotPath(const std::string& path);
// How messages name the file: "standard input", "standard output" or the full path.
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

struct InputBytes {
    std::vector<uint8_t> bytes;  // at most maxBytes
    bool tooLarge = false;       // the input holds more than maxBytes; bytes is empty
    uint64_t fileSize = 0;       // with tooLarge, a regular file's size (0 for a stream)
};
// The whole input: standard input for "-", a FIFO or character device read to its end,
// a regular file through CFile (its other refusals stand). Errors throw CFileException.
InputBytes ReadWholeInput(const std::string& path, size_t maxBytes);

// Writes the bytes: to standard output for "-", straight into an existing FIFO or
// character device, otherwise through an AtomicFile. Errors throw CFileException.
void WriteWholeOutput(const std::string& path, std::span<const uint8_t> bytes,
                      Durability durability = Durability::flushed);

// RefuseOutputOverInput for outputs and inputs that may be "-" or one-shot paths: two
// regular files are compared by identity (device and inode), standard input and output
// by the file their descriptors have open (`< game.gba`, `>> game.gba`); a FIFO or a
// device is never the same file as another, since nothing is replaced through it.
void RefuseOneShotOutputOverInput(const std::string& output, const std::string& input);

// The descriptor "-" writes to: 1, unless the command line keeps standard output for
// data only (--quiet points fd 1 elsewhere and gives the real one here).
void SetStandardOutputDescriptor(int fd);
int StandardOutputDescriptor();

}  // namespace tovane
