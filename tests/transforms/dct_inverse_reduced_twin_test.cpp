// Half- and quarter-resolution inverse DCT objects, SSE2 against portable: every class against
// a model written from the steps in its own arithmetic (32 bits, or 16-bit lanes with
// truncated products) on random blocks over the whole 16-bit range and every input route; the
// SSE2 twins against the portable classes on DV-range blocks; the SSE2 quarter-size word
// patterns against their own half-size words; the values the SSE2 arithmetic gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dct_test_support.h"
#include "tests/support/kernels_test_support.h"
#include "tests/support/yuv8lines_canary.h"
#include "transforms/dct_inverse_reduced.h"
#include "transforms/dct_tables.h"

namespace {

using dct_test::Block;
using dct_test::InternalOrder;
using dct_test::MakeReduced;
using dct_test::ModerateBlock;
using dct_test::RunReducedBlock;
using dct_test::W16;
using dct_test::W32;
using kernels_test::Lcg;
using yuv8lines_test::GuardedRaster;

#if defined(__SANITIZE_ADDRESS__)
// Enough for the statistical checks further down to stay meaningful; the ten-bit twin test divides
// this count by 10, so it must not drop below 10 or that test would run no blocks.
constexpr int kBlocks = 40;
#else
constexpr int kBlocks = 200;
#endif

// Not a multiple of 16, so no scaled sample (a sample times 16 or 64) can equal it. A word that
// still holds it was therefore not written with a sample.
constexpr int16_t kFill = 0x7A7A;


// ---------------------------------------------------------------------------------------
// Model of the steps. The portable classes compute in 32 bits (products formed in 32 bits,
// the 8-bit chroma products rounded); the SSE2 classes in 16-bit lanes, every product the
// high half of a 16 x 16-bit product, truncated.

struct Arith {
    // True for 16-bit lanes, false for 32-bit sums. It decides where S wraps, and so what range
    // each later step sees.
    bool lanes;
    // Read by Hx only when lanes is false; setting it together with lanes has no effect.
    bool rounded;
    // A sum as the form holds it.
    int64_t S(int64_t v) const { return lanes ? W16(v) : W32(v); }
    // H(a, k) shifted left by `post`: D = 1, Q = 2, E = 3.
    int64_t Hx(int64_t a, int k, int post) const {
        // The operand is wrapped before the multiply, the product after it, and the shift to the
        // left comes last. The low bits of D, Q and E results are therefore zero: D(100, 23170) is
        // 2317000 >> 16 = 35, doubled to 70, not the 70.7 of an exact product.
        int64_t p = S(a) * k;
        if (!lanes) p = W32(p + (rounded ? 16384 : 0));
        return S((p >> 16) * (int64_t{1} << post));
    }
    int64_t H(int64_t a, int k) const { return Hx(a, k, 0); }
    int64_t D(int64_t a, int k) const { return Hx(a, k, 1); }
    int64_t Q(int64_t a, int k) const { return Hx(a, k, 2); }
    int64_t E(int64_t a, int k) const { return Hx(a, k, 3); }
};

void ModelChromaRow(const Arith& A, int bits, const int64_t x[8], const int w[8], int64_t I[4]) {
    if (bits == 10) {
        int64_t y[8];
        // Positions 2 and 3 are doubled here; the others catch up later through the doublings in
        // the odd part. Moving a doubling across a product would change the truncated bits.
        for (int i = 0; i < 8; ++i) y[i] = i == 2 || i == 3 ? A.D(x[i], w[i]) : A.H(x[i], w[i]);
        const int64_t a = A.S(y[0] + y[1]), b = A.S(y[0] - y[1]);
        const int64_t p = A.D(y[2] + y[3], 23170), q = A.H(y[2] + p, 17734), r = A.D(y[2] - p, 21407);
        // W16 applies in both arithmetics: the 32-bit form also narrows to 16 bits at these
        // points, so the model has to wrap here even when S would not.
        const int64_t e0 = W16(a + q), e1 = W16(b - r), e2 = W16(a - q), e3 = W16(b + r);
        const int64_t u = A.H(2 * (y[5] + y[6]), 23170), oa = W16(y[4] + u), ob = W16(y[4] - u);
        const int64_t v = W16(y[4] + y[6]), t = W16(y[5] + y[7]), z = A.H(2 * t + 2 * v, 23170);
        const int64_t f = W16(A.D(v + z, 17734)), g = W16(A.D(2 * v - 2 * z, 21407)), h = A.S(ob - g);
        // A doubled operand under D and a plain one under Q have the same scale but not the same
        // bits. For h = 101 and k = 14745, D(2h) is 2 x 45 = 90 while Q(h) is 4 x 22 = 88. The
        // mixture of both must be kept as it stands.
        const int64_t o0 = W16(A.Q(oa + f, 8352)), o1 = W16(A.D(2 * h, 14745)), o2 = W16(A.D(4 * (oa - f), 20995)),
                      o3 = W16(A.Q(ob + g, 9852));
        I[0] = A.S(e0 + o0), I[1] = A.S(e1 + o1), I[2] = A.S(e2 - o2), I[3] = A.S(e3 - o3);
        return;
    }
    int64_t y[8];
    // Here the whole even half is doubled and the odd half is not; the factors 2 and 4 on y[4] to
    // y[6] below make up for it.
    for (int i = 0; i < 8; ++i) y[i] = i < 4 ? A.D(x[i], w[i]) : A.H(x[i], w[i]);
    const int64_t a = A.S(y[0] + y[1]), b = A.S(y[0] - y[1]);
    // With lanes this changes nothing, as Hx has already wrapped. In 32 bits the inputs are up to
    // 16 times a 16-bit coefficient, so y[2] and y[3] can exceed 16 bits, and they are cut while
    // y[0] and y[1] stay wide.
    y[2] = W16(y[2]), y[3] = W16(y[3]);
    const int64_t t = A.S(2 * y[2]);
    const int64_t p = A.D(2 * y[3] + t, 23170), q = A.H(p + t, 17734), r = A.D(2 * y[2] - p, 21407);
    const int64_t u = A.H(4 * (y[5] + y[6]), 23170), oa = W16(2 * y[4] + u), ob = W16(2 * y[4] - u);
    const int64_t v = W16(2 * (y[4] + y[6]));
    // The sum is narrowed before v is added, the product after it. With large inputs each of these
    // wraps changes the result, which the random blocks over the full range bring out.
    const int64_t z = W16(A.D(W16(2 * (y[5] + y[7])) + v, 23170));
    const int64_t f = W16(A.D(v + z, 17734)), g = W16(A.D(2 * (v - z), 21407)), h = A.S(ob - g);
    I[0] = A.S(W16(a + q) + W16(A.Q(oa + f, 8352)));
    I[1] = A.S(W16(b - r) + W16(A.D(2 * h, 14745)));
    I[2] = A.S(W16(a - q) - W16(A.D(4 * (oa - f), 20995)));
    I[3] = A.S(W16(b + r) - W16(A.Q(ob + g, 9852)));
}

// One column of eight row results becomes eight lines. It needs no weights, because the table used
// in the row pass is indexed by row and position together. B goes into a and b once and reaches
// all eight sums through e0 to e3, so it is the same for every line.
void ModelChromaColumn(const Arith& A, const int64_t J[8], int64_t B, int64_t s[8]) {
    const int64_t a = A.S(J[0] + J[1] + B), b = A.S(J[0] - J[1] + B);
    const int64_t j2 = W16(J[2]), j3 = W16(J[3]);
    const int64_t p = A.H(2 * j3 + 2 * j2, 23170), q = A.D(j2 + p, 17734), r = A.D(2 * j2 - 2 * p, 21407);
    const int64_t j5 = W16(J[5]), j6 = W16(J[6]);
    const int64_t u = A.H(2 * (j5 + j6), 23170), oa = W16(J[4] + u), ob = W16(J[4] - u), v = W16(J[4] + j6);
    const int64_t z = W16(A.D(W16(J[7] + j5) + v, 23170)), f = W16(A.D(v + z, 17734)), g = W16(A.D(2 * (v - z), 21407));
    const int64_t e0 = W16(a + q), e1 = W16(b - r), e2 = W16(a - q), e3 = W16(b + r);
    const int64_t o0 = W16(A.Q(oa + f, 8352)), o1 = W16(A.Q(ob - g, 14745)), o2 = W16(A.Q(2 * (oa - f), 20995)),
                  o3 = W16(A.Q(ob + g, 9852));
    const int64_t sums[8] = {e0 + o0, e3 + o3, e1 + o1, e2 + o2, e2 - o2, e1 - o1, e3 - o3, e0 - o0};
    for (int y = 0; y < 8; ++y) s[y] = A.S(sums[y]);
}

// Four weighted inputs give four outputs using even-part steps alone. Outputs 0 and 3 are a plus
// and minus q, outputs 1 and 2 are b plus and minus r. The 8-bit form scales its inputs by 8 after
// the product, the 10-bit form by 2, hence the separate p and r.
void ModelLumaRow(const Arith& A, int bits, const int64_t x[4], const int w[4], int64_t I[4]) {
    int64_t y[4], p, r;
    for (int j = 0; j < 4; ++j) y[j] = bits == 10 ? A.D(x[j], w[j]) : A.E(x[j], w[j]);
    // As in the chroma row, this narrows only the 32-bit form; y[0] and y[1] keep their full width
    // for a and b.
    y[2] = W16(y[2]), y[3] = W16(y[3]);
    if (bits == 10) {
        p = W16(A.D(y[3] + y[2], 23170));
        r = A.Q(y[2] - p, 21407);
    } else {
        p = A.H(2 * y[3] + 2 * y[2], 23170);
        r = A.D(2 * y[2] - 2 * p, 21407);
    }
    const int64_t q = A.D(y[2] + p, 17734), a = A.S(y[0] + y[1]), b = A.S(y[0] - y[1]);
    I[0] = W16(a + q), I[1] = W16(b + r), I[2] = W16(b - r), I[3] = W16(a - q);
}

// Has the shape of ModelChromaColumn, but the bias is added to the finished sums, because even and
// odd lines may take different ones.
void ModelLumaColumn(const Arith& A, int bits, const int64_t J[8], int64_t biasEven, int64_t biasOdd, int64_t s[8]) {
    const bool eight = bits == 8;
    const int64_t a = A.S(J[0] + J[1]), b = A.S(J[0] - J[1]);
    const int64_t j2 = W16(J[2]), p = W16(A.D(W16(J[3]) + j2, 23170)), q = A.D(j2 + p, 17734);
    const int64_t r = eight ? A.D(2 * (j2 - p), 21407) : A.Q(j2 - p, 21407);
    const int64_t j5 = W16(J[5]), j6 = W16(J[6]);
    // The one step where the two 8-bit forms differ in structure and not just in width. For a sum
    // of 101 the lanes give H(202) = 71, the 32-bit form D(101) = 2 x 35 = 70.
    const int64_t u = eight && A.lanes ? A.H(2 * (j5 + j6), 23170) : A.D(j5 + j6, 23170);
    const int64_t oa = W16(J[4] + u), ob = W16(J[4] - u), v = W16(J[4] + j6);
    const int64_t z = W16(A.D(W16(J[7] + j5) + v, 23170)), f = W16(A.D(v + z, 17734));
    const int64_t g = eight ? W16(A.D(2 * (v - z), 21407)) : W16(A.Q(v - z, 21407));
    const int64_t e0 = W16(a + q), e1 = W16(b - r), e2 = W16(a - q), e3 = W16(b + r);
    const int64_t o0 = W16(A.Q(oa + f, 8352)), o1 = W16(A.Q(ob - g, 14745));
    // E of the plain difference and Q of the doubled one have equal scale, but the second keeps
    // one more bit of the product, so the choice by bit depth matters.
    const int64_t o2 = eight ? W16(A.Q(2 * (oa - f), 20995)) : W16(A.E(oa - f, 20995));
    const int64_t o3 = W16(A.Q(ob + g, 9852));
    const int64_t sums[8] = {e0 + o0, e3 + o3, e1 + o1, e2 + o2, e2 - o2, e1 - o1, e3 - o3, e0 - o0};
    for (int y = 0; y < 8; ++y) s[y] = A.S(sums[y] + ((y & 1) != 0 ? biasOdd : biasEven));
}

// The settings of one route. kRoutes fills this struct by position, so the order of the members
// must match the columns listed there.
struct ModelFields {
    uint32_t weighting, natural, zigzag, saturate, raw, singleField, fieldSelect;
};

// Goes from an internal position to the stored index that feeds it: ModelInput uses the result to
// read the products, not to place them.
int ZigzagToInternal(int p) { return ZigzagOrderTable[static_cast<size_t>(IDCTBitReverseTable[static_cast<size_t>(p)])]; }

// The working array (internal order) of one block.
std::array<int64_t, 64> ModelInput(int bits, bool lanes, const ModelFields& m, const Block& c, const uint16_t* w) {
    std::array<int64_t, 64> A{};
    // Applied to unweighted coefficients. The SSE2 weighted branch below enters its products
    // unscaled, except for the 8-bit case with saturate 1.
    const int scale = bits == 10 ? 8 : 16;
    // This branch ignores natural, zigzag and saturate. The 10-bit class reads the block through
    // the zigzag table, the 8-bit class by natural position, and in both the weight goes with the
    // natural position p.
    if (m.weighting == 1 && !lanes) {
        for (size_t p = 0; p < 64; ++p) {
            const int64_t coefficient = c[bits == 10 ? static_cast<size_t>(ZigzagOrderTable[p]) : p];
            // The product is cut to its low 16 bits before the scale: 400 x 300 = 120000 becomes
            // -11072. The factor 16 for 8 bits follows the cut and may leave the 16-bit range.
            A[static_cast<size_t>(IDCTBitReverseTable[p])] = W16(coefficient * w[p]) * (bits == 10 ? 1 : 16);
        }
        return A;
    }
    // Portable weighting has already returned, so this is true for lanes alone. With 8 bits,
    // zigzag not 1 and saturate 2 or more, the block falls through to the unweighted loop.
    const bool weighted = m.weighting == 1 && (bits == 10 || m.zigzag == 1 || m.saturate <= 1);
    if (weighted) {  // SSE2: products saturated, weights in stored order
        std::array<int64_t, 64> t{};
        // Differs from the portable product in two ways: it saturates instead of wrapping, and the
        // weight is signed, so 65535 counts as -1. Products are formed at the stored index, before
        // any reordering.
        for (size_t s = 0; s < 64; ++s) t[s] = std::clamp<int64_t>(int64_t{c[s]} * static_cast<int16_t>(w[s]), -32768, 32767);
        for (size_t p = 0; p < 64; ++p) {
            if (bits == 10 || m.zigzag == 1) {
                A[p] = t[static_cast<size_t>(ZigzagToInternal(static_cast<int>(p)))];
            } else {
                // The block is in internal order already on this route. The clamp keeps the scaled
                // value within 16 bits: 1023 x 16 = 16368 and -1024 x 16 = -16384.
                A[p] = m.saturate == 1 ? std::clamp<int64_t>(t[p], -1024, 1023) * 16 : t[p];
            }
        }
        return A;
    }
    for (size_t p = 0; p < 64; ++p) {
        // Any nonzero natural value selects the reordering, while weighting, zigzag and saturate
        // are compared with exact numbers.
        const size_t at = m.natural != 0 ? static_cast<size_t>(IDCTBitReverseTable[p]) : p;
        // Lanes wrap the scaled coefficient: 3000 x 16 = 48000 is held as -17536, while the 32-bit
        // form keeps 48000.
        A[at] = lanes ? W16(c[p] * scale) : c[p] * scale;
    }
    return A;
}

// The slot of one block at half size (fieldPlacement 0): eight lines (singleField 0), four, or
// the signed 8x8 words. Words not written keep kFill.
Block ModelBlock(int bits, bool lanes, const ModelFields& m, const Block& c, uint8_t kind, const uint16_t* w) {
    // Rows are computed first and stored transposed in I, so that each I[k] is a whole column for
    // the second pass. Weights, bias and output form depend on kind, with 1 taken as luma and
    // anything else as chroma.
    const std::array<int64_t, 64> X = ModelInput(bits, lanes, m, c, w);
    const bool luma = kind == 1;
    // The SSE2 forms test for exactly 1, the portable ones for nonzero; the route with rawOutput 2
    // tells them apart.
    const bool raw = lanes ? m.raw == 1 : m.raw != 0;
    int64_t I[4][8];
    for (int row = 0; row < 8; ++row) {
        int64_t out[4];
        if (luma) {
            int64_t x[4];
            int lw[4];
            for (int j = 0; j < 4; ++j) {
                // Luma takes every second group of eight of the internal order, so half of the 64
                // coefficients have no effect on it; chroma below reads all of them.
                x[j] = X[static_cast<size_t>(16 * j + row)];
                lw[j] = HalfResLumaWeights[static_cast<size_t>(4 * row + j)];
            }
            ModelLumaRow(Arith{lanes, false}, bits, x, lw, out);
        } else {
            int64_t x[8];
            int cw[8];
            for (int i = 0; i < 8; ++i) {
                x[i] = X[static_cast<size_t>(8 * i + row)];
                cw[i] = HalfResChromaWeights[static_cast<size_t>(8 * row + i)];
                // The lanes use 32764 where the table holds 32767, in chroma alone. The results
                // part above 8192: 8193 x 32767 >> 16 is 4096, but 8193 x 32764 >> 16 is 4095.
                if (lanes && cw[i] == 32767) cw[i] = 32764;
            }
            ModelChromaRow(Arith{lanes, !lanes && bits == 8}, bits, x, cw, out);
        }
        for (int k = 0; k < 4; ++k) I[k][row] = out[k];
    }
    int64_t biasEven, biasOdd;
    if (bits == 10) {
        // An all-zero block shows what the bias does: 4100 >> 3 and 8200 >> 4 both give 512, and
        // the raw values give 0 after the same shifts.
        biasEven = biasOdd = luma ? (raw ? (lanes ? 8 : 4) : 4100) : (raw ? 8 : 8200);
    } else if (lanes) {
        // The same with and without raw, so the raw words of the 8-bit SSE2 form also carry the
        // level of 8224 >> 6 = 128.
        biasEven = biasOdd = 8224;
    } else {
        biasEven = luma ? (raw ? 16 : 8224) : (raw ? 32 : 8224);
        // In luma the odd lines get one less than the even ones. This can move a sample whose sum
        // lies exactly on a step: with bias 16, a sum of 48 gives 64 >> 6 = 1 on an even line and
        // 63 >> 6 = 0 on an odd one.
        biasOdd = luma ? biasEven - 1 : biasEven;
    }
    int64_t s[4][8];
    for (int k = 0; k < 4; ++k) {
        if (luma) {
            ModelLumaColumn(Arith{lanes, false}, bits, I[k], biasEven, biasOdd, s[k]);
        } else {
            ModelChromaColumn(Arith{lanes, !lanes && bits == 8}, I[k], biasEven, s[k]);
        }
    }
    // The largest scaled samples are 1023 x 16 = 16368 and 255 x 64 = 16320, so the cast of a
    // sample to int16_t loses nothing. The shift of a negative sum rounds downward before the
    // clamp to 0.
    const int shift = bits == 10 ? (luma ? 3 : 4) : 6, top = bits == 10 ? 1023 : 255, scale = bits == 10 ? 16 : 64;
    auto sample = [&](int y, int k) { return std::clamp<int64_t>(s[k][y] >> shift, 0, top) * scale; };
    // Selects the odd lines for these two values and the even lines for any other, such as 0x77.
    // It has no effect on the eight-line form or on raw chroma.
    const int second = m.fieldSelect == 0x20 || m.fieldSelect == 0x400 ? 1 : 0;
    Block out;
    out.fill(kFill);
    if (raw) {
        for (int y = 0; y < 8; ++y) {
            // Raw luma writes the lines of the selected field at their own place in the 8x8 slot,
            // and the lines of the other field keep kFill. Raw chroma writes all eight.
            if (luma && (y & 1) != second) continue;
            for (int k = 0; k < 4; ++k) {
                const int64_t v = s[k][y] >> shift;
                // Four different rules: 8-bit SSE2 stores a clamped sample times 64, 8-bit
                // portable the low 16 bits, 10-bit SSE2 the value without a clamp, and 10-bit
                // portable a value held to -255..255.
                const int64_t value = bits == 8 ? (lanes ? sample(y, k) : W16(v)) : lanes ? W16(v) : std::clamp<int64_t>(v, -255, 255);
                // The four columns are each written twice, side by side, to fill the eight words
                // of a line.
                out[static_cast<size_t>(8 * y + 2 * k)] = out[static_cast<size_t>(8 * y + 2 * k + 1)] = static_cast<int16_t>(value);
            }
        }
        return out;
    }
    const int lines = m.singleField == 0 ? 8 : 4;
    for (int L = 0; L < lines; ++L) {
        const int y = lines == 8 ? (L < 4 ? 2 * L : 2 * L - 7) : second + 2 * L;
        for (int k = 0; k < 4; ++k) out[static_cast<size_t>(4 * L + k)] = static_cast<int16_t>(sample(y, k));
    }
    return out;
}

// Weights of either style: small, saturating, or anything (read as signed by the SSE2 forms).
std::array<uint16_t, 64> RandomWeights(Lcg& rng) {
    std::array<uint16_t, 64> w;
    // Drawn once per block, so a block has weights of one kind. Small weights keep many products
    // in range, and the full range reaches saturation, wrapping and negative weights.
    const int style = rng.Uniform(0, 2);
    for (auto& v : w) v = static_cast<uint16_t>(style == 0 ? rng.Uniform(1, 40) : style == 1 ? rng.Uniform(0, 2000) : rng.Uniform(0, 65535));
    return w;
}

// Crosses each class with each route and with luma and chroma. The comparison covers the 64 words
// of the slot, so a write to a word that should stay untouched fails just as a wrong sample does.
TEST(ReducedIDCTModel, EveryClassComputesItsStepsOnAnyBlock) {
    const ModelFields kRoutes[] = {
        // weighting, natural, zigzag, saturate, raw, singleField, fieldSelect
        {0, 0, 0, 0, 0, 0, 0x10},  {0, 1, 0, 0, 0, 1, 0x20},  {0, 0, 0, 0, 1, 1, 0x10},
        {0, 3, 0, 0, 1, 0, 0x400}, {1, 0, 0, 0, 0, 0, 0x200}, {1, 0, 1, 0, 1, 1, 0x10},
        {1, 0, 0, 1, 0, 1, 0x20},  {1, 1, 0, 1, 1, 1, 0x20},
        {1, 0, 0, 2, 0, 0, 0x10},  // saturateInput 2: the 8-bit SSE2 form reads the block unweighted
        {0, 0, 0, 0, 2, 0, 0x10},  // rawOutput 2: the SSE2 forms ignore it
        {3, 1, 0, 0, 0, 0, 0x10},  // weightingMode 3 reads as 0
    };
    // One generator runs through all the loops, so adding or moving a route changes the blocks
    // that later combinations see.
    Lcg rng(11);
    for (const auto& k : dct_test::kInverseClasses)
        for (const ModelFields& m : kRoutes)
            for (const uint8_t kind : {1, 3}) {
                SCOPED_TRACE(std::string(k.name) + " kind " + std::to_string(kind) + " weighting " +
                             std::to_string(m.weighting) + " natural " + std::to_string(m.natural) + " zigzag " +
                             std::to_string(m.zigzag) + " saturate " + std::to_string(m.saturate) + " raw " +
                             std::to_string(m.raw) + " singleField " + std::to_string(m.singleField));
                auto dct = MakeReduced(k.bits, k.portable);
                dct->weightingMode = m.weighting;
                dct->naturalOrderInput = m.natural;
                dct->zigzagInput = m.zigzag;
                dct->saturateInput = m.saturate;
                dct->rawOutput = m.raw;
                dct->singleField = m.singleField;
                dct->fieldSelect = m.fieldSelect;
                for (int n = 0; n < kBlocks; ++n) {
                    Block in;
                    kernels_test::RandomCoefficientBlock(rng, in.data());
                    const std::array<uint16_t, 64> weights = RandomWeights(rng);
                    // The array lives for a single pass of the loop and the object keeps a pointer
                    // to it, so the pointers must be set again before each run. They are set on
                    // unweighted routes too, where the model doesn't use them.
                    dct->lumaWeights = dct->chromaWeights = weights.data();
                    const Block want = ModelBlock(k.bits, !k.portable, m, in, kind, weights.data());
                    ASSERT_EQ(RunReducedBlock(*dct, in, kind, {}, kFill), want) << "block " << n;
                }
            }
}

// ---------------------------------------------------------------------------------------
// SSE2 against portable.

// DV-range blocks: every working value within -8192..8192.
Block DVRangeBlock(Lcg& rng, bool natural) {
    // A limited first coefficient and at most eight others keep the 16-bit lanes from wrapping in
    // the 10-bit form, where 700 x 8 = 5600. Positions may repeat; a later draw then replaces the
    // earlier one.
    dct_test::Natural X{};
    X[0] = rng.Uniform(-700, 700);
    for (int i = rng.Uniform(0, 8); i > 0; --i) X[static_cast<size_t>(rng.Uniform(1, 63))] = rng.Uniform(-120, 120);
    if (!natural) return InternalOrder(X);
    Block b;
    for (size_t q = 0; q < 64; ++q) b[q] = static_cast<int16_t>(X[q]);
    return b;
}

// Block 0 of a unit at (0, 0) of the reduced planes of a 64 x 48 picture, its plane lines.
std::vector<uint8_t> PlanarBlockZero(CInverseDCT& dct, const Block& in, uint8_t kind, uint32_t fieldPlacement) {
    // Switches the object to plane output for one block and returns the bytes, or an empty vector
    // if Transform returns nonzero.
    dct.outputLayout = 1;
    dct.planeWidth = 64;
    dct.planeHeight = 48;
    GuardedRaster raster(32 * 24 * 2);
    const uint8_t kinds[8] = {kind, kind, kind, kind, kind, kind, kind, kind};
    const IDCTPlacement placement{0, 0, fieldPlacement};
    std::vector<uint8_t> bytes;
    if (dct.Transform(in.data(), raster.data(), 1, kinds, &placement) == 0)
        bytes.assign(raster.data(), raster.data() + raster.size());
    // The callers use the same object again through RunReducedBlock and compare words there, so
    // the layout has to go back. The plane sizes are left as set here.
    dct.outputLayout = 0;
    return bytes;
}

// Requires exact equality, which holds because these values stay within 8192, where the weights
// 32764 and 32767 give the same truncated product and no lane wraps.
TEST(ReducedIDCTTwins, TenBitFormsAgreeOnDVRangeBlocks) {
    Lcg rng(12);
    for (const uint8_t kind : {1, 2})
        for (const uint32_t singleField : {1u, 0u})
            for (const uint32_t select : {0x10u, 0x200u, 0x20u, 0x400u, 0x77u})
                for (const uint32_t fieldPlacement : {0u, 1u})
                    for (const uint32_t natural : {0u, 1u}) {
                        SCOPED_TRACE("kind " + std::to_string(kind) + " singleField " + std::to_string(singleField) +
                                     " select " + std::to_string(select) + " fieldPlacement " +
                                     std::to_string(fieldPlacement) + " natural " + std::to_string(natural));
                        auto portable = MakeReduced(10, true), sse2 = MakeReduced(10, false);
                        for (auto* d : {portable.get(), sse2.get()}) {
                            d->singleField = singleField;
                            d->fieldSelect = select;
                            d->naturalOrderInput = natural;
                        }
                        const IDCTPlacement placement{0, 0, fieldPlacement};
                        for (int n = 0; n < kBlocks / 10; ++n) {
                            // With fieldPlacement 1 the block is built in internal order whatever
                            // naturalOrderInput says. Both objects are given the same words in
                            // either case.
                            const Block in = DVRangeBlock(rng, natural != 0 && fieldPlacement == 0);
                            ASSERT_EQ(RunReducedBlock(*sse2, in, kind, placement), RunReducedBlock(*portable, in, kind, placement));
                            if (singleField != 0) {
                                ASSERT_EQ(PlanarBlockZero(*sse2, in, kind, fieldPlacement),
                                          PlanarBlockZero(*portable, in, kind, fieldPlacement));
                            }
                        }
                    }
}

TEST(ReducedIDCTTwins, TenBitWeightedFormsAgreeWithTheirOwnWeightOrders) {
    // The portable class takes its weights by natural position, the SSE2 class by stored
    // (zigzag) index.
    Lcg rng(13);
    for (const uint8_t kind : {1, 2}) {
        auto portable = MakeReduced(10, true), sse2 = MakeReduced(10, false);
        std::array<uint16_t, 64> natural, stored;
        for (size_t q = 0; q < 64; ++q) {
            natural[q] = static_cast<uint16_t>(rng.Uniform(1, 12));
            // Scatters the weights with the table that the portable class uses to read
            // coefficients, so that a given coefficient meets the same weight in both classes. The
            // block itself is in stored order for both.
            stored[static_cast<size_t>(ZigzagOrderTable[q])] = natural[q];
        }
        portable->weightingMode = sse2->weightingMode = 1;
        portable->lumaWeights = portable->chromaWeights = natural.data();
        sse2->lumaWeights = sse2->chromaWeights = stored.data();
        for (int n = 0; n < kBlocks; ++n) {
            Block in{};
            // The largest product is 500 x 12 = 6000, so the wrapped products of the portable
            // class and the saturated ones of the SSE2 class can't differ.
            in[0] = static_cast<int16_t>(rng.Uniform(-500, 500));
            for (int i = rng.Uniform(0, 6); i > 0; --i) in[static_cast<size_t>(rng.Uniform(1, 63))] = static_cast<int16_t>(rng.Uniform(-60, 60));
            ASSERT_EQ(RunReducedBlock(*sse2, in, kind), RunReducedBlock(*portable, in, kind)) << "block " << n;
        }
    }
}

TEST(ReducedIDCTTwins, EightBitFormsAreWithinOneStep) {
    Lcg rng(14);
    int differing = 0, compared = 0;
    for (const uint8_t kind : {1, 2})
        for (const uint32_t singleField : {1u, 0u})
            for (const uint32_t select : {0x10u, 0x20u}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " singleField " + std::to_string(singleField) + " select " +
                             std::to_string(select));
                auto portable = MakeReduced(8, true), sse2 = MakeReduced(8, false);
                for (auto* d : {portable.get(), sse2.get()}) {
                    d->singleField = singleField;
                    d->fieldSelect = select;
                }
                for (int n = 0; n < kBlocks; ++n) {
                    const Block in = DVRangeBlock(rng, false);
                    const Block a = RunReducedBlock(*sse2, in, kind), b = RunReducedBlock(*portable, in, kind);
                    for (size_t i = 0; i < 64; ++i) {
                        // One sample step is 64 in the words. A difference of any other size would
                        // mean that something besides rounding had changed.
                        ASSERT_TRUE(a[i] == b[i] || std::abs(a[i] - b[i]) == 64) << "block " << n << " word " << i;
                        differing += a[i] != b[i];
                        // Counts the 64 words of a slot whether or not the form writes them, so
                        // the limit of one tenth below is a share of the slots, not of the
                        // samples.
                        ++compared;
                    }
                    const std::vector<uint8_t> pa = PlanarBlockZero(*sse2, in, kind, 0), pb = PlanarBlockZero(*portable, in, kind, 0);
                    ASSERT_EQ(pa.size(), pb.size());
                    for (size_t i = 0; i < pa.size(); ++i) ASSERT_LE(std::abs(pa[i] - pb[i]), 1) << "block " << n << " byte " << i;
                }
            }
    EXPECT_GT(differing, 0);                // the truncated products do show
    EXPECT_LT(differing * 10, compared);    // but seldom
}

// ---------------------------------------------------------------------------------------
// SSE2 quarter size against its own half-size words.

TEST(ReducedIDCTSse2, QuarterSizeWordPatterns) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t singleField, fieldPlacement, raw;
    };
    const Case cases[] = {
        {"chroma, four lines", 2, 1, 0, 0}, {"chroma, eight lines", 2, 0, 0, 0}, {"chroma, field placement", 2, 1, 1, 0},
        {"luma, four lines", 1, 1, 0, 0},   {"luma, eight lines", 1, 0, 0, 0},   {"luma, field placement", 1, 0, 1, 0},
        {"chroma, raw", 2, 1, 0, 1},        {"luma, raw", 1, 0, 0, 1},
    };
    // A mean rounded upward: up(3, 4) is 4, while (3 + 4) >> 1 is 3. Both kinds occur below, and
    // swapping one for the other changes the expected words.
    auto up = [](int a, int b) { return (a + b + 1) >> 1; };
    Lcg rng(15);
    for (const int bits : {8, 10})
        for (const Case& c : cases)
            for (const uint32_t select : {0x10u, 0x400u}) {
                SCOPED_TRACE(std::to_string(bits) + " " + c.name + " select " + std::to_string(select));
                // The two objects differ in scale alone, so the expected quarter-size words can be
                // worked out from the half-size ones without a second model.
                auto half = MakeReduced(bits, false, 2), quarter = MakeReduced(bits, false, 4);
                for (auto* d : {half.get(), quarter.get()}) {
                    d->singleField = c.singleField;
                    d->rawOutput = c.raw;
                    d->fieldSelect = select;
                }
                const IDCTPlacement placement{0, 0, c.fieldPlacement};
                const int unit = bits == 10 ? 16 : 64;  // one sample of the words
                for (int n = 0; n < 20; ++n) {
                    Block in = InternalOrder(ModerateBlock(rng));
                    if (n % 4 == 0) in[0] = -3000;  // signed values below -256
                    const Block h = RunReducedBlock(*half, in, c.kind, placement, kFill);
                    const Block q = RunReducedBlock(*quarter, in, c.kind, placement, kFill);
                    // w(L, k): half-size word of result line L, column k; value(L, k) its sample.
                    auto w = [&](int L, int k) { return static_cast<int>(h[static_cast<size_t>(4 * L + k)]); };
                    // The division is exact where it is used, since non-raw half-size words are
                    // samples times this unit.
                    auto value = [&](int L, int k) { return w(L, k) / unit; };
                    Block expected;
                    expected.fill(kFill);
                    auto row = [&](int r, std::array<int, 8> words) {
                        for (size_t i = 0; i < 8; ++i) expected[8 * static_cast<size_t>(r) + i] = static_cast<int16_t>(words[i]);
                    };
                    const bool chroma = c.kind == 2;
                    if (c.raw != 0 && chroma) {
                        expected = h;  // not reduced
                    } else if (c.raw != 0) {
                        // Lines f + 4r: q(r, k) of the field's lines f + 4r and f + 4r + 2.
                        const int f = select == 0x400 ? 1 : 0;
                        // The slot keeps its 8x8 layout: two lines of the selected field are
                        // written and the other six keep kFill.
                        for (const int y : {f, f + 4}) {
                            auto v = [&](int line, int col) {
                                const int word = h[static_cast<size_t>(8 * line + 2 * col)];
                                // The 10-bit raw words are unclamped, so the lower limit of -256
                                // has to be applied before averaging; the blocks with -3000 reach
                                // it. The raw layout holds each column twice, hence the step of 2.
                                return bits == 10 ? std::max(word, -256) : word / 64;
                            };
                            int qk[2];
                            for (int k = 0; k < 2; ++k)
                                qk[k] = up(up(v(y, 2 * k), v(y + 2, 2 * k)), up(v(y, 2 * k + 1), v(y + 2, 2 * k + 1)));
                            const int s = bits == 10 ? 1 : 64;
                            row(y, {qk[0] * s, qk[0] * s, qk[0] * s, qk[0] * s, qk[1] * s, qk[1] * s, qk[1] * s, qk[1] * s});
                        }
                    } else if (chroma && c.fieldPlacement == 0) {
                        row(0, {w(0, 0), w(0, 2), w(2, 0), w(2, 2), w(0, 0), w(0, 0), w(2, 0), w(2, 0)});
                        if (c.singleField == 0) row(1, {w(1, 0), w(1, 2), w(3, 0), w(3, 2), w(1, 0), w(1, 0), w(3, 0), w(3, 0)});
                    } else if (chroma) {
                        // 10-bit: result lines 0 to 3; 8-bit: 0, 4, 2, 6.
                        const int a = 0, b = bits == 10 ? 1 : 4, c2 = 2, d = bits == 10 ? 3 : 6;
                        // Same choice of columns as above, but the last four words are zero and
                        // not repeated samples. Two rows are written whatever singleField is.
                        row(0, {w(a, 0), w(a, 2), w(b, 0), w(b, 2), 0, 0, 0, 0});
                        row(1, {w(c2, 0), w(c2, 2), w(d, 0), w(d, 2), 0, 0, 0, 0});
                    } else if (c.singleField != 0) {
                        // Averaging runs on words shifted down first. For 10 bits this drops the
                        // two low bits of a sample (16 x 1023 >> 6 = 255); for 8 bits it leaves
                        // two zero bits below the sample (64 x 255 >> 4 = 1020), so fractions
                        // survive.
                        const int down = bits == 10 ? 6 : 4;
                        auto u = [&](int L, int k) { return w(L, k) >> down; };
                        int V0[4], V1[4];
                        // Lines are paired first and rounded down, columns second and rounded up.
                        // The reverse order would give other words.
                        for (int k = 0; k < 4; ++k) V0[k] = (u(0, k) + u(1, k)) >> 1, V1[k] = (u(2, k) + u(3, k)) >> 1;
                        row(0, {up(V0[0], V0[1]) << down, up(V0[2], V0[3]) << down, up(V1[0], V1[1]) << down,
                                up(V1[2], V1[3]) << down, 0, 0, 0, 0});
                    } else if (c.fieldPlacement == 0) {
                        int P[4][4];
                        for (int i = 0; i < 4; ++i)
                            for (int k = 0; k < 4; ++k) P[i][k] = (w(i, k) + w(i + 4, k)) >> 1;
                        row(0, {up(P[0][0], P[0][1]), up(P[0][2], P[0][3]), up(P[2][0], P[2][1]), up(P[2][2], P[2][3]), 0, 0, 0, 0});
                        row(1, {up(P[1][0], P[1][1]), up(P[1][2], P[1][3]), up(P[3][0], P[3][1]), up(P[3][2], P[3][3]), 0, 0, 0, 0});
                    } else {
                        // Pairs of result lines averaged on samples, then neighbouring columns.
                        auto pairs = [&](int a, int b, int cc, int d) {
                            auto m = [&](int L1, int L2, int k) {
                                const int mean = up(value(L1, k), value(L2, k));
                                // The 10-bit mean is brought to 8 bits before the columns are
                                // averaged: samples 1021 and 1022 give 1022, then 255. The words
                                // of both depths are therefore scaled by 64.
                                return bits == 10 ? std::clamp(mean >> 2, 0, 255) : mean;
                            };
                            return std::array<int, 8>{up(m(a, b, 0), m(a, b, 1)) * 64, up(m(a, b, 2), m(a, b, 3)) * 64,
                                                      up(m(cc, d, 0), m(cc, d, 1)) * 64, up(m(cc, d, 2), m(cc, d, 3)) * 64,
                                                      0, 0, 0, 0};
                        };
                        // With field placement the half-size slots of the two depths order their
                        // lines differently, so the line numbers to pair differ as well.
                        if (bits == 10) {
                            row(0, pairs(0, 4, 1, 5));
                            row(1, pairs(2, 6, 3, 7));
                        } else {
                            row(0, pairs(0, 1, 4, 5));
                            row(1, pairs(2, 3, 6, 7));
                        }
                    }
                    ASSERT_EQ(q, expected) << "block " << n;
                }
            }
}

// ---------------------------------------------------------------------------------------
// Values of the SSE2 arithmetic.

TEST(ReducedIDCTSse2, SaturatedProductsWrappedShiftsAndUnclampedSignedResults) {
    // Each check gives two inputs that should be the same value once inside the transform and
    // compares the whole output, so no expected sample needs to be worked out by hand.
    auto sse2 = [](int bits) { return MakeReduced(bits, false); };
    std::array<uint16_t, 64> ones;
    ones.fill(1);
    // Runs a block with one nonzero coefficient. The other weights of 1 then have no influence,
    // and the output depends on the single product alone.
    auto weighted = [&](int bits, int16_t coefficient, uint16_t weight, uint32_t saturate = 0) {
        auto dct = sse2(bits);
        std::array<uint16_t, 64> w = ones;
        w[0] = weight;
        dct->weightingMode = 1;
        dct->saturateInput = saturate;
        dct->lumaWeights = dct->chromaWeights = w.data();
        Block in{};
        in[0] = coefficient;
        return RunReducedBlock(*dct, in, 2);
    };
    // 400 x 300 enters as 32767, not as the low 16 bits of 120000.
    for (const int bits : {8, 10}) {
        SCOPED_TRACE(bits);
        // 32767 is the largest weight that reads as positive, and with a coefficient of 1 it
        // enters unchanged, which gives the saturated value directly.
        EXPECT_EQ(weighted(bits, 400, 300), weighted(bits, 1, 32767));
        EXPECT_NE(weighted(bits, 400, 300), weighted(bits, -11072, 1));
    }
    // 10-bit: 5000 x 8 wraps to -25536.
    {
        auto dct = sse2(10);
        // The weighted 10-bit route does not multiply by 8, so -25536 x 1 goes in as it is and
        // stands for the wrapped value.
        EXPECT_EQ(RunReducedBlock(*dct, []{ Block b{}; b[0] = 5000; return b; }(), 2), weighted(10, -25536, 1));
    }
    // 8-bit, saturateInput 1: a product of 2000 becomes 1023 x 16 = 16368.
    {
        auto dct = sse2(8);
        EXPECT_EQ(weighted(8, 2000, 1, 1), RunReducedBlock(*dct, []{ Block b{}; b[0] = 1023; return b; }(), 2));
    }
    // 10-bit rawOutput 1: a chroma line value of 311 is stored as 311, at quarter size too.
    for (const uint32_t scale : {2u, 4u}) {
        auto dct = MakeReduced(10, false, scale);
        dct->rawOutput = 1;
        Block in{};
        in[0] = 2484;  // (2 x 2484 + 8) >> 4 = 311
        Block all;
        // A lone first coefficient gives a flat block, and raw chroma fills all 64 words of the
        // slot at either scale. 311 also lies above the 255 at which the portable form clamps.
        all.fill(311);
        EXPECT_EQ(RunReducedBlock(*dct, in, 2), all) << scale;
    }
    // The chroma weight 32764: working values of 8192 in a row and position of weight 32767
    // agree with the portable class, 8193 not.
    {
        auto portable = MakeReduced(10, true), opt = sse2(10);
        for (auto* d : {portable.get(), opt.get()}) {
            // Weights of 1 let the test value enter both classes without the factor 8, so 8192 and
            // 8193 are the actual working values.
            d->weightingMode = 1;
            d->rawOutput = 1;
            d->lumaWeights = d->chromaWeights = ones.data();
        }
        const size_t stored = static_cast<size_t>(ZigzagOrderTable[18]);  // internal 18: row 2, position 2
        for (const int16_t v : {int16_t{8192}, int16_t{8193}}) {
            Block in{};
            in[stored] = v;
            // At this position the product is doubled: 8192 gives 2 x 4095 = 8190 with either
            // weight, but 8193 gives 8192 with 32767 and 8190 with 32764.
            EXPECT_EQ(RunReducedBlock(*opt, in, 2) == RunReducedBlock(*portable, in, 2), v == 8192) << v;
        }
    }
}

TEST(ReducedIDCTSse2, MisalignedArraysGiveTheSameResults) {
    Lcg rng(16);
    for (const int bits : {8, 10}) {
        auto dct = MakeReduced(bits, false);
        dct->singleField = 0;
        alignas(16) std::array<int16_t, 64 * 8> coefficients, aligned;
        // One extra element leaves room for a start at index 1, which is two bytes past a 16-byte
        // boundary for both input and output.
        alignas(16) std::array<int16_t, 64 * 8 + 1> shifted, out;
        for (auto& c : coefficients) c = static_cast<int16_t>(rng.Uniform(-80, 80));
        std::copy(coefficients.begin(), coefficients.end(), shifted.begin() + 1);
        aligned.fill(kFill);
        // Both outputs start from the same fill, so words that the eight-line luma and chroma
        // blocks leave alone compare equal too.
        out.fill(kFill);
        const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 3, 3};
        const IDCTPlacement placement{};
        // One placement serves the eight blocks of the call. Luma and chroma kinds are mixed so
        // that both paths read and write at shifted addresses.
        ASSERT_EQ(dct->Transform(shifted.data() + 1, out.data() + 1, 8, kinds, &placement), 0);
        ASSERT_EQ(dct->Transform(coefficients.data(), aligned.data(), 8, kinds, &placement), 0);
        EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), out.begin() + 1)) << bits;
    }
}

}  // namespace
