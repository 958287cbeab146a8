// Memory for a whole ROM read at once. A vector's bytes are zeroed, a 4 KiB page fault at
// a time, before the read overwrites them; these are left as the kernel gives them and
// asked for in huge pages, so that reading 32 MiB costs a few faults instead of thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovane {

class CFile;

class LargeBuffer {
public:
    // Huge pages cost the fewest faults, but where memory is fragmented the kernel may
    // first compact it, for hundreds of milliseconds that also stall every other thread
    // mapping memory; small pages cost a fault each but never wait.
    enum class Pages { huge, small };
    LargeBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeBuffer(size_t size, Pages pages = Pages::huge);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() { return m_data; }
    size_t size() const { return m_size; }
    std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }
    // Keeps the first `size` bytes (a file read shorter than its length).
    void Shrink(size_t size) { m_size = size < m_size ? size : m_size; }

private:
    void Release();
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    void* m_mapping = nullptr;
    size_t m_mapped = 0;
};

// Reads the file from its start into the whole buffer, in pieces on up to four threads
// (fresh pages cost a fault each, which threads take at once), and shrinks the buffer to
// what was read: the bytes up to the first piece that came back short (the file became
// shorter meanwhile), as one read from the start would have given them. Throws what
// CFile::ReadAt throws.
void ReadInto(const CFile& file, LargeBuffer& buffer);

}  // namespace tovane
