// Sample conversions of the 4:2:2 YCbCr layout of 32-bit floats (luma 0.0 at 8-bit 16 and
// 1.0 at 235, chroma 0.0 at 128 and +-0.5 at 240 / 16), portable and SSE2, on the 16-bit
// video-range operand x (10-bit code x 64) of yuv16_samples.h:
// - out: luma (x - 4096) x k1, chroma (x - 32768) x k2, the difference exact as a float and
//   the product in single precision, k1 and k2 the floats nearest 1/56064 and 1/57344;
// - in: t = f x 56064 + 4096.5 (chroma f x 57344 + 32768.5) in single precision, multiply
//   then add, truncated toward zero and limited to 0..65535; NaN, infinities and values
//   outside the 32-bit integers give 0.
// The SSE2 twins use the same constants and roundings: both forms agree bit for bit.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "formatters/simd_helpers.h"

namespace yuv16 {

inline constexpr float kFloatLumaScale = std::bit_cast<float>(uint32_t{0x3795A025u});    // 1.7836757e-5
inline constexpr float kFloatChromaScale = std::bit_cast<float>(uint32_t{0x37924925u});  // 1.7438617e-5
inline constexpr int32_t kFloatLumaBase = 4096;     // operand of 0.0 luma (code 64)
inline constexpr int32_t kFloatChromaBase = 32768;  // operand of 0.0 chroma (code 512)
inline constexpr float kFloatLumaRange = 56064.0f;  // operands from 0.0 to 1.0 luma
inline constexpr float kFloatChromaRange = 57344.0f;

// ---- Operand -> float ---------------------------------------------------------------------

constexpr float LumaFloat(uint32_t x) {
    return static_cast<float>(static_cast<int32_t>(x) - kFloatLumaBase) * kFloatLumaScale;
}
constexpr float ChromaFloat(uint32_t x) {
    return static_cast<float>(static_cast<int32_t>(x) - kFloatChromaBase) * kFloatChromaScale;
}

// Four operands in 32-bit lanes (0..65535) to floats of the base and scale.
inline __m128 FloatsOf(__m128i x32, int32_t base, float scale) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(x32, _mm_set1_epi32(base))), _mm_set1_ps(scale));
}
// Eight operands in unsigned 16-bit lanes to two vectors of floats (lanes 0-3, 4-7).
struct Floats8 {
    __m128 lo, hi;
};
inline Floats8 FloatsOf8(__m128i x16, int32_t base, float scale) {
    const __m128i zero = _mm_setzero_si128();
    return {FloatsOf(_mm_unpacklo_epi16(x16, zero), base, scale), FloatsOf(_mm_unpackhi_epi16(x16, zero), base, scale)};
}
inline Floats8 LumaFloats8(__m128i x16) { return FloatsOf8(x16, kFloatLumaBase, kFloatLumaScale); }
inline Floats8 ChromaFloats8(__m128i x16) { return FloatsOf8(x16, kFloatChromaBase, kFloatChromaScale); }

// Interleaves up to four pixel pairs of floats: luma of pixels 0-3 (y03) and 4-7 (y47), Cb
// and Cr of pairs 0-3; stores 16 bytes a pair (`pairs` 4 or 2: the first two pairs only).
template <bool kChromaFirst>
inline void StoreFloatPairs(__m128 y03, __m128 y47, __m128 cb, __m128 cr, uint8_t* out, int pairs = 4) {
    const __m128 c01 = _mm_unpacklo_ps(cb, cr);  // Cb0 Cr0 Cb1 Cr1
    const __m128 c23 = _mm_unpackhi_ps(cb, cr);
    auto mix = [](__m128 y, __m128 c, bool high) {
        if (kChromaFirst) return high ? _mm_unpackhi_ps(c, y) : _mm_unpacklo_ps(c, y);
        return high ? _mm_unpackhi_ps(y, c) : _mm_unpacklo_ps(y, c);
    };
    float* o = reinterpret_cast<float*>(out);
    _mm_storeu_ps(o, mix(y03, c01, false));
    _mm_storeu_ps(o + 4, mix(y03, c01, true));
    if (pairs > 2) {
        _mm_storeu_ps(o + 8, mix(y47, c23, false));
        _mm_storeu_ps(o + 12, mix(y47, c23, true));
    }
}

// ---- Float -> operand (input side) ------------------------------------------------------------

// t truncated toward zero; NaN, infinities and values outside the 32-bit integers give the
// most negative one (as the SSE2 conversion does).
inline int32_t TruncateToInt32(float t) {
    if (t >= -2147483648.0f && t < 2147483648.0f) return static_cast<int32_t>(t);
    return INT32_MIN;
}
inline uint16_t OperandOfFloat(float f, float range, int32_t base) {
    const float t = f * range + (static_cast<float>(base) + 0.5f);
    const int32_t v = TruncateToInt32(t);
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}
inline uint16_t LumaOperandOfFloat(float f) { return OperandOfFloat(f, kFloatLumaRange, kFloatLumaBase); }
inline uint16_t ChromaOperandOfFloat(float f) { return OperandOfFloat(f, kFloatChromaRange, kFloatChromaBase); }
inline float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// Eight operands in unsigned 16-bit lanes from two vectors of four floats each, lane by lane
// with the ranges and bases of `range` and `base` (a lane's own luma or chroma constants).
inline __m128i OperandsOfFloats(__m128 a, __m128 b, __m128 range, __m128 base) {
    const __m128i ta = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, range), base));
    const __m128i tb = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(b, range), base));
    return simd::PackUS32(ta, tb);
}

}  // namespace yuv16
