// Half- and quarter-resolution inverse DCT objects, SSE2 forms.
//
// The working array is eight registers of eight 16-bit lanes, register i holding position i of
// the eight working rows (lane c = T[c][i]), which is row i of the block in internal order; the
// horizontal pass runs on the eight rows at once. Its four output columns are transposed so
// that the vertical pass runs on the four columns at once (lanes 0-3), leaving block line y in
// register y. Every sum wraps at 16 bits and every product is the high half of a 16 x 16-bit
// product (truncated, also where the 8-bit portable class rounds). Unaligned loads and stores
// throughout; no MMX register is used, so the MMX state stays clear.
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "transforms/dct_inverse_reduced.h"
#include "transforms/dct_inverse_reduced_steps.h"
#include "transforms/dct_simd_lanes.h"
#include "transforms/dct_tables.h"

namespace {

using dct_inverse::BlockTarget;
using dct_reduced::Form;
using dct_reduced::InputRoute;
using dct_reduced::PassForms;
using dct_reduced::ReducedCall;
using dct_simd::V;

struct Lanes {
    using T = V;
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V W(V a) { return a; }
    template <int n>
    static V Shl(V a) {
        if constexpr (n == 0) return a;
        return _mm_slli_epi16(a, n);
    }
    static V K(int16_t c) { return _mm_set1_epi16(c); }
    template <Form f, bool>
    static V Prod(V a, V k) {
        if constexpr (f.a > 0) a = _mm_slli_epi16(a, f.a);
        V h = _mm_mulhi_epi16(a, k);
        if constexpr (f.b > 0) h = _mm_slli_epi16(h, f.b);
        return h;
    }
};

// The 8-bit luma vertical pass takes u = H(2 (j5 + j6)).
constexpr PassForms kPasses8Lanes = [] {
    PassForms f = dct_reduced::kPasses8;
    f.lumaColumn.u = dct_reduced::kH2;
    return f;
}();

// Weight vectors, lane c the weight of working row c: chroma position i (32764 where the
// table has 32767), luma position 2j.
using LaneWeights = std::array<std::array<int16_t, 8>, 8>;
alignas(16) constexpr LaneWeights kChromaLaneWeights = [] {
    LaneWeights t{};
    for (size_t i = 0; i < 8; ++i)
        for (size_t c = 0; c < 8; ++c) {
            const int16_t w = HalfResChromaWeights[8 * c + i];
            t[i][c] = w == 32767 ? int16_t{32764} : w;
        }
    return t;
}();
alignas(16) constexpr LaneWeights kLumaLaneWeights = [] {
    LaneWeights t{};
    for (size_t j = 0; j < 4; ++j)
        for (size_t c = 0; c < 8; ++c) t[j][c] = HalfResLumaWeights[4 * c + j];
    return t;
}();

inline V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
inline V LaneWeight(const LaneWeights& t, size_t i) { return _mm_load_si128(reinterpret_cast<const V*>(t[i].data())); }

// Word patterns of rows built from lanes 0-3 of two lines a and b.
inline V Lines(V a, V b) { return _mm_unpacklo_epi64(a, b); }
// a0 a2 b0 b2 a0 a0 b0 b0.
inline V PickCopies(V a, V b) {
    const V x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(Lines(a, b), _MM_SHUFFLE(0, 0, 2, 0)), _MM_SHUFFLE(0, 0, 2, 0));
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));
}
// a0 a2 b0 b2 0 0 0 0.
inline V PickZero(V a, V b) { return _mm_move_epi64(PickCopies(a, b)); }
// Neighbouring columns averaged, rounding up, of non-negative lanes:
// (a0 + a1 + 1) >> 1, (a2 + a3 + 1) >> 1, the same of b, 0 0 0 0.
inline V PairsUp(V a, V b) {
    const V t = Lines(a, b);
    const V even = _mm_and_si128(t, _mm_set1_epi32(0xFFFF)), odd = _mm_srli_epi32(t, 16);
    return _mm_packs_epi32(_mm_avg_epu16(even, odd), _mm_setzero_si128());
}
// Each lane duplicated: v0 v0 v1 v1 v2 v2 v3 v3.
inline V Doubled(V v) { return _mm_unpacklo_epi16(v, v); }
// Signed (a + b + 1) >> 1 lane by lane.
inline V AvgUpSigned(V a, V b) { return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(1)), 1); }

// Signed quarter samples of the selected field, lines y0 and y0 + 2: q0 four times, then q1.
inline V QuarterSigned(V top, V low) {
    const V m = AvgUpSigned(top, low);
    const V even = _mm_srai_epi32(_mm_slli_epi32(m, 16), 16), odd = _mm_srai_epi32(m, 16);
    const V q = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), _mm_set1_epi32(1)), 1);
    const V words = _mm_unpacklo_epi16(_mm_packs_epi32(q, q), _mm_packs_epi32(q, q));
    return _mm_unpacklo_epi32(words, words);
}

// Output stage: s[y] the line sums of block line y, columns in lanes 0-3.
template <bool kTenBit>
void Output(const ReducedCall& call, bool luma, const V s[8], const BlockTarget& target) {
    constexpr int kScale = kTenBit ? 4 : 6;
    const V shift = _mm_cvtsi32_si128(kTenBit ? (luma ? 3 : 4) : 6);
    const bool signedValues = kTenBit && call.raw;  // 10-bit rawOutput: s >> n unclamped
    V value[8], word[8];
    for (int y = 0; y < 8; ++y) {
        value[y] = _mm_sra_epi16(s[y], shift);
        if (!signedValues) value[y] = simd_lanes::Clamp(value[y], 0, kTenBit ? 1023 : 255);
        word[y] = signedValues ? value[y] : _mm_slli_epi16(value[y], kScale);
    }
    uint8_t* out = target.base;
    const int f = call.firstLine;

    if (call.raw) {  // block slots only
        if (!luma) {
            for (int y = 0; y < 8; ++y) Store(out + 16 * y, Doubled(word[y]));
        } else if (!call.quarter) {
            for (int y = f; y < 8; y += 2) Store(out + 16 * y, Doubled(word[y]));
        } else {
            for (int y = f; y < 8; y += 4) {
                V q;
                if (kTenBit) {
                    const V floor = _mm_set1_epi16(-256);
                    q = QuarterSigned(_mm_max_epi16(value[y], floor), _mm_max_epi16(value[y + 2], floor));
                } else {
                    q = _mm_slli_epi16(QuarterSigned(value[y], value[y + 2]), 6);
                }
                Store(out + 16 * y, q);
            }
        }
        return;
    }

    // Result line L: eight lines are the first field's block lines 0, 2, 4, 6 then the
    // second's; four lines are the selected field's.
    auto result = [&](const V* lines, int L) {
        return lines[call.eightLines ? (L < 4 ? 2 * L : 2 * L - 7) : f + 2 * L];
    };
    auto rw = [&](int L) { return result(word, L); };
    V rows[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    int count;
    if (!call.quarter) {
        count = call.eightLines ? 4 : 2;
        for (int r = 0; r < count; ++r) rows[r] = Lines(rw(2 * r), rw(2 * r + 1));
    } else if (!luma) {
        count = call.eightLines ? 2 : 1;
        if (!call.eightLines) {
            rows[0] = PickCopies(rw(0), rw(2));
        } else if (!call.fieldPlacement) {
            rows[0] = PickCopies(rw(0), rw(2));
            rows[1] = PickCopies(rw(1), rw(3));
        } else if (kTenBit) {
            rows[0] = PickZero(rw(0), rw(1));
            rows[1] = PickZero(rw(2), rw(3));
        } else {
            rows[0] = PickZero(rw(0), rw(4));
            rows[1] = PickZero(rw(2), rw(6));
        }
    } else {
        count = call.eightLines ? 2 : 1;
        if (!call.eightLines) {
            // On 8-bit precision: u = w >> 6 (10-bit) or w >> 4 (8-bit).
            constexpr int kDown = kTenBit ? 6 : 4;
            auto u = [&](int L) { return _mm_srai_epi16(rw(L), kDown); };
            const V v0 = _mm_srai_epi16(_mm_add_epi16(u(0), u(1)), 1), v1 = _mm_srai_epi16(_mm_add_epi16(u(2), u(3)), 1);
            rows[0] = _mm_slli_epi16(PairsUp(v0, v1), kDown);
        } else if (!call.fieldPlacement) {
            V P[4];
            for (int i = 0; i < 4; ++i) P[i] = _mm_srai_epi16(_mm_add_epi16(rw(i), rw(i + 4)), 1);
            rows[0] = PairsUp(P[0], P[2]);
            rows[1] = PairsUp(P[1], P[3]);
        } else if (kTenBit) {
            // Block lines 2s and 2s + 1 averaged on 10-bit values, then taken to 8 bits.
            auto m = [&](int L) {
                const V mean = _mm_avg_epu16(result(value, L), result(value, L + 4));
                return simd_lanes::Clamp(_mm_srai_epi16(mean, 2), 0, 255);
            };
            rows[0] = _mm_slli_epi16(PairsUp(m(0), m(1)), 6);
            rows[1] = _mm_slli_epi16(PairsUp(m(2), m(3)), 6);
        } else {
            // Result lines (0, 1), (4, 5), (2, 3), (6, 7) on 8-bit values.
            auto m = [&](int L) { return _mm_avg_epu16(result(value, L), result(value, L + 1)); };
            rows[0] = _mm_slli_epi16(PairsUp(m(0), m(4)), 6);
            rows[1] = _mm_slli_epi16(PairsUp(m(2), m(6)), 6);
        }
    }

    if (!target.planar) {
        for (int r = 0; r < count; ++r) Store(out + 16 * r, rows[r]);
        return;
    }
    // The 10-bit class clears bit 0 of its four-line luma quarter bytes.
    if (kTenBit && luma && call.quarter && !call.eightLines) rows[0] = _mm_andnot_si128(_mm_set1_epi16(64), rows[0]);
    alignas(16) uint8_t bytes[32];
    _mm_store_si128(reinterpret_cast<V*>(bytes),
                    _mm_packus_epi16(_mm_srli_epi16(rows[0], 6), _mm_srli_epi16(rows[1], 6)));
    _mm_store_si128(reinterpret_cast<V*>(bytes + 16),
                    _mm_packus_epi16(_mm_srli_epi16(rows[2], 6), _mm_srli_epi16(rows[3], 6)));
    dct_reduced::WritePlaneLines(call, bytes, target);
}

template <bool kTenBit>
void Block(const ReducedCall& call, const int16_t* c, uint8_t kind, const uint16_t* weights, const BlockTarget& target) {
    V x[8];
    for (int j = 0; j < 8; ++j) x[j] = Load(c + 8 * j);
    if (call.input == InputRoute::kWeighted) {
        // Products saturated to 16 bits, weights in the order of the stored block.
        for (int j = 0; j < 8; ++j) {
            const dct_simd::Wide p = dct_simd::Product(x[j], Load(weights + 8 * j));
            x[j] = _mm_packs_epi32(p.lo, p.hi);
        }
        if (call.weightedReorder) {
            dct_simd::Reorder(x, dct_inverse::kZigzagToInternal);
        } else if (call.weightedSaturate) {
            for (int j = 0; j < 8; ++j) x[j] = _mm_slli_epi16(simd_lanes::Clamp(x[j], -1024, 1023), 4);
        }
    } else {
        if (call.input == InputRoute::kNatural) dct_simd::NaturalToInternal(x);
        for (int j = 0; j < 8; ++j) x[j] = _mm_slli_epi16(x[j], kTenBit ? 3 : 4);
    }

    constexpr PassForms F = kTenBit ? dct_reduced::kPasses10 : kPasses8Lanes;
    const bool luma = kind == 1;
    V columns[8];
    if (luma) {
        const V xs[4] = {x[0], x[2], x[4], x[6]};
        V ws[4];
        for (size_t j = 0; j < 4; ++j) ws[j] = LaneWeight(kLumaLaneWeights, j);
        dct_reduced::LumaRow<Lanes, F.lumaRow>(xs, ws, columns);
    } else {
        V ws[8];
        for (size_t i = 0; i < 8; ++i) ws[i] = LaneWeight(kChromaLaneWeights, i);
        dct_reduced::ChromaRow<Lanes, F.chromaRow>(x, ws, columns);
    }
    for (int k = 4; k < 8; ++k) columns[k] = _mm_setzero_si128();
    simd_lanes::Transpose8(columns);  // columns[c] lane k = I[k][c]

    int16_t bias = 8224;
    if (kTenBit) bias = call.raw ? 8 : luma ? 4100 : 8200;
    const V b = _mm_set1_epi16(bias);
    V s[8];
    if (luma) {
        dct_reduced::Column<Lanes, F.lumaColumn>(columns, b, b, s);
    } else {
        dct_reduced::Column<Lanes, F.chromaColumn>(columns, b, b, s);
    }
    Output<kTenBit>(call, luma, s, target);
}

}  // namespace

int32_t COptIDCT_8Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination,
                                                    uint16_t blockCount, const uint8_t* blockKinds,
                                                    const IDCTPlacement* placement) {
    return dct_reduced::RunReduced(*this, false, true, coefficients, destination, blockCount, blockKinds, placement,
                                   Block<false>);
}

int32_t COptIDCT_10Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination,
                                                     uint16_t blockCount, const uint8_t* blockKinds,
                                                     const IDCTPlacement* placement) {
    return dct_reduced::RunReduced(*this, true, true, coefficients, destination, blockCount, blockKinds, placement,
                                   Block<true>);
}
