// The 2.14 fixed-point words of 16-bit video-range values, shared by every layout that stores
// signed 2.14 components (16384 = 1.0): x is a 10-bit code x 64 (or an 8-bit level x 256).
// Luma and RGB components: black 4096 (code 64) gives 0, white 60160 (code 940) 16384.
// Chroma: 32768 (code 512) gives 0, 61440 (code 960) 8192.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace fixed214 {

// floor((1197 x - 4900743) / 4096) for x in 0..65535: -1197 at 0, 0 at 4096, 16384 at 60160,
// 17955 at 65535. Exact in 32 bits.
constexpr int16_t LumaTo2_14(int32_t x) { return static_cast<int16_t>((x * 1197 - 4900743) >> 12); }

// SSE2 on half values t = x / 2 (0..32767, x even): LumaTo2_14(2 t) in each 16-bit lane. One
// multiply-add forms 2394 t - 4900743 exactly, as (t, 1377) against (2394, -3559)
// (4900743 = 1377 x 3559).
inline __m128i LumaTo2_14Half(__m128i t) {
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-3559) << 16) | 2394u));
    const __m128i c = _mm_set1_epi16(1377);
    auto half = [&](__m128i v) { return _mm_srai_epi32(_mm_madd_epi16(v, k), 12); };
    return _mm_packs_epi32(half(_mm_unpacklo_epi16(t, c)), half(_mm_unpackhi_epi16(t, c)));
}

// floor((37449 x - 1227067392) / 131072) for x in 0..65535: -9362 at 0, 0 at 32768, 8192 at
// 61440, 9362 at 65535.
constexpr int16_t ChromaTo2_14(int32_t x) {
    return static_cast<int16_t>((static_cast<int64_t>(x) * 37449 - 1227067392) >> 17);
}

// SSE2 on half values t = x / 2 (0..32767, x even): ChromaTo2_14(2 t), 16 x 16-bit products
// widened to 32 bits and doubled, the factor applied as 32767 + 4682.
inline __m128i ChromaTo2_14Half(__m128i t) {
    const __m128i k = _mm_set1_epi32((4682 << 16) | 32767);  // pairs (32767, 4682) against (t, t)
    const __m128i bias = _mm_set1_epi32(1227067392);
    // 2 x 37449 t may pass 2^31: the difference is formed modulo 2^32, as it fits a signed word.
    auto half = [&](__m128i v) {
        return _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(_mm_madd_epi16(v, k), 1), bias), 17);
    };
    return _mm_packs_epi32(half(_mm_unpacklo_epi16(t, t)), half(_mm_unpackhi_epi16(t, t)));
}

}  // namespace fixed214
