// 8-bit RGB output formatters, planar line operation: 8-bit Y, Cb, Cr lines (chroma at
// half horizontal resolution) to four-byte RGB pixels, portable and SSE2.
#include <cstddef>
#include <cstdint>

#include "formatters/line_plan.h"
#include "formatters/rgb8/rgb8_output.h"
#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/yuv8_line_writers.h"

namespace {

using rgbconv::CentredOffsets;
using rgbconv::MatrixFor;
using rgbconv::MatrixQ14;
using rgbconv::OffsetsQ14;

bool LineSampling(uint32_t samplingCode) { return samplingCode == 1 || samplingCode == 256; }

size_t RowBytes(const CDCTOutputFormatter& f) {
    return f.outputRowBytes != 0 ? f.outputRowBytes : 4u * static_cast<size_t>(f.frameWidth);
}

// One SIMD line: `pixels` pixels (at most the line's width) as whole groups of 32, then
// the pixels up to `pixels` by the portable arithmetic with alpha 255.
template <bool kArgb>
void SimdLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint32_t pixels,
              const rgbsimd::MatrixLanes& lanes, const MatrixQ14& m, const OffsetsQ14& o, uint8_t* out) {
    const uint8_t* positions = rgb8::LinePositions(kArgb ? 4 : 8);
    rgbsimd::ConvertLine(y, cb, cr, pixels, out, lanes, rgbsimd::WidenBytes{}, rgb8::StoreSimd<kArgb>{},
                         [&](uint32_t x, uint8_t* pixel) {
                             rgb8::LinePixel(y, cb, cr, x, width, m, o, positions, 255, pixel);
                         });
}

using SimdLineFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                            const rgbsimd::MatrixLanes&, const MatrixQ14&, const OffsetsQ14&, uint8_t*);

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_RGB_UCHAR::FormatLines: every pixel by the single-rounding
// arithmetic, alpha 0; the call's lines follow one another in each plane.

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                               const uint8_t* crLine, uint8_t* dest, uint32_t,
                                                               uint32_t lineCount, BlockPlacementRecord*) {
    if (const FormatterResult r = CheckLineCall(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    if (!LineSampling(samplingCode)) return kFormatterBadSampling;
    const uint32_t w = frameWidth;
    const size_t chroma = (w + 1u) / 2u;
    const size_t rowBytes = RowBytes(*this);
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
// COptDCTOutputFormatter_RGB_UCHAR::FormatLines

namespace {

// 4:2:0 field variants: the record's line plan picks each output row's luma row and
// chroma row (or the rounded mean of two, formed in the line buffers). Luma rows lie
// 2 w16 bytes apart, paired chroma rows w16 bytes apart (w16 = width rounded down to 16),
// per-line chroma rows 16 (width / 32) bytes apart; the per-line rows hold the chroma of
// 32 (width / 32) pixels, and no more is written.
FormatterResult FormatLines420(COptDCTOutputFormatter_RGB_UCHAR& f, const uint8_t* luma, const uint8_t* cb,
                               const uint8_t* cr, uint8_t* dest, uint32_t lineCount,
                               const BlockPlacementRecord& record, SimdLineFn line) {
    using namespace lineplan;
    const uint32_t w = f.frameWidth;
    const size_t w16 = w & ~15u;
    PlanSpec spec;
    spec.table = PlanTable::kRgb8Lines;
    spec.divisor = 1;
    spec.count = lineCount;
    spec.pairing = record.chromaPairing != 0;
    spec.perLine = record.chromaRowPerLine == 1;
    spec.topEdge = record.topEdge != 0;
    spec.bottomEdge = record.bottomEdge != 0;
    const uint32_t rows = PlanRowCount(spec);
    if (rows == 0) return kFormatterOk;

    const uint32_t pixels = spec.perLine ? 32u * (w / 32u) : w;
    const size_t chromaStep = spec.perLine ? 16u * (w / 32u) : w16 / 2;  // per plan chroma index
    const size_t chromaBytes = (pixels + 1u) / 2u;
    if (f.CheckLineBuffers() != kFormatterOk || f.cbLine.bytes() < chromaBytes || f.crLine.bytes() < chromaBytes)
        return kFormatterNoLineBuffers;

    const size_t rowStep = RowBytes(f) * record.lineInterleave;
    const MatrixQ14& m = MatrixFor(f.useRec601Matrix);
    const OffsetsQ14 o = CentredOffsets(m, 128);
    const rgbsimd::MatrixLanes lanes = rgbsimd::LanesOf(m);
    for (uint32_t r = 0; r < rows; ++r) {
        const PlanRow p = PlanRowOf(spec, r);
        const uint8_t* b = cb + static_cast<size_t>(p.chromaA) * chromaStep;
        const uint8_t* c = cr + static_cast<size_t>(p.chromaA) * chromaStep;
        if (p.average && p.chromaB != p.chromaA) {
            yuv8lines::AverageRows8Simd(b, cb + static_cast<size_t>(p.chromaB) * chromaStep, f.cbLineAligned, chromaBytes);
            yuv8lines::AverageRows8Simd(c, cr + static_cast<size_t>(p.chromaB) * chromaStep, f.crLineAligned, chromaBytes);
            b = f.cbLineAligned;
            c = f.crLineAligned;
        }
        line(luma + static_cast<size_t>(p.luma) * w16, b, c, pixels, pixels, lanes, m, o, dest + r * rowStep);
    }
    return kFormatterOk;
}

}  // namespace

FormatterResult COptDCTOutputFormatter_RGB_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                              const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                                              uint32_t lineCount, BlockPlacementRecord* record) {
    if (const FormatterResult r = CheckLineCall(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    if (!LineSampling(samplingCode)) return kFormatterBadSampling;
    if (orderCode != 4 && orderCode != 8) return kFormatterNotSupported;
    const SimdLineFn line = orderCode == 4 ? SimdLine<true> : SimdLine<false>;
    if (samplingCode == 256) {
        if (record == nullptr) return kFormatterNullPointer;
        return FormatLines420(*this, lumaLine, cbLine, crLine, dest, lineCount, *record, line);
    }

    // 4:2:2 lines: line firstLine + k read 2 w16 luma and w16 chroma bytes a line on, and
    // written rows x lineInterleave on (the interleave read only for calls of several lines).
    if (lineCount == 0) return kFormatterOk;
    size_t interleave = 1;
    if (lineCount > 1) {
        if (record == nullptr) return kFormatterNullPointer;
        interleave = record->lineInterleave;
    }
    const uint32_t w = frameWidth;
    const size_t w16 = w & ~15u;
    const size_t rowStep = RowBytes(*this) * interleave;
    const MatrixQ14& m = MatrixFor(useRec601Matrix);
    const OffsetsQ14 o = CentredOffsets(m, 128);
    const rgbsimd::MatrixLanes lanes = rgbsimd::LanesOf(m);
    for (uint32_t k = 0; k < lineCount; ++k) {
        const size_t i = static_cast<size_t>(firstLine) + k;
        line(lumaLine + 2 * w16 * i, cbLine + w16 * i, crLine + w16 * i, w, w, lanes, m, o, dest + k * rowStep);
    }
    return kFormatterOk;
}
