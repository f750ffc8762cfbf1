// Portable RGB input formatters: macroblocks of an RGB raster to Y, Cb and Cr blocks through
// the shared input walk, with the layout's component reader.
#include "formatters/rgbin/rgb_input.h"

#include <cstddef>
#include <cstdint>

#include "formatters/input_walk.h"
#include "formatters/rgbin/rgb_conversion.h"
#include "formatters/rgbin/rgb_input_plan.h"

namespace {

using namespace rgbin;

// (3 c0 + c1) >> 2 at the first pixel, (c[j-1] + 2 c[j] + c[j+1]) >> 2 elsewhere, over the
// limited chroma of the line (never negative, so the shift truncates).
inline int32_t Tent(const int32_t* c, uint32_t j) {
    return ((j == 0 ? c[0] : c[j - 1]) + 2 * c[j] + c[j + 1]) >> 2;
}

template <class Component>
FormatterResult GatherPortable(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                               BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    const ComponentOffsets offsets = OffsetsFor(f.orderCode);
    f.componentsPerPixel = 4;
    const GatherPlan plan = PlanGather(f, Component::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;

    const uint32_t depth = PortableDepth(f.codingDepth);
    const inputwalk::RowPairs pairs = inputwalk::RowPairsFor(f, *record, f.frameMacroblocks);
    if (pairs.fill) inputwalk::FillMacroblocks(f, blocks, count, inputwalk::FillValue(depth));

    const RgbMatrix& m = MatrixFor(f.useRec601Matrix);
    const int32_t levelOffset = record->edgeFlag != 0 ? 0 : 1 << (depth - 1);
    const int32_t lumaUpper = f.clampLimits[0], lumaLower = f.clampLimits[1];
    const int32_t chromaUpper = f.clampLimits[2], chromaLower = f.clampLimits[3];
    const bool tent = f.tentFilter != 0;
    constexpr ptrdiff_t kPixelBytes = 4 * Component::kElementBytes;

    // One line of 16 or 32 pixels: limited luma of every pixel, limited chroma of the first
    // pixel of every pair (of every pixel with the tent filter), then the kept pairs' chroma.
    auto read = [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out) {
        const uint8_t* line = source + kPixelBytes * static_cast<ptrdiff_t>(l.x) + l.Offset();
        int32_t cb[32], cr[32];
        for (uint32_t h = 0; h < l.pixels / 16; ++h) {
            // Pixels 16-31: the next 16 of the line, or those of the right-edge lower line.
            const uint8_t* segment = h == 0 ? line : (l.edge != 0 ? line + l.edge : line + 16 * kPixelBytes);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint8_t* pixel = segment + kPixelBytes * i;
                const uint32_t x = 16 * h + i;
                if (i % 2 == 0 || tent) {
                    const YCbCr c = ConvertPixel<Component>(pixel, offsets, m, depth);
                    out.y[x] = Sample16(Limit(c.y, lumaLower, lumaUpper) - levelOffset);
                    cb[x] = Limit(c.cb, chromaLower, chromaUpper);
                    cr[x] = Limit(c.cr, chromaLower, chromaUpper);
                } else {
                    out.y[x] = Sample16(Limit(ConvertLuma<Component>(pixel, offsets, m, depth), lumaLower, lumaUpper) -
                                        levelOffset);
                }
            }
        }
        for (uint32_t k = 0; k < l.pixels / 2; k += l.chromaStep) {
            const uint32_t j = 2 * k;
            out.cb[k] = Sample16((tent ? Tent(cb, j) : cb[j]) - levelOffset);
            out.cr[k] = Sample16((tent ? Tent(cr, j) : cr[j]) - levelOffset);
        }
    };
    inputwalk::GatherMacroblocks(f, plan.lines, plan.slots, pairs, record->wideFlag != 0, blocks, count, read);
    return kFormatterOk;
}

}  // namespace

FormatterResult CBaseDCTInputFormatter_RGB_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    return GatherPortable<Rgb8Component>(*this, source, blocks, count, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_SHORT::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    return GatherPortable<Rgb16Component>(*this, source, blocks, count, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_USHORT_2_14::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                     uint32_t count, BlockPlacementRecord* record) {
    return GatherPortable<Rgb214Component>(*this, source, blocks, count, record);
}

FormatterResult CBaseDCTInputFormatter_RGB_USHORT_10_6::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                     uint32_t count, BlockPlacementRecord* record) {
    return GatherPortable<Rgb16Component>(*this, source, blocks, count, record);
}
