// The SSE2 semi-planar line source of the SIMD semi-planar writers of the 16-bit, float and
// 8+2 layouts: one line of a luma plane and an interleaved Cb Cr plane (lineplan::
// WalkSemiPlanar gives its rows) as planar bytes, in chunks of the scratch width.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formatters/yuv8_line_writers.h"

namespace yuv8lines {

// Bytes limited to 1..254, n of them from in to out (may be the same).
inline void LimitBytes1To254Simd(const uint8_t* in, uint8_t* out, size_t n) {
    const __m128i lo = _mm_set1_epi8(1), hi = _mm_set1_epi8(static_cast<char>(254));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_max_epu8(_mm_min_epu8(v, hi), lo));
    }
    for (; i < n; ++i) out[i] = in[i] < 1 ? 1 : (in[i] > 254 ? 254 : in[i]);
}

// One semi-planar line of `pixels` (even) pixels: luma bytes y, chroma pairs a, or the
// rounded-up means (a + b + 1) >> 1 with the pairs of row b when b is given, split into Cb and
// Cr; with limitFirst every byte limited to 1..254, then with `convert` each pair converted
// Rec.601 <-> Rec.709 by colour family (ConvertLine8; results 0..255). emit(y, cb, cr, pairs,
// firstPair) receives the line in chunks of at most kMaxScratchWidth pixels; a converted line
// must be one chunk (the caller keeps it within kMaxScratchWidth pixels).
template <class Emit>
void SemiPlanarChunksSimd(const uint8_t* y, const uint8_t* a, const uint8_t* b, uint32_t pixels, bool limitFirst,
                          bool convert, uint32_t colorFamily, Emit&& emit) {
    alignas(16) uint8_t ly[kMaxScratchWidth], cb[kMaxScratchWidth / 2], cr[kMaxScratchWidth / 2];
    alignas(16) uint8_t cy[kMaxScratchWidth], ccb[kMaxScratchWidth / 2], ccr[kMaxScratchWidth / 2];
    for (uint32_t x = 0; x < pixels; x += kMaxScratchWidth) {
        const uint32_t n = std::min(kMaxScratchWidth, pixels - x);
        DeinterleaveSimd(a + x, cb, cr, n / 2, b != nullptr ? b + x : nullptr);
        const uint8_t* luma = y + x;
        if (limitFirst) {
            LimitBytes1To254Simd(luma, ly, n);
            LimitBytes1To254Simd(cb, cb, n / 2);
            LimitBytes1To254Simd(cr, cr, n / 2);
            luma = ly;
        }
        if (convert) {
            ConvertLine8(colorFamily, n, luma, cb, cr, cy, ccb, ccr);
            emit(static_cast<const uint8_t*>(cy), static_cast<const uint8_t*>(ccb), static_cast<const uint8_t*>(ccr),
                 n / 2, x / 2);
        } else {
            emit(luma, static_cast<const uint8_t*>(cb), static_cast<const uint8_t*>(cr), n / 2, x / 2);
        }
    }
}

}  // namespace yuv8lines
