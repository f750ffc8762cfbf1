// Exact SSE2 replacements for the SSE4.1 / SSSE3 integer operations the pixel code needs.
// Each gives, lane by lane, the result of the instruction it replaces.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace simd {

// Unsigned 16-bit minimum (_mm_min_epu16): a - sat(a - b).
inline __m128i MinU16(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }

// Unsigned 16-bit maximum (_mm_max_epu16): sat(a - b) + b, which never overflows.
inline __m128i MaxU16(__m128i a, __m128i b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); }

// Clamp unsigned 16-bit lanes to [lo, hi] (lo <= hi).
inline __m128i ClampU16(__m128i v, __m128i lo, __m128i hi) { return MinU16(MaxU16(v, lo), hi); }

// Signed 32-bit to unsigned 16-bit with saturation (_mm_packus_epi32): a in the low four
// lanes, b in the high four. Negatives are zeroed first, so the bias subtraction cannot wrap.
inline __m128i PackUS32(__m128i a, __m128i b) {
    const __m128i bias32 = _mm_set1_epi32(0x8000);
    const __m128i bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    a = _mm_andnot_si128(_mm_srai_epi32(a, 31), a);
    b = _mm_andnot_si128(_mm_srai_epi32(b, 31), b);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32));
    return _mm_xor_si128(packed, bias16);
}

// Signed 32-bit minimum / maximum (_mm_min_epi32 / _mm_max_epi32).
inline __m128i MinI32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}
inline __m128i MaxI32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Signed 16-bit absolute value (_mm_abs_epi16; -32768 stays 0x8000).
inline __m128i AbsI16(__m128i a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }

// Lane select: mask ? a : b (mask lanes all ones or all zeros; _mm_blendv_epi8 style).
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Sign-extend the low / high four 16-bit lanes to 32 bits (_mm_cvtepi16_epi32 style).
inline __m128i WidenLoI16(__m128i a) { return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16); }
inline __m128i WidenHiI16(__m128i a) { return _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16); }

// Two 48-bit values, one in each 64-bit lane (top 16 bits zero), as the low 12 bytes.
inline __m128i Pack48(__m128i v) { return _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 8), 6)); }

// Four 12-byte groups (low 12 bytes of each vector, the rest zero) as 48 bytes at out
// (unaligned).
inline void Store12x4(uint8_t* out, __m128i g0, __m128i g1, __m128i g2, __m128i g3) {
    auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    store(out, _mm_or_si128(g0, _mm_slli_si128(g1, 12)));
    store(out + 16, _mm_or_si128(_mm_srli_si128(g1, 4), _mm_slli_si128(g2, 8)));
    store(out + 32, _mm_or_si128(_mm_srli_si128(g2, 8), _mm_slli_si128(g3, 4)));
}

// Unaligned loads and stores of 16-bit samples: 8 (128 bits), 4 (64 bits) or 2 (32 bits).
inline __m128i Load128(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store128(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load64(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store64(int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load32(const int16_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

}  // namespace simd
