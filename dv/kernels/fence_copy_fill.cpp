// Store fence, 64-byte block copy and coefficient-buffer zero fill, portable and SIMD forms.
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "dv/kernels/kernels.h"

namespace {

// Address of base + offset, formed without pointer arithmetic (the segment pointer is only
// prefetched, never dereferenced, and may be anything).
const char* PrefetchAddress(const uint8_t* base, uintptr_t offset) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// The segment's five DIF blocks (400 bytes) in two groups of seven 32-byte lines: the first
// before the clearing, the second after it.
void PrefetchFirstHalf(const uint8_t* segmentBytes) {
    for (uintptr_t offset = 0; offset <= 192; offset += 32) {
        _mm_prefetch(PrefetchAddress(segmentBytes, offset), _MM_HINT_NTA);
    }
}

void PrefetchSecondHalf(const uint8_t* segmentBytes) {
    for (uintptr_t offset = 200; offset <= 392; offset += 32) {
        _mm_prefetch(PrefetchAddress(segmentBytes, offset), _MM_HINT_NTA);
    }
}

void CopyBytesAscending(const uint8_t* source, uint8_t* destination, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) destination[i] = source[i];
}

}  // namespace

void StoreFence() {}

void StoreFence_MMX() {
    _mm_sfence();
    _mm_empty();
}

void CopyBlock64(const uint8_t* source, uint8_t* destination) {
    CopyBytesAscending(source, destination, 64);
}

void CopyBlock64_MMX(const uint8_t* source, uint8_t* destination) {
    const uintptr_t s = reinterpret_cast<uintptr_t>(source);
    const uintptr_t d = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t distance = s > d ? s - d : d - s;
    if (distance < 64) {
        // Overlapping ranges: the ascending byte order decides the result.
        CopyBytesAscending(source, destination, 64);
        return;
    }
    const uint32_t head = static_cast<uint32_t>((16 - (d & 15)) & 15);
    CopyBytesAscending(source, destination, head);
    uint32_t i = head;
    for (; i + 16 <= 64; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(destination + i), v);
    }
    CopyBytesAscending(source + i, destination + i, 64 - i);
}

void ZeroFill(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes) {
    if (byteCount == 0) return;
    std::memset(buffer, 0, byteCount);
}

void ZeroFill_MMX(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes) {
    PrefetchFirstHalf(segmentBytes);
    if (byteCount != 0) std::memset(buffer, 0, byteCount);
    PrefetchSecondHalf(segmentBytes);
}

void ZeroFill_SSE(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes) {
    PrefetchFirstHalf(segmentBytes);
    // Whole 32-byte steps of two 16-byte stores, then any remainder byte by byte, so that
    // exactly byteCount bytes are written whatever the count and the alignment.
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t steps = byteCount / 32;
    const __m128i zero = _mm_setzero_si128();
    if ((reinterpret_cast<uintptr_t>(buffer) & 15) == 0) {
        for (uint32_t k = 0; k < steps; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 32 * k), zero);
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 32 * k + 16), zero);
        }
    } else {
        for (uint32_t k = 0; k < steps; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 32 * k), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 32 * k + 16), zero);
        }
    }
    const uint32_t done = steps * 32;
    if (byteCount > done) std::memset(bytes + done, 0, byteCount - done);
    PrefetchSecondHalf(segmentBytes);
}
