#include "writeback/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOVANE_CRC_FOLDING 1
#endif

namespace tovane {

namespace {

// Below this, setting up the folds costs more than zlib's loop.
constexpr size_t kFoldFloor = 64;

uint32_t ZlibCrc(const uint8_t* data, size_t length, uint32_t crc) {
    return static_cast<uint32_t>(crc32_z(crc, data, length));
}

#ifdef TOVANE_CRC_FOLDING

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x carried 128 or 512 bits on (by k's pair of powers) and added to the next bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Folds of the bit-reflected polynomial 0x04C11DB7: x^(512+64) and x^512 mod P for four
// lanes 64 bytes apart, x^(128+64) and x^128 for one lane, x^64 for the last 64 bits, and
// the Barrett constants (mu and P). `state` is the inverted CRC, as zlib keeps it inside.
// length is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t Folded(const uint8_t* data, size_t length, uint32_t state) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
    data += 64;
    length -= 64;
    while (length >= 64) {
        x1 = Fold(x1, k1k2, Load(data));
        x2 = Fold(x2, k1k2, Load(data + 16));
        x3 = Fold(x3, k1k2, Load(data + 32));
        x4 = Fold(x4, k1k2, Load(data + 48));
        data += 64;
        length -= 64;
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = Fold(x1, k3k4, Load(data));
        data += 16;
        length -= 16;
    }

    // 128 bits to 64, then the Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00));
    __m128i x2r = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2r = _mm_clmulepi64_si128(_mm_and_si128(x2r, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasFolding() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    const uint8_t* data = bytes.data();
    size_t length = bytes.size();
#ifdef TOVANE_CRC_FOLDING
    if (length >= kFoldFloor && HasFolding()) {
        const size_t folded = length & ~size_t{15};
        crc = ~Folded(data, folded, ~crc);
        data += folded;
        length -= folded;
    }
#endif
    return length == 0 ? crc : ZlibCrc(data, length, crc);
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    return static_cast<uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(lengthB)));
}

bool Crc32IsFolded() {
#ifdef TOVANE_CRC_FOLDING
    return HasFolding();
#else
    return false;
#endif
}

}  // namespace tovane
