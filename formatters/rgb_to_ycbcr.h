// RGB to YCbCr: the two Q14 matrices every RGB-to-YCbCr conversion of the module uses (the RGB
// input formatters, the RGB-domain block writers into YCbCr rasters), the scalar conversion
// at any depth and its SSE2 sums at 16-bit scale.
//
// The conversion keeps the range of the RGB values: R = G = B = v gives Y = v and neutral
// chroma; the colour differences carry the standard weights times 224/219, so studio-range
// RGB (16..235) gives Y 16..235 and chroma 16..240.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "formatters/simd_helpers.h"

namespace rgbycc {

// Q14 weights of one matrix. The Y row sums to 16384, the Cb and Cr rows to 0.
struct RgbMatrix {
    int32_t yr, yg, yb;
    int32_t cbr, cbg, cbb;
    int32_t crr, crg, crb;
};
inline constexpr RgbMatrix kRec601Matrix{4899, 9617, 1868, -2828, -5551, 8379, 8379, -7016, -1363};
inline constexpr RgbMatrix kRec709Matrix{3483, 11718, 1183, -1920, -6459, 8379, 8379, -7611, -768};
// rec601Flag nonzero: Rec.601, else Rec.709.
inline const RgbMatrix& MatrixFor(uint32_t rec601Flag) { return rec601Flag != 0 ? kRec601Matrix : kRec709Matrix; }

struct YCbCr {
    int32_t y, cb, cr;
};

// Y, Cb and Cr of R, G, B at depth b (1..16): Q14 sums with 8192 for rounding, the chroma offset
// 2^(b-1) x 2^14 added to Cb and Cr, an arithmetic shift by 14 (negative colour differences
// round toward minus infinity). No limits; every sum fits in 32 bits for values below 2^16.
inline int32_t LumaOf(const RgbMatrix& m, int32_t r, int32_t g, int32_t b) {
    return (m.yr * r + m.yg * g + m.yb * b + 8192) >> 14;
}
inline YCbCr ConvertRgb(const RgbMatrix& m, int32_t r, int32_t g, int32_t b, uint32_t depth) {
    const int32_t offset = (1 << (depth - 1)) << 14;
    return {LumaOf(m, r, g, b), (m.cbr * r + m.cbg * g + m.cbb * b + 8192 + offset) >> 14,
            (m.crr * r + m.crg * g + m.crb * b + 8192 + offset) >> 14};
}

// ---- SSE2 at 16-bit scale -------------------------------------------------------------------

// Weight magnitudes of one matrix (negative terms are subtracted), eight lanes each.
struct Weights {
    __m128i yr, yg, yb;
    __m128i cbb, cbg, cbr;  // Cb = cbb B - cbg G - cbr R
    __m128i crr, crg, crb;  // Cr = crr R - crg G - crb B
    explicit Weights(const RgbMatrix& m)
        : yr(Set(m.yr)), yg(Set(m.yg)), yb(Set(m.yb)), cbb(Set(m.cbb)), cbg(Set(-m.cbg)), cbr(Set(-m.cbr)),
          crr(Set(m.crr)), crg(Set(-m.crg)), crb(Set(-m.crb)) {}
    static __m128i Set(int32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
};

// Exact 32-bit products of eight unsigned 16-bit lanes and weights below 32768.
struct Products {
    __m128i lo, hi;  // lanes 0-3, 4-7
};
inline Products Multiply(__m128i x, __m128i k) {
    const __m128i l = _mm_mullo_epi16(x, k), h = _mm_mulhi_epu16(x, k);
    return {_mm_unpacklo_epi16(l, h), _mm_unpackhi_epi16(l, h)};
}
// a + b + c and a - b - c, lane by lane.
inline Products Sum(const Products& a, const Products& b, const Products& c) {
    return {_mm_add_epi32(_mm_add_epi32(a.lo, b.lo), c.lo), _mm_add_epi32(_mm_add_epi32(a.hi, b.hi), c.hi)};
}
inline Products Difference(const Products& a, const Products& b, const Products& c) {
    return {_mm_sub_epi32(_mm_sub_epi32(a.lo, b.lo), c.lo), _mm_sub_epi32(_mm_sub_epi32(a.hi, b.hi), c.hi)};
}

// Q14 sums (no rounding term) of eight pixels.
inline Products LumaSums(const Weights& w, __m128i r, __m128i g, __m128i b) {
    return Sum(Multiply(r, w.yr), Multiply(g, w.yg), Multiply(b, w.yb));
}
inline Products CbSums(const Weights& w, __m128i r, __m128i g, __m128i b) {
    return Difference(Multiply(b, w.cbb), Multiply(g, w.cbg), Multiply(r, w.cbr));
}
inline Products CrSums(const Weights& w, __m128i r, __m128i g, __m128i b) {
    return Difference(Multiply(r, w.crr), Multiply(g, w.crg), Multiply(b, w.crb));
}

// Q14 sums to 16-bit-scale values: ((sum + 8192) >> 14) + centre, limited to 0..65535.
inline __m128i Scale16(const Products& sums, int32_t centre) {
    const __m128i round = _mm_set1_epi32(8192), c = _mm_set1_epi32(centre);
    return simd::PackUS32(_mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums.lo, round), 14), c),
                          _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums.hi, round), 14), c));
}

// Y, Cb and Cr of eight pixels at 16-bit scale (R, G, B unsigned 16-bit lanes): ConvertRgb at
// depth 16 with every component limited to 0..65535.
struct YCbCr8 {
    __m128i y, cb, cr;
};
inline YCbCr8 ConvertScale16(const Weights& w, __m128i r, __m128i g, __m128i b) {
    return {Scale16(LumaSums(w, r, g, b), 0), Scale16(CbSums(w, r, g, b), 32768), Scale16(CrSums(w, r, g, b), 32768)};
}

}  // namespace rgbycc
