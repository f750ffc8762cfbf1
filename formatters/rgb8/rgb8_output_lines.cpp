// 8-bit RGB output formatters, planar line operation: 8-bit Y, Cb, Cr lines (chroma at
// half horizontal resolution) to four-byte RGB pixels, portable and SSE2.
#include <cstddef>
#include <cstdint>

#include "formatters/line_plan.h"
#include "formatters/rgb_line_writer.h"
#include "formatters/rgb8/rgb8_output.h"
#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/yuv8_line_writers.h"

namespace {

using rgbconv::CentredOffsets;
using rgbconv::MatrixFor;
using rgbconv::MatrixQ14;
using rgbconv::OffsetsQ14;

// One SIMD line: whole groups of 32, then the pixels up to the width by the portable
// arithmetic with alpha 255.
template <bool kArgb>
void SimdLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, const rgblines::LineMatrix& m,
              uint8_t* out) {
    const uint8_t* positions = rgb8::LinePositions(kArgb ? 4 : 8);
    rgbsimd::ConvertLine(y, cb, cr, pixels, out, m.lanes, rgbsimd::WidenBytes{}, rgb8::StoreSimd<kArgb>{},
                         [&](uint32_t x, uint8_t* pixel) {
                             rgb8::LinePixel(y, cb, cr, x, pixels, m.m, m.o, positions, 255, pixel);
                         });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_RGB_UCHAR::FormatLines: every pixel by the single-rounding
// arithmetic, alpha 0; the call's lines follow one another in each plane.

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                               const uint8_t* crLine, uint8_t* dest, uint32_t,
                                                               uint32_t lineCount, BlockPlacementRecord*) {
    if (const FormatterResult r = CheckLineCall(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    // 4:2:2 lines only: 4:2:0 lines give a chroma row for two lines.
    if (samplingCode != 1) return kFormatterBadSampling;
    const uint32_t w = frameWidth;
    const size_t chroma = (w + 1u) / 2u;
    const size_t rowBytes = OutputRowBytesOr(4u * static_cast<size_t>(w));
    const MatrixQ14& m = MatrixFor(useRec601Matrix);
    const OffsetsQ14 o = CentredOffsets(m, 128);
    const uint8_t* positions = rgb8::LinePositions(orderCode);
    for (uint32_t k = 0; k < lineCount; ++k) {
        const uint8_t* y = lumaLine + static_cast<size_t>(k) * w;
        const uint8_t* cb = cbLine + k * chroma;
        const uint8_t* cr = crLine + k * chroma;
        uint8_t* out = dest + k * rowBytes;
        // Pixel pairs by the pair's eight places (an odd width ends with a single pixel).
        for (uint32_t x = 0; x < w; x += 2) {
            rgb8::LinePixel(y, cb, cr, x, w, m, o, positions, 0, out + 4u * x);
            if (x + 1 < w) rgb8::LinePixel(y, cb, cr, x + 1, w, m, o, positions + 4, 0, out + 4u * x);
        }
    }
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// COptDCTOutputFormatter_RGB_UCHAR::FormatLines: the RGB families' line body (4:2:0 rows on
// the 8-bit RGB plan), each line as SIMD groups and a scalar remainder.

FormatterResult COptDCTOutputFormatter_RGB_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                              const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                                              uint32_t lineCount, BlockPlacementRecord* record) {
    static constexpr rgblines::LineLayout kLayout{4, lineplan::PlanTable::kRgb8Lines, yuv8lines::AverageRows8Simd};
    rgblines::LineWriters writers;
    if (orderCode == 4) writers = {SimdLine<true>, SimdLine<true>};
    else if (orderCode == 8) writers = {SimdLine<false>, SimdLine<false>};
    return rgblines::FormatLines(*this, kLayout, writers, lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}
