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
// A load from a 16-byte aligned table (which a product can take as its memory operand).
inline V LoadAligned(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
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

// ---------------------------------------------------------------------------------------
// Hand-scheduled forms of the 8-8 row stage (Inverse8 with kRow88Full), the column stage
// (Inverse8 with kColumnA) and the transpose (Transpose8), for blocks with terms at every
// frequency. Two-operand SSE2 destroys one input of every operation; these orders let each
// butterfly destroy an input that dies in it and read every multiplier from memory, so that
// only the copies the data flow forces remain and the eight values and one temporary stay in
// registers (the compiler's schedule of the general forms copies more and spills). The same
// operations on the same values, so the same results, as those forms.

// The registers the schedules leave their results in, as rows 0-7.
[[gnu::always_inline]] inline void Put8(V out[8], V v0, V v1, V v2, V v3, V v4, V v5, V v6, V v7) {
    const V v[8] = {v0, v1, v2, v3, v4, v5, v6, v7};
    for (int i = 0; i < 8; ++i) out[i] = v[i];
}

struct alignas(16) Lanes8 {
    int16_t v[8];
};
constexpr Lanes8 Splat8(int16_t c) { return Lanes8{{c, c, c, c, c, c, c, c}}; }
// The multipliers; the X15 and X14 products of 17734, 8352 and 9852 are the high half of
// v * (c << 1) or (c << 2), read as a signed word, plus v (as in ProductShifted).
struct InverseMultipliers {
    Lanes8 k23170 = Splat8(23170), k17734 = Splat8(17734), k21407 = Splat8(21407), k8352 = Splat8(8352),
           k9852 = Splat8(9852), k14745 = Splat8(14745), k20995 = Splat8(20995),
           x15k17734 = Splat8(static_cast<int16_t>((17734 << 1) - 65536)),
           x14k8352 = Splat8(static_cast<int16_t>((8352 << 2) - 65536)),
           x14k9852 = Splat8(static_cast<int16_t>((9852 << 2) - 65536));
};
inline constexpr InverseMultipliers kInverseMultipliers{};

// The steps both stages share. With z6 = m: t = z2 + m, z2 = z2 - m;
#define SIMD_LANES_EVEN_PQ "movdqa %[z2], %[t]\n\tpaddw %[z6], %[t]\n\tpsubw %[z6], %[z2]\n\t"
// with t = p: z2 = q, z4/z6 = e0/e3, t/z0 = e1/e2:
#define SIMD_LANES_EVEN_E                                                                          \
    "psllw $1, %[z2]\n\tpmulhw %[k21407], %[z2]\n\tpsllw $1, %[z2]\n\tmovdqa %[z0], %[z6]\n\t"   \
    "paddw %[z4], %[z6]\n\tpsubw %[z4], %[z0]\n\tmovdqa %[z6], %[z4]\n\tpaddw %[t], %[z4]\n\t"   \
    "psubw %[t], %[z6]\n\tmovdqa %[z0], %[t]\n\tpaddw %[z2], %[t]\n\tpsubw %[z2], %[z0]\n\t"
// with z5 = t1, z7 = t2: z2/z1 = o0/o1, z5/z3 = a + t2, a - t2 (or their halves, from the
// halves of a and t2):
#define SIMD_LANES_ODD_O                                                                           \
    "movdqa %[z1], %[z2]\n\tpaddw %[z5], %[z2]\n\tpsubw %[z5], %[z1]\n\tmovdqa %[z3], %[z5]\n\t" \
    "paddw %[z7], %[z5]\n\tpsubw %[z7], %[z3]\n\t"
// with z5 = o2: z7/z2 = o0 + o2, o0 - o2:
#define SIMD_LANES_ODD_K03 "movdqa %[z2], %[z7]\n\tpaddw %[z5], %[z7]\n\tpsubw %[z5], %[z2]\n\t"
// z5/z1 = o1 + zz, o1 - zz:
#define SIMD_LANES_ODD_K12 "movdqa %[z1], %[z5]\n\tpaddw %[z3], %[z5]\n\tpsubw %[z3], %[z1]\n\t"
// with k0..k3 in z7 z5 z1 z2, the outputs 0-7 into z3 z7 z5 z1 z6 z0 t z4:
#define SIMD_LANES_OUTPUTS                                                                         \
    "movdqa %[z4], %[z3]\n\tpaddw %[z7], %[z3]\n\tpsubw %[z7], %[z4]\n\tmovdqa %[t], %[z7]\n\t"  \
    "paddw %[z5], %[z7]\n\tpsubw %[z5], %[t]\n\tmovdqa %[z0], %[z5]\n\tpaddw %[z1], %[z5]\n\t"   \
    "psubw %[z1], %[z0]\n\tmovdqa %[z6], %[z1]\n\tpaddw %[z2], %[z1]\n\tpsubw %[z2], %[z6]"
#define SIMD_LANES_STAGE_OPERANDS                                                                   \
    [z0] "+x"(z0), [z1] "+x"(z1), [z2] "+x"(z2), [z3] "+x"(z3), [z4] "+x"(z4), [z5] "+x"(z5),     \
        [z6] "+x"(z6), [z7] "+x"(z7), [t] "=&x"(t)
#define SIMD_LANES_MULTIPLIERS                                                                        \
    [k23170] "m"(k.k23170), [k17734] "m"(k.k17734), [k21407] "m"(k.k21407), [k8352] "m"(k.k8352),   \
        [k9852] "m"(k.k9852), [k14745] "m"(k.k14745), [k20995] "m"(k.k20995),                        \
        [x15k17734] "m"(k.x15k17734), [x14k8352] "m"(k.x14k8352), [x14k9852] "m"(k.x14k9852)

// The row stage with its prescale: Inverse8(z, kRow88Full, out) (or kRow248 with k248) of
// z[h] = hi(c[h], weights[h]) << 1 (weights 16-byte aligned). The prescale's shifts are taken
// once for sums (a shift of a wrapping sum is the sum of the shifted terms).
template <bool k248>
[[gnu::always_inline]] inline void InverseRowScheduled(const V c[8], const int16_t (&weights)[8][8], V out[8]) {
    const InverseMultipliers& k = kInverseMultipliers;
    V z0 = c[0], z1 = c[1], z2 = c[2], z3 = c[3], z4 = c[4], z5 = c[5], z6 = c[6], z7 = c[7], t;
    // The products; z6 = m from (z6 + z2) << 2, z0 z2 z4 shifted; the odd sums, then shifted.
#define SIMD_LANES_ROW_PRODUCTS                                                                          \
    "pmulhw (%[w]), %[z0]\n\tpmulhw 16(%[w]), %[z1]\n\tpmulhw 32(%[w]), %[z2]\n\tpmulhw 48(%[w]), %[z3]\n\t" \
    "pmulhw 64(%[w]), %[z4]\n\tpmulhw 80(%[w]), %[z5]\n\tpmulhw 96(%[w]), %[z6]\n\tpmulhw 112(%[w]), %[z7]\n\t" \
    "paddw %[z2], %[z6]\n\tpsllw $2, %[z6]\n\tpsllw $1, %[z2]\n\tpmulhw %[k23170], %[z6]\n\t"            \
    "psllw $1, %[z0]\n\tpsllw $1, %[z4]\n\t"                                                              \
    "paddw %[z5], %[z7]\n\tpaddw %[z3], %[z5]\n\tpaddw %[z1], %[z3]\n\tpaddw %[z3], %[z7]\n\t"           \
    "psllw $2, %[z5]\n\tpsllw $1, %[z1]\n\t"
#define SIMD_LANES_ROW_EVEN SIMD_LANES_EVEN_PQ "psllw $1, %[t]\n\tpmulhw %[k17734], %[t]\n\t" SIMD_LANES_EVEN_E
    if constexpr (!k248) {
        // a and t2 kept at half until their sum and difference. p (1, 0); o2 X15; k0 X14;
        // k3 (2, 1); k1 X14; k2 (1, 1).
        asm(SIMD_LANES_ROW_PRODUCTS "psllw $1, %[z7]\n\t" SIMD_LANES_ROW_EVEN
            "pmulhw %[k23170], %[z5]\n\tpmulhw %[k23170], %[z7]\n\t" SIMD_LANES_ODD_O
            "psllw $1, %[z5]\n\tpsllw $2, %[z3]\n\tpmulhw %[k21407], %[z3]\n\tpsllw $1, %[z3]\n\t"
            "movdqa %[z5], %[z7]\n\tpmulhw %[x15k17734], %[z7]\n\tpaddw %[z7], %[z5]\n\t" SIMD_LANES_ODD_K03
            "movdqa %[z7], %[z5]\n\tpmulhw %[x14k8352], %[z5]\n\tpaddw %[z5], %[z7]\n\t"
            "psllw $2, %[z2]\n\tpmulhw %[k20995], %[z2]\n\tpsllw $1, %[z2]\n\t" SIMD_LANES_ODD_K12
            "movdqa %[z5], %[z3]\n\tpmulhw %[x14k9852], %[z3]\n\tpaddw %[z3], %[z5]\n\t"
            "psllw $1, %[z1]\n\tpmulhw %[k14745], %[z1]\n\tpsllw $1, %[z1]\n\t" SIMD_LANES_OUTPUTS
            : SIMD_LANES_STAGE_OPERANDS
            : SIMD_LANES_MULTIPLIERS, [w] "r"(&weights[0][0]), "m"(weights));
    } else {
        // t2 (1, 0) from the sum shifted twice; p (1, 0); o2 (1, 0); k0..k2 (1, 1); k3 (2, 1).
        asm(SIMD_LANES_ROW_PRODUCTS "psllw $2, %[z7]\n\tpsllw $1, %[z3]\n\t" SIMD_LANES_ROW_EVEN
            "pmulhw %[k23170], %[z5]\n\tpmulhw %[k23170], %[z7]\n\t" SIMD_LANES_ODD_O
            "psllw $1, %[z3]\n\tpmulhw %[k21407], %[z3]\n\tpsllw $1, %[z3]\n\t"
            "psllw $1, %[z5]\n\tpmulhw %[k17734], %[z5]\n\t" SIMD_LANES_ODD_K03
            "psllw $1, %[z7]\n\tpmulhw %[k8352], %[z7]\n\tpsllw $1, %[z7]\n\t"
            "psllw $2, %[z2]\n\tpmulhw %[k20995], %[z2]\n\tpsllw $1, %[z2]\n\t" SIMD_LANES_ODD_K12
            "psllw $1, %[z5]\n\tpmulhw %[k9852], %[z5]\n\tpsllw $1, %[z5]\n\t"
            "psllw $1, %[z1]\n\tpmulhw %[k14745], %[z1]\n\tpsllw $1, %[z1]\n\t" SIMD_LANES_OUTPUTS
            : SIMD_LANES_STAGE_OPERANDS
            : SIMD_LANES_MULTIPLIERS, [w] "r"(&weights[0][0]), "m"(weights));
    }
#undef SIMD_LANES_ROW_PRODUCTS
#undef SIMD_LANES_ROW_EVEN
    Put8(out, z3, z7, z5, z1, z6, z0, t, z4);
}

// Inverse8(z, kColumnA, out).
[[gnu::always_inline]] inline void InverseColumnAScheduled(const V z[8], V out[8]) {
    const InverseMultipliers& k = kInverseMultipliers;
    V z0 = z[0], z1 = z[1], z2 = z[2], z3 = z[3], z4 = z[4], z5 = z[5], z6 = z[6], z7 = z[7], t;
    // m, p (0, 1); the odd sums; o2 (0, 1); k0 (0, 2); k3 (1, 2); k1 (0, 2); k2 (0, 2).
    asm("paddw %[z2], %[z6]\n\tpsllw $1, %[z6]\n\tpmulhw %[k23170], %[z6]\n\t" SIMD_LANES_EVEN_PQ
        "pmulhw %[k17734], %[t]\n\tpsllw $1, %[t]\n\t" SIMD_LANES_EVEN_E
        "paddw %[z5], %[z7]\n\tpaddw %[z3], %[z5]\n\tpaddw %[z1], %[z3]\n\tpaddw %[z3], %[z7]\n\t"
        "psllw $1, %[z5]\n\tpmulhw %[k23170], %[z5]\n\tpmulhw %[k23170], %[z7]\n\tpsllw $1, %[z7]\n\t" SIMD_LANES_ODD_O
        "psllw $1, %[z3]\n\tpmulhw %[k21407], %[z3]\n\tpsllw $1, %[z3]\n\t"
        "pmulhw %[k17734], %[z5]\n\tpsllw $1, %[z5]\n\t" SIMD_LANES_ODD_K03
        "pmulhw %[k8352], %[z7]\n\tpsllw $2, %[z7]\n\t"
        "psllw $1, %[z2]\n\tpmulhw %[k20995], %[z2]\n\tpsllw $2, %[z2]\n\t" SIMD_LANES_ODD_K12
        "pmulhw %[k9852], %[z5]\n\tpsllw $2, %[z5]\n\t"
        "pmulhw %[k14745], %[z1]\n\tpsllw $2, %[z1]\n\t" SIMD_LANES_OUTPUTS
        : SIMD_LANES_STAGE_OPERANDS
        : SIMD_LANES_MULTIPLIERS);
    Put8(out, z3, z7, z5, z1, z6, z0, t, z4);
}
#undef SIMD_LANES_EVEN_PQ
#undef SIMD_LANES_EVEN_E
#undef SIMD_LANES_ODD_O
#undef SIMD_LANES_ODD_K03
#undef SIMD_LANES_ODD_K12
#undef SIMD_LANES_OUTPUTS
#undef SIMD_LANES_STAGE_OPERANDS
#undef SIMD_LANES_MULTIPLIERS

// Transpose8(r), one copy per unpack pair.
[[gnu::always_inline]] inline void Transpose8Scheduled(V r[8]) {
    V r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7], t;
    asm(// Word pairs: lows in r0 r2 r4 r6, highs in t r1 r3 r5.
        "movdqa %[r0], %[t]\n\t"
        "punpcklwd %[r1], %[r0]\n\t"
        "punpckhwd %[r1], %[t]\n\t"
        "movdqa %[r2], %[r1]\n\t"
        "punpcklwd %[r3], %[r2]\n\t"
        "punpckhwd %[r3], %[r1]\n\t"
        "movdqa %[r4], %[r3]\n\t"
        "punpcklwd %[r5], %[r4]\n\t"
        "punpckhwd %[r5], %[r3]\n\t"
        "movdqa %[r6], %[r5]\n\t"
        "punpcklwd %[r7], %[r6]\n\t"
        "punpckhwd %[r7], %[r5]\n\t"
        // From the lows: rows 0-3 in r0 r6 r7 r4.
        "movdqa %[r0], %[r7]\n\t"
        "punpckldq %[r2], %[r0]\n\t"
        "punpckhdq %[r2], %[r7]\n\t"
        "movdqa %[r4], %[r2]\n\t"
        "punpckldq %[r6], %[r4]\n\t"
        "punpckhdq %[r6], %[r2]\n\t"
        "movdqa %[r0], %[r6]\n\t"
        "punpcklqdq %[r4], %[r0]\n\t"
        "punpckhqdq %[r4], %[r6]\n\t"
        "movdqa %[r7], %[r4]\n\t"
        "punpcklqdq %[r2], %[r7]\n\t"
        "punpckhqdq %[r2], %[r4]\n\t"
        // From the highs: rows 4-7 in t r5 r2 r3.
        "movdqa %[t], %[r2]\n\t"
        "punpckldq %[r1], %[t]\n\t"
        "punpckhdq %[r1], %[r2]\n\t"
        "movdqa %[r3], %[r1]\n\t"
        "punpckldq %[r5], %[r3]\n\t"
        "punpckhdq %[r5], %[r1]\n\t"
        "movdqa %[t], %[r5]\n\t"
        "punpcklqdq %[r3], %[t]\n\t"
        "punpckhqdq %[r3], %[r5]\n\t"
        "movdqa %[r2], %[r3]\n\t"
        "punpcklqdq %[r1], %[r2]\n\t"
        "punpckhqdq %[r1], %[r3]"
        : [r0] "+x"(r0), [r1] "+x"(r1), [r2] "+x"(r2), [r3] "+x"(r3), [r4] "+x"(r4), [r5] "+x"(r5),
          [r6] "+x"(r6), [r7] "+x"(r7), [t] "=&x"(t));
    Put8(r, r0, r6, r7, r4, t, r5, r2, r3);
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
// then D(0..3) for 2-4-8). Aligned, so that the products read their rows from memory
// (LoadAligned).
struct alignas(16) Tables {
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
