// Scalar lane models of the SIMD block transforms, written from their arithmetic rules: every
// value a signed 16-bit lane, sums and left shifts wrapping, hi() the floored high half of the
// 32-bit product, X15/X14 the 32-bit product shifted and saturated. Used as oracles for the
// SIMD bodies (one value at a time, no vectors), with the sample each raster reader of the
// SSE and MMX fetch takes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"

namespace lane_model {

using i16 = int16_t;

// Random blocks per SIMD-vs-model comparison: fewer in the sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomBlocks = 50000;
#else
constexpr int kRandomBlocks = 100000;
#endif

inline i16 W(int64_t v) { return static_cast<i16>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline i16 Add(i16 a, i16 b) { return W(int32_t{a} + b); }
inline i16 Sub(i16 a, i16 b) { return W(int32_t{a} - b); }
inline i16 Shl(i16 a, int n) { return W(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) << n)); }
inline i16 Sar(i16 a, int n) { return static_cast<i16>(a >> n); }
inline i16 Hi(i16 a, int32_t c) { return static_cast<i16>((int32_t{a} * c) >> 16); }
inline i16 Sat(int64_t v) { return static_cast<i16>(std::clamp<int64_t>(v, -32768, 32767)); }

// Product forms: {a, b} = (a, b); {-1, 0} = X15; {-2, 0} = X14.
struct F {
    // a is the left shift of the lane before the high-half product, b the one after it; a negative
    // a selects a saturated form.
    int a, b;
};
// Forms with the same total shift differ in low bits and overflow. For x = 1000 and c = 23170, {1,
// 0} gives 707 but {0, 1} gives 706, since the late shift clears bit 0. For x = 20000 the early
// shift wraps to -25536, which {0, 1} avoids. X14 can leave the lane's range: x = 30000 gives
// 42425, clamped to 32767.
inline i16 Mul(i16 x, int32_t c, F f) {
    if (f.a == -1) return Sat((int32_t{x} * c) >> 15);
    if (f.a == -2) return Sat((int32_t{x} * c) >> 14);
    return Shl(Hi(Shl(x, f.a), c), f.b);
}
constexpr F X15{-1, 0};
constexpr F X14{-2, 0};

// One form per product of Inverse8. In every variant below, m, p, t2 and o2 scale by c / 32768, k0
// to k2 by c / 16384 and k3 by c / 8192. Only the place of the shifts changes, so swapping
// variants alters rounding and overflow, not the transform.
struct Forms8 {
    F m, p, t2, o2, k0, k1, k2, k3;
};
// Variants of the eight-point inverse (the columns of the form tables).
constexpr Forms8 kRowFull88{{1, 0}, {1, 0}, {0, 1}, X15, X14, X14, {1, 1}, {2, 1}};
constexpr Forms8 kRow248{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 1}, {2, 1}};
constexpr Forms8 kRowChroma88{{1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {1, 1}, {2, 1}};
constexpr Forms8 kColumnA{{1, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 2}, {1, 2}};
// Differs from kColumnA only in m, where shifting after the product drops the low bit.
constexpr Forms8 kColumnB{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 2}, {1, 2}};

// Takes coefficients in frequency order: even ones form e0 to e3, odd ones k0 to k3, and mirrored
// outputs are their sums and differences. z[0] enters no product, so alone it comes out unchanged
// in all eight places. Wrapping sums may be regrouped, but the input of each product must keep its
// value and shifts to match bit for bit.
inline void Inverse8(const i16 z[8], const Forms8& f, i16 out[8]) {
    const i16 m = Mul(Add(z[6], z[2]), 23170, f.m);
    const i16 p = Mul(Add(z[2], m), 17734, f.p);
    const i16 q = Mul(Sub(z[2], m), 21407, F{1, 1});
    const i16 e0 = Add(Add(z[0], z[4]), p);
    const i16 e3 = Sub(Add(z[0], z[4]), p);
    const i16 e1 = Add(Sub(z[0], z[4]), q);
    const i16 e2 = Sub(Sub(z[0], z[4]), q);
    const i16 A = Add(z[3], z[1]);
    const i16 t2 = Mul(Add(Add(z[7], z[5]), A), 23170, f.t2);
    const i16 t1 = Mul(Add(z[5], z[3]), 23170, F{1, 0});
    const i16 o0 = Add(z[1], t1);
    const i16 o1 = Sub(z[1], t1);
    const i16 o2 = Mul(Add(A, t2), 17734, f.o2);
    const i16 zz = Mul(Sub(A, t2), 21407, F{1, 1});
    const i16 k0 = Mul(Add(o0, o2), 8352, f.k0);
    const i16 k1 = Mul(Add(o1, zz), 9852, f.k1);
    const i16 k2 = Mul(Sub(o1, zz), 14745, f.k2);
    const i16 k3 = Mul(Sub(o0, o2), 20995, f.k3);
    out[0] = Add(e0, k0);
    out[1] = Add(e1, k1);
    out[2] = Add(e2, k2);
    out[3] = Add(e3, k3);
    out[4] = Sub(e3, k3);
    out[5] = Sub(e2, k2);
    out[6] = Sub(e1, k1);
    out[7] = Sub(e0, k0);
}

inline void Inverse4(const i16 y[4], F f, i16 out[4]) {
    const i16 m = Mul(Add(y[3], y[1]), 23170, F{1, 0});
    const i16 p = Mul(Add(y[1], m), 17734, f);
    const i16 q = Mul(Sub(y[1], m), 21407, F{1, 1});
    out[0] = Add(Add(y[0], y[2]), p);
    out[1] = Add(Sub(y[0], y[2]), q);
    out[2] = Sub(Sub(y[0], y[2]), q);
    out[3] = Sub(Add(y[0], y[2]), p);
}

// Half-size luma multipliers: P with column 2 replaced.
inline int32_t HalfLumaWeight(int v, int h) {
    static constexpr int32_t kColumn2[8] = {8867, 12785, 13573, 13933, 10134, 14745, 16384, 17393};
    return h == 2 ? kColumn2[v] : InverseWeights()[v][h];
}

// Coefficients by frequency: c[v][h] (8x8) or rows 0-3 S(u, h), rows 4-7 D(u, h) (2-4-8).
struct Freq {
    i16 c[8][8];
};
inline Freq ByFrequency(const int16_t* scan, bool mode248) {
    Freq f{};
    const uint8_t* order = mode248 ? kScanOrder248 : kScanOrder88;
    // A scan-order entry is 8 * row + column, so an entry of 10 lands in c[1][2].
    for (int p = 0; p < 64; ++p) f.c[order[p] >> 3][order[p] & 7] = scan[p];
    return f;
}
// Multiplier of row i (v, or S/D row), column h.
inline int32_t Multiplier(int i, int h, bool mode248, bool halfLuma) {
    // In 2-4-8 mode a sum row and its difference row share weights: rows 1 and 5 both use row 2 of
    // the table. The one exception, the first difference term, takes the same 8192 as in
    // ModelForward.
    const int v = mode248 ? 2 * (i & 3) : i;
    if (mode248 && i == 4 && h == 0) return 8192;
    return halfLuma ? HalfLumaWeight(v, h) : InverseWeights()[v][h];
}
// The shift after the product leaves an even result: with p = 16384, both 100 and 101 give 50.
inline i16 Prescale(i16 x, int32_t p) { return Shl(Hi(x, p), 1); }

using Pixels = std::array<std::array<i16, 8>, 8>;  // [line][column]

// Full-size transform of entries 1 and 4 (and the planar routine).
inline Pixels Full(const int16_t* scan, bool mode248, i16 offset) {
    const Freq f = ByFrequency(scan, mode248);
    i16 rows[8][8];  // rows[i][x]
    for (int i = 0; i < 8; ++i) {
        i16 z[8];
        for (int h = 0; h < 8; ++h) z[h] = Prescale(f.c[i][h], Multiplier(i, h, mode248, false));
        Inverse8(z, mode248 ? kRow248 : kRowFull88, rows[i]);
    }
    // Row 0 reaches each output line without passing through a product, so adding the offset here
    // moves all 64 samples by exactly that amount.
    for (int x = 0; x < 8; ++x) rows[0][x] = Add(rows[0][x], offset);
    Pixels out{};
    for (int x = 0; x < 8; ++x) {
        i16 col[8];
        for (int i = 0; i < 8; ++i) col[i] = rows[i][x];
        i16 lines[8];
        if (mode248) {
            i16 fv[4], gv[4];
            Inverse4(col, X15, fv);
            Inverse4(col + 4, F{0, 1}, gv);
            for (int j = 0; j < 4; ++j) {
                // Even lines are sum plus difference and odd lines sum minus difference, which
                // interleaves the two fields again. The offset sits in the sum half, so both lines
                // of a pair get it.
                lines[2 * j] = Add(fv[j], gv[j]);
                lines[2 * j + 1] = Sub(fv[j], gv[j]);
            }
        } else {
            Inverse8(col, kColumnA, lines);
        }
        for (int y = 0; y < 8; ++y) out[y][x] = lines[y];
    }
    return out;
}

// Reduced-size transform: all eight lines (the caller keeps one field); luma columns 0-3 only.
inline Pixels Reduced(const int16_t* scan, bool mode248, bool luma, const Forms8& column88) {
    const Freq f = ByFrequency(scan, mode248);
    i16 rows[8][8] = {};
    for (int i = 0; i < 8; ++i) {
        if (luma) {
            i16 z[4];
            // Half width comes from using only the four lowest horizontal frequencies; columns 4
            // to 7 of the luma result stay 0.
            for (int h = 0; h < 4; ++h) z[h] = Prescale(f.c[i][h], Multiplier(i, h, mode248, true));
            Inverse4(z, mode248 ? F{1, 0} : F{0, 1}, rows[i]);
        } else {
            i16 z[8];
            for (int h = 0; h < 8; ++h) z[h] = Prescale(f.c[i][h], Multiplier(i, h, mode248, false));
            Inverse8(z, mode248 ? kRow248 : kRowChroma88, rows[i]);
        }
    }
    const int columns = luma ? 4 : 8;
    // 8224 is 128 * 64 + 32: the mid level in units of 1/64 plus one half, so that the >> 6 in
    // Sample16 and Byte rounds to nearest. A block of zero coefficients comes out as 128.
    for (int x = 0; x < columns; ++x) rows[0][x] = Add(rows[0][x], 8224);
    Pixels out{};
    for (int x = 0; x < columns; ++x) {
        i16 col[8];
        for (int i = 0; i < 8; ++i) col[i] = rows[i][x];
        i16 lines[8];
        if (mode248) {
            i16 fv[4], gv[4];
            Inverse4(col, F{0, 1}, fv);
            Inverse4(col + 4, F{0, 1}, gv);
            for (int j = 0; j < 4; ++j) {
                lines[2 * j] = Add(fv[j], gv[j]);
                lines[2 * j + 1] = Sub(fv[j], gv[j]);
            }
        } else {
            Inverse8(col, column88, lines);
        }
        for (int y = 0; y < 8; ++y) out[y][x] = lines[y];
    }
    return out;
}

inline i16 Sample16(i16 y) { return static_cast<i16>(64 * std::clamp(y >> 6, 0, 255)); }
inline uint8_t Byte(i16 y) { return static_cast<uint8_t>(std::clamp(y >> 6, 0, 255)); }

// ---------------------------------------------------------------------------------------
// Forward transform and the raster readers of the SSE and MMX fetch.

// hi(a - b, c) with the difference and the product in 32 bits, shifted by `shift`.
inline i16 WideProduct(i16 a, i16 b, int32_t c, int shift) {
    // The difference does not wrap here: 30000 and -10000 give 40000, where Hi(Sub()) would work
    // on -25536.
    const int64_t d = int64_t{a} - b;
    return W((d * c) >> shift);
}

// Forward transform of one block of scaled samples into scan order, as the SIMD bodies compute
// it. uniformColumns: the 8x8 column stage forms q0 and u of columns 4-7 as of columns 0-3
// (hi(a - b, c) << 1) instead of hi((a - b) << 1, c).
inline std::array<i16, 64> ModelForward(const i16 s[64], bool mode248, bool uniformColumns = false) {
    i16 X[8][8];  // X[row][h]
    for (int r = 0; r < 8; ++r) {
        const i16* x = s + 8 * r;
        // Samples carry a scale of 16, so level 128 is 2048 and a pair of them cancels the 4096; a
        // flat block at 128 transforms to zero.
        const i16 a0 = Sub(Add(x[0], x[7]), 4096), a1 = Sub(Add(x[1], x[6]), 4096);
        const i16 a2 = Sub(Add(x[2], x[5]), 4096), a3 = Sub(Add(x[3], x[4]), 4096);
        const i16 c0 = Hi(Shl(Sub(x[0], x[7]), 2), 8352), c1 = Hi(Shl(Sub(x[1], x[6]), 2), 9852);
        const i16 c2 = Hi(Shl(Sub(x[2], x[5]), 2), 14745), c3 = Hi(Shl(Sub(x[3], x[4]), 3), 20995);
        const i16 E0 = Add(a0, a3), E1 = Add(a1, a2);
        const i16 b0 = Hi(Shl(Sub(a0, a3), 1), 17734), b1 = Shl(Hi(Shl(Sub(a1, a2), 1), 21407), 1);
        const i16 p0 = Add(c0, c3), p1 = Add(c1, c2);
        const i16 q0 = Hi(Shl(Sub(c0, c3), 1), 17734), q1 = Shl(Hi(Shl(Sub(c1, c2), 1), 21407), 1);
        const i16 u = Hi(Shl(Sub(b0, b1), 1), 23170);
        const i16 r1 = Shl(Hi(Sub(p0, p1), 23170), 1);
        const i16 r2 = Hi(Shl(Sub(q0, q1), 1), 23170);
        const i16 sum = Add(Add(q0, q1), r2);
        const i16 out[8] = {Add(E0, E1), Add(Add(p0, p1), sum), Add(Add(b0, b1), u), Add(sum, r1),
                            Sub(E0, E1), Add(r1, r2),          u,                   r2};
        std::memcpy(X[r], out, sizeof out);
    }
    i16 natural[64];
    for (int h = 0; h < 8; ++h) {
        i16 Y[8];
        for (int r = 0; r < 8; ++r) Y[r] = X[r][h];
        if (!mode248) {
            // The even terms are divided by 4 here; the odd ones get the same reduction by leaving
            // out two of the row stage's left shifts.
            const i16 a0 = Sar(Add(Y[0], Y[7]), 2), a1 = Sar(Add(Y[1], Y[6]), 2);
            const i16 a2 = Sar(Add(Y[2], Y[5]), 2), a3 = Sar(Add(Y[3], Y[4]), 2);
            const i16 c0 = Hi(Sub(Y[0], Y[7]), 8352), c1 = Hi(Sub(Y[1], Y[6]), 9852);
            const i16 c2 = Hi(Sub(Y[2], Y[5]), 14745), c3 = Shl(Hi(Sub(Y[3], Y[4]), 20995), 1);
            const i16 E0 = Add(a0, a3), E1 = Add(a1, a2);
            const i16 b0 = Hi(Shl(Sub(a0, a3), 1), 17734), b1 = Shl(Hi(Shl(Sub(a1, a2), 1), 21407), 1);
            const i16 p0 = Add(c0, c3), p1 = Add(c1, c2);
            // By default columns 0 to 3 lose the low bit and columns 4 to 7 keep it: a difference
            // of 1000 gives 540 in the first form and 541 in the second. u below follows the same
            // split.
            const i16 q0 = h < 4 || uniformColumns ? Shl(WideProduct(c0, c3, 17734, 16), 1) : WideProduct(c0, c3, 17734, 15);
            const i16 q1 = Shl(Hi(Shl(Sub(c1, c2), 1), 21407), 1);
            const i16 u = h < 4 || uniformColumns ? Shl(WideProduct(b0, b1, 23170, 16), 1) : WideProduct(b0, b1, 23170, 15);
            const i16 r1 = Shl(WideProduct(p0, p1, 23170, 16), 1);
            const i16 r2 = Shl(Hi(Sub(q0, q1), 23170), 1);
            const i16 sum = Add(Add(q0, q1), r2);
            const i16 T[8] = {Add(E0, E1), Add(Add(p0, p1), sum), Add(Add(b0, b1), u), Add(sum, r1),
                              Sub(E0, E1), Add(r1, r2),          u,                   r2};
            // Adding 4 before the shift rounds to nearest with halves upward: 12 gives 2 and -12
            // gives -1.
            for (int v = 0; v < 8; ++v) natural[8 * v + h] = Sar(Add(Hi(T[v], kForwardWeights[v][h]), 4), 3);
        } else {
            // Four-point transform of one field's lines in one column. Even lines give F and odd
            // lines G; their sums go to rows 0 to 3 and their differences to rows 4 to 7, so
            // identical fields leave the lower half zero.
            auto field = [&](i16 r0, i16 r1, i16 r2, i16 r3, i16 f[4]) {
                const i16 A0 = Sar(Add(r0, r3), 2), A1 = Sar(Add(r1, r2), 2);
                const i16 B0 = Hi(Sar(Sub(r0, r3), 1), 17734), B1 = Hi(Sub(r1, r2), 21407);
                const i16 F3 = Hi(Shl(Sub(B0, B1), 1), 23170);
                f[0] = Add(A0, A1), f[1] = Add(Add(B0, B1), F3), f[2] = Sub(A0, A1), f[3] = F3;
            };
            i16 F[4], G[4];
            field(Y[0], Y[2], Y[4], Y[6], F);
            field(Y[1], Y[3], Y[5], Y[7], G);
            for (int u = 0; u < 4; ++u) {
                const int32_t w = kForwardWeights[2 * u][h];
                natural[8 * u + h] = Sar(Add(Hi(Add(F[u], G[u]), w), 4), 3);
                natural[32 + 8 * u + h] = Sar(Add(Hi(Sub(F[u], G[u]), (u == 0 && h == 0) ? 8192 : w), 4), 3);
            }
        }
    }
    std::array<i16, 64> out{};
    const uint8_t* order = mode248 ? kScanOrder248 : kScanOrder88;
    for (int p = 0; p < 64; ++p) out[p] = natural[order[p]];
    return out;
}

// DCT-mode measurement on scaled samples: mode and activity. mmxSquares: the MMX body's square
// sum (rows 0, 1, 4, 5 and rows 2, 3, 6, 7, each sum shifted by 8) instead of the sixteen 2x2
// groups each shifted by 8.
inline uint32_t ModelMeasure(const i16 s[64], bool mmxSquares, bool force248, bool direct, int64_t* activityOut) {
    // C++ division truncates toward zero; this floors as an arithmetic shift does, so -1 over 16
    // gives -1.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int64_t R[8];
    for (int r = 0; r < 8; ++r) {
        int64_t sum = 0;
        for (int c = 0; c < 8; ++c) sum += s[8 * r + c];
        // 16384 is eight samples at the mid level 2048, so a mid-grey row gives 0.
        R[r] = floorDiv(sum - 16384, 16);
    }
    const int64_t se = R[0] + R[2] + R[4] + R[6];
    const int64_t so = R[1] + R[3] + R[5] + R[7];
    auto sq = [&](int r, int c) { return int64_t{s[8 * r + c]} * s[8 * r + c]; };
    int64_t q = 0;
    if (mmxSquares) {
        int64_t a = 0, b = 0;
        for (int r : {0, 1, 4, 5})
            for (int c = 0; c < 8; ++c) a += sq(r, c);
        for (int r : {2, 3, 6, 7})
            for (int c = 0; c < 8; ++c) b += sq(r, c);
        // Two floors lose less than sixteen: if every 2x2 group of squares sums to 255, this gives
        // 7 + 7 = 14 and the other branch 0.
        q = floorDiv(a, 256) + floorDiv(b, 256);
    } else {
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k)
                q += floorDiv(sq(2 * l, 2 * k) + sq(2 * l, 2 * k + 1) + sq(2 * l + 1, 2 * k) + sq(2 * l + 1, 2 * k + 1), 256);
    }
    // Adding 8192 restores the level taken out of R, so this is energy minus the squared mean. For
    // a flat block at 2048, q is 16 * 65536 = 1048576 and 8192 * 8192 / 64 is the same, giving 0.
    const int64_t activity = q - (se + so + 8192) * (se + so + 8192) / 64;
    const int64_t d = (se - so) * (se - so) / 64;
    *activityOut = activity;
    uint32_t mode = force248 ? 1 : 0;
    // The field difference must reach a twentieth of the activity: activity 2000 switches at d =
    // 100 but not at 99. Zero activity or direct leaves the mode as force248 set it.
    if (activity != 0 && !direct && activity <= 20 * d) mode = 1;
    return mode;
}

// The sample a reader takes for block k, row r, column c (per the fetch table).
inline int16_t ModelReadSample(const std::vector<uint8_t>& raster, int rowBytes, const KernelContext& c,
                               const MacroblockLocation& at, int k, int r, int col) {
    int line = r, pixel = 0;
    char component = 'Y';
    if (c.enc411) {
        if (k < 4 && !at.edge) pixel = 8 * k + col;
        else if (k < 4) line = k < 2 ? r : 8 + r, pixel = 8 * (k % 2) + col;
        else component = k == 4 ? 'R' : 'B', line = at.edge ? (col < 4 ? r : 8 + r) : r, pixel = at.edge ? 4 * (col % 4) : 4 * col;
    } else if (c.enc420) {
        static const int crLines[8] = {0, 1, 4, 5, 8, 9, 12, 13};
        static const int cbLines[8] = {2, 3, 6, 7, 10, 11, 14, 15};
        if (k < 4) line = (k < 2 ? 0 : 8) + r, pixel = 8 * (k % 2) + col;
        else component = k == 4 ? 'R' : 'B', line = k == 4 ? crLines[r] : cbLines[r], pixel = 2 * col;
    } else {
        if (k < 2) pixel = 8 * k + col;
        else component = k == 2 ? 'R' : 'B', pixel = 2 * col;
    }
    // Interleaved fields: frame line j is raster line y + j.
    const uint8_t* l = raster.data() + size_t(at.y + line) * rowBytes;
    const int p = int(at.x) + pixel;
    if (c.encTwoSampleOrder) {
        // Two pixels share four bytes, so pixel 29 is the second luma of pair 14, which starts at
        // byte 56.
        const uint8_t* pair = l + 4 * (p / 2);
        int v;
        if (c.encChromaFirstOrder) v = component == 'Y' ? pair[1 + 2 * (p & 1)] : (component == 'B' ? pair[0] : pair[2]);
        else v = component == 'Y' ? pair[2 * (p & 1)] : (component == 'B' ? pair[1] : pair[3]);
        return int16_t(16 * std::clamp(v, 1, 254));
    }
    const uint8_t* px = l + 4 * p;
    const int R = c.encChromaFirstOrder ? px[1] : px[2];
    const int G = c.encChromaFirstOrder ? px[2] : px[1];
    const int B = c.encChromaFirstOrder ? px[3] : px[0];
    int v;
    // The luma weights add up to 32768 and the shift is 11, not 15, so the result keeps the scale
    // of 16: grey 128 gives 2048. Each set of chroma weights adds up to 0, so grey gives 2048
    // there too.
    if (component == 'Y') v = (9798 * R + 19235 * G + 3735 * B + 1024) >> 11;
    else if (component == 'R') v = ((16758 * R - 14033 * G - 2725 * B + 1024) >> 11) + 2048;
    else v = ((-5655 * R - 11103 * G + 16758 * B + 1024) >> 11) + 2048;
    return int16_t(std::clamp(v, 16, 4064));
}

}  // namespace lane_model
