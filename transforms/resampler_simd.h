// SSE2 building blocks of the resampler forms: sums of multiply-add results, symmetric
// rounding and the output conversions, lane for lane what the scalar forms compute.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace resampler_simd {

// Four vectors of four 32-bit partial sums -> their four totals, in order.
inline __m128i HorizontalSums4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Symmetric rounding by 2^13 of 32-bit lanes: (|a| + 4096) >> 13 with the sign of a.
inline __m128i Round13(__m128i a) {
    const __m128i sign = _mm_srai_epi32(a, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
    const __m128i t = _mm_srli_epi32(_mm_add_epi32(magnitude, _mm_set1_epi32(4096)), 13);
    return _mm_sub_epi32(_mm_xor_si128(t, sign), sign);
}

// Symmetric rounding by 4 of 16-bit lanes (|a| <= 32765).
inline __m128i Round2I16(__m128i a) {
    const __m128i sign = _mm_srai_epi16(a, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
    const __m128i t = _mm_srli_epi16(_mm_add_epi16(magnitude, _mm_set1_epi16(2)), 2);
    return _mm_sub_epi16(_mm_xor_si128(t, sign), sign);
}

inline __m128i ClampI16(__m128i v, int16_t lo, int16_t hi) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(lo)), _mm_set1_epi16(hi));
}

// (a + 2^(k-1)) >> k of 32-bit lanes, saturated to 16 bits (a in the low four lanes of the
// result, b in the high four).
template <int kShift>
inline __m128i RoundShiftPack(__m128i a, __m128i b) {
    const __m128i half = _mm_set1_epi32(1 << (kShift - 1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), kShift),
                           _mm_srai_epi32(_mm_add_epi32(b, half), kShift));
}

// Stores the low `count` 16-bit lanes / bytes of v (unaligned destination).
inline void StoreLowWords(uint8_t* dest, __m128i v, int count) {
    alignas(16) uint8_t t[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    std::memcpy(dest, t, static_cast<size_t>(count) * 2);
}
inline void StoreLowBytes(uint8_t* dest, __m128i v, int count) {
    alignas(16) uint8_t t[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    std::memcpy(dest, t, static_cast<size_t>(count));
}

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// Eight bytes zero-extended to 16-bit lanes.
inline __m128i LoadBytes8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

}  // namespace resampler_simd
