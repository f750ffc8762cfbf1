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
#include "formatters/rgb_semiplanar.h"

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
    const uint8_t* positions = orderCode == 4 ? rgb8::kLinePositionsArgb : rgb8::kLinePositionsBgra;
    return rgbsemiplanar::PortableLines<4>(*this, lumaPlane, chromaPlane, dest, lineCount, record,
                                           [positions](uint8_t* px, const rgbconv::Rgb& v) { PutPixel(px, positions, v); });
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
