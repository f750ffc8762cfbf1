// Snapshots of a formatter's state bytes, for block calls that reuse what an earlier call
// with the same state worked out.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"

namespace statebytes {

// A formatter's state starts at samplingCode (its first field after the vtable pointer); the
// fields common to every formatter end with semiPlanarOption. Offsets of a class with
// virtual functions are GCC's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t kFirst = offsetof(Formatter, samplingCode);
inline constexpr size_t kCommonEnd = offsetof(Formatter, semiPlanarOption) + sizeof(uint32_t);
#pragma GCC diagnostic pop
inline const unsigned char* StateOf(const Formatter& f) { return reinterpret_cast<const unsigned char*>(&f.samplingCode); }

// True when the kSize bytes at a and b are equal (kSize at least 16), by 16-byte pieces.
template <size_t kSize>
inline bool Same(const unsigned char* a, const unsigned char* b) {
    static_assert(kSize >= 16);
    __m128i d = _mm_setzero_si128();
    auto piece = [&](size_t k) {
        d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
    };
#pragma GCC unroll 16
    for (size_t k = 0; k + 16 <= kSize; k += 16) piece(k);
    if (kSize % 16 != 0) piece(kSize - 16);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace statebytes
