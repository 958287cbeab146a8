#include "scan/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/block_format.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/gba.h"
#include "platform/user_error.h"
#include "scan/index_files.h"

namespace tovane {

namespace {

constexpr uint8_t kPointerTop = kRomAddressBase >> 24;
// Top byte of a pointer into the second 16 MiB bank.
constexpr uint8_t kUpperPointerTop = kPointerTop + 1;
static_assert((kPointerTop & 1) == 0 && (kUpperPointerTop & 0xFE) == kPointerTop);
constexpr uint64_t kHeaderBytes = kScanHeaderSize;
constexpr uint64_t kPointerBytes = 4;
constexpr uint32_t kSmallPalette = 32;
constexpr uint32_t kLargePalette = 512;
constexpr uint32_t kLargestImage = 32768;
constexpr uint32_t kPointerImagesAbove = 32;
constexpr uint32_t kDeepImagesAbove = 64;
// What a pointer of either bank reaches, and the first offset of the second bank.
constexpr uint64_t kBankSize = uint64_t{1} << 24;

// The ROM offset a pointer of either bank leads to.
inline uint32_t PointerTarget(const uint8_t* pointer) {
    const uint32_t low = uint32_t{pointer[0]} | uint32_t{pointer[1]} << 8 | uint32_t{pointer[2]} << 16;
    return pointer[3] == kUpperPointerTop ? low + static_cast<uint32_t>(kBankSize) : low;
}

// Records the finds of one block header, each list up to its capacity.
inline void Record(ScanLists& lists, uint32_t offset, uint32_t size, uint32_t imagesAbove) {
    if ((size == kSmallPalette || size == kLargePalette) && lists.palettes.size() < kMaxIndexEntries)
        lists.palettes.push_back(PaletteEntry(offset, size == kLargePalette));
    if (size > imagesAbove && size <= kLargestImage && size % 32 == 0 && lists.images.size() < kMaxIndexEntries)
        lists.images.push_back(ImageEntry(offset));
}

inline bool BothFull(const ScanLists& lists) {
    return lists.images.size() >= kMaxIndexEntries && lists.palettes.size() >= kMaxIndexEntries;
}

// Walks a ROM handed over in consecutive pieces and calls the scan for every header
// position p (bytes p..p+4) and every pointer position k (bytes k..k+3) exactly once,
// in ascending order, also where the bytes span two pieces. Only positions whose first
// byte is a format's type byte (headers) or whose last byte is 0x08 (pointers) are
// handed on.
template <typename Scan>
class PieceWalker {
public:
    PieceWalker(Scan& scan, const FormatIndex& formats) : m_scan(scan), m_formats(formats) {}

    void Feed(const uint8_t* data, size_t n) {
        if (n == 0) return;  // also an empty ROM, whose data may be null
        const uint64_t start = m_fed;
        const uint64_t total = start + n;
        // Positions that begin in the kept tail and end in the new piece.
        if (m_tailSize > 0) {
            uint8_t joint[8];
            std::memcpy(joint, m_tail, m_tailSize);
            const size_t front = std::min<size_t>(n, 4);
            std::memcpy(joint + m_tailSize, data, front);
            const uint64_t jointStart = start - m_tailSize;
            for (; m_nextHeader < start && m_nextHeader + kHeaderBytes <= total; ++m_nextHeader) {
                const uint8_t* b = joint + (m_nextHeader - jointStart);
                if (m_formats.Of(b[0]) != nullptr) m_scan.Header(b, m_nextHeader);
            }
            const bool upper = m_scan.WantsUpperPointers();
            for (; m_nextPointer < start && m_nextPointer + kPointerBytes <= total; ++m_nextPointer) {
                const uint8_t* b = joint + (m_nextPointer - jointStart);
                if (b[3] == kPointerTop || (upper && b[3] == kUpperPointerTop)) m_scan.Pointer(b, m_nextPointer);
            }
        }
        // Positions that begin in the new piece.
        if (n >= kHeaderBytes && m_scan.WantsHeaders(start)) {
            const uint8_t* at = data + (std::max(m_nextHeader, start) - start);
            const uint8_t* last = data + (n - kHeaderBytes);
            while (at <= last) {
                at = m_formats.FindType(at, last);
                if (at == nullptr) break;
                m_scan.Header(at, start + static_cast<uint64_t>(at - data));
                ++at;
            }
        }
        if (n >= kPointerBytes && m_scan.WantsPointers()) {
            const uint8_t* first = data + (std::max(m_nextPointer, start) - start) + 3;
            if (m_scan.WantsUpperPointers()) {
                PointersOfBothBanks(first, data, n, start);
            } else {
                const uint8_t* end = data + n;
                for (const uint8_t* top = first; top < end; ++top) {
                    top = static_cast<const uint8_t*>(std::memchr(top, kPointerTop, static_cast<size_t>(end - top)));
                    if (top == nullptr) break;
                    m_scan.Pointer(top - 3, start + static_cast<uint64_t>(top - 3 - data));
                }
            }
        }
        // Everything with all its bytes in hand has been seen.
        m_nextHeader = std::max(m_nextHeader, total >= kHeaderBytes ? total - kHeaderBytes + 1 : 0);
        m_nextPointer = std::max(m_nextPointer, total >= kPointerBytes ? total - kPointerBytes + 1 : 0);
        KeepTail(data, n);
        m_fed = total;
    }

private:
    // Pointers of both top bytes (0x08 and 0x09: the byte with its low bit cleared is
    // 0x08) in position order. With SSE2, sixteen bytes are tested at a time; a memchr
    // per top byte would make two calls per find.
    void PointersOfBothBanks(const uint8_t* first, const uint8_t* data, size_t n, uint64_t start) {
        const uint8_t* end = data + n;
        const uint8_t* top = first;
        const auto found = [&](const uint8_t* at) { m_scan.Pointer(at - 3, start + static_cast<uint64_t>(at - 3 - data)); };
#if defined(__SSE2__)
        const __m128i lowBitCleared = _mm_set1_epi8(static_cast<char>(0xFE));
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(kPointerTop));
        for (; end - top >= 16; top += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
            auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, lowBitCleared), wanted)));
            for (; hits != 0; hits &= hits - 1) found(top + std::countr_zero(hits));
        }
#endif
        for (; top < end; ++top)
            if ((*top & 0xFE) == kPointerTop) found(top);
    }

    void KeepTail(const uint8_t* data, size_t n) {
        if (n >= 4) {
            std::memcpy(m_tail, data + n - 4, 4);
            m_tailSize = 4;
            return;
        }
        uint8_t joined[8];
        std::memcpy(joined, m_tail, m_tailSize);
        std::memcpy(joined + m_tailSize, data, n);
        const size_t size = m_tailSize + n;
        m_tailSize = std::min<size_t>(size, 4);
        std::memcpy(m_tail, joined + size - m_tailSize, m_tailSize);
    }

    Scan& m_scan;
    const FormatIndex& m_formats;
    uint64_t m_fed = 0;
    uint64_t m_nextHeader = 0;   // first header position not yet seen
    uint64_t m_nextPointer = 0;  // first pointer position not yet seen
    uint8_t m_tail[4] = {};
    size_t m_tailSize = 0;
};

class DeepScanState {
public:
    explicit DeepScanState(const FormatIndex& formats) : m_formats(formats) {}
    bool WantsHeaders(uint64_t) const { return !BothFull(m_lists); }
    bool WantsPointers() const { return false; }
    bool WantsUpperPointers() const { return false; }
    void Header(const uint8_t* b, uint64_t offset) {
        if (const auto size = m_formats.ScanHeader(b)) Record(m_lists, static_cast<uint32_t>(offset), *size, kDeepImagesAbove);
    }
    void Pointer(const uint8_t*, uint64_t) {}
    ScanLists Finish() { return std::move(m_lists); }

private:
    const FormatIndex& m_formats;
    ScanLists m_lists;
};

// The pointer scan in two steps: while the bytes go by, every header position in reach
// that passes the header tests is marked in a bitmap (its size kept in offset order) and
// every pointer target with room for a header is noted in pointer order; then the
// targets are looked up in that order, so the first finds are kept exactly. Pointers
// into the second bank (top byte 0x09) are looked for only in a ROM that has one: in a
// smaller ROM none of their targets could hold a header.
class PointerScanState {
public:
    PointerScanState(uint64_t length, const FormatIndex& formats)
        : m_formats(formats), m_length(length), m_reach(std::min<uint64_t>(length, kMaxRomSize)), m_headers((m_reach + 63) / 64, 0) {
        m_targets.reserve(static_cast<size_t>(std::min<uint64_t>(length / 64, 1u << 20)));
    }

    bool WantsHeaders(uint64_t from) const { return from < m_reach; }
    bool WantsPointers() const { return true; }
    bool WantsUpperPointers() const { return m_length > kBankSize; }
    void Header(const uint8_t* b, uint64_t offset) {
        if (offset >= m_reach) return;
        const auto size = m_formats.ScanHeader(b);
        if (!size) return;
        m_headers[offset >> 6] |= uint64_t{1} << (offset & 63);
        m_sizes.push_back(*size);
    }
    void Pointer(const uint8_t* b, uint64_t) {
        const uint32_t target = PointerTarget(b);
        // The five header bytes must all lie inside the ROM.
        if (target + kHeaderBytes <= m_length) m_targets.push_back(target);
    }

    ScanLists Finish() {
        ScanLists lists;
        // The place of each marked header among all marked ones, to find its size.
        std::vector<uint32_t> rank(m_headers.size());
        uint32_t count = 0;
        for (size_t w = 0; w < m_headers.size(); ++w) {
            rank[w] = count;
            count += static_cast<uint32_t>(std::popcount(m_headers[w]));
        }
        std::vector<uint8_t> taken(m_sizes.size(), 0);
        for (const uint32_t target : m_targets) {
            if (target >= m_reach) continue;
            const uint64_t word = m_headers[target >> 6];
            const uint32_t bit = target & 63;
            if (((word >> bit) & 1) == 0) continue;
            const uint32_t index = rank[target >> 6] + static_cast<uint32_t>(std::popcount(word & ((uint64_t{1} << bit) - 1)));
            if (taken[index]) continue;  // each block once
            taken[index] = 1;
            Record(lists, target, m_sizes[index], kPointerImagesAbove);
            if (BothFull(lists)) break;
        }
        std::sort(lists.images.begin(), lists.images.end());
        std::sort(lists.palettes.begin(), lists.palettes.end());
        return lists;
    }

private:
    const FormatIndex& m_formats;
    uint64_t m_length;
    uint64_t m_reach;
    std::vector<uint64_t> m_headers;
    std::vector<uint32_t> m_sizes;
    std::vector<uint32_t> m_targets;
};

}  // namespace

CFile OpenRomForScan(const std::string& romPath, uint64_t* length) {
    CFile rom(romPath, CFile::Mode::read);
    const uint64_t size = rom.GetLength();
    if (size > kMaxRomSize)
        throw UserError(rom.GetFilePath() + " is " + std::to_string(size) +
                        " bytes long; index files can address ROM images of at most 32 MiB (33554432 bytes)");
    if (length) *length = size;
    return rom;
}

struct CRomScanner::State {
    State(bool deep, uint64_t romLength, const FormatIndex& index) : formats(index) {
        if (deep) {
            scan.emplace<DeepScanState>(formats);
        } else {
            scan.emplace<PointerScanState>(romLength, formats);
        }
    }
    const FormatIndex& formats;
    std::variant<std::monostate, DeepScanState, PointerScanState> scan;
    // The walker keeps a reference into the variant, which never moves.
    std::variant<std::monostate, PieceWalker<DeepScanState>, PieceWalker<PointerScanState>> walker;
};

CRomScanner::CRomScanner(bool deep, uint64_t romLength, ScanFormats formats)
    : m_state(std::make_unique<State>(deep, romLength, FormatIndex::Scanned(formats == ScanFormats::all))) {
    if (deep) {
        m_state->walker.emplace<PieceWalker<DeepScanState>>(std::get<DeepScanState>(m_state->scan), m_state->formats);
    } else {
        m_state->walker.emplace<PieceWalker<PointerScanState>>(std::get<PointerScanState>(m_state->scan), m_state->formats);
    }
}

CRomScanner::~CRomScanner() = default;

void CRomScanner::Feed(const uint8_t* bytes, size_t n) {
    if (auto* deep = std::get_if<PieceWalker<DeepScanState>>(&m_state->walker)) {
        deep->Feed(bytes, n);
    } else {
        std::get<PieceWalker<PointerScanState>>(m_state->walker).Feed(bytes, n);
    }
}

ScanLists CRomScanner::Finish() {
    if (auto* deep = std::get_if<DeepScanState>(&m_state->scan)) return deep->Finish();
    return std::get<PointerScanState>(m_state->scan).Finish();
}

ScanLists PointerScan(const uint8_t* rom, size_t length, ScanFormats formats) {
    CRomScanner scanner(false, length, formats);
    scanner.Feed(rom, length);
    return scanner.Finish();
}

ScanLists DeepScan(const uint8_t* rom, size_t length, ScanFormats formats) {
    CRomScanner scanner(true, length, formats);
    scanner.Feed(rom, length);
    return scanner.Finish();
}

namespace {

bool Cancelled(const ScanProgress* progress) {
    return progress && progress->cancel && progress->cancel->load(std::memory_order_relaxed);
}

}  // namespace

ScanLists ScanRomFile(const std::string& romPath, bool deep, ScanFormats formats) {
    return *ScanRomFile(romPath, deep, nullptr, formats);
}

std::optional<ScanLists> ScanRomFile(const std::string& romPath, bool deep, const ScanProgress* progress,
                                     ScanFormats formats) {
    uint64_t length = 0;
    CFile rom = OpenRomForScan(romPath, &length);
    CRomScanner scanner(deep, length, formats);
    // Small enough to stay in the cache, large enough to keep the reads few. Page-aligned:
    // the kernel copies into a buffer a few bytes off alignment several times slower.
    struct alignas(4096) Piece {
        uint8_t bytes[256 * 1024];
    };
    const auto piece = std::make_unique<Piece>();
    uint64_t done = 0;
    while (done < length) {
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(sizeof piece->bytes, length - done));
        const uint32_t got = rom.Read(piece->bytes, want);
        if (got == 0) break;  // the file became shorter: scan what was there
        scanner.Feed(piece->bytes, got);
        done += got;
        if (Cancelled(progress)) return std::nullopt;
        if (progress && progress->report) progress->report(done, length);
    }
    rom.Close();
    if (progress && progress->report && done < length) progress->report(length, length);
    return scanner.Finish();
}

std::vector<uint8_t> ReadRomForScan(const std::string& romPath) {
    uint64_t length = 0;
    CFile rom = OpenRomForScan(romPath, &length);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const uint32_t got = rom.Read(bytes.data(), static_cast<uint32_t>(length));
    bytes.resize(got);
    rom.Close();
    return bytes;
}

ScanLists BuildIndexFiles(const std::string& romPath, bool deep, ScanFormats formats) {
    return *BuildIndexFiles(romPath, deep, nullptr, formats);
}

std::optional<ScanLists> BuildIndexFiles(const std::string& romPath, bool deep, const ScanProgress* progress,
                                         ScanFormats formats) {
    std::optional<ScanLists> found = ScanRomFile(romPath, deep, progress, formats);
    if (!found || Cancelled(progress)) return std::nullopt;
    ScanLists& lists = *found;
    // Where the index files go, the temporaries of runs killed while writing beside this
    // ROM are left over; nothing else ever clears them.
    RemoveStaleTemporaries(std::filesystem::path(FullPath(romPath)).parent_path().string());
    WriteIndexFiles(romPath, lists.images, lists.palettes);
    return found;
}

bool EnsureIndexFiles(const std::string& romPath) {
    try {
        // A link planted at either name counts as missing: the scan replaces it.
        CFile images(ImageIndexPath(romPath), CFile::Mode::read, Links::notFollowed);
        CFile palettes(PaletteIndexPath(romPath), CFile::Mode::read, Links::notFollowed);
        return false;
    } catch (const CFileException&) {
        // Either one missing or unreadable: both are made anew, as opening a ROM does.
    }
    BuildIndexFiles(romPath, false);
    return true;
}

}  // namespace tovane
