// 16-bit RGB output formatter (SSE2), semi-planar line operation: a luma plane and a plane
// of interleaved Cb Cr pairs to eight-byte pixels of full-scale 16-bit words by one of the
// nine colour matrices (Q13 rows of formatters/color_matrix_tables.h), on the shared
// semi-planar line plans (lineplan::WalkSemiPlanar) and the RGB families' semi-planar core
// (rgbsimd::ConvertSemiPlanarLine) with the full-scale widening.
#include <cstddef>
#include <cstdint>

#include "formatters/color_matrix_tables.h"
#include "formatters/line_plan.h"
#include "formatters/rgb16/rgb16_output.h"
#include "formatters/rgb_convert_simd.h"
#include "formatters/rgb_words16.h"

namespace {

using Widen = rgbsimd::WidenSemiPlanarBytes257;

template <bool kArgb>
void SemiPlanarLine(const uint8_t* y, const uint8_t* chromaA, const uint8_t* chromaB, uint32_t groups, uint8_t* out,
                    const rgbsimd::PairMatrixLanes& lanes, const Widen& widen) {
    rgbsimd::ConvertSemiPlanarLine(y, chromaA, chromaB, groups, out, lanes, widen,
                                   rgbwords::Store16<rgbwords::WordsFull, kArgb>{});
}

}  // namespace

FormatterResult COptDCTOutputFormatter_RGB_SHORT::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                       const uint8_t* chromaPlane, uint8_t* dest,
                                                                       uint64_t, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    if (!colormatrix::SemiPlanarUsable(*this, lumaPlane, chromaPlane, dest, record)) return kFormatterOk;
    if (samplingCode != 1 && samplingCode != 256) return kFormatterBadSampling;
    const uint32_t pixels = frameWidth & ~15u;  // L
    const size_t rowBytes = outputRowBytes;
    // Rows shorter than the converted pixels would overlap and run past the raster.
    if (pixels == 0 || rowBytes < 8 * static_cast<size_t>(pixels)) return kFormatterOk;
    const auto line = orderCode != 8 ? SemiPlanarLine<true> : SemiPlanarLine<false>;
    const colormatrix::PairRow& row = ColorMatrixPairTable[colorMatrixIndex];
    const rgbsimd::PairMatrixLanes lanes = rgbsimd::PairLanesOf(row);
    const Widen widen(row);
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(samplingCode == 256, 1, false, lineCount, *record, false);
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, pixels, dest, rowBytes * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
                                 line(y, a, b, pixels / 16, out, lanes, widen);
                             });
    return kFormatterOk;
}
