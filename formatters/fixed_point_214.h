// The 2.14 fixed-point word of a 16-bit video-range value, shared by every layout that stores
// luma or RGB components as signed 2.14 (16384 = 1.0): x is a 10-bit code x 64 (or an 8-bit
// level x 256), black 4096 (code 64) gives 0 and white 60160 (code 940) gives 16384.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace fixed214 {

// floor((1197 x - 4900743) / 4096) for x in 0..65535: -1197 at 0, 0 at 4096, 16384 at 60160,
// 17955 at 65535. Exact in 32 bits.
constexpr int16_t LumaTo2_14(int32_t x) { return static_cast<int16_t>((x * 1197 - 4900743) >> 12); }

// SSE2 on half values t = x / 2 (0..32767, x even): LumaTo2_14(2 t) in each 16-bit lane,
// 16 x 16-bit products widened to 32 bits and doubled.
inline __m128i LumaTo2_14Half(__m128i t) {
    const __m128i k = _mm_set1_epi32(1197);  // pairs (1197, 0) against (t, 0)
    const __m128i bias = _mm_set1_epi32(4900743);
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i v) {
        return _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_madd_epi16(v, k), 1), bias), 12);
    };
    return _mm_packs_epi32(half(_mm_unpacklo_epi16(t, zero)), half(_mm_unpackhi_epi16(t, zero)));
}

}  // namespace fixed214
