// The steps of the half- and quarter-resolution inverse DCT objects that the portable and the
// SSE2 forms share: the three passes (written once, the precision P and the products of a
// class as parameters), the settings a call derives from the object's fields, and the planar
// layout of byte planes.
//
// Working order: T[c][i] = A[8i + c], A the block in internal order; working row c carries
// vertical frequency rev3(c), position i horizontal frequency rev3(i). A chroma block (kind
// other than 0 and 1) runs a decimating 8-point horizontal pass (output columns k = 0..3 are
// the samples at horizontal positions 0, 2, 4, 6), a luma block (kind 1) a 4-point pass on
// positions 0, 2, 4, 6 of each row (the four lowest horizontal frequencies); both then run an
// 8-point vertical pass over each output column, giving eight line sums per column.
//
// Products. H(a, k) = (a k) >> 16; a product form (pre, post) is H(a << pre, k) << post, so
// D = (0, 1) is ((a k) >> 15) with bit 0 cleared, Q = (0, 2), E = (0, 3); a rounded product
// adds 16384 before the shift. P states the precision:
//   Add, Sub    sums (the portable forms: 32 bits; the SSE2 forms: 16-bit lanes), wrapping;
//   W           reduction to 16 bits (identity on 16-bit lanes);
//   Shl<n>      doubling (n = 1);
//   K(c)        a constant;
//   Prod<form, rounded>(a, k).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dv/kernels/simd_lanes.h"
#include "transforms/dct_inverse_common.h"
#include "transforms/dct_objects.h"

namespace dct_reduced {

using Form = simd_lanes::Form;
inline constexpr Form kH{0, 0}, kD{0, 1}, kQ{0, 2}, kE{0, 3};
inline constexpr Form kH2{1, 0}, kD2{1, 1}, kQ2{1, 2}, kD4{2, 1};

// The even half of an 8-point pass (inputs of frequencies 0, 4, 2, 6 prepared by the caller):
// e0..e3 from a = x0 + x1, b = x0 - x1 and the rotation of x2, x6.
struct EvenForms {
    Form p;
    bool wrapP;  // p reduced to 16 bits
    Form q;
    Form r;
};

template <class P, EvenForms F, bool kRounded, class T>
[[gnu::always_inline]] inline void EvenHalf(T a, T b, T x2, T x6, T e[4]) {
    T p = P::template Prod<F.p, kRounded>(P::Add(x2, x6), P::K(23170));
    if constexpr (F.wrapP) p = P::W(p);
    const T q = P::template Prod<F.q, kRounded>(P::Add(x2, p), P::K(17734));
    const T r = P::template Prod<F.r, kRounded>(P::Sub(x2, p), P::K(21407));
    e[0] = P::W(P::Add(a, q));
    e[1] = P::W(P::Sub(b, r));
    e[2] = P::W(P::Sub(a, q));
    e[3] = P::W(P::Add(b, r));
}

// Horizontal pass of a chroma row: x[i] = T[c][i], w[i] its weight; I[k] output column k.
struct ChromaRowForms {
    Form low;       // y0, y1
    Form even;      // y2, y3
    Form odd;       // y4 .. y7
    bool wrapEven;  // y2, y3 reduced to 16 bits
    int evenShift;  // y2, y3 doubled
    int oddShift;   // y4 .. y7 doubled
    Form z;
    bool rounded;
};

template <class P, ChromaRowForms F, class T>
[[gnu::always_inline]] inline void ChromaRow(const T x[8], const T w[8], T I[4]) {
    constexpr bool R = F.rounded;
    const T y0 = P::template Prod<F.low, R>(x[0], w[0]);
    const T y1 = P::template Prod<F.low, R>(x[1], w[1]);
    T y2 = P::template Prod<F.even, R>(x[2], w[2]);
    T y3 = P::template Prod<F.even, R>(x[3], w[3]);
    if constexpr (F.wrapEven) y2 = P::W(y2), y3 = P::W(y3);
    y2 = P::template Shl<F.evenShift>(y2);
    y3 = P::template Shl<F.evenShift>(y3);
    T odd[4];
    for (int i = 0; i < 4; ++i) odd[i] = P::template Shl<F.oddShift>(P::template Prod<F.odd, R>(x[4 + i], w[4 + i]));
    const T y4 = odd[0], y5 = odd[1], y6 = odd[2], y7 = odd[3];

    T e[4];
    EvenHalf<P, EvenForms{kD, false, kH, kD}, R>(P::Add(y0, y1), P::Sub(y0, y1), y2, y3, e);

    const T u = P::template Prod<kH2, R>(P::Add(y5, y6), P::K(23170));
    const T oa = P::W(P::Add(y4, u)), ob = P::W(P::Sub(y4, u));
    const T v = P::W(P::Add(y4, y6)), t = P::W(P::Add(y5, y7));
    const T z = P::W(P::template Prod<F.z, R>(P::Add(t, v), P::K(23170)));
    const T f = P::W(P::template Prod<kD, R>(P::Add(v, z), P::K(17734)));
    const T g = P::W(P::template Prod<kD2, R>(P::Sub(v, z), P::K(21407)));
    const T h = P::Sub(ob, g);
    const T o0 = P::W(P::template Prod<kQ, R>(P::Add(oa, f), P::K(8352)));
    const T o1 = P::W(P::template Prod<kD2, R>(h, P::K(14745)));
    const T o2 = P::W(P::template Prod<kD4, R>(P::Sub(oa, f), P::K(20995)));
    const T o3 = P::W(P::template Prod<kQ, R>(P::Add(ob, g), P::K(9852)));
    I[0] = P::Add(e[0], o0);
    I[1] = P::Add(e[1], o1);
    I[2] = P::Sub(e[2], o2);
    I[3] = P::Sub(e[3], o3);
}

// Horizontal pass of a luma row: x[j] = T[c][2j], w[j] its weight; a 4-point inverse giving
// output columns 0..3.
struct LumaRowForms {
    Form y;
    Form p;
    Form r;
};

template <class P, LumaRowForms F, class T>
[[gnu::always_inline]] inline void LumaRow(const T x[4], const T w[4], T I[4]) {
    const T y0 = P::template Prod<F.y, false>(x[0], w[0]);
    const T y1 = P::template Prod<F.y, false>(x[1], w[1]);
    const T y2 = P::W(P::template Prod<F.y, false>(x[2], w[2]));
    const T y3 = P::W(P::template Prod<F.y, false>(x[3], w[3]));
    T e[4];
    EvenHalf<P, EvenForms{F.p, true, kD, F.r}, false>(P::Add(y0, y1), P::Sub(y0, y1), y2, y3, e);
    I[0] = e[0];
    I[1] = e[3];
    I[2] = e[1];
    I[3] = e[2];
}

// Vertical pass over one output column: J[c] = I[k][c]; s[y] the line sum of block line y.
// The bias goes into a and b (chroma) or onto the line sums (luma: biasEven on lines 0, 2, 4,
// 6, biasOdd on 1, 3, 5, 7).
struct ColumnForms {
    Form p;
    Form r;
    Form u;
    Form g;
    Form o2;
    bool biasInSums;
    bool rounded;
};

template <class P, ColumnForms F, class T>
[[gnu::always_inline]] inline void Column(const T J[8], T biasEven, T biasOdd, T s[8]) {
    constexpr bool R = F.rounded;
    T a = P::Add(J[0], J[1]), b = P::Sub(J[0], J[1]);
    if constexpr (!F.biasInSums) a = P::Add(a, biasEven), b = P::Add(b, biasEven);
    T e[4];
    EvenHalf<P, EvenForms{F.p, true, kD, F.r}, R>(a, b, P::W(J[2]), P::W(J[3]), e);

    const T j5 = P::W(J[5]), j6 = P::W(J[6]);
    const T u = P::template Prod<F.u, R>(P::Add(j5, j6), P::K(23170));
    const T oa = P::W(P::Add(J[4], u)), ob = P::W(P::Sub(J[4], u)), v = P::W(P::Add(J[4], j6));
    const T z = P::W(P::template Prod<kD, R>(P::Add(P::W(P::Add(J[7], j5)), v), P::K(23170)));
    const T f = P::W(P::template Prod<kD, R>(P::Add(v, z), P::K(17734)));
    const T g = P::W(P::template Prod<F.g, R>(P::Sub(v, z), P::K(21407)));
    const T o0 = P::W(P::template Prod<kQ, R>(P::Add(oa, f), P::K(8352)));
    const T o1 = P::W(P::template Prod<kQ, R>(P::Sub(ob, g), P::K(14745)));
    const T o2 = P::W(P::template Prod<F.o2, R>(P::Sub(oa, f), P::K(20995)));
    const T o3 = P::W(P::template Prod<kQ, R>(P::Add(ob, g), P::K(9852)));
    s[0] = P::Add(e[0], o0);
    s[1] = P::Add(e[3], o3);
    s[2] = P::Add(e[1], o1);
    s[3] = P::Add(e[2], o2);
    s[4] = P::Sub(e[2], o2);
    s[5] = P::Sub(e[1], o1);
    s[6] = P::Sub(e[3], o3);
    s[7] = P::Sub(e[0], o0);
    if constexpr (F.biasInSums)
        for (int y = 0; y < 8; ++y) s[y] = P::Add(s[y], (y & 1) != 0 ? biasOdd : biasEven);
}

// The products of one class in its four passes.
struct PassForms {
    ChromaRowForms chromaRow;
    ColumnForms chromaColumn;
    LumaRowForms lumaRow;
    ColumnForms lumaColumn;
};

inline constexpr PassForms kPasses10{
    .chromaRow = {kH, kD, kH, false, 0, 0, kH2, false},
    .chromaColumn = {kH2, kD2, kH2, kD2, kQ2, false, false},
    .lumaRow = {kD, kD, kQ},
    .lumaColumn = {kD, kQ, kD, kQ, kE, true, false},
};
// The 8-bit class doubles the inputs of the chroma rotations and rounds its chroma products.
inline constexpr PassForms kPasses8{
    .chromaRow = {kD, kD, kH, true, 1, 1, kD, true},
    .chromaColumn = {kH2, kD2, kH2, kD2, kQ2, false, true},
    .lumaRow = {kE, kH2, kD2},
    .lumaColumn = {kD, kD2, kD, kD2, kQ2, true, false},
};

// ---------------------------------------------------------------------------------------
// Settings of one call.

enum class InputRoute { kInternal, kNatural, kWeighted };

struct ReducedCall {
    bool tenBit = false;
    bool lanes = false;           // the SSE2 form
    bool quarter = false;         // scaleDivisor other than 2
    bool fieldPlacement = false;  // eight-line result, rawOutput, singleField and fieldSelect aside
    bool raw = false;             // signed results (never with fieldPlacement)
    bool eightLines = false;      // both fields, first-field lines first
    int firstLine = 0;            // first block line of the single field (0 or 1)
    InputRoute input = InputRoute::kInternal;
    bool weightedReorder = false;   // weighted: zigzag order put into the internal order
    bool weightedSaturate = false;  // weighted (8-bit SSE2): clamped to -1024..1023 and x 16
    bool planar = false;          // outputLayout 1
    bool planesWritten = false;   // planar and not raw (raw results go to the block slots)
    bool bothFieldPlanes = false; // singleField 0 without fieldPlacement: blocks 2n lines, planes 2x tall
    int planeLines = 0;           // lines a block writes into its plane
    int planeLineBytes = 0;       // bytes of each
    uint8_t planeWords[8] = {};   // first result word of each plane line

    // The call form of the walk for these settings.
    dct_inverse::CallForm WalkForm(const CInverseDCT& dct) const;
};

// The settings of a call of the 10-bit (tenBit) or 8-bit class in its portable or SSE2 (lanes)
// form; placement may be null (the walk refuses the call then).
ReducedCall MakeReducedCall(const CInverseDCT& dct, const IDCTPlacement* placement, bool tenBit, bool lanes);

// Plane lines of a block from its result words: byte = word >> 6, line L from
// bytes[planeWords[L]] on. `bytes` holds the bytes of the first 32 words.
inline void WritePlaneLines(const ReducedCall& call, const uint8_t bytes[32], const dct_inverse::BlockTarget& target) {
    for (int L = 0; L < call.planeLines; ++L)
        std::memcpy(target.base + target.rows[L], bytes + call.planeWords[L], static_cast<size_t>(call.planeLineBytes));
}

// The planar layout: a luma plane of planeWidth / d bytes a line, two chroma planes of
// planeWidth / (2d), each planeHeight / d lines (twice that for bothFieldPlanes), d = 2 at
// half size and 4 at quarter size. The unit's origin is destOffset bytes into the luma plane
// and destOffset >> 1 into each chroma plane (the 8-bit classes: destOffset >> 1 and >> 2);
// blocks 0-3 luma, 4-5 the second chroma plane, 6-7 the first, n = 8 / d bytes wide and
// planeLines tall, with rows at the luma pitch (kind 1) or the chroma pitch.
class ReducedPlanes {
public:
    explicit ReducedPlanes(const ReducedCall& call) : call_(call) {}
    bool SetUp(const CInverseDCT& dct, const IDCTPlacement& placement, const uint8_t* blockKinds, uint16_t blockCount);
    int64_t Bytes() const { return planes_[2].start + planes_[2].bytes; }
    bool Holds(unsigned i, uint8_t kind) const;
    dct_inverse::BlockTarget Target(unsigned i, uint8_t kind, uint8_t* out) const {
        return dct_inverse::BlockTarget{out + offset_[i], rows_[kind == 1], true};
    }

private:
    const ReducedCall& call_;
    dct_inverse::PlaneExtent planes_[3];
    uint8_t plane_[8] = {};
    int64_t line_[8] = {}, column_[8] = {}, offset_[8] = {};
    int64_t pitch_[2] = {};    // row pitch: [0] other kinds, [1] kind 1
    ptrdiff_t rows_[2][8] = {};
};

// CInverseDCT::Transform of a reduced class: the walk with these settings and the planar
// layout, block(call, coefficients, kind, weights or null, target) for every block.
template <class Block>
int32_t RunReduced(const CInverseDCT& dct, bool tenBit, bool lanes, const int16_t* coefficients, void* destination,
                   uint16_t blockCount, const uint8_t* blockKinds, const IDCTPlacement* placement, Block&& block) {
    const ReducedCall call = MakeReducedCall(dct, placement, tenBit, lanes);
    ReducedPlanes layout(call);
    return dct_inverse::RunCallIn(dct, call.WalkForm(dct), coefficients, destination, blockCount, blockKinds,
                                  placement, layout,
                                  [&](const CInverseDCT&, const int16_t* c, uint8_t kind, const uint16_t* weights,
                                      const dct_inverse::BlockTarget& target) { block(call, c, kind, weights, target); });
}

}  // namespace dct_reduced
