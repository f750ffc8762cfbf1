// Full-resolution inverse DCT objects, SSE2 forms.
//
// A block is held in eight registers, register j holding Z[8j .. 8j + 7], so that the first
// pass runs on the eight groups at once (lane = group k); its outputs are transposed and the
// second pass runs on the eight columns at once (lane = column n), leaving output row r in
// register r. The 8-bit twin computes in 16-bit lanes, the 10-bit twin in 32-bit lanes,
// packed to 16 bits for the transposition. Unaligned loads and stores throughout; no MMX.
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "transforms/dct_inverse_common.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_simd_lanes.h"

namespace {

using dct_inverse::BlockTarget;
using dct_inverse::Butterfly;
using dct_simd::NaturalToInternal;
using dct_simd::Reorder;
using dct_simd::V;
using dct_simd::Wide;
namespace w = dct_simd;

// 16-bit lanes: sums wrap, a product is (v c + 2^(s-1)) >> s formed in 32 bits and saturated.
struct Lanes16 {
    static V Sum(V a, V b) { return _mm_add_epi16(a, b); }
    static V Dif(V a, V b) { return _mm_sub_epi16(a, b); }
    static V OpSum(V a, V b) { return _mm_add_epi16(a, b); }
    static V OpDif(V a, V b) { return _mm_sub_epi16(a, b); }
    template <int c, int s>
    static V Mul(V v) {
        if constexpr (s == 15 && c < 32768) {
            // |v c| < 2^30: the result fits 16 bits. v c = hi 2^16 + lo (lo unsigned), and
            // (lo + 2^14) >> 15 = ((lo >> 14) + 1) >> 1.
            const V k = _mm_set1_epi16(static_cast<int16_t>(c));
            const V hi = _mm_mulhi_epi16(v, k), lo = _mm_mullo_epi16(v, k);
            return _mm_add_epi16(_mm_add_epi16(hi, hi), _mm_avg_epu16(_mm_srli_epi16(lo, 14), _mm_setzero_si128()));
        }
        // (v, 1) . (c, 2^(s-1)) per 32-bit lane.
        const V k = _mm_set1_epi32(static_cast<int32_t>((1u << (s - 1)) << 16 | uint32_t{c}));
        const V one = _mm_set1_epi16(1);
        const V lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), k), s);
        const V hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), k), s);
        return _mm_packs_epi32(lo, hi);
    }
    template <int c, int s>
    static V MulHalved(V v) {
        return Mul<c, s>(v);
    }
    static V OutSum(V a, V b) { return _mm_add_epi16(a, b); }
    static V OutDif(V a, V b) { return _mm_sub_epi16(a, b); }
};

// 32-bit lanes, every value and product wrapping at 32 bits (the portable 10-bit arithmetic).
struct Lanes32 {
    static Wide Sum(Wide a, Wide b) { return w::Add(a, b); }
    static Wide Dif(Wide a, Wide b) { return w::Sub(a, b); }
    static Wide OpSum(Wide a, Wide b) { return w::Add(a, b); }
    static Wide OpDif(Wide a, Wide b) { return w::Sub(a, b); }
    template <int c, int s>
    static Wide Mul(Wide v) {
        return w::Sar<s>(w::AddConst(w::Mul(v, uint16_t{c}), 1 << (s - 1)));
    }
    template <int c, int s>
    static Wide MulHalved(Wide v) {
        return Mul<c, s>(v);
    }
    static Wide OutSum(Wide a, Wide b) { return w::Add(a, b); }
    static Wide OutDif(Wide a, Wide b) { return w::Sub(a, b); }
};
struct Lanes32Second : Lanes32 {
    template <int c, int s>
    static Wide MulHalved(Wide v) {
        return Mul<c, s - 1>(w::Sar<1>(v));
    }
};

inline V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
inline void StoreRows(const BlockTarget& target, const V rows[8]) {
    for (int r = 0; r < 8; ++r) Store(target.base + target.rows[r], rows[r]);
}

inline V Clamp(V v, int16_t lo, int16_t hi) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(lo)), _mm_set1_epi16(hi));
}


// ---------------------------------------------------------------------------------------
// 8-bit twin.

void MismatchControl(V z[8]) {
    V columns = z[0];
    for (int j = 1; j < 8; ++j) columns = _mm_add_epi16(columns, z[j]);  // column sums, 16-bit
    V sum = _mm_madd_epi16(columns, _mm_set1_epi16(1));                  // added as 32-bit values
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t total = _mm_cvtsi128_si32(sum);
    const uint32_t magnitude = total < 0 ? 0u - static_cast<uint32_t>(total) : static_cast<uint32_t>(total);
    if ((magnitude & 16) == 0) z[7] = _mm_xor_si128(z[7], _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 16));
}

void BlockOpt8(const CInverseDCT& dct, const int16_t* c, uint8_t, const uint16_t* weights, const BlockTarget& target) {
    V z[8];
    for (int j = 0; j < 8; ++j) z[j] = Load(c + 8 * j);
    if (weights != nullptr) {
        for (int j = 0; j < 8; ++j) {
            const Wide p = w::Product(z[j], Load(weights + 8 * j));
            z[j] = _mm_packs_epi32(p.lo, p.hi);
        }
    }
    const bool natural = dct.naturalOrderInput == 1;
    if (dct.zigzagInput == 1) {
        Reorder(z, natural ? dct_inverse::kZigzagToNatural : dct_inverse::kZigzagToInternal);
    } else if (natural) {
        NaturalToInternal(z);
    }
    if (dct.saturateInput == 1) {
        const V shift = _mm_cvtsi32_si128(dct.rawOutput == 1 ? 3 : 4);
        for (int j = 0; j < 8; ++j) z[j] = _mm_sll_epi16(Clamp(z[j], -1024, 1023), shift);
    }
    if (dct.mismatchControl == 1) MismatchControl(z);

    // Prescale: d = 2Z, (d - ((d K) >> 16)) >> 1.
    const V nearDC = _mm_setr_epi16(32767, 32767, 19200, 19200, 19200, 19200, 19200, 19200);
    const V farDC = _mm_setr_epi16(19200, 19200, 8, 8, 8, 8, 8, 8);
    for (int j = 0; j < 8; ++j) {
        const V d = _mm_add_epi16(z[j], z[j]);
        z[j] = _mm_srai_epi16(_mm_sub_epi16(d, _mm_mulhi_epi16(d, j < 2 ? nearDC : farDC)), 1);
    }

    V p[8], y[8];
    Butterfly<Lanes16>(z, p);
    simd_lanes::Transpose8(p);
    Butterfly<Lanes16>(p, y);

    const uint32_t raw = dct.rawOutput;
    const int scale = target.planar ? 2 : 6;
    for (int r = 0; r < 8; ++r) {
        const int16_t odd = static_cast<int16_t>(r & 1);
        V v;
        if (raw == 1) {
            v = _mm_srai_epi16(_mm_add_epi16(y[r], _mm_set1_epi16(static_cast<int16_t>(16 - odd))), 5);
            if (target.planar) v = _mm_slli_epi16(v, 2);
        } else {
            v = _mm_srai_epi16(_mm_add_epi16(y[r], _mm_set1_epi16(static_cast<int16_t>(8224 - odd))), 6);
            if (raw == 0) v = Clamp(v, 0, 255);
            v = _mm_sll_epi16(v, _mm_cvtsi32_si128(scale));
        }
        y[r] = v;
    }
    StoreRows(target, y);
}

// ---------------------------------------------------------------------------------------
// 10-bit twin.

void BlockOpt10(const CInverseDCT& dct, const int16_t* c, uint8_t, const uint16_t* weights, const BlockTarget& target) {
    V z[8];
    for (int j = 0; j < 8; ++j) z[j] = Load(c + 8 * j);
    const bool natural = dct.naturalOrderInput == 1;
    if (weights != nullptr) {
        // (c w) >> 3 saturated, in input (zigzag) order, then into internal order; natural
        // order undoes the bit reversal.
        for (int j = 0; j < 8; ++j) {
            const Wide p = w::Sar<3>(w::Product(z[j], Load(weights + 8 * j)));
            z[j] = _mm_packs_epi32(p.lo, p.hi);
        }
        Reorder(z, natural ? dct_inverse::kZigzagToNatural : dct_inverse::kZigzagToInternal);
    } else if (natural) {
        NaturalToInternal(z);
    }

    // Exact prescale (16 Z F + 16384) >> 15 = (Z F + 1024) >> 11: (Z, 1) . (F, 1024).
    const V nearLo = _mm_setr_epi16(16384, 1024, 16384, 1024, 23168, 1024, 23168, 1024);
    const V nearHi = _mm_setr_epi16(23168, 1024, 23168, 1024, 23168, 1024, 23168, 1024);
    const V farLo = _mm_setr_epi16(23168, 1024, 23168, 1024, 32767, 1024, 32767, 1024);
    const V farHi = _mm_setr_epi16(32767, 1024, 32767, 1024, 32767, 1024, 32767, 1024);
    const V one = _mm_set1_epi16(1);
    Wide x[8];
    for (int j = 0; j < 8; ++j) {
        const bool near = j < 2;
        x[j] = w::Sar<11>(Wide{_mm_madd_epi16(_mm_unpacklo_epi16(z[j], one), near ? nearLo : farLo),
                               _mm_madd_epi16(_mm_unpackhi_epi16(z[j], one), near ? nearHi : farHi)});
    }

    Wide y[8];
    Butterfly<Lanes32>(x, y);
    V p[8];
    for (int n = 0; n < 8; ++n) {
        const Wide h = w::Sar<1>(w::AddConst(y[n], 1));
        p[n] = _mm_packs_epi32(h.lo, h.hi);  // saturated to 16 bits
    }
    simd_lanes::Transpose8(p);
    for (int k = 0; k < 8; ++k) x[k] = w::Widen(p[k]);
    Butterfly<Lanes32Second>(x, y);

    const bool raw = dct.rawOutput == 1;
    V out[8];
    for (int r = 0; r < 8; ++r) {
        const int32_t R = r == 1 || r == 4 ? 16 : 15;
        if (raw) {
            out[r] = w::Narrow(w::Sar<5>(w::AddConst(y[r], R)));
        } else {
            const Wide v = w::Sar<5>(w::AddConst(y[r], 16384 + R));
            out[r] = Clamp(_mm_packs_epi32(v.lo, v.hi), 0, 1023);
            if (!target.planar) out[r] = _mm_slli_epi16(out[r], 4);
        }
    }
    StoreRows(target, out);
}

}  // namespace

int32_t COptIDCT_8Bit_FullRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t blockCount,
                                              const uint8_t* blockKinds, const IDCTPlacement* placement) {
    constexpr dct_inverse::CallForm kForm{.skipByUnit = true, .interleaveChroma = true};
    return dct_inverse::RunCall(*this, kForm, coefficients, destination, blockCount, blockKinds, placement, BlockOpt8);
}

int32_t COptIDCT_10Bit_FullRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t blockCount,
                                               const uint8_t* blockKinds, const IDCTPlacement* placement) {
    constexpr dct_inverse::CallForm kForm{.chromaPlanes = dct_inverse::ChromaPlanes::kThirdThenSecond,
                                          .skipByUnit = true,
                                          .firstKindFourMeansLuma = true};
    return dct_inverse::RunCall(*this, kForm, coefficients, destination, blockCount, blockKinds, placement, BlockOpt10);
}
