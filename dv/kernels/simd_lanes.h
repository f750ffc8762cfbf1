// Lane arithmetic shared by the SIMD block transforms: signed 16-bit lanes whose sums wrap,
// floored high products, the saturated X15/X14 products, and an 8x8 word transpose.
//
// The transforms are stated lane by lane on four 16-bit lanes; the lanes never interact, so
// these helpers run them eight lanes at a time in SSE2 registers with identical results.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace simd_lanes {

using V = __m128i;

inline V Set(int16_t c) { return _mm_set1_epi16(c); }
inline V Add(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Shl(V a, int n) { return _mm_slli_epi16(a, n); }
inline V Sar(V a, int n) { return _mm_srai_epi16(a, n); }
inline V Zero() { return _mm_setzero_si128(); }

// hi(v, c): upper half of the signed 32-bit product, i.e. floor(v * c / 65536).
inline V Hi(V v, int16_t c) { return _mm_mulhi_epi16(v, Set(c)); }
inline V HiV(V v, V c) { return _mm_mulhi_epi16(v, c); }

// Product forms. (a, b): shift the operand left by a, take hi, shift the result left by b.
// X15 / X14: the full 32-bit product shifted right arithmetically by 15 / 14, saturated to
// 16 bits.
struct Form {
    int8_t a;
    int8_t b;
};
constexpr int8_t kFormX15 = -1;
constexpr int8_t kFormX14 = -2;
constexpr Form kX15{kFormX15, 0};
constexpr Form kX14{kFormX14, 0};

[[gnu::always_inline]] inline V ProductShifted(V v, int16_t c, int shift) {
    if (c >= 0 && c < (1 << shift)) {
        // |v * c| >> shift fits in 16 bits, so it never saturates; it is the high half of
        // v * K with K = c << (16 - shift) < 65536. For K >= 32768 the signed high half takes
        // K as K - 65536, i.e. gives floor(v * K / 65536) - v exactly, and adding v back wraps
        // to the exact 16-bit result.
        const int k = c << (16 - shift);
        if (k < 32768) return _mm_mulhi_epi16(v, Set(static_cast<int16_t>(k)));
        return _mm_add_epi16(_mm_mulhi_epi16(v, Set(static_cast<int16_t>(k - 65536))), v);
    }
    const V k = Set(c);
    const V lo = _mm_mullo_epi16(v, k);
    const V hi = _mm_mulhi_epi16(v, k);
    if (c == (1 << shift)) {
        // |v * c| >> shift fits in 16 bits, so it never saturates and equals
        // hi << (16 - shift) | lo >> shift (logical) lane by lane.
        if (shift == 15) return _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
        return _mm_or_si128(_mm_slli_epi16(hi, 2), _mm_srli_epi16(lo, 14));
    }
    V p0 = _mm_unpacklo_epi16(lo, hi);
    V p1 = _mm_unpackhi_epi16(lo, hi);
    if (shift == 15) {
        p0 = _mm_srai_epi32(p0, 15);
        p1 = _mm_srai_epi32(p1, 15);
    } else {
        p0 = _mm_srai_epi32(p0, 14);
        p1 = _mm_srai_epi32(p1, 14);
    }
    return _mm_packs_epi32(p0, p1);
}

[[gnu::always_inline]] inline V Mul(V v, int16_t c, Form f) {
    if (f.a == kFormX15) return ProductShifted(v, c, 15);
    if (f.a == kFormX14) return ProductShifted(v, c, 14);
    V x = v;
    switch (f.a) {
        case 1: x = _mm_slli_epi16(x, 1); break;
        case 2: x = _mm_slli_epi16(x, 2); break;
        case 3: x = _mm_slli_epi16(x, 3); break;
        default: break;
    }
    x = _mm_mulhi_epi16(x, Set(c));
    switch (f.b) {
        case 1: x = _mm_slli_epi16(x, 1); break;
        case 2: x = _mm_slli_epi16(x, 2); break;
        default: break;
    }
    return x;
}

// 32-bit product of the 16-bit difference (a - b) and c, exact (no 16-bit wrap of the
// difference): lanes 0-3 in lo, 4-7 in hi.
struct Wide {
    V lo;
    V hi;
};
inline Wide DifferenceProduct(V a, V b, int16_t c) {
    const V k = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(-c)) << 16) |
                                                    static_cast<uint16_t>(c)));
    return Wide{_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
// Low 16 bits of each 32-bit lane (wrapping narrow).
inline V Narrow(Wide w) {
    const V lo = _mm_srai_epi32(_mm_slli_epi32(w.lo, 16), 16);
    const V hi = _mm_srai_epi32(_mm_slli_epi32(w.hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}
inline Wide SarWide(Wide w, int n) {
    return Wide{_mm_sra_epi32(w.lo, _mm_cvtsi32_si128(n)), _mm_sra_epi32(w.hi, _mm_cvtsi32_si128(n))};
}

// Lane select: mask lanes all ones pick a.
inline V Select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// Clamp signed lanes to [lo, hi].
inline V Clamp(V v, int16_t lo, int16_t hi) { return _mm_min_epi16(_mm_max_epi16(v, Set(lo)), Set(hi)); }

// Second and third steps of the 8x8 word transpose: from the word pairs of rows 2k and 2k + 1
// (unpacked low or high halves) to four transposed rows.
inline void TransposeFromPairs(const V a[4], V out[4]) {
    const V b0 = _mm_unpacklo_epi32(a[0], a[1]);
    const V b1 = _mm_unpackhi_epi32(a[0], a[1]);
    const V b2 = _mm_unpacklo_epi32(a[2], a[3]);
    const V b3 = _mm_unpackhi_epi32(a[2], a[3]);
    out[0] = _mm_unpacklo_epi64(b0, b2);
    out[1] = _mm_unpackhi_epi64(b0, b2);
    out[2] = _mm_unpacklo_epi64(b1, b3);
    out[3] = _mm_unpackhi_epi64(b1, b3);
}

// In-place transpose of an 8x8 matrix of words: r[i] lane j becomes r[j] lane i.
inline void Transpose8(V r[8]) {
    V low[4], high[4];
    for (int k = 0; k < 4; ++k) {
        low[k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        high[k] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    TransposeFromPairs(low, r);
    TransposeFromPairs(high, r + 4);
}

// Transpose8 of rows whose lanes kLanes-7 are zero (kLanes 1, 2, 4 or 8): rows kLanes-7 of the
// result are zero, and only the unpacks that feed rows 0..kLanes-1 remain.
template <int kLanes>
[[gnu::always_inline]] inline void TransposeLanes(V r[8]) {
    static_assert(kLanes == 1 || kLanes == 2 || kLanes == 4 || kLanes == 8);
    if constexpr (kLanes == 8) {
        Transpose8(r);
    } else {
        V low[4];
        for (int k = 0; k < 4; ++k) low[k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        TransposeFromPairs(low, r);
        for (int i = kLanes; i < 8; ++i) r[i] = Zero();
    }
}

inline V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }

// ---------------------------------------------------------------------------------------
// Inverse transform flows shared by the full-size, reduced-size and planar routines.

// Forms of the products that vary between the stages of the eight-point inverse.
struct InverseForms {
    Form m, p, t2, o2, k0, k1, k2, k3;
};
// Row stage of 8x8 blocks, entries 1 and 4 (and the planar routine).
constexpr InverseForms kRow88Full{{1, 0}, {1, 0}, {0, 1}, kX15, kX14, kX14, {1, 1}, {2, 1}};
// Row stage of 2-4-8 blocks (all routines), and of 2-4-8 chroma at reduced size.
constexpr InverseForms kRow248{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 1}, {2, 1}};
// Row stage of 8x8 chroma blocks at reduced size.
constexpr InverseForms kRow88Chroma{{1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {1, 1}, {2, 1}};
// Column stage of 8x8 blocks: form A (full size and most reduced bodies) and form B.
constexpr InverseForms kColumnA{{1, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 2}, {1, 2}};
constexpr InverseForms kColumnB{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 2}, {1, 2}};

// Eight-point inverse: z by frequency, out by position.
[[gnu::always_inline]] inline void Inverse8(const V z[8], const InverseForms& f, V out[8]) {
    const V m = Mul(Add(z[6], z[2]), 23170, f.m);
    const V p = Mul(Add(z[2], m), 17734, f.p);
    const V q = Mul(Sub(z[2], m), 21407, Form{1, 1});
    const V s04 = Add(z[0], z[4]);
    const V d04 = Sub(z[0], z[4]);
    const V e0 = Add(s04, p);
    const V e3 = Sub(s04, p);
    const V e1 = Add(d04, q);
    const V e2 = Sub(d04, q);
    const V a = Add(z[3], z[1]);
    const V t2 = Mul(Add(Add(z[7], z[5]), a), 23170, f.t2);
    const V t1 = Mul(Add(z[5], z[3]), 23170, Form{1, 0});
    const V o0 = Add(z[1], t1);
    const V o1 = Sub(z[1], t1);
    const V o2 = Mul(Add(a, t2), 17734, f.o2);
    const V zz = Mul(Sub(a, t2), 21407, Form{1, 1});
    const V k0 = Mul(Add(o0, o2), 8352, f.k0);
    const V k1 = Mul(Add(o1, zz), 9852, f.k1);
    const V k2 = Mul(Sub(o1, zz), 14745, f.k2);
    const V k3 = Mul(Sub(o0, o2), 20995, f.k3);
    out[0] = Add(e0, k0);
    out[1] = Add(e1, k1);
    out[2] = Add(e2, k2);
    out[3] = Add(e3, k3);
    out[4] = Sub(e3, k3);
    out[5] = Sub(e2, k2);
    out[6] = Sub(e1, k1);
    out[7] = Sub(e0, k0);
}

// Four-point inverse: y by frequency, out by position; f is the form of the 17734 product.
[[gnu::always_inline]] inline void Inverse4(const V y[4], Form f, V out[4]) {
    const V m = Mul(Add(y[3], y[1]), 23170, Form{1, 0});
    const V p = Mul(Add(y[1], m), 17734, f);
    const V q = Mul(Sub(y[1], m), 21407, Form{1, 1});
    const V s02 = Add(y[0], y[2]);
    const V d02 = Sub(y[0], y[2]);
    out[0] = Add(s02, p);
    out[1] = Add(d02, q);
    out[2] = Sub(d02, q);
    out[3] = Sub(s02, p);
}

// 2-4-8 vertical stage: rows[0..3] the S rows, rows[4..7] the D rows (lanes = columns);
// writes the eight pixel lines.
[[gnu::always_inline]] inline void Vertical248(const V rows[8], Form fSum, V lines[8]) {
    V f[4];
    V g[4];
    Inverse4(rows, fSum, f);
    Inverse4(rows + 4, Form{0, 1}, g);
    for (int j = 0; j < 4; ++j) {
        lines[2 * j] = Add(f[j], g[j]);
        lines[2 * j + 1] = Sub(f[j], g[j]);
    }
}

}  // namespace simd_lanes

// ---------------------------------------------------------------------------------------
// Block transforms of the SIMD inverse routines (defined in inverse_dct_simd.cpp and
// inverse_dct_reduced_simd.cpp).

namespace simd_lanes {

// Full-size inverse of one block (64 coefficients in scan order) into eight pixel lines
// (lanes = columns), six fraction bits, before any clamp. offset is the level offset added to
// the v = 0 row-stage outputs (8224, or 8192 for the four-sample full-size entry).
void InverseTransformFull(const int16_t* coefficients, bool mode248, int16_t offset, V lines[8]);

// Reduced-size inverse of one block into the four lines of one field (lines 1, 3, 5, 7 when
// oddField, else 0, 2, 4, 6), offset 8224. Luma: four-point row stage over the four lowest
// horizontal frequencies (lanes 0-3 hold half-size columns 0-3); chroma: the eight-point row
// stage (lanes = all eight columns). column88 is the column-stage form of 8x8 blocks.
void InverseTransformReduced(const int16_t* coefficients, bool mode248, bool luma,
                             const InverseForms& column88, bool oddField, V lines[4]);

}  // namespace simd_lanes

namespace inverse_simd {

// The prescale multipliers by horizontal frequency h (lanes = working row: v for 8x8, S(0..3)
// then D(0..3) for 2-4-8).
struct Tables {
    int16_t weights88[8][8];
    int16_t weights248[8][8];
    int16_t halfLuma88[8][8];   // half-size luma multipliers (h = 0..3 used)
    int16_t halfLuma248[8][8];
    int16_t weights88Pair[8][8];  // weights88 of working rows 0-3 in lanes 0-3 and again in 4-7
};
const Tables& GetTables();

// A block's scan-order coefficients in working order: row h holds horizontal frequency h,
// lane r working row r (v for 8x8; S(0..3) then D(0..3) for 2-4-8).
void GatherWorkingRows(const int16_t* coefficients, bool mode248, simd_lanes::V rows[8]);

}  // namespace inverse_simd

struct KernelContext;

namespace simd_lanes {

// Bytes of one block's half-size picture: four lines of four samples (eight for a chroma
// block whose decBlockFlagX entry is set).
struct ByteBlock {
    uint8_t v[4][8];
};

// Half-size bytes of every block of a macroblock, column-stage form A throughout: luma blocks
// 0..decLumaBlocks-1, chroma blocks up to decLastBlock; the others stay 0.
void HalfSizeByteBlocks(const int16_t* coefficients, const KernelContext& c, uint32_t dctModes,
                        ByteBlock bytes[6]);

}  // namespace simd_lanes
