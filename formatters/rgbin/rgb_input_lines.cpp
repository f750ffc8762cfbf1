// Portable RGB line conversion (FormatLines of the CBase RGB input classes): frame lines to
// 16-bit 4:2:2 Y, Cb and Cr planes, each pixel converted as the macroblock gatherer converts
// it (components to the coding depth, the Q14 matrix, the limits on the 32-bit values), the
// tent filter over the limited chroma of the whole line.
#include <cstddef>
#include <cstdint>

#include "formatters/input_lines.h"
#include "formatters/rgbin/rgb_conversion.h"
#include "formatters/rgbin/rgb_input.h"
#include "formatters/rgbin/rgb_input_plan.h"

namespace {

using namespace rgbin;

template <class Component>
FormatterResult ReadLinesPortable(CDCTInputFormatter& f, const uint8_t* source, uint8_t* planes, uint32_t firstLine,
                                  uint32_t endLine, BlockPlacementRecord* record) {
    const LinePlan plan = PlanLines(f, source, planes, record, Component::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;
    // 16-bit samples and a chroma line for every source line: 4:2:2 word planes only.
    if (f.planarSampleCode != 2) return kFormatterBadSampleSize;
    if (f.samplingCode != 1) return kFormatterBadSampling;
    const ptrdiff_t w = f.frameWidth;
    if (w % 2 != 0) return kFormatterBadSize;
    // Whole pairs from firstLine (an odd endLine leaves its last line).
    if (const FormatterResult r = inputwalk::WordPlanesRefusal(f, firstLine, endLine, 1); r != kFormatterOk) return r;

    const ComponentOffsets offsets = OffsetsFor(f.orderCode);
    const uint32_t depth = PortableDepth(f.codingDepth);
    const RgbMatrix& m = MatrixFor(f.useRec601Matrix);
    const int32_t levelOffset = record->edgeFlag == 1 ? 0 : 1 << (depth - 1);
    const int32_t lumaUpper = f.clampLimits[0], lumaLower = f.clampLimits[1];
    const int32_t chromaUpper = f.clampLimits[2], chromaLower = f.clampLimits[3];
    const bool tent = f.tentFilter != 0;
    constexpr ptrdiff_t kPixelBytes = 4 * Component::kElementBytes;

    auto line = [&](const uint8_t* src, uint8_t*& y, uint8_t*& cb, uint8_t*& cr) {
        // Limited chroma of the pixel before the current pair (pixel 0 at the first pair);
        // PutLine16 converts the pairs from the left.
        int32_t cbBefore = 0, crBefore = 0;
        auto pair = [&](ptrdiff_t k) {
            const uint8_t* px = src + 2 * kPixelBytes * k;
            const YCbCr a = ConvertPixel<Component>(px, offsets, m, depth);
            int32_t cbKept = Limit(a.cb, chromaLower, chromaUpper);
            int32_t crKept = Limit(a.cr, chromaLower, chromaUpper);
            int32_t y1;
            if (tent) {
                const YCbCr b = ConvertPixel<Component>(px + kPixelBytes, offsets, m, depth);
                y1 = b.y;
                const int32_t cbNext = Limit(b.cb, chromaLower, chromaUpper);
                const int32_t crNext = Limit(b.cr, chromaLower, chromaUpper);
                if (k == 0) cbBefore = cbKept, crBefore = crKept;
                const int32_t cbTent = (cbBefore + 2 * cbKept + cbNext) / 4;
                const int32_t crTent = (crBefore + 2 * crKept + crNext) / 4;
                cbBefore = cbNext, crBefore = crNext;
                cbKept = cbTent, crKept = crTent;
            } else {
                y1 = ConvertLuma<Component>(px + kPixelBytes, offsets, m, depth);
            }
            return inputwalk::PairSamples{Sample16(Limit(a.y, lumaLower, lumaUpper) - levelOffset),
                                          Sample16(Limit(y1, lumaLower, lumaUpper) - levelOffset),
                                          Sample16(cbKept - levelOffset), Sample16(crKept - levelOffset)};
        };
        inputwalk::PutLine16(
            0, w / 2, [](ptrdiff_t) { return inputwalk::LineGroup{}; }, pair, y, cb, cr);
    };
    return inputwalk::ReadLinePairsToPlanes(f, plan.First(f, source, firstLine), planes, firstLine, endLine, 2 * w, 1,
                                            line);
}

}  // namespace

FormatterResult CBaseDCTInputFormatter_RGB_UCHAR::FormatLines(const uint8_t* source, uint8_t* planes,
                                                              uint32_t firstLine, uint32_t endLine,
                                                              BlockPlacementRecord* record) {
    return ReadLinesPortable<Rgb8Component>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_SHORT::FormatLines(const uint8_t* source, uint8_t* planes,
                                                              uint32_t firstLine, uint32_t endLine,
                                                              BlockPlacementRecord* record) {
    return ReadLinesPortable<Rgb16Component>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_USHORT_2_14::FormatLines(const uint8_t* source, uint8_t* planes,
                                                                    uint32_t firstLine, uint32_t endLine,
                                                                    BlockPlacementRecord* record) {
    return ReadLinesPortable<Rgb214Component>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_USHORT_10_6::FormatLines(const uint8_t* source, uint8_t* planes,
                                                                    uint32_t firstLine, uint32_t endLine,
                                                                    BlockPlacementRecord* record) {
    return ReadLinesPortable<Rgb16Component>(*this, source, planes, firstLine, endLine, record);
}
