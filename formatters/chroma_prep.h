// Chroma preparation shared by every output block writer: the decoded 4:1:1 and 4:2:0
// chroma blocks of a macroblock widened, in place, to one chroma sample per pixel pair
// (value x 64 samples), before the block walk. Both forms work on four blocks from the Cr
// block on: X = the Cr block and the block two further on (Cb at packing mode 3), X' = the
// block after each, which receives group 2's chroma.
//
// Portable form (blocks in plain row order, as the portable inverse transforms leave
// them): a copied sample s becomes ClipTable8[s >> 6] x 64 and a mean of a and b
// ClipTable8[(a + b) >> 7] x 64, so every prepared sample lies on the 8-bit grid, 0..16320.
//
// SIMD form (the 4:1:1 / 4:2:0 chroma in the order the SIMD inverse transforms leave it:
// paired rows at full size, split blocks at half and quarter size): plain values are
// truncated to multiples of 64 (signed, not clipped); full-size means are the signed
// rounded-up means truncated to multiples of 64; at divisors 2 and 4 means are taken on the
// values reduced to s >> 6 saturated to 0..255, rounded up. 4:1:1 at divisors 2 and 4
// arrives split and is left as it is.
//
// Neither form limits samples it does not prepare (luma, 4:2:2 chroma) nor, in the SIMD
// form, the prepared ones: writers whose conversion needs samples in 0..16383 saturate
// every sample they read with ClampSample14 (scalar or SIMD) in their own conversion.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "formatters/formatter.h"

namespace chromaprep {

// Prepares the chroma of the macroblock at `blocks` for f.samplingCode (32 4:1:1, 8 4:2:0;
// any other code leaves the blocks) and f.resolutionDivisor (1, 2, 4). edgeFlag: the 4:1:1
// right-edge macroblock, whose chroma rows hold two lines eight apart (no mean across the
// halves). Nothing is touched when the four blocks from the Cr slot do not lie within the
// macroblock's 512 samples.
void PrepareChromaPortable(const Formatter& f, int16_t* blocks, uint32_t edgeFlag);
void PrepareChromaSimd(const Formatter& f, int16_t* blocks, uint32_t edgeFlag);

// 4:2:0 chroma rows to 4:2:2 rows: output row n of a plane takes source row a, or the mean
// of rows a and b. Full size: Cr on lines 4j, 4j + 1 and Cb on lines 4j + 2, 4j + 3 (the two
// fields' rows interleaved), averaged rows between. Output rows 0-7 go to the X block, 8-15
// to X'.
struct RowPick {
    uint8_t a, b;
};
inline constexpr RowPick kCrFull[16] = {{0, 0}, {1, 1}, {0, 2}, {1, 3}, {2, 2}, {3, 3}, {2, 4}, {3, 5},
                                        {4, 4}, {5, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 7}, {6, 6}, {7, 7}};
inline constexpr RowPick kCbFull[16] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 2}, {1, 3}, {2, 2}, {3, 3},
                                        {2, 4}, {3, 5}, {4, 4}, {5, 5}, {4, 6}, {5, 7}, {6, 6}, {7, 7}};

// ---------------------------------------------------------------------------------------
// Pieces of the SIMD form, for writers that prepare rows as they write them.

// A full-size paired-row block (unit j: row j | row 7 - j, columns 0-3; unit 4 + j: the same
// rows, columns 4-7) to its eight plain rows.
inline void UnfoldPairedRows(const int16_t* block, __m128i rows[8]) {
    __m128i u[8];
    for (int j = 0; j < 8; ++j) u[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j));
    for (int j = 0; j < 4; ++j) {
        rows[j] = _mm_unpacklo_epi64(u[j], u[4 + j]);
        rows[7 - j] = _mm_unpackhi_epi64(u[j], u[4 + j]);
    }
}

// Truncated to a multiple of 64 (signed, not clipped).
inline __m128i Trunc64(__m128i s) { return _mm_and_si128(s, _mm_set1_epi16(static_cast<short>(~63))); }

// floor((a + b + 1) / 2) on signed 16-bit lanes, exact: biased unsigned average.
inline __m128i AvgSigned(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    return _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}
// The full-size mean: the signed rounded-up mean truncated to a multiple of 64.
inline __m128i AvgFull(__m128i a, __m128i b) { return Trunc64(AvgSigned(a, b)); }

// A full-size 4:2:0 paired-row block at x spread in place to the 16 rows of a plan (kCrFull,
// kCbFull): rows 0-7 at x, 8-15 in the block after it, plain rows truncated, means AvgFull.
[[gnu::always_inline]] inline void Spread420Rows(int16_t* x, const RowPick (&plan)[16]) {
    __m128i r[8];
    UnfoldPairedRows(x, r);
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n) {
        const RowPick p = plan[n];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 8 * n), p.a == p.b ? Trunc64(r[p.a]) : AvgFull(r[p.a], r[p.b]));
    }
}

// Lanes of Widen411Row's copies: lane 7 (every macroblock), lanes 3 and 7 (the right edge).
inline __m128i Widen411Copies(bool edge) {
    return edge ? _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1) : _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
}

// One full-size 4:1:1 chroma row c (eight samples) widened to the rows of X (pixels 0-15: the
// samples of columns 0-3 and the means between) and X' (columns 4-7): the truncated samples
// interleaved with the means of each sample and the next. The copies lanes (Widen411Copies)
// take the sample itself as the next one, so that their means are the truncated samples: X''s
// last, and at the right edge, whose row halves are two lines, X's last.
inline void Widen411Row(__m128i c, __m128i copies, __m128i* upper, __m128i* lower) {
    const __m128i next = _mm_or_si128(_mm_and_si128(copies, c), _mm_andnot_si128(copies, _mm_srli_si128(c, 2)));
    const __m128i t = Trunc64(c);
    const __m128i a = AvgFull(c, next);
    *upper = _mm_unpacklo_epi16(t, a);
    *lower = _mm_unpackhi_epi16(t, a);
}

// Widen411Row reduced to s >> 6 (arithmetic), for writers that take the samples' bytes (the
// truncation to multiples of 64 drops only bits that the shift drops), on the two rows a
// full-size paired-row unit pair holds, without unpairing them: left = unit j (row j columns
// 0-3 | row 7 - j columns 0-3), right = unit 4 + j (the same rows, columns 4-7). Lane i of tLeft / mLeft is the truncated sample / the mean of
// column i of row j (lanes 4 + i: of row 7 - j), >> 6; tRight / mRight the same for columns
// 4-7. Row j's X row is then t0 m0 .. t3 m3 of the left lanes 0-3, its X' row those of the
// right lanes 0-3. kEdge: the right-edge copies (columns 3 and 7), else column 7's.
template <bool kEdge>
inline void Widen411UnitsShifted(__m128i left, __m128i right, __m128i* tLeft, __m128i* mLeft, __m128i* tRight,
                                 __m128i* mRight) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i lb = _mm_xor_si128(left, bias);
    const __m128i rb = _mm_xor_si128(right, bias);
    // Next samples: columns 1 2 3 4 of each row (4 from the right unit), at the right edge
    // 1 2 3 3; columns 5 6 7 7.
    const __m128i nextLeft = kEdge ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(lb, _MM_SHUFFLE(3, 3, 2, 1)),
                                                         _MM_SHUFFLE(3, 3, 2, 1))
                                   : _mm_or_si128(_mm_srli_epi64(lb, 16), _mm_slli_epi64(rb, 48));
    const __m128i nextRight =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(rb, _MM_SHUFFLE(3, 3, 2, 1)), _MM_SHUFFLE(3, 3, 2, 1));
    *mLeft = _mm_srai_epi16(_mm_xor_si128(_mm_avg_epu16(lb, nextLeft), bias), 6);
    *mRight = _mm_srai_epi16(_mm_xor_si128(_mm_avg_epu16(rb, nextRight), bias), 6);
    *tLeft = _mm_srai_epi16(left, 6);
    *tRight = _mm_srai_epi16(right, 6);
}

// Decoded samples limited to 0..16383 (the 8-bit range x 64 with its fraction bits).
inline constexpr int32_t kSampleMax14 = 16383;
constexpr int32_t ClampSample14(int32_t s) { return s < 0 ? 0 : (s > kSampleMax14 ? kSampleMax14 : s); }
inline __m128i ClampSample14(__m128i s) {
    return _mm_max_epi16(_mm_min_epi16(s, _mm_set1_epi16(kSampleMax14)), _mm_setzero_si128());
}

}  // namespace chromaprep
