#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace tovane {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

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
