// Pieces of the SIMD fetch and forward transform, shared by the segment bodies of
// forward_dct_simd.cpp and the one-macroblock variant: the raster readers of the SSE and MMX
// bodies, the row phase with the DCT-mode sums, the mode decision and the column phase. All
// computed in wrapping 16-bit lanes with floored high products.
//
// The 8x8 column stage forms p0 - p1, b0 - b1 and c0 - c3 and their products in 32 bits:
// blocks of extreme contrast would otherwise wrap there and miss the portable result by
// hundreds; every block that stays in range gives the same result either way.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/macroblock_fetch.h"
#include "dv/kernels/simd_lanes.h"

namespace forward_simd {

using namespace simd_lanes;

enum class Body { kSse2, kSse, kMmx };

// Forward weights by vertical frequency (lanes = h): 8x8 rows M(v, .), 2-4-8 rows M(2u, .)
// for S and D, with 8192 at D(0, 0).
struct ForwardWeightVectors {
    alignas(16) int16_t m88[8][8];
    alignas(16) int16_t s248[4][8];
    alignas(16) int16_t d248[4][8];
};

inline const ForwardWeightVectors& Weights() {
    static const ForwardWeightVectors w = [] {
        ForwardWeightVectors t{};
        for (int v = 0; v < 8; ++v)
            for (int h = 0; h < 8; ++h) t.m88[v][h] = static_cast<int16_t>(kForwardWeights[v][h]);
        for (int u = 0; u < 4; ++u) {
            for (int h = 0; h < 8; ++h) {
                t.s248[u][h] = static_cast<int16_t>(kForwardWeights[2 * u][h]);
                t.d248[u][h] = static_cast<int16_t>(kForwardWeights[2 * u][h]);
            }
        }
        t.d248[0][0] = static_cast<int16_t>(kForwardWeightD00);
        return t;
    }();
    return w;
}

// Row stage on x[c] (lanes = rows), outputs X[h] (lanes = rows).
// The level 4096 of each pair sum cancels in every difference of two of them: it is taken
// once, 4 x 4096 from X0 (the lanes wrap, so the order of the sums does not matter).
inline void RowStage(const V x[8], V X[8]) {
    const V a0 = Add(x[0], x[7]);
    const V a1 = Add(x[1], x[6]);
    const V a2 = Add(x[2], x[5]);
    const V a3 = Add(x[3], x[4]);
    const V c0 = Hi(Shl(Sub(x[0], x[7]), 2), 8352);
    const V c1 = Hi(Shl(Sub(x[1], x[6]), 2), 9852);
    const V c2 = Hi(Shl(Sub(x[2], x[5]), 2), 14745);
    const V c3 = Hi(Shl(Sub(x[3], x[4]), 3), 20995);
    const V e0 = Add(a0, a3);
    const V e1 = Add(a1, a2);
    const V b0 = Hi(Shl(Sub(a0, a3), 1), 17734);
    const V b1 = Shl(Hi(Shl(Sub(a1, a2), 1), 21407), 1);
    const V p0 = Add(c0, c3);
    const V p1 = Add(c1, c2);
    const V q0 = Hi(Shl(Sub(c0, c3), 1), 17734);
    const V q1 = Shl(Hi(Shl(Sub(c1, c2), 1), 21407), 1);
    const V u = Hi(Shl(Sub(b0, b1), 1), 23170);
    const V r1 = Shl(Hi(Sub(p0, p1), 23170), 1);
    const V r2 = Hi(Shl(Sub(q0, q1), 1), 23170);
    const V s = Add(Add(q0, q1), r2);
    X[0] = Sub(Add(e0, e1), Set(4 * 4096));
    X[1] = Add(Add(p0, p1), s);
    X[2] = Add(Add(b0, b1), u);
    X[3] = Add(s, r1);
    X[4] = Sub(e0, e1);
    X[5] = Add(r1, r2);
    X[6] = u;
    X[7] = r2;
}

// hi(a - b, c) << 1 in columns 0-3 and hi((a - b) << 1, c) in columns 4-7, the difference and
// the product in 32 bits. kUniformColumns: hi(a - b, c) << 1 in all eight columns.
template <bool kUniformColumns = false>
inline V SplitProduct(V a, V b, int16_t c) {
    const Wide p = DifferenceProduct(a, b, c);
    const V low = Shl(Narrow(SarWide(p, 16)), 1);
    if constexpr (kUniformColumns) return low;
    const V high = Narrow(SarWide(p, 15));
    return Select(_mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1), high, low);
}

// SplitProduct of a difference d = a - b with 2d in 16 bits, from the doubled difference:
// hi(2d, c) = floor(d c / 2^15), and hi(d, c) << 1 is that with bit 0 cleared.
template <bool kUniformColumns>
[[gnu::always_inline]] inline V SplitProductDoubled(V doubled, int16_t c) {
    const V product = Hi(doubled, c);
    if constexpr (kUniformColumns) return _mm_and_si128(product, Set(-2));
    return _mm_and_si128(product, _mm_setr_epi16(-2, -2, -2, -2, -1, -1, -1, -1));
}

// Lanes where a - b wraps in 16 bits, as a nonzero vector.
[[gnu::always_inline]] inline V Wraps(V a, V b) { return _mm_xor_si128(Sub(a, b), _mm_subs_epi16(a, b)); }

// 2(a - b) where it fits 16 bits, and a nonzero vector where it does not (the saturated
// difference doubled: its wrapping and saturating sums differ exactly there).
struct Doubled {
    V value;
    V outside;
};
[[gnu::always_inline]] inline Doubled DoubledDifference(V a, V b) {
    const V d = _mm_subs_epi16(a, b);
    const V value = Add(d, d);
    return {value, _mm_xor_si128(value, _mm_adds_epi16(d, d))};
}

// The terms of the 8x8 column stage before its three 32-bit differences.
struct ColumnTerms {
    V e0, e1, b0, b1, c0, c1, c2, c3, p0, p1;
};

[[gnu::always_inline]] inline ColumnTerms ColumnFront(const V y[8]) {
    ColumnTerms k;
    const V a0 = Sar(Add(y[0], y[7]), 2);
    const V a1 = Sar(Add(y[1], y[6]), 2);
    const V a2 = Sar(Add(y[2], y[5]), 2);
    const V a3 = Sar(Add(y[3], y[4]), 2);
    k.c0 = Hi(Sub(y[0], y[7]), 8352);
    k.c1 = Hi(Sub(y[1], y[6]), 9852);
    k.c2 = Hi(Sub(y[2], y[5]), 14745);
    k.c3 = Shl(Hi(Sub(y[3], y[4]), 20995), 1);
    k.e0 = Add(a0, a3);
    k.e1 = Add(a1, a2);
    k.b0 = Hi(Shl(Sub(a0, a3), 1), 17734);
    k.b1 = Shl(Hi(Shl(Sub(a1, a2), 1), 21407), 1);
    k.p0 = Add(k.c0, k.c3);
    k.p1 = Add(k.c1, k.c2);
    return k;
}

// The rest of the stage: kWide forms c0 - c3, b0 - b1 and p0 - p1 and their products in 32
// bits; otherwise in 16 bits, the same values where none of the three differences wraps.
// In the narrow form, cd and bd are the doubled differences c0 - c3 and b0 - b1 (in 16 bits).
template <bool kUniformColumns, bool kWide>
[[gnu::always_inline]] inline void ColumnBack(const ColumnTerms& k, V t[8], V cd = Zero(), V bd = Zero()) {
    V q0, u, r1;
    if constexpr (kWide) {
        q0 = SplitProduct<kUniformColumns>(k.c0, k.c3, 17734);
        u = SplitProduct<kUniformColumns>(k.b0, k.b1, 23170);
        r1 = Shl(Narrow(SarWide(DifferenceProduct(k.p0, k.p1, 23170), 16)), 1);
    } else {
        q0 = SplitProductDoubled<kUniformColumns>(cd, 17734);
        u = SplitProductDoubled<kUniformColumns>(bd, 23170);
        r1 = Shl(Hi(Sub(k.p0, k.p1), 23170), 1);
    }
    const V q1 = Shl(Hi(Shl(Sub(k.c1, k.c2), 1), 21407), 1);
    const V r2 = Shl(Hi(Sub(q0, q1), 23170), 1);
    const V s = Add(Add(q0, q1), r2);
    t[0] = Add(k.e0, k.e1);
    t[1] = Add(Add(k.p0, k.p1), s);
    t[2] = Add(Add(k.b0, k.b1), u);
    t[3] = Add(s, r1);
    t[4] = Sub(k.e0, k.e1);
    t[5] = Add(r1, r2);
    t[6] = u;
    t[7] = r2;
}

// 8x8 column stage on Y[r] (lanes = h), outputs T[v] (lanes = h); kUniformColumns as in
// SplitProduct, for q0 and u. The 32-bit differences are taken only where p0 - p1, or twice
// c0 - c3 or b0 - b1, leaves 16 bits (blocks of extreme contrast).
template <bool kUniformColumns = false>
inline void ColumnStage88(const V y[8], V t[8]) {
    const ColumnTerms k = ColumnFront(y);
    const Doubled cd = DoubledDifference(k.c0, k.c3);
    const Doubled bd = DoubledDifference(k.b0, k.b1);
    const V wraps = _mm_or_si128(_mm_or_si128(cd.outside, bd.outside), Wraps(k.p0, k.p1));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(wraps, Zero())) != 0xFFFF) [[unlikely]] {
        ColumnBack<kUniformColumns, true>(k, t);
    } else {
        ColumnBack<kUniformColumns, false>(k, t, cd.value, bd.value);
    }
}

// Four-point stage of one field (lanes = h).
inline void FieldStage(V r0, V r1, V r2, V r3, V f[4]) {
    const V a0 = Sar(Add(r0, r3), 2);
    const V a1 = Sar(Add(r1, r2), 2);
    const V b0 = Hi(Sar(Sub(r0, r3), 1), 17734);
    const V b1 = Hi(Sub(r1, r2), 21407);
    const V f3 = Hi(Shl(Sub(b0, b1), 1), 23170);
    f[0] = Add(a0, a1);
    f[1] = Add(Add(b0, b1), f3);
    f[2] = Sub(a0, a1);
    f[3] = f3;
}

// (hi(t, M) + 4) >> 3.
inline V Weigh(V t, const int16_t* weights) { return Sar(Add(HiV(t, Load(weights)), Set(4)), 3); }

// One block on its way through the transform: the row stage's outputs (X[r], lanes = h)
// and the sums of the DCT-mode measurement taken on the way.
struct RowPass {
    V X[8];
    int32_t evenTerms;    // the row stage's X0 of each row, shifted right by 4: the sum of rows 0, 2, 4, 6
    int32_t oddTerms;     // and of rows 1, 3, 5, 7
    int64_t squares;      // the square sum Q of the body
};

inline int64_t HorizontalSum(V v) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<V*>(lanes), v);
    return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// samples shifted left by `scale` bits as they are read (ShiftBlock's scaling is 4).
inline void RowPhase(const int16_t* samples, Body body, RowPass* pass, int scale = 0) {
    V rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = _mm_sll_epi16(Load(samples + 8 * r), _mm_cvtsi32_si128(scale));
    // Square sums from pairwise multiply-adds of the samples: 32-bit lanes hold the pairs of
    // columns (2k, 2k + 1) of a row.
    V pairSquares[8];
    for (int r = 0; r < 8; ++r) pairSquares[r] = _mm_madd_epi16(rows[r], rows[r]);
    if (body == Body::kMmx) {
        const V a = _mm_add_epi32(_mm_add_epi32(pairSquares[0], pairSquares[1]), _mm_add_epi32(pairSquares[4], pairSquares[5]));
        const V b = _mm_add_epi32(_mm_add_epi32(pairSquares[2], pairSquares[3]), _mm_add_epi32(pairSquares[6], pairSquares[7]));
        pass->squares = (HorizontalSum(a) >> 8) + (HorizontalSum(b) >> 8);
    } else {
        V q = Zero();
        for (int l = 0; l < 4; ++l) {
            const V square = _mm_add_epi32(pairSquares[2 * l], pairSquares[2 * l + 1]);
            q = _mm_add_epi32(q, _mm_srli_epi32(square, 8));
        }
        // Each lane holds at most four values below 2^24: the sum fits 32 bits.
        q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 3, 2)));
        q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 3, 0, 1)));
        pass->squares = _mm_cvtsi128_si32(q);
    }
    Transpose8(rows);  // rows[c]: column c, lanes = rows
    RowStage(rows, pass->X);
    // Even and odd lanes (rows) of X0 >> 4 summed in 32-bit lanes: E02 E13 O02 O13, then E E O O.
    const V x0 = Sar(pass->X[0], 4);
    const V even = _mm_madd_epi16(x0, _mm_set1_epi32(1));
    const V odd = _mm_madd_epi16(x0, _mm_set1_epi32(0x10000));
    V sums = _mm_add_epi32(_mm_unpacklo_epi64(even, odd), _mm_unpackhi_epi64(even, odd));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    pass->evenTerms = _mm_cvtsi128_si32(sums);
    pass->oddTerms = _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    Transpose8(pass->X);  // X[r]: row r, lanes = h
}

// Whether the eight lines of a block repeat its first (flat areas, vertical edges). The first
// four samples of the first and last lines are compared first: that test fails on nearly every
// other block.
[[gnu::always_inline]] inline bool RepeatedLines(const int16_t* samples) {
    uint64_t first;
    uint64_t last;
    std::memcpy(&first, samples, sizeof first);
    std::memcpy(&last, samples + 56, sizeof last);
    if (first != last) return false;
    const V line = Load(samples);
    V differ = _mm_xor_si128(Load(samples + 8), line);
    for (int r = 2; r < 7; ++r) differ = _mm_or_si128(differ, _mm_xor_si128(Load(samples + 8 * r), line));
    differ = _mm_or_si128(differ, _mm_xor_si128(Load(samples + 56), line));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, Zero())) == 0xFFFF;
}

// Whether the eight samples of a line are equal.
[[gnu::always_inline]] inline bool FlatLine(const int16_t* line) {
    const V v = Load(line);
    const V first = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, first)) == 0xFFFF;
}

// RowPhase (of the SSE2 and SSE bodies) of a block whose lines repeat (RepeatedLines), from
// its first line: the same pass bit for bit. Transposed, the block holds each sample of the
// line in every lane; the row stage gives each output in every lane, and every row of X is
// the line's outputs. Each 32-bit lane of the square sum adds four times the line's pair
// squares doubled and shifted.
inline void RepeatedLinesRowPhase(const int16_t* samples, RowPass* pass, int scale = 0) {
    const V line = _mm_sll_epi16(Load(samples), _mm_cvtsi32_si128(scale));
    const V pairSquares = _mm_madd_epi16(line, line);
    V q = _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(pairSquares, pairSquares), 8), 2);
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 3, 2)));
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 3, 0, 1)));
    pass->squares = _mm_cvtsi128_si32(q);
    const V low = _mm_unpacklo_epi16(line, line);
    const V high = _mm_unpackhi_epi16(line, line);
    const V x[8] = {_mm_shuffle_epi32(low, 0x00),  _mm_shuffle_epi32(low, 0x55),  _mm_shuffle_epi32(low, 0xAA),
                    _mm_shuffle_epi32(low, 0xFF),  _mm_shuffle_epi32(high, 0x00), _mm_shuffle_epi32(high, 0x55),
                    _mm_shuffle_epi32(high, 0xAA), _mm_shuffle_epi32(high, 0xFF)};
    V X[8];
    RowStage(x, X);
    pass->evenTerms = pass->oddTerms = 4 * (static_cast<int16_t>(_mm_cvtsi128_si32(X[0])) >> 4);
    // Output h from lane h of X[h].
    const V x0123 = _mm_unpacklo_epi32(_mm_unpacklo_epi16(X[0], X[1]), _mm_unpacklo_epi16(X[2], X[3]));
    const V x4567 = _mm_unpacklo_epi32(_mm_unpacklo_epi16(X[4], X[5]), _mm_unpacklo_epi16(X[6], X[7]));
    const V outputs = _mm_unpacklo_epi64(x0123, x4567);
    for (V& r : pass->X) r = outputs;
}

// RowPhase (of the SSE2 and SSE bodies) of a block whose 64 samples equal `sample`, in a few
// scalar steps with the lanes' wrapping: the same pass bit for bit. Every difference of the
// row stage is zero, so each row of X is (X0, 0, ..., 0) with X0 = 8x - 4 x 4096 of the
// scaled sample x; each 32-bit lane of the square sum adds four (4 x^2) >> 8. Returns X0.
inline int16_t FlatRowPhase(int16_t sample, RowPass* pass, int scale = 0) {
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(sample) << scale));
    const uint32_t rowPairSquares = static_cast<uint32_t>(static_cast<uint64_t>(4 * int64_t{x} * x));
    pass->squares = static_cast<int32_t>(16u * (rowPairSquares >> 8));
    const int16_t x0 = static_cast<int16_t>(static_cast<uint16_t>(8 * x - 4 * 4096));
    pass->evenTerms = pass->oddTerms = 4 * (x0 >> 4);
    const V row = _mm_cvtsi32_si128(static_cast<uint16_t>(x0));
    for (V& r : pass->X) r = row;
    return x0;
}

// Wrapping 16-bit lane arithmetic in scalar steps.
inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// ColumnPhaseAlikeRows of FlatRowPhase's pass, whose rows are (x0, 0, ..., 0): only the DC is
// nonzero, from x0 in scalar steps (the lanes past it weigh zero); no coefficient past the DC
// is big.
[[gnu::always_inline]] inline void FlatColumnPhase(int16_t x0, int16_t* coefficients,
                                                   const ForwardWeightVectors& w = Weights()) {
    const int16_t a = static_cast<int16_t>(Wrap16(2 * x0) >> 2);
    const int16_t e = Wrap16(4 * a);
    const int16_t high = static_cast<int16_t>((int32_t{e} * w.m88[0][0]) >> 16);
    for (int g = 0; g < 8; ++g) Store(coefficients + 8 * g, Zero());
    coefficients[0] = static_cast<int16_t>(Wrap16(high + 4) >> 3);
}

// Scan order of 64 natural-order coefficients: each group of eight scan positions gathered
// word by word into a register (the indices are constants) and stored whole. The words are
// inserted straight from memory (pinsrw with a memory operand, one instruction a word; the
// compiler's own insert goes through a general register).
template <int kLane>
[[gnu::always_inline]] inline void InsertFromMemory(V& v, const int16_t* p) {
    asm("pinsrw %2, %1, %0" : "+x"(v) : "m"(*p), "i"(kLane));
}
// The group's first word starts the register as a 32-bit load (lane 1 takes the next natural
// word, replaced by the insert of lane 1 unless it is the group's second word already).
template <int kLane, bool kSkip>
[[gnu::always_inline]] inline void InsertUnless(V& v, const int16_t* p) {
    if constexpr (!kSkip) InsertFromMemory<kLane>(v, p);
}
template <bool kMode248, int g, int... j>
[[gnu::always_inline]] inline V ScanGroup(const int16_t* natural, std::integer_sequence<int, j...>) {
    constexpr const uint8_t(&scan)[64] = kMode248 ? DVScanOrder248 : DVScanOrder88;
    static_assert(scan[8 * g] < 63, "the 32-bit load stays inside the natural block");
    constexpr bool kPair = scan[8 * g + 1] == scan[8 * g] + 1;
    V v;
    asm("movd %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const int32_t*>(natural + scan[8 * g])));
    (InsertUnless<1 + j, kPair && j == 0>(v, natural + scan[8 * g + 1 + j]), ...);
    return v;
}
// Coefficients with |c| > 255 in kCount vectors of eight, lane 0 of the first (the DC) left out:
// the weighted rows, or the scan groups in use (the rest are zero).
template <int kCount>
[[gnu::always_inline]] inline uint32_t CountBigIn(const V* rows) {
    // Nearly every block has none: the largest and smallest lanes past the DC tell.
    V high = _mm_and_si128(rows[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    V low = high;
    for (int v = 1; v < kCount; ++v) {
        high = _mm_max_epi16(high, rows[v]);
        low = _mm_min_epi16(low, rows[v]);
    }
    const V beyond = _mm_or_si128(_mm_cmpgt_epi16(high, Set(255)), _mm_cmpgt_epi16(Set(-255), low));
    if (_mm_movemask_epi8(beyond) == 0) return 0;
    const V bias = Set(255);
    const V limit = Set(510);
    // |c| > 255 as c + 255 > 510 unsigned: a nonzero saturated excess; 1 per such lane.
    V count = Zero();
    for (int v = 0; v < kCount; ++v) {
        V excess = _mm_subs_epu16(Add(rows[v], bias), limit);
        if (v == 0) excess = _mm_and_si128(excess, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
        count = Sub(count, _mm_cmpeq_epi16(excess, Zero()));
    }
    // count holds the small lanes (the DC counted small): the lanes less their sum.
    count = _mm_madd_epi16(count, Set(1));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(1, 0, 3, 2)));
    count = _mm_add_epi32(count, _mm_shuffle_epi32(count, _MM_SHUFFLE(2, 3, 0, 1)));
    return 8u * kCount - static_cast<uint32_t>(_mm_cvtsi128_si32(count));
}

// Groups 0 .. kGroups - 1 gathered, the rest (all zero) stored as zeros; returns CountBigIn of
// the gathered groups.
template <bool kMode248, int kGroups, int... g>
[[gnu::always_inline]] inline uint32_t StoreInScanOrder(const int16_t* natural, int16_t* coefficients,
                                                        std::integer_sequence<int, g...>) {
    V groups[8];
    ((groups[g] = g < kGroups ? ScanGroup<kMode248, g>(natural, std::make_integer_sequence<int, 7>{}) : Zero()), ...);
    for (int i = 0; i < 8; ++i) Store(coefficients + 8 * i, groups[i]);
    return CountBigIn<kGroups>(groups);
}

// Natural positions (bit i: row i / 8, lane i % 8) of the scan groups past the second and past
// the fourth.
template <bool kMode248>
struct LateScanGroups {
    uint64_t pastTwo = 0;
    uint64_t pastFour = 0;
    constexpr LateScanGroups() {
        constexpr const uint8_t(&scan)[64] = kMode248 ? DVScanOrder248 : DVScanOrder88;
        for (int p = 16; p < 64; ++p) {
            pastTwo |= uint64_t{1} << scan[p];
            if (p >= 32) pastFour |= uint64_t{1} << scan[p];
        }
    }
};
template <bool kMode248>
inline constexpr LateScanGroups<kMode248> kLateScanGroups{};

// Bit i set where natural position i is nonzero: rows packed in pairs to bytes (the signed
// saturation keeps nonzero words nonzero), one byte mask a pair.
[[gnu::always_inline]] inline uint64_t NonzeroPositions(const V rows[8]) {
    uint64_t zero = 0;
    for (int j = 0; j < 4; ++j) {
        const V bytes = _mm_packs_epi16(rows[2 * j], rows[2 * j + 1]);
        zero |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, Zero())))} << (16 * j);
    }
    return ~zero;
}

// The scan order of the weighted rows: only the groups up to the last with a nonzero
// coefficient are gathered (smooth pictures mostly need one or two). Returns the count of
// coefficients past the DC with |c| > 255, from the gathered groups.
template <bool kMode248>
[[gnu::always_inline]] inline uint32_t StoreRowsInScanOrder(const V rows[8], const int16_t* natural,
                                                            int16_t* coefficients) {
    const uint64_t nonzero = NonzeroPositions(rows);
    constexpr auto kAll = std::make_integer_sequence<int, 8>{};
    // Groups past the last nonzero one gather as zeros: two, four or all eight are gathered,
    // fewer ways for the branch to go.
    if ((nonzero & kLateScanGroups<kMode248>.pastTwo) == 0) {
        return StoreInScanOrder<kMode248, 2>(natural, coefficients, kAll);
    } else if ((nonzero & kLateScanGroups<kMode248>.pastFour) == 0) {
        return StoreInScanOrder<kMode248, 4>(natural, coefficients, kAll);
    }
    return StoreInScanOrder<kMode248, 8>(natural, coefficients, kAll);
}

// Column stage of the chosen mode and the weighting, into 64 coefficients in scan order;
// kUniformColumns as in ColumnStage88 (8x8 blocks only). Returns the count of coefficients
// past the DC with |c| > 255 (CountBigCoefficients of the output).
template <bool kUniformColumns = false>
[[gnu::always_inline]] inline uint32_t ColumnPhase(const RowPass& pass, bool mode248, int16_t* coefficients,
                                                   const ForwardWeightVectors& w = Weights()) {
    alignas(16) int16_t natural[64];
    V weighed[8];
    if (!mode248) {
        V t[8];
        ColumnStage88<kUniformColumns>(pass.X, t);
        for (int v = 0; v < 8; ++v) weighed[v] = Weigh(t[v], w.m88[v]);
    } else {
        const V* X = pass.X;
        V f[4];
        V g[4];
        FieldStage(X[0], X[2], X[4], X[6], f);
        FieldStage(X[1], X[3], X[5], X[7], g);
        for (int u = 0; u < 4; ++u) {
            weighed[u] = Weigh(Add(f[u], g[u]), w.s248[u]);
            weighed[4 + u] = Weigh(Sub(f[u], g[u]), w.d248[u]);
        }
    }
    for (int v = 0; v < 8; ++v) _mm_store_si128(reinterpret_cast<V*>(natural + 8 * v), weighed[v]);
    // The scan keeps the DC first.
    return mode248 ? StoreRowsInScanOrder<true>(weighed, natural, coefficients)
                   : StoreRowsInScanOrder<false>(weighed, natural, coefficients);
}

// Whether the eight rows of the row stage are equal (blocks whose lines repeat: flat areas,
// vertical edges).
[[gnu::always_inline]] inline bool RowsAlike(const RowPass& pass) {
    V same = _mm_cmpeq_epi16(pass.X[1], pass.X[0]);
    for (int r = 2; r < 8; ++r) same = _mm_and_si128(same, _mm_cmpeq_epi16(pass.X[r], pass.X[0]));
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// Scan position of natural position n in the 8x8 order.
constexpr int ScanPosition88(int n) {
    for (int p = 0; p < 64; ++p) {
        if (DVScanOrder88[p] == n) return p;
    }
    return 0;
}

// ColumnPhase of an 8x8 block whose rows are alike: every difference of the column stage is
// zero, so t[0] = 4 ((y + y) >> 2) and the other rows of t and of the weighted output are zero
// (weighing zero gives zero); the same bits as ColumnPhase(pass, false, ...). The one nonzero
// row goes word by word to its scan positions, over zeros.
[[gnu::always_inline]] inline uint32_t ColumnPhaseAlikeRows(const RowPass& pass, int16_t* coefficients,
                                                            const ForwardWeightVectors& w = Weights()) {
    const V a = Sar(Add(pass.X[0], pass.X[0]), 2);
    const V e = Add(a, a);
    const V row = Weigh(Add(e, e), w.m88[0]);
    for (int g = 0; g < 8; ++g) Store(coefficients + 8 * g, Zero());
    [&]<int... h>(std::integer_sequence<int, h...>) {
        ((coefficients[ScanPosition88(h)] = static_cast<int16_t>(_mm_extract_epi16(row, h))), ...);
    }(std::make_integer_sequence<int, 8>{});
    return CountBigIn<1>(&row);
}

// The context's terms of the DCT-mode decision, read once a call.
struct ModeRule {
    bool force248;
    bool measured;  // not a direct source
    explicit ModeRule(const KernelContext& c) : force248(c.encForce248 != 0), measured(c.encDirectSource == 0) {}
};

// DCT-mode decision from the measurement sums; writes the activity.
inline uint32_t DecideMode(const RowPass& pass, const ModeRule& rule, uint32_t* activity) {
    const int64_t se = pass.evenTerms;
    const int64_t so = pass.oddTerms;
    const int64_t total = se + so + 8192;
    // Squares: the divisions by 64 are shifts.
    const int64_t e = pass.squares - static_cast<int64_t>(static_cast<uint64_t>(total * total) >> 6);
    const int64_t d = static_cast<int64_t>(static_cast<uint64_t>((se - so) * (se - so)) >> 6);
    *activity = static_cast<uint32_t>(e);
    uint32_t mode = rule.force248 ? 1u : 0u;
    if (e != 0 && rule.measured && e <= 20 * d) mode = 1;
    return mode;
}
inline uint32_t DecideMode(const RowPass& pass, const KernelContext& c, uint32_t* activity) {
    return DecideMode(pass, ModeRule(c), activity);
}

// ---------------------------------------------------------------------------------------
// Raster readers of the SSE and MMX bodies.

enum Component { kY, kCb, kCr };

inline int16_t ClampSample(int32_t v) { return static_cast<int16_t>(v < 16 ? 16 : (v > 4064 ? 4064 : v)); }

inline int16_t SaturateToI16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

inline int16_t ReadSample(const uint8_t* line, int p, Component component, const KernelContext& c) {
    if (c.encTwoSampleOrder != 0) {
        const uint8_t* pair = line + 4 * (p / 2);
        const bool chromaFirst = c.encChromaFirstOrder != 0;
        int index;
        if (component == kY) {
            index = (chromaFirst ? 1 : 0) + 2 * (p & 1);
        } else if (component == kCb) {
            index = chromaFirst ? 0 : 1;
        } else {
            index = chromaFirst ? 2 : 3;
        }
        int v = pair[index];
        v = v < 1 ? 1 : (v > 254 ? 254 : v);
        return static_cast<int16_t>(16 * v);
    }
    const uint8_t* pixel = line + 4 * p;
    int r, g, b;
    if (c.encChromaFirstOrder != 0) {  // A R G B
        r = pixel[1];
        g = pixel[2];
        b = pixel[3];
    } else {  // B G R A
        b = pixel[0];
        g = pixel[1];
        r = pixel[2];
    }
    if (component == kY) return ClampSample(SaturateToI16((9798 * r + 19235 * g + 3735 * b + 1024) >> 11));
    if (component == kCr) {
        return ClampSample(SaturateToI16((16758 * r - 14033 * g - 2725 * b + 1024) >> 11) + 2048);
    }
    return ClampSample(SaturateToI16((-5655 * r - 11103 * g + 16758 * b + 1024) >> 11) + 2048);
}

// Two-sample pixels, eight samples at a time: bytes clamped to 1..254 and scaled by 16.
inline V ScaleBytes(V words) { return Shl(Clamp(words, 1, 254), 4); }

// Eight luma samples from the 16 bytes of four pixel pairs.
inline V LumaRow(const uint8_t* pairs, bool chromaFirst) {
    const V v = _mm_loadu_si128(reinterpret_cast<const V*>(pairs));
    return ScaleBytes(chromaFirst ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, Set(0xFF)));
}

// Byte `index` of each of the four pixel pairs at p, in 32-bit lanes.
inline V PairComponent(const uint8_t* p, int index) {
    const V v = _mm_loadu_si128(reinterpret_cast<const V*>(p));
    return _mm_and_si128(_mm_srl_epi32(v, _mm_cvtsi32_si128(8 * index)), _mm_set1_epi32(0xFF));
}

// Chroma of eight consecutive pairs.
inline V ChromaRow(const uint8_t* pairs, int index) {
    return ScaleBytes(_mm_packs_epi32(PairComponent(pairs, index), PairComponent(pairs + 16, index)));
}

// Chroma of every second pair: four from pairs 0, 2, 4, 6 at p.
inline V ChromaEverySecondPair(const uint8_t* p, int index) {
    const V a = _mm_shuffle_epi32(PairComponent(p, index), _MM_SHUFFLE(2, 0, 2, 0));
    const V b = _mm_shuffle_epi32(PairComponent(p + 16, index), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_unpacklo_epi64(a, b);  // 32-bit lanes: pairs 0, 2, 4, 6
}

inline void ReadTwoSampleMacroblock(const uint8_t* source, const KernelContext& c, uint32_t edge, int lastBlock,
                             bool prefetch, int16_t blocks[][64]) {
    auto line = [&](int j) { return source + KernelOffset(c.encLineOffsets[j]); };
    const bool chromaFirst = c.encChromaFirstOrder != 0;
    const int cbIndex = chromaFirst ? 0 : 1;
    const int crIndex = chromaFirst ? 2 : 3;
    const bool s411 = c.enc411 != 0;
    const bool s420 = !s411 && c.enc420 != 0;
    if (prefetch) {
        // Non-temporal hints for the macroblock's lines, each at its start and 32 bytes on.
        const int lines = (s411 || s420) ? 16 : 8;
        for (int j = 0; j < lines; ++j) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(line(j));
            _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char*>(at + 32), _MM_HINT_NTA);
        }
    }
    for (int k = 0; k <= lastBlock; ++k) {
        const bool luma = s411 || s420 ? k < 4 : k < 2;
        for (int r = 0; r < 8; ++r) {
            V row;
            if (luma) {
                const bool lower = k >= 2 && (s420 || (s411 && edge != 0));
                const int firstPixel = lower ? 8 * (k - 2) : 8 * k;
                row = LumaRow(line(lower ? 8 + r : r) + 2 * firstPixel, chromaFirst);
            } else {
                const bool isCr = (s411 || s420) ? k == 4 : k == 2;
                const int index = isCr ? crIndex : cbIndex;
                if (s411 && edge != 0) {
                    row = ScaleBytes(_mm_packs_epi32(ChromaEverySecondPair(line(r), index),
                                                     ChromaEverySecondPair(line(8 + r), index)));
                } else if (s411) {
                    row = ScaleBytes(_mm_packs_epi32(ChromaEverySecondPair(line(r), index),
                                                     ChromaEverySecondPair(line(r) + 32, index)));
                } else if (s420) {
                    const int j = 4 * (r / 2) + (r & 1) + (isCr ? 0 : 2);
                    row = ChromaRow(line(j), index);
                } else {
                    row = ChromaRow(line(r), index);
                }
            }
            Store(blocks[k] + 8 * r, row);
        }
    }
}

// Fills the macroblock's blocks (scaled by 16) straight from the raster.
inline void ReadMacroblock(const uint8_t* source, const KernelContext& c, uint32_t edge, int lastBlock,
                    bool prefetch, int16_t blocks[][64]) {
    auto line = [&](int j) { return source + KernelOffset(c.encLineOffsets[j]); };
    if (prefetch) {
        // Non-temporal hints: the first line here, each next line while the current is read.
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(line(0))), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(line(0)) + 32), _MM_HINT_NTA);
    }
    const bool s411 = c.enc411 != 0;
    const bool s420 = !s411 && c.enc420 != 0;
    for (int k = 0; k <= lastBlock; ++k) {
        for (int r = 0; r < 8; ++r) {
            if (prefetch && k == 0 && r < 7) {
                const uintptr_t next = reinterpret_cast<uintptr_t>(line(r + 1));
                _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_NTA);
                _mm_prefetch(reinterpret_cast<const char*>(next + 32), _MM_HINT_NTA);
            }
            for (int col = 0; col < 8; ++col) {
                int j = r;
                int p = 0;
                Component comp = kY;
                if (s411) {
                    if (k < 4) {
                        if (edge != 0 && k >= 2) {
                            j = 8 + r;
                            p = 8 * (k - 2) + col;
                        } else {
                            p = 8 * k + col;
                        }
                    } else {
                        comp = k == 4 ? kCr : kCb;
                        if (edge != 0) {
                            j = col < 4 ? r : 8 + r;
                            p = 4 * (col % 4);
                        } else {
                            p = 4 * col;
                        }
                    }
                } else if (s420) {
                    if (k < 2) {
                        p = 8 * k + col;
                    } else if (k < 4) {
                        j = 8 + r;
                        p = 8 * (k - 2) + col;
                    } else {
                        comp = k == 4 ? kCr : kCb;
                        j = 4 * (r / 2) + (r & 1) + (k == 4 ? 0 : 2);
                        p = 2 * col;
                    }
                } else {
                    if (k < 2) {
                        p = 8 * k + col;
                    } else {
                        comp = k == 2 ? kCr : kCb;
                        p = 2 * col;
                    }
                }
                blocks[k][8 * r + col] = ReadSample(line(j), p, comp, c);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Read hints of the fetch through the formatter.

// The raster lines of one macroblock (as PrefetchMacroblockFetch hints them), hinted a few at
// a time while the blocks before it are transformed: a burst beyond the core's outstanding
// misses would lose hints.
struct SpreadHints {
    uintptr_t origin = 0;
    const int32_t* lineOffsets = nullptr;
    MacroblockHintSpan span{0, 0};
    int issued = 0;

    void Collect(const uint8_t* raster, const KernelContext& c, const MacroblockLocation& location,
                 int32_t lineStep, int32_t pixelShift) {
        origin = reinterpret_cast<uintptr_t>(raster) +
                 static_cast<uintptr_t>(static_cast<int64_t>(location.y) * lineStep +
                                        (static_cast<int64_t>(location.x) << (pixelShift & 31)));
        lineOffsets = c.encLineOffsets;
        span = MacroblockHintSpanOf(c.enc422 != 0, c.enc411 != 0, location, pixelShift);
        issued = 0;
    }
    void Clear() { span.lines = 0; }
    // The hints of the next kLinesAtATime lines (four a block: a 16-line macroblock within
    // the first four blocks of the one before it).
    static constexpr int kLinesAtATime = 4;
    void IssueNext() {
        if (issued + kLinesAtATime <= span.lines) {
            // Spans are whole multiples of the step: one unrolled step.
            for (int j = 0; j < kLinesAtATime; ++j) Issue(issued + j);
            issued += kLinesAtATime;
        } else {
            for (; issued < span.lines; ++issued) Issue(issued);
        }
    }
    void Issue(int j) const {
        const uintptr_t line = origin + static_cast<uintptr_t>(KernelOffset(lineOffsets[j]));
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(line + span.lastByte), _MM_HINT_T0);
    }
};

// The samples of a block as the transform reads them: fetched 8-bit values x 16.
constexpr int kSampleScale = 4;

inline void ShiftBlock(int16_t* block) {
    for (int i = 0; i < 64; i += 8) Store(block + i, Shl(Load(block + i), kSampleScale));
}

}  // namespace forward_simd
