// Full-resolution inverse DCT objects, portable forms: the reference statement of the
// transform (walk and shared pieces in dct_inverse_common.h).
//
// Shifts are arithmetic (floor). W16 reduces a value to signed 16 bits (two's complement);
// the 10-bit class wraps every value at 32 bits, computing in unsigned arithmetic.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "transforms/dct_inverse_common.h"
#include "transforms/dct_inverse_full.h"

namespace {

using dct_inverse::BlockTarget;
using dct_inverse::Butterfly;

inline int32_t W16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int32_t W32(uint32_t v) { return static_cast<int32_t>(v); }

// 8-bit precision: products and the named sums wrap at 16 bits, the operands of the products
// are exact, the outputs are exact sums of two 16-bit values.
struct Lee8 {
    static int32_t Sum(int32_t a, int32_t b) { return W16(int64_t{a} + b); }
    static int32_t Dif(int32_t a, int32_t b) { return W16(int64_t{a} - b); }
    static int32_t OpSum(int32_t a, int32_t b) { return a + b; }
    static int32_t OpDif(int32_t a, int32_t b) { return a - b; }
    template <int c, int s>
    static int32_t Mul(int32_t v) {
        return W16((int64_t{v} * c + (int64_t{1} << (s - 1))) >> s);
    }
    template <int c, int s>
    static int32_t MulHalved(int32_t v) {
        return Mul<c, s>(v);
    }
    static int32_t OutSum(int32_t a, int32_t b) { return a + b; }
    static int32_t OutDif(int32_t a, int32_t b) { return a - b; }
    // mul(16 Z, F, 15), the operand exact.
    static int32_t Prescale(int32_t t, int32_t f) { return W16((int64_t{t} * f + 16384) >> 15); }
};

// 10-bit precision, first pass: every value wraps at 32 bits, each product formed in 32 bits
// before the rounding term.
struct Lee10 {
    static int32_t Sum(int32_t a, int32_t b) { return W32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    static int32_t Dif(int32_t a, int32_t b) { return W32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
    static int32_t OpSum(int32_t a, int32_t b) { return Sum(a, b); }
    static int32_t OpDif(int32_t a, int32_t b) { return Dif(a, b); }
    template <int c, int s>
    static int32_t Mul(int32_t v) {
        return W32(static_cast<uint32_t>(v) * uint32_t{c} + (uint32_t{1} << (s - 1))) >> s;
    }
    template <int c, int s>
    static int32_t MulHalved(int32_t v) {
        return Mul<c, s>(v);
    }
    static int32_t OutSum(int32_t a, int32_t b) { return Sum(a, b); }
    static int32_t OutDif(int32_t a, int32_t b) { return Dif(a, b); }
    static int32_t Prescale(int32_t t, int32_t f) {
        return W32(static_cast<uint32_t>(t) * static_cast<uint32_t>(f) + 16384u) >> 15;
    }
};

// 10-bit second pass: four products take a halved operand and shift one bit less.
struct Lee10Second : Lee10 {
    template <int c, int s>
    static int32_t MulHalved(int32_t v) {
        return Mul<c, s - 1>(v >> 1);
    }
};

// Input stage: Z in internal order from the block's coefficients; answers the scale S.
int32_t Input(const CInverseDCT& dct, bool tenBit, const int16_t* c, const uint16_t* weights, int16_t Z[64]) {
    const bool natural = tenBit ? dct.naturalOrderInput == 1 : dct.naturalOrderInput != 0;
    if (dct.weightingMode == 1) {
        for (int i = 0; i < 64; ++i) {
            const uint32_t coefficient = static_cast<uint16_t>(tenBit ? c[ZigzagOrderTable[static_cast<size_t>(i)]] : c[i]);
            Z[IDCTBitReverseTable[static_cast<size_t>(i)]] = static_cast<int16_t>(W16(coefficient * weights[i]));
        }
        return tenBit ? 2 : 16;
    }
    if (dct.weightingMode != 0) {
        std::fill(Z, Z + 64, int16_t{0});
    } else if (natural) {
        dct_inverse::Permute(c, dct_inverse::kNaturalToInternal, Z);
    } else {
        std::copy(c, c + 64, Z);
    }
    return 16;
}

// Prescale and both passes: out[r][n] is the second-pass output y of row r, column n.
template <class First, class Second>
void Passes(const int16_t Z[64], int32_t S, int32_t out[8][8]) {
    int32_t P[8][8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        int32_t x[8];
        for (int j = 0; j < 8; ++j) x[j] = First::Prescale(S * Z[8 * j + k], PrescaleFactor(j, k));
        Butterfly<First>(x, P[k]);
    }
    constexpr bool tenBit = !std::is_same_v<First, Lee8>;
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        int32_t x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = tenBit ? Lee10::Sum(P[k][n], 1) >> 1 : W16(P[k][n]);
        Butterfly<Second>(x, y);
        for (int r = 0; r < 8; ++r) out[r][n] = y[r];
    }
}

void Block8(const CInverseDCT& dct, const int16_t* c, uint8_t, const uint16_t* weights, const BlockTarget& target) {
    int16_t Z[64];
    const int32_t S = Input(dct, false, c, weights, Z);
    int32_t y[8][8];
    Passes<Lee8, Lee8>(Z, S, y);
    const bool raw = dct.rawOutput != 0;
    const int scale = target.planar ? 2 : 6;
    for (int r = 0; r < 8; ++r) {
        const int32_t odd = r & 1;
        int16_t row[8];
        for (int n = 0; n < 8; ++n) {
            if (raw) {
                row[n] = static_cast<int16_t>(W16((y[r][n] + 32 - odd) >> 6));
            } else {
                const int32_t p = std::clamp((y[r][n] + 8224 - odd) >> 6, 0, 255);
                row[n] = static_cast<int16_t>(p << scale);
            }
        }
        target.StoreRow(r, row);
    }
}

void Block10(const CInverseDCT& dct, const int16_t* c, uint8_t, const uint16_t* weights, const BlockTarget& target) {
    int16_t Z[64];
    const int32_t S = Input(dct, true, c, weights, Z);
    int32_t y[8][8];
    Passes<Lee10, Lee10Second>(Z, S, y);
    const bool raw = dct.rawOutput == 1;
    const int scale = target.planar ? 0 : 4;
    for (int r = 0; r < 8; ++r) {
        const int32_t R = r == 1 || r == 4 ? 16 : 15;
        int16_t row[8];
        for (int n = 0; n < 8; ++n) {
            if (raw) {
                row[n] = static_cast<int16_t>(W16(Lee10::Sum(y[r][n], R) >> 5));
            } else {
                const int32_t p = std::clamp(Lee10::Sum(y[r][n], 16384 + R) >> 5, 0, 1023);
                row[n] = static_cast<int16_t>(p << scale);
            }
        }
        target.StoreRow(r, row);
    }
}

}  // namespace

int32_t CBaseIDCT_8Bit_FullRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t blockCount,
                                               const uint8_t* blockKinds, const IDCTPlacement* placement) {
    dct_inverse::CallForm form;
    form.planesWritten = rawOutput == 0;  // raw results always go to the block buffer
    return dct_inverse::RunCall(*this, form, coefficients, destination, blockCount, blockKinds, placement, Block8);
}

int32_t CBaseIDCT_10Bit_FullRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t blockCount,
                                                const uint8_t* blockKinds, const IDCTPlacement* placement) {
    constexpr dct_inverse::CallForm kForm{.chromaPlanes = dct_inverse::ChromaPlanes::kThirdThenSecond};
    return dct_inverse::RunCall(*this, kForm, coefficients, destination, blockCount, blockKinds, placement, Block10);
}
