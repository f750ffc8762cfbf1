// Chroma preparation of decoded 4:1:1 and 4:2:0 macroblocks, portable and SSE2.
#include "formatters/chroma_prep.h"

#include <emmintrin.h>

#include <cstring>

#include "formatters/simd_helpers.h"

namespace chromaprep {

namespace {

constexpr int kMacroblockSamples = 512;  // eight 8x8 blocks
constexpr int kBlockSamples = 64;

// The chroma preparation works on four blocks from the Cr block on: X = Cr and Cr + 2
// blocks (Cb at packing mode 3), X' = the block after each. Null when they do not all lie
// in the sample area.
int16_t* PreparationBase(const Formatter& f, int16_t* blocks) {
    const int cr = Formatter::SlotLow(f.blockSlots[3]) * 8;
    if (cr + 4 * kBlockSamples > kMacroblockSamples) return nullptr;
    return blocks + cr;
}

// ---------------------------------------------------------------------------------------
// Portable chroma preparation (plain row order in, plain row order out).

inline int16_t Copy64(int s) { return static_cast<int16_t>(ClipTable8[s >> 6] * 64); }
inline int16_t Avg64(int a, int b) { return static_cast<int16_t>(ClipTable8[(a + b) >> 7] * 64); }

// 4:2:0 chroma rows to 4:2:2 rows at half size (kCrFull and kCbFull: chroma_prep.h): Cr on
// lines 2j, Cb on 2j + 1.
constexpr RowPick kCrHalf[8] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 3}};
constexpr RowPick kCbHalf[8] = {{0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}};

// Spreads the kRows rows of kWidth samples at x by the plan: output rows 0 .. kRows - 1 to
// x, the others to the block after it.
template <int kWidth, int kRows>
[[gnu::always_inline]] inline void SpreadRowsPortable(int16_t* x, const RowPick (&plan)[2 * kRows]) {
    int16_t r[kRows][kWidth];
    std::memcpy(r, x, sizeof r);
#pragma GCC unroll 16
    for (int n = 0; n < 2 * kRows; ++n) {
        int16_t* dst = x + (n < kRows ? 0 : kBlockSamples) + kWidth * (n % kRows);
        const RowPick p = plan[n];
        if (p.a == p.b) {
            for (int k = 0; k < kWidth; ++k) dst[k] = Copy64(r[p.a][k]);
        } else {
            for (int k = 0; k < kWidth; ++k) dst[k] = Avg64(r[p.a][k], r[p.b][k]);
        }
    }
}

}  // namespace

void PrepareChromaPortable(const Formatter& f, int16_t* blocks, uint32_t edgeFlag) {
    int16_t* cr = PreparationBase(f, blocks);
    if (cr == nullptr) return;
    int16_t* const xs[2] = {cr, cr + 2 * kBlockSamples};  // Cr, Cb

    if (f.samplingCode == 32) {
        if (f.resolutionDivisor == 1) {
            for (int16_t* x : xs) {
                int16_t* xl = x + kBlockSamples;
                for (int r = 0; r < 8; ++r) {
                    int c[8];
                    for (int i = 0; i < 8; ++i) c[i] = x[8 * r + i];
                    int16_t* up = x + 8 * r;
                    int16_t* lo = xl + 8 * r;
                    up[0] = Copy64(c[0]);
                    up[1] = Avg64(c[0], c[1]);
                    up[2] = Copy64(c[1]);
                    up[3] = Avg64(c[1], c[2]);
                    up[4] = Copy64(c[2]);
                    up[5] = Avg64(c[2], c[3]);
                    up[6] = Copy64(c[3]);
                    // The right-edge macroblock's rows hold two lines eight apart: no average.
                    up[7] = edgeFlag != 0 ? Copy64(c[3]) : Avg64(c[3], c[4]);
                    lo[0] = Copy64(c[4]);
                    lo[1] = Avg64(c[4], c[5]);
                    lo[2] = Copy64(c[5]);
                    lo[3] = Avg64(c[5], c[6]);
                    lo[4] = Copy64(c[6]);
                    lo[5] = Avg64(c[6], c[7]);
                    lo[6] = Copy64(c[7]);
                    lo[7] = Copy64(c[7]);
                }
            }
        } else if (f.resolutionDivisor == 2 || f.resolutionDivisor == 4) {
            for (int16_t* x : xs)
                for (int i = 0; i < 2 * kBlockSamples; ++i) x[i] = Copy64(x[i]);
            for (int16_t* x : xs) {
                int16_t* xl = x + kBlockSamples;
                if (f.resolutionDivisor == 2) {
                    for (int r = 0; r < 4; ++r) {
                        int16_t row[8];
                        std::memcpy(row, x + 8 * r, sizeof row);
                        for (int i = 0; i < 4; ++i) {
                            x[4 * r + i] = row[i];
                            xl[4 * r + i] = row[4 + i];
                        }
                    }
                } else {
                    xl[0] = x[2];
                    xl[1] = x[3];
                    x[2] = x[4];
                    x[3] = x[5];
                    xl[2] = x[6];
                    xl[3] = x[7];
                }
            }
        }
    } else if (f.samplingCode == 8) {
        int16_t* cb = xs[1];
        int16_t* crl = cr + kBlockSamples;
        int16_t* cbl = cb + kBlockSamples;
        if (f.resolutionDivisor == 1) {
            SpreadRowsPortable<8, 8>(cr, kCrFull);
            SpreadRowsPortable<8, 8>(cb, kCbFull);
        } else if (f.resolutionDivisor == 2) {
            SpreadRowsPortable<4, 4>(cr, kCrHalf);
            SpreadRowsPortable<4, 4>(cb, kCbHalf);
        } else if (f.resolutionDivisor == 4) {
            int16_t c[8];
            std::memcpy(c, cr, sizeof c);
            for (int i = 0; i < 4; ++i) {
                cr[i] = Copy64(c[i]);
                crl[i] = Copy64(c[4 + i]);
            }
            std::memcpy(c, cb, sizeof c);  // four rows of two
            cb[0] = Copy64(c[0]);
            cb[1] = Copy64(c[1]);
            cb[2] = Avg64(c[0], c[2]);
            cb[3] = Avg64(c[1], c[3]);
            cbl[0] = Avg64(c[2], c[4]);
            cbl[1] = Avg64(c[3], c[5]);
            cbl[2] = Avg64(c[4], c[6]);
            cbl[3] = Avg64(c[5], c[7]);
        }
    }
}

namespace {

// ---------------------------------------------------------------------------------------
// SSE2 chroma preparation. Full size: the Cr and Cb blocks arrive in paired-row order
// (unit j: row j | row 7 - j, columns 0-3; unit 4 + j: the same rows, columns 4-7).
// Plain values are truncated to multiples of 64; full-size averages are the signed
// rounded-up means truncated to multiples of 64; at divisors 2 and 4 averages are taken
// on the values reduced to s >> 6 saturated to 0..255 and rounded up.

using simd::Load128;
using simd::Load32;
using simd::Load64;
using simd::Store128;
using simd::Store64;

inline __m128i Reduce(__m128i s) {
    return _mm_max_epi16(_mm_min_epi16(_mm_srai_epi16(s, 6), _mm_set1_epi16(255)), _mm_setzero_si128());
}
inline __m128i AvgReduced(__m128i a, __m128i b) { return _mm_slli_epi16(_mm_avg_epu16(Reduce(a), Reduce(b)), 6); }

}  // namespace

void PrepareChromaSimd(const Formatter& f, int16_t* blocks, uint32_t edgeFlag) {
    int16_t* cr = PreparationBase(f, blocks);
    if (cr == nullptr) return;
    int16_t* cb = cr + 2 * kBlockSamples;
    int16_t* crl = cr + kBlockSamples;
    int16_t* cbl = cb + kBlockSamples;

    if (f.samplingCode == 32 && f.resolutionDivisor == 1) {
        int16_t* const xs[2] = {cr, cb};
        const __m128i copies = Widen411Copies(edgeFlag != 0);
        for (int16_t* x : xs) {
            __m128i rows[8];
            UnfoldPairedRows(x, rows);
            for (int r = 0; r < 8; ++r) {
                __m128i upper, lower;
                Widen411Row(rows[r], copies, &upper, &lower);
                Store128(x + 8 * r, upper);
                Store128(x + kBlockSamples + 8 * r, lower);
            }
        }
    } else if (f.samplingCode == 8 && f.resolutionDivisor == 1) {
        // The rows of the portable plan: plain rows truncated, full-size averages.
        Spread420Rows(cr, kCrFull);
        Spread420Rows(cb, kCbFull);
    } else if (f.samplingCode == 8 && f.resolutionDivisor == 2) {
        // Cr: 4x4 in the Cr block; Cb: 4x4 in the lower Cr block. Each spreads over two.
        struct Spread {
            __m128i r01, r23, a0112, a23;  // plain rows (two per vector) and averages
        };
        auto spread = [](const int16_t* src) {
            const __m128i v01 = Load128(src);
            const __m128i v23 = Load128(src + 8);
            const __m128i v12 = _mm_unpacklo_epi64(_mm_unpackhi_epi64(v01, v01), v23);
            Spread s;
            s.r01 = Trunc64(v01);
            s.r23 = Trunc64(v23);
            s.a0112 = AvgReduced(v01, v12);                      // avg(r0, r1) | avg(r1, r2)
            s.a23 = AvgReduced(v23, _mm_unpackhi_epi64(v23, v23));  // avg(r2, r3) | -
            return s;
        };
        const Spread c = spread(cr);
        const Spread b = spread(crl);  // read before the Cr rows overwrite the lower Cr block
        Store128(cr + 0, _mm_unpacklo_epi64(c.r01, c.a0112));  // r0, avg(r0, r1)
        Store128(cr + 8, _mm_unpackhi_epi64(c.r01, c.a0112));  // r1, avg(r1, r2)
        Store128(crl + 0, _mm_unpacklo_epi64(c.r23, c.a23));   // r2, avg(r2, r3)
        Store128(crl + 8, _mm_unpackhi_epi64(c.r23, c.r23));   // r3, r3
        Store128(cb + 0, _mm_unpacklo_epi64(b.r01, b.r01));    // r0, r0
        Store128(cb + 8, _mm_unpacklo_epi64(b.a0112, _mm_unpackhi_epi64(b.r01, b.r01)));    // avg(r0, r1), r1
        Store128(cbl + 0, _mm_unpacklo_epi64(_mm_unpackhi_epi64(b.a0112, b.a0112), b.r23));  // avg(r1, r2), r2
        Store128(cbl + 8, _mm_unpacklo_epi64(b.a23, _mm_unpackhi_epi64(b.r23, b.r23)));      // avg(r2, r3), r3
    } else if (f.samplingCode == 8 && f.resolutionDivisor == 4) {
        // Cr arrives split (rows 0, 1 in Cr, rows 2, 3 in lower Cr) and is kept. Cb rows
        // 0, 1 in Cb and 2, 3 in lower Cb become avg(r0, r1), r1, avg(r2, r3), avg(r2, r3).
        const __m128i v01 = Load64(cb);
        const __m128i v23 = Load64(cbl);
        const __m128i a01 = AvgReduced(v01, _mm_srli_si128(v01, 4));
        const __m128i a23 = AvgReduced(v23, _mm_srli_si128(v23, 4));
        Store64(cb, _mm_unpacklo_epi32(a01, _mm_srli_si128(Trunc64(v01), 4)));
        Store64(cbl, _mm_unpacklo_epi32(a23, a23));
    }
    // 4:1:1 at divisors 2 and 4 arrives split by the transform; 4:2:2 needs nothing.
}

}  // namespace chromaprep
