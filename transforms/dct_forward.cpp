// Forward DCT objects, portable forms: the reference statement of each routine.
//
// Shifts are arithmetic (floor). Intermediates are exact; W16 marks the results that are
// reduced to signed 16 bits (two's complement wrap).
#include <cstdint>
#include <cstring>

#include "transforms/dct_forward.h"
#include "transforms/dct_forward_batch.h"
#include "transforms/dct_tables.h"

namespace {

using i64 = int64_t;

// Going through uint16_t drops the upper bits: 40000 becomes -25536, and values from -32768 to
// 32767 pass unchanged.
inline i64 W16(i64 v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Natural order: nat[8v + u] = C(v, u).
using Natural = int16_t[64];

// ---------------------------------------------------------------------------------------
// 8-bit, mode 0: 16-bit row pass, 32-bit column pass.

void RowPassMode0(const int16_t* s, i64 X[8][8]) {
    // Each row is split into sums and differences of mirrored samples. The differences are divided
    // by twice a cosine, after which both halves go through the same four-point step. Results
    // carry a factor of 32: a row of eight samples of 100 gives row[0] = 25600. Samples from -128
    // to 127 keep row[0] within 16 bits, as 8 x 127 x 32 = 32512.
    for (int y = 0; y < 8; ++y) {
        const int16_t* x = s + 8 * y;
        const i64 s07 = W16((i64{x[0]} + x[7]) * 32), s16 = W16((i64{x[1]} + x[6]) * 32);
        const i64 s25 = W16((i64{x[2]} + x[5]) * 32), s34 = W16((i64{x[3]} + x[4]) * 32);
        // 16705 / 1024 is 32 / (2 cos(pi/16)), so the differences get the same factor 32 as the
        // sums. A difference of 100 gives 1631.
        const i64 o07 = W16((W16(i64{x[0]} - x[7]) * 16705 + 512) >> 10);
        const i64 o16 = W16((W16(i64{x[1]} - x[6]) * 19705 + 512) >> 10);
        const i64 o25 = W16((W16(i64{x[2]} - x[5]) * 29490 + 512) >> 10);
        // This factor is about 82, too large for a 16-bit constant over 1024, so it is stated over
        // 256 with a matching rounding term.
        const i64 o34 = W16((W16(i64{x[3]} - x[4]) * 20995 + 128) >> 8);
        const i64 e0 = W16(s07 + s34), e1 = W16(s16 + s25);
        const i64 h0 = W16(((s07 - s34) * 17734 + 16384) >> 15);
        const i64 h1 = W16(((s16 - s25) * 21407 + 8192) >> 14);
        const i64 X6 = W16(((h0 - h1) * 23170 + 16384) >> 15);
        const i64 q = W16(o07 + o34), p = W16(o16 + o25);
        // q - p can need 17 bits, and halving it first brings it back to 16. The shift by 14
        // instead of 15 makes up for the halving; the lowest bit of the difference is lost on the
        // way.
        const i64 w = W16((((q - p) >> 1) * 23170 + 8192) >> 14);
        const i64 m = W16(((o07 - o34) * 17734 + 16384) >> 15);
        const i64 n = W16(((o16 - o25) * 21407 + 8192) >> 14);
        const i64 X7 = W16(((m - n) * 23170 + 16384) >> 15);
        // Shared by row[1] and row[3]; its wrapped value is used in both, so the point of the wrap
        // affects the results.
        const i64 f = W16(m + n + X7);
        i64* row = X[y];
        row[0] = W16(e0 + e1);
        row[4] = W16(e0 - e1);
        row[6] = X6;
        row[2] = W16(h0 + h1 + X6);
        row[1] = W16(q + p + f);
        row[3] = W16(f + w);
        row[5] = W16(w + X7);
        row[7] = X7;
    }
}

// k of the final scaling: 8191 when u and v are both in {0, 4}, 11585 when one is, else 16384.
inline i64 Mode0Scale(int v, int u) {
    // Outputs 0 and 4 of a pass are plain sums that still lack a factor of 1/sqrt(2), in either
    // direction. One such index gives 16384 / sqrt(2), about 11585, and two give half of 16384.
    const int inSet = (v % 4 == 0) + (u % 4 == 0);
    return inSet == 2 ? 8191 : inSet == 1 ? 11585 : 16384;
}

void ColumnPassMode0(const i64 X[8][8], Natural out) {
    for (int u = 0; u < 8; ++u) {
        i64 y[8];
        for (int line = 0; line < 8; ++line) y[line] = X[line][u];
        // Same structure as the row pass, but sums and differences are both halved here; the b
        // constants are half the row constants for that reason. Only the final result is wrapped
        // to 16 bits.
        const i64 a07 = (y[0] + y[7] + 1) >> 1, a16 = (y[1] + y[6] + 1) >> 1;
        const i64 a25 = (y[2] + y[5] + 1) >> 1, a34 = (y[3] + y[4] + 1) >> 1;
        const i64 b07 = ((y[0] - y[7]) * 8352 + 16384) >> 15, b16 = ((y[1] - y[6]) * 9852 + 16384) >> 15;
        const i64 b25 = ((y[2] - y[5]) * 14745 + 16384) >> 15, b34 = ((y[3] - y[4]) * 20995 + 8192) >> 14;
        const i64 S0 = a07 + a34, S1 = a16 + a25;
        const i64 T0 = ((a07 - a34) * 8867 + 8192) >> 14, T1 = ((a16 - a25) * 21407 + 8192) >> 14;
        const i64 U0 = b07 + b34, U1 = b16 + b25;
        const i64 V0 = ((b07 - b34) * 8867 + 8192) >> 14, V1 = ((b16 - b25) * 21407 + 8192) >> 14;
        const i64 W = ((T0 - T1) * 11585 + 8192) >> 14;
        const i64 Z = ((U0 - U1) * 11585 + 8192) >> 14;
        const i64 Y = ((V0 - V1) * 11585 + 8192) >> 14;
        const i64 Q = V0 + V1 + Y;
        // Listed by vertical frequency v, with the combinations that the row pass stores in row[0]
        // to row[7].
        const i64 t[8] = {S0 + S1, U0 + U1 + Q, T0 + T1 + W, Q + Z, S0 - S1, Z + Y, W, Y};
        for (int v = 0; v < 8; ++v) {
            // An exact half rounds up for even v and down for odd v. For a block of constant 100,
            // t[0] is 102400, and (102400 x 8191 + 524288) >> 20 gives 800, eight times the
            // sample.
            const i64 R = (v & 1) ? 524287 : 524288;
            out[8 * v + u] = static_cast<int16_t>(W16((t[v] * Mode0Scale(v, u) + R) >> 20));
        }
    }
}

// ---------------------------------------------------------------------------------------
// 32-bit row pass of the 8-bit mode-1 and the 10-bit routines. wrapSums: the four-sample sums
// are reduced to 16 bits before the scaling (10-bit routine).

template <bool wrapSums>
void RowPass32(const int16_t* s, i64 P[8][8]) {
    // Multiplies by sines and cosines scaled by 32768 and does not round, so each output keeps 15
    // fraction bits for the column pass. A row of eight samples of 100 gives P[y][0] = 800 x
    // 32768.
    for (int y = 0; y < 8; ++y) {
        const int16_t* x = s + 8 * y;
        const i64 d07 = W16(i64{x[0]} - x[7]), d16 = W16(i64{x[1]} - x[6]);
        const i64 d25 = W16(i64{x[2]} - x[5]), d34 = W16(i64{x[3]} - x[4]);
        const i64 R1 = d34 * 27246 + d07 * 18205, R2 = d07 * 27246 - d34 * 18205;
        const i64 R3 = d25 * 32138 + d16 * 6393, R4 = d16 * 32138 - d25 * 6393;
        i64 sumE = i64{x[0]} + x[7] + x[3] + x[4];
        i64 sumO = i64{x[1]} + x[6] + x[2] + x[5];
        // Makes a difference only when four samples add up beyond 16 bits: four of 10000 become
        // -25536 instead of 40000. Four samples of 511 reach just 2044.
        if (wrapSums) {
            sumE = W16(sumE);
            sumO = W16(sumO);
        }
        const i64 Se = sumE * 32768, So = sumO * 32768;
        const i64 m07 = W16((i64{x[0]} + x[7]) - (i64{x[3]} + x[4]));
        const i64 m16 = W16((i64{x[1]} + x[6]) - (i64{x[2]} + x[5]));
        i64* row = P[y];
        row[0] = Se + So;
        row[4] = Se - So;
        row[2] = m16 * 12540 + m07 * 30274;
        row[6] = m07 * 12540 - m16 * 30274;
        // Outputs 1 and 7 add two rotations and come out larger by sqrt(2) than outputs 3 and 5.
        // The column pass evens this out through its column classes.
        row[1] = (R3 + R2) + (R1 + R4);
        row[7] = (R3 + R2) - (R1 + R4);
        row[3] = R2 - R3;
        row[5] = R1 - R4;
    }
}

// Column classes: u = 0, 1, 4, 7 are class A, u = 2, 3, 5, 6 class B.
inline bool ColumnClassA(int u) { return u == 0 || u == 1 || u == 4 || u == 7; }

// Fixed-point multiply with a division by 2^19, rounded to nearest with halves going up.
inline i64 F19(i64 g, i64 k) { return (g * k + 262144) >> 19; }

void ColumnPassMode1(const i64 P[8][8], Natural out) {
    // Drops 13 of the row pass's 15 fraction bits, which leaves two, and then wraps to 16 bits.
    const auto N = [](i64 a) { return W16((a + 4096) >> 13); };
    for (int u = 0; u < 8; ++u) {
        i64 c[8];
        for (int line = 0; line < 8; ++line) c[line] = P[line][u];
        const i64 d07 = N(c[0] - c[7]), d16 = N(c[1] - c[6]), d25 = N(c[2] - c[5]), d34 = N(c[3] - c[4]);
        const i64 m07 = N(c[0] + c[7] - c[3] - c[4]), m16 = N(c[1] + c[6] - c[2] - c[5]);
        const i64 Se = c[0] + c[7] + c[3] + c[4], So = c[1] + c[6] + c[2] + c[5];
        const i64 R1 = d34 * 27246 + d07 * 18205, R2 = d07 * 27246 - d34 * 18205;
        const i64 R3 = d25 * 32138 + d16 * 6393, R4 = d16 * 32138 - d25 * 6393;
        const bool classA = ColumnClassA(u);
        const i64 kE = classA ? 16383 : 23170, kM = classA ? 23170 : 32767;
        i64 C[8];
        // For a block of constant 100, Se + So is 209715200, N makes it 25600, and the factor
        // 16383 brings it to 800, the same result as in mode 0.
        C[0] = F19(N(Se + So), kE);
        C[4] = F19(N(Se - So), kE);
        C[2] = F19(W16((m16 * 12540 + m07 * 30274 + 16384) >> 15), kM);
        C[6] = F19(W16((m07 * 12540 - m16 * 30274 + 16384) >> 15), kM);
        C[3] = F19(W16((R2 - R3 + 16384) >> 15), kM);
        i64 a, b;
        if (classA) {
            C[5] = F19(W16((R1 - R4 + 16384) >> 15), kM);
            // Class A needs no further factor for outputs 1 and 7, so the halved sums keep their
            // precision up to the last shift.
            a = (R1 + R4) >> 1;
            b = (R3 + R2) >> 1;
        } else {
            // The class B factor is practically 1 here, so a single rounding shift replaces the
            // multiplication.
            C[5] = (R1 - R4 + 262144) >> 19;
            // Class B lacks a factor of 1/sqrt(2), applied as 23170 / 32768. Rounding and wrapping
            // come before the multiplication, and changing that order changes results.
            a = W16((((R1 + R4) >> 1) + 8192) >> 14) * 23170;
            b = W16((((R3 + R2) >> 1) + 8192) >> 14) * 23170;
        }
        C[1] = (a + b + 262144) >> 19;
        C[7] = (b - a + 262144) >> 19;
        for (int v = 0; v < 8; ++v) out[8 * v + u] = static_cast<int16_t>(W16(C[v]));
    }
}

// Column pass of the 10-bit routine: the mode-1 column pass with halved intermediates.
void ColumnPass10(const i64 P[8][8], Natural out) {
    // Mean of two values, rounded up on a half. Using it twice divides the four-line sums by 4,
    // and the later shifts are smaller to match.
    const auto Hf = [](i64 a, i64 b) { return (a + b + 1) >> 1; };
    const auto M = [](i64 a) { return W16((a + 8192) >> 14); };
    for (int u = 0; u < 8; ++u) {
        i64 c[8];
        for (int line = 0; line < 8; ++line) c[line] = P[line][u];
        const i64 a07 = Hf(c[0], c[7]), a16 = Hf(c[1], c[6]), a25 = Hf(c[2], c[5]), a34 = Hf(c[3], c[4]);
        const i64 d07 = M(c[0] - c[7]), d16 = M(c[1] - c[6]), d25 = M(c[2] - c[5]), d34 = M(c[3] - c[4]);
        const i64 Se = Hf(a07, a34), So = Hf(a16, a25);
        const i64 m07 = M(a07 - a34), m16 = M(a16 - a25);
        const i64 R1 = (d34 * 27246 + d07 * 18205 + 1) >> 1, R2 = (d07 * 27246 - d34 * 18205 + 1) >> 1;
        const i64 R3 = (d25 * 32138 + d16 * 6393 + 1) >> 1, R4 = (d16 * 32138 - d25 * 6393 + 1) >> 1;
        const bool classA = ColumnClassA(u);
        const i64 kE = classA ? 16383 : 23170, kM = classA ? 23170 : 32767;
        i64 C[8];
        // Not wrapped, because 10-bit input needs the room: a block of constant 500 gives 128000
        // here, beyond 16 bits, and then 4000 after scaling.
        C[0] = F19((Se + So + 1024) >> 11, kE);
        C[4] = F19((Se - So + 1024) >> 11, kE);
        C[2] = F19((m16 * 12540 + m07 * 30274 + 4096) >> 13, kM);
        C[6] = F19((m07 * 12540 - m16 * 30274 + 4096) >> 13, kM);
        C[3] = F19((R2 - R3 + 4096) >> 13, kM);
        i64 a, b;
        if (classA) {
            C[5] = F19((R1 - R4 + 4096) >> 13, kM);
            a = (R1 + R4) >> 1;
            b = (R3 + R2) >> 1;
        } else {
            C[5] = (R1 - R4 + 65536) >> 17;
            // Follows the class B path of mode 1 without the 16-bit wrap. The halving after the
            // multiplication pairs with the shift by 17 below, where mode 1 uses 19.
            a = (((((R1 + R4) >> 1) + 4096) >> 13) * 23170) >> 1;
            b = (((((R3 + R2) >> 1) + 4096) >> 13) * 23170) >> 1;
        }
        C[1] = (a + b + 65536) >> 17;
        C[7] = (b - a + 65536) >> 17;
        for (int v = 0; v < 8; ++v) out[8 * v + u] = static_cast<int16_t>(W16(C[v]));
    }
}

// ---------------------------------------------------------------------------------------
// Output orders.

void WriteNatural(const Natural nat, int16_t* out) { std::memcpy(out, nat, sizeof(Natural)); }

// Index 8u + j holds C(rev3(j), u).
void WriteRaw(const Natural nat, int16_t* out) {
    // The result is transposed as well as bit-reversed: out[9] has u = 1 and j = 1, and takes C(4,
    // 1) from nat[33].
    for (int u = 0; u < 8; ++u)
        for (int j = 0; j < 8; ++j) out[8 * u + j] = nat[8 * kBitReversed3[j] + u];
}

using WriteOrder = void (*)(const Natural, int16_t*);

// One block: the sample block is copied first, so the coefficients may overwrite it.
template <class Compute>
void TransformBlock(const int16_t* samples, int16_t* coefficients, bool zigzag, WriteOrder writeOther,
                    Compute compute) {
    int16_t block[64];
    std::memcpy(block, samples, sizeof block);
    Natural nat;
    compute(block, nat);
    // Zigzag output takes precedence over the routine's own order, so writeOther matters only when
    // the flag is off.
    if (zigzag) {
        NaturalToZigzag(nat, coefficients);
    } else {
        writeOther(nat, coefficients);
    }
}

template <class Compute>
int32_t RunPortable(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                    WriteOrder writeOther, Compute compute) {
    // Read once before the batch starts, so the blocks of one call share one output order.
    const bool zigzag = object.zigzagOutput != 0;
    return dct_forward::RunBatch(object, samples, coefficients, unitCount, false,
                                 [&](const int16_t* s, int16_t* c, size_t) {
                                     TransformBlock(s, c, zigzag, writeOther, compute);
                                 });
}

void ComputeMode0(const int16_t* block, Natural nat) {
    // The row pass must fill the whole of X first, since each column draws on all eight rows.
    i64 X[8][8];
    RowPassMode0(block, X);
    ColumnPassMode0(X, nat);
}

// 8-bit mode 1, or (tenBit) the 10-bit routine.
template <bool tenBit>
void Compute32(const int16_t* block, Natural nat) {
    i64 P[8][8];
    // tenBit selects both the wrapped row sums and the matching column pass; the two belong
    // together.
    RowPass32<tenBit>(block, P);
    if constexpr (tenBit) {
        ColumnPass10(P, nat);
    } else {
        ColumnPassMode1(P, nat);
    }
}

}  // namespace

int32_t CBaseFDCT_8Bit_FullRes_IEEE::TransformMode0(const CForwardDCT& object, const int16_t* samples,
                                                    int16_t* coefficients, uint16_t unitCount, const uint8_t*,
                                                    const float* const*) {
    // Without zigzag, mode 0 writes the transposed, bit-reversed order while mode 1 writes natural
    // order, so code that reads the coefficients has to know the mode. The last two parameters are
    // ignored.
    return RunPortable(object, samples, coefficients, unitCount, WriteRaw, ComputeMode0);
}

int32_t CBaseFDCT_8Bit_FullRes_IEEE::TransformMode1(const CForwardDCT& object, const int16_t* samples,
                                                    int16_t* coefficients, uint16_t unitCount, const uint8_t*,
                                                    const float* const*) {
    return RunPortable(object, samples, coefficients, unitCount, WriteNatural, Compute32<false>);
}

int32_t CBaseFDCT_8Bit_FullRes_IEEE::Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                                               const uint8_t* blockKinds, const float* const* divisorTables) {
    // Goes through the routine installed on the object, so the mode chosen with SetMode decides
    // what runs here.
    return dct_forward::RunInstalledRoutine(*this, samples, coefficients, unitCount, blockKinds, divisorTables);
}

int32_t CBaseFDCT_8Bit_FullRes_IEEE::SetMode(int32_t mode) { return dct_forward::InstallMode(*this, mode); }

int32_t CBaseFDCT_10Bit_FullRes_IEEE::Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                                                const uint8_t*, const float* const*) {
    // Calls the portable routine directly, without an installed one, and ignores the block kinds
    // and divisor tables.
    return RunPortable(*this, samples, coefficients, unitCount, WriteNatural, Compute32<true>);
}

// There is a single 10-bit routine, so any mode is accepted and nothing changes.
int32_t CBaseFDCT_10Bit_FullRes_IEEE::SetMode(int32_t) { return 0; }
