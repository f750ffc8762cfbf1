// Half- and quarter-resolution inverse DCT objects, portable forms: the reference statement of
// the reduced transforms (passes, settings and planar layout in dct_inverse_reduced_steps.h).
//
// Every value is a 32-bit integer; sums and products wrap at 32 bits (computed unsigned), W
// reduces to 16 bits where the steps say so, shifts are arithmetic (floor).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "transforms/dct_inverse_reduced.h"
#include "transforms/dct_inverse_reduced_steps.h"
#include "transforms/dct_tables.h"

namespace {

using dct_inverse::BlockTarget;
using dct_reduced::Form;
using dct_reduced::InputRoute;
using dct_reduced::PassForms;
using dct_reduced::ReducedCall;

struct Scalar {
    using T = int32_t;
    static T Add(T a, T b) { return static_cast<T>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    static T Sub(T a, T b) { return static_cast<T>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
    static T W(T a) { return static_cast<int16_t>(static_cast<uint16_t>(a)); }
    template <int n>
    static T Shl(T a) {
        return static_cast<T>(static_cast<uint32_t>(a) << n);
    }
    static T K(int32_t c) { return c; }
    template <Form f, bool rounded>
    static T Prod(T a, T k) {
        const uint32_t product = (static_cast<uint32_t>(a) << f.a) * static_cast<uint32_t>(k) + (rounded ? 16384u : 0u);
        return (static_cast<int32_t>(product) >> 16) * (1 << f.b);
    }
};

int16_t Avg(int a, int b) { return static_cast<int16_t>((a + b) >> 1); }

// Quarter size of a four-line (first four result lines) or eight-line chroma result, in place:
// samples of result lines 0 and 2 (and 1 and 3) at columns 0 and 2.
void QuarterChroma(int16_t w[32], bool eightLines) {
    const int16_t top[4] = {w[0], w[2], w[8], w[10]};
    if (eightLines) {
        const int16_t second[4] = {w[4], w[6], w[12], w[14]};
        std::copy(second, second + 4, w + 8);
    }
    std::copy(top, top + 4, w);
}

// Quarter size of a luma result, in place: 2x2 averages.
void QuarterLuma(int16_t w[32], bool eightLines) {
    auto across = [&](int at, const int16_t x[4], const int16_t y[4]) {
        w[at] = Avg(x[0], x[1]);
        w[at + 1] = Avg(x[2], x[3]);
        w[at + 2] = Avg(y[0], y[1]);
        w[at + 3] = Avg(y[2], y[3]);
    };
    if (!eightLines) {
        int16_t V0[4], V1[4];
        for (int k = 0; k < 4; ++k) {
            V0[k] = Avg(w[k], w[4 + k]);
            V1[k] = Avg(w[8 + k], w[12 + k]);
        }
        std::copy(V1, V1 + 4, w + 4);
        across(0, V0, V1);
        return;
    }
    // P[i]: result lines i and i + 4 (block lines 2i and 2i + 1) averaged.
    int16_t P[4][4];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) P[i][k] = Avg(w[4 * i + k], w[4 * (i + 4) + k]);
    across(0, P[0], P[2]);
    std::copy(P[2], P[2] + 4, w + 4);
    across(8, P[1], P[3]);
    std::copy(P[3], P[3] + 4, w + 12);
}

// Quarter size of a signed 8x8 word block, in place: v(y, k) = word 8y + 2k before any
// replacement; lines y and y + 2 for y in 0, 1, 4, 5.
void QuarterSigned(int16_t b[64]) {
    int16_t v[8][4];
    for (int y = 0; y < 8; ++y)
        for (int k = 0; k < 4; ++k) v[y][k] = b[8 * y + 2 * k];
    for (const int y : {0, 1, 4, 5}) {
        const int16_t* p = v[y];
        const int16_t* q = v[y + 2];
        int16_t* top = b + 8 * y;
        int16_t* low = b + 8 * (y + 2);
        top[0] = Avg(Avg(p[2], q[2]), Avg(p[0], q[0]));
        top[1] = Avg(Avg(p[1], q[1]), Avg(p[3], q[3]));
        top[2] = Avg(p[2], q[2]);
        top[3] = Avg(p[3], q[3]);
        low[0] = Avg(q[0], q[2]);
        low[1] = Avg(q[1], q[3]);
        low[2] = q[2];
        low[3] = q[3];
    }
}

// Signed results (rawOutput, block slots only): 8x8 words, output column k in words 2k and
// 2k + 1 of its line; chroma all lines, luma the lines of the selected field. At quarter size
// the lines luma leaves are read as the slot holds them.
template <bool kTenBit>
void RawOutput(const ReducedCall& call, bool luma, const int32_t s[8][4], int shift, const BlockTarget& target) {
    int16_t b[64] = {};
    if (call.quarter && luma) std::memcpy(b, target.base, sizeof b);
    const int first = luma ? call.firstLine : 0, step = luma ? 2 : 1;
    for (int y = first; y < 8; y += step)
        for (int k = 0; k < 4; ++k) {
            const int32_t v = s[y][k] >> shift;
            b[8 * y + 2 * k] = b[8 * y + 2 * k + 1] = static_cast<int16_t>(kTenBit ? std::clamp(v, -255, 255) : Scalar::W(v));
        }
    if (call.quarter) {
        QuarterSigned(b);
        std::memcpy(target.base, b, sizeof b);
        return;
    }
    for (int y = first; y < 8; y += step) std::memcpy(target.base + 16 * y, b + 8 * y, 16);
}

// Output stage: s[y][k] the line sum of block line y, column k.
template <bool kTenBit>
void Output(const ReducedCall& call, bool luma, const int32_t s[8][4], const BlockTarget& target) {
    const int shift = kTenBit ? (luma ? 3 : 4) : 6;
    if (call.raw) return RawOutput<kTenBit>(call, luma, s, shift, target);
    constexpr int kTop = kTenBit ? 1023 : 255, kScale = kTenBit ? 4 : 6;
    int16_t w[32] = {};
    const int lines = call.eightLines ? 8 : 4;
    for (int L = 0; L < lines; ++L) {
        // Eight lines: the first field's block lines 0, 2, 4, 6, then the second's.
        const int y = call.eightLines ? (L < 4 ? 2 * L : 2 * L - 7) : call.firstLine + 2 * L;
        for (int k = 0; k < 4; ++k) w[4 * L + k] = static_cast<int16_t>(std::clamp(s[y][k] >> shift, 0, kTop) << kScale);
    }
    if (call.quarter) {
        if (luma) {
            QuarterLuma(w, call.eightLines);
        } else {
            QuarterChroma(w, call.eightLines);
        }
    }
    if (!target.planar) {
        std::memcpy(target.base, w, static_cast<size_t>(8 * lines));
        return;
    }
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint16_t>(w[i]) >> 6);
    dct_reduced::WritePlaneLines(call, bytes, target);
}

template <bool kTenBit>
void Block(const ReducedCall& call, const int16_t* c, uint8_t kind, const uint16_t* weights, const BlockTarget& target) {
    // A: the block in internal order, scaled (weighted 10-bit: unscaled).
    int32_t A[64];
    if (call.input == InputRoute::kWeighted) {
        // By natural position p: the 10-bit class reads zigzag order, the 8-bit class natural order.
        for (size_t p = 0; p < 64; ++p) {
            const int32_t coefficient = c[kTenBit ? static_cast<size_t>(ZigzagOrderTable[p]) : p];
            A[IDCTBitReverseTable[p]] = Scalar::W(coefficient * weights[p]) * (kTenBit ? 1 : 16);
        }
    } else {
        const bool natural = call.input == InputRoute::kNatural;
        for (size_t p = 0; p < 64; ++p)
            A[natural ? static_cast<size_t>(IDCTBitReverseTable[p]) : p] = c[p] * (kTenBit ? 8 : 16);
    }

    constexpr PassForms F = kTenBit ? dct_reduced::kPasses10 : dct_reduced::kPasses8;
    const bool luma = kind == 1;
    int32_t I[4][8];  // I[k][c]: output column k of working row c
    for (int row = 0; row < 8; ++row) {
        int32_t out[4];
        if (luma) {
            int32_t x[4], w[4];
            for (int j = 0; j < 4; ++j) {
                x[j] = A[16 * j + row];
                w[j] = HalfResLumaWeights[static_cast<size_t>(4 * row + j)];
            }
            dct_reduced::LumaRow<Scalar, F.lumaRow>(x, w, out);
        } else {
            int32_t x[8], w[8];
            for (int i = 0; i < 8; ++i) {
                x[i] = A[8 * i + row];
                w[i] = HalfResChromaWeights[static_cast<size_t>(8 * row + i)];
            }
            dct_reduced::ChromaRow<Scalar, F.chromaRow>(x, w, out);
        }
        for (int k = 0; k < 4; ++k) I[k][row] = out[k];
    }

    // Biases: level and rounding (rawOutput: rounding only); the 8-bit luma lines round by parity.
    int32_t biasEven, biasOdd;
    if (kTenBit) {
        biasEven = biasOdd = luma ? (call.raw ? 4 : 4100) : (call.raw ? 8 : 8200);
    } else if (luma) {
        biasEven = call.raw ? 16 : 8224;
        biasOdd = biasEven - 1;
    } else {
        biasEven = biasOdd = call.raw ? 32 : 8224;
    }
    int32_t s[8][4];
    for (int k = 0; k < 4; ++k) {
        int32_t sums[8];
        if (luma) {
            dct_reduced::Column<Scalar, F.lumaColumn>(I[k], biasEven, biasOdd, sums);
        } else {
            dct_reduced::Column<Scalar, F.chromaColumn>(I[k], biasEven, biasOdd, sums);
        }
        for (int y = 0; y < 8; ++y) s[y][k] = sums[y];
    }
    Output<kTenBit>(call, luma, s, target);
}

}  // namespace

int32_t CBaseIDCT_8Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination,
                                                     uint16_t blockCount, const uint8_t* blockKinds,
                                                     const IDCTPlacement* placement) {
    return dct_reduced::RunReduced(*this, false, false, coefficients, destination, blockCount, blockKinds, placement,
                                   Block<false>);
}

int32_t CBaseIDCT_10Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination,
                                                      uint16_t blockCount, const uint8_t* blockKinds,
                                                      const IDCTPlacement* placement) {
    return dct_reduced::RunReduced(*this, true, false, coefficients, destination, blockCount, blockKinds, placement,
                                   Block<true>);
}
