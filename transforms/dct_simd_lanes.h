// 32-bit lane arithmetic for the SSE2 transform objects, on top of the 16-bit lane helpers of
// the block kernels: eight 32-bit lanes as a Wide pair (lanes 0-3 in lo, 4-7 in hi), exact
// products of 16-bit lanes, wrapping products of 32-bit lanes by 16-bit constants, and an 8x8
// transpose of 32-bit lanes; coefficient reorders of a block held in eight registers.
// Every 32-bit sum and product wraps modulo 2^32, as 32-bit integer code does.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "dv/kernels/simd_lanes.h"
#include "formatters/simd_helpers.h"
#include "transforms/dct_inverse_common.h"
#include "transforms/dct_tables.h"

namespace dct_simd {

using V = simd_lanes::V;
using Wide = simd_lanes::Wide;
using simd_lanes::Narrow;

inline Wide Add(Wide a, Wide b) { return Wide{_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Wide Sub(Wide a, Wide b) { return Wide{_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
inline Wide AddConst(Wide a, int32_t c) {
    const V k = _mm_set1_epi32(c);
    return Wide{_mm_add_epi32(a.lo, k), _mm_add_epi32(a.hi, k)};
}
template <int n>
inline Wide Sar(Wide a) {
    return Wide{_mm_srai_epi32(a.lo, n), _mm_srai_epi32(a.hi, n)};
}
template <int n>
inline Wide Shl(Wide a) {
    return Wide{_mm_slli_epi32(a.lo, n), _mm_slli_epi32(a.hi, n)};
}
// Lanes of a where the mask lanes are all ones, else of b.
inline Wide Select(Wide mask, Wide a, Wide b) {
    return Wide{simd_lanes::Select(mask.lo, a.lo, b.lo), simd_lanes::Select(mask.hi, a.hi, b.hi)};
}

// Sign extension of eight 16-bit lanes.
inline Wide Widen(V v) { return Wide{simd::WidenLoI16(v), simd::WidenHiI16(v)}; }

// Exact 32-bit products of 16-bit lanes: a * ka + b * kb, and v * k (k per lane).
inline Wide PairProduct(V a, V b, int16_t ka, int16_t kb) {
    const V k = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(kb)) << 16) |
                                                    static_cast<uint16_t>(ka)));
    return Wide{_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
}
inline Wide Product(V v, V k) {
    const V lo = _mm_mullo_epi16(v, k);
    const V hi = _mm_mulhi_epi16(v, k);
    return Wide{_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)};
}
inline Wide Product(V v, int16_t k) { return Product(v, _mm_set1_epi16(k)); }

// Low 32 bits of a * k in each 32-bit lane, for k in 0..65535 held in both 16-bit halves of
// its lane: a = ah * 2^16 + al gives al * k + 2^16 * (ah * k), and the low half of the
// unsigned product is that of the signed one.
inline V MulLoU16(V a, V k16) {
    return _mm_add_epi32(_mm_mullo_epi16(a, k16), _mm_slli_epi32(_mm_mulhi_epu16(a, k16), 16));
}
inline Wide Mul(Wide a, uint16_t k) {
    const V k16 = _mm_set1_epi16(static_cast<int16_t>(k));
    return Wide{MulLoU16(a.lo, k16), MulLoU16(a.hi, k16)};
}
// k16: each lane's k (0..65535) in both of its 16-bit halves.
inline Wide Mul(Wide a, Wide k16) { return Wide{MulLoU16(a.lo, k16.lo), MulLoU16(a.hi, k16.hi)}; }

// Transposes the 8x8 matrix of 32-bit lanes r[i] lane j -> r[j] lane i, in place.
inline void Transpose4(V& r0, V& r1, V& r2, V& r3) {
    const V t0 = _mm_unpacklo_epi32(r0, r1);
    const V t1 = _mm_unpacklo_epi32(r2, r3);
    const V t2 = _mm_unpackhi_epi32(r0, r1);
    const V t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}
inline void Transpose8(Wide r[8]) {
    Transpose4(r[0].lo, r[1].lo, r[2].lo, r[3].lo);
    Transpose4(r[4].hi, r[5].hi, r[6].hi, r[7].hi);
    Transpose4(r[0].hi, r[1].hi, r[2].hi, r[3].hi);
    Transpose4(r[4].lo, r[5].lo, r[6].lo, r[7].lo);
    // The off-diagonal quarters trade places.
    for (int i = 0; i < 4; ++i) {
        const V t = r[i].hi;
        r[i].hi = r[4 + i].lo;
        r[4 + i].lo = t;
    }
}

// A block in eight registers, register j holding Z[8j .. 8j + 7]: Z[p] = Z[order[p]] through
// the frame.
inline void Reorder(V z[8], const std::array<uint8_t, 64>& order) {
    alignas(16) int16_t in[64], out[64];
    for (int j = 0; j < 8; ++j) _mm_store_si128(reinterpret_cast<V*>(in + 8 * j), z[j]);
    dct_inverse::Permute(in, order, out);
    for (int j = 0; j < 8; ++j) z[j] = _mm_load_si128(reinterpret_cast<const V*>(out + 8 * j));
}

// Natural order into internal order: Z'[8j + k] = Z[8 rev3(k) + rev3(j)], a transposition of
// the registers taken and given in bit-reversed order.
inline void NaturalToInternal(V z[8]) {
    V t[8];
    for (int i = 0; i < 8; ++i) t[i] = z[kBitReversed3[i]];
    simd_lanes::Transpose8(t);
    for (int j = 0; j < 8; ++j) z[j] = t[kBitReversed3[j]];
}

}  // namespace dct_simd
