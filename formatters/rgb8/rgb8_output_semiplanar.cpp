// 8-bit RGB output formatters, semi-planar line operation: a luma plane and a plane of
// interleaved Cb Cr pairs to four-byte RGB pixels by one of the nine colour matrices of
// formatters/color_matrix_tables.h, portable (16.16) and SSE2 (Q13), on the shared
// semi-planar line plans (lineplan::WalkSemiPlanar).
//
// The operation has no error result: what it cannot handle (not ready, null pointers, a
// matrix number without a row, rows that cannot hold the converted pixels) writes nothing
// and answers 0.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/color_matrix_tables.h"
#include "formatters/line_plan.h"
#include "formatters/rgb8/rgb8_output.h"
#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/rgb_convert_simd.h"

namespace {

uint8_t Component(int32_t v) { return static_cast<uint8_t>(rgbconv::Clamp(v, 255)); }

void PutPixel(uint8_t* pixel, const uint8_t* positions, const rgbconv::Rgb& v) {
    pixel[positions[0]] = Component(v.r);
    pixel[positions[1]] = Component(v.g);
    pixel[positions[2]] = Component(v.b);
    pixel[positions[3]] = 0;
}

// One SSE2 line of `groups` groups of 16 pixels.
template <bool kArgb, bool kStream>
void SimdSemiPlanarLine(const uint8_t* y, const uint8_t* chromaA, const uint8_t* chromaB, uint32_t groups, uint8_t* out,
                        const rgbsimd::PairMatrixLanes& lanes) {
    rgbsimd::ConvertSemiPlanarLine(y, chromaA, chromaB, groups, out, lanes, rgbsimd::WidenSemiPlanarBytes{},
                                   rgb8::StoreSimd<kArgb, kStream>{});
}

using SimdSemiPlanarLineFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint8_t*,
                                      const rgbsimd::PairMatrixLanes&);

}  // namespace

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                        const uint8_t* chromaPlane, uint8_t* dest,
                                                                        uint64_t, uint32_t lineCount,
                                                                        BlockPlacementRecord* record) {
    if (!colormatrix::SemiPlanarUsable(*this, lumaPlane, chromaPlane, dest, record)) return kFormatterOk;
    if (samplingCode != 1 && samplingCode != 256) return kFormatterOk;
    const size_t rowBytes = outputRowBytes;
    if (rowBytes % 4 != 0) return kFormatterOk;
    const uint32_t pairs = static_cast<uint32_t>(rowBytes / 8);
    if (pairs == 0) return kFormatterOk;
    const colormatrix::Row& m = ColorMatrixTable[colorMatrixIndex];
    const uint8_t* positions = orderCode == 4 ? rgb8::kLinePositionsArgb : rgb8::kLinePositionsBgra;
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(samplingCode == 256, 1, false, lineCount, *record, true);
    // Plane lines of N / 4 pixels: luma and 4:2:2 / shared chroma lines N / 2 bytes apart,
    // per-line chroma N / 4.
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, rowBytes / 4, dest, rowBytes * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
        auto chroma = [a, b](uint32_t k, uint32_t c) -> int32_t {
            const size_t i = 2 * static_cast<size_t>(k) + c;
            return b != nullptr ? (a[i] + b[i]) >> 1 : a[i];
        };
        int32_t cb = chroma(0, 0), cr = chroma(0, 1);
        for (uint32_t k = 0; k < pairs; ++k, out += 8) {
            int32_t cbNext = cb, crNext = cr;
            if (k + 1 < pairs) {
                cbNext = chroma(k + 1, 0);
                crNext = chroma(k + 1, 1);
            }
            PutPixel(out, positions, colormatrix::Pixel1616(m, y[2 * k], cb - 128, cr - 128));
            PutPixel(out, positions + 4, colormatrix::MeanPixel1616(m, y[2 * k + 1], cb + cbNext - 256, cr + crNext - 256));
            cb = cbNext;
            cr = crNext;
        }
    });
    return kFormatterOk;
}

FormatterResult COptDCTOutputFormatter_RGB_UCHAR::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                       const uint8_t* chromaPlane, uint8_t* dest,
                                                                       uint64_t, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    if (!colormatrix::SemiPlanarUsable(*this, lumaPlane, chromaPlane, dest, record)) return kFormatterOk;
    const uint32_t pixels = frameWidth & ~15u;  // L
    const size_t rowStep = outputRowBytes & ~size_t{15};
    // Rows shorter than the converted pixels would overlap and run past the raster.
    if (pixels == 0 || rowStep < 4 * static_cast<size_t>(pixels)) return kFormatterOk;
    const bool stream = (reinterpret_cast<uintptr_t>(dest) & 15u) == 0;  // every row then is aligned
    const bool argb = orderCode != 8;
    const SimdSemiPlanarLineFn line = argb ? (stream ? SimdSemiPlanarLine<true, true> : SimdSemiPlanarLine<true, false>)
                                           : (stream ? SimdSemiPlanarLine<false, true> : SimdSemiPlanarLine<false, false>);
    const rgbsimd::PairMatrixLanes lanes = rgbsimd::PairLanesOf(ColorMatrixPairTable[colorMatrixIndex]);
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(samplingCode != 1, 1, false, lineCount, *record, false);
    // Plane lines of L pixels: luma and 4:2:2 / shared chroma lines 2L bytes apart, per-line
    // chroma L.
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, pixels, dest, rowStep * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
                                 line(y, a, b, pixels / 16, out, lanes);
                             });
    if (stream) _mm_sfence();
    return kFormatterOk;
}
