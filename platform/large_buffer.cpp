#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace tovane {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;

// Reading a ROM costs mostly the faults of its fresh pages, which threads take at once;
// pieces below this are not worth a thread.
constexpr size_t kPieceFloor = size_t{4} << 20;
constexpr size_t kMostThreads = 4;

// Reads up to `length` bytes of the file into out, in pieces on up to four threads, and
// returns how many were read: the bytes up to the first piece that came back short (the
// file became shorter meanwhile), as one read from the start would have given them.
size_t ReadWhole(const CFile& file, uint8_t* out, size_t length) {
    const size_t threads = std::clamp<size_t>(length / kPieceFloor, 1, kMostThreads);
    const size_t piece = (length + threads - 1) / threads;
    std::vector<size_t> got(threads, 0);
    std::vector<std::exception_ptr> errors(threads);
    const auto read = [&](size_t i) {
        const size_t start = std::min(length, i * piece);
        const size_t end = std::min(length, start + piece);
        try {
            size_t have = 0;
            while (start + have < end) {
                const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(end - start - have, size_t{1} << 24));
                const uint32_t n = file.ReadAt(out + start + have, chunk, start + have);
                if (n == 0) break;
                have += n;
            }
            got[i] = have;
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(read, i);
    read(0);
    for (std::thread& helper : helpers) helper.join();
    size_t total = 0;
    for (size_t i = 0; i < threads; ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        total += got[i];
        if (got[i] < std::min(length, (i + 1) * piece) - std::min(length, i * piece)) break;
    }
    return total;
}


}  // namespace

void ReadInto(const CFile& file, LargeBuffer& buffer) { buffer.Shrink(ReadWhole(file, buffer.data(), buffer.size())); }

LargeBuffer::LargeBuffer(size_t size, Pages pages) : m_size(size) {
    if (size == 0) return;
    // One huge page more than needed, so that the bytes can start on a huge page's edge.
    m_mapped = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    m_mapping = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED) {
        m_mapping = nullptr;
        throw std::bad_alloc();
    }
    const auto start = (reinterpret_cast<uintptr_t>(m_mapping) + kHugePage - 1) / kHugePage * kHugePage;
    m_data = reinterpret_cast<uint8_t*>(start);
    // Only a hint: without huge pages the buffer works the same, with small pages.
    if (pages == Pages::huge) ::madvise(m_data, (size + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
}

LargeBuffer::~LargeBuffer() { Release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void LargeBuffer::Release() {
    if (m_mapping != nullptr) ::munmap(m_mapping, m_mapped);
    m_mapping = nullptr;
    m_data = nullptr;
    m_size = 0;
}

}  // namespace tovane
