// 16-bit RGB output formatter (SSE2), semi-planar line operation: a luma plane and a plane
// of interleaved Cb Cr pairs to eight-byte pixels of full-scale 16-bit words by one of the
// nine colour matrices (Q13 rows of formatters/color_matrix_tables.h), on the RGB families'
// SSE2 semi-planar body (formatters/rgb_semiplanar.h) with the full-scale widening.
#include <cstdint>

#include "formatters/rgb16/rgb16_output.h"
#include "formatters/rgb_semiplanar.h"
#include "formatters/rgb_words16.h"

FormatterResult COptDCTOutputFormatter_RGB_SHORT::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                       const uint8_t* chromaPlane, uint8_t* dest,
                                                                       uint64_t, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    using Widen = rgbsimd::WidenSemiPlanarBytes257;
    return rgbsemiplanar::SimdLines<Widen, rgbwords::Stores<rgbwords::WordsFull>::Of>(
        *this, lumaPlane, chromaPlane, dest, lineCount, record, kFormatterBadSampling);
}
