// SSE2 RGB input formatters: one body for the four layouts, sixteen pixels a step, the
// matrix at 16-bit scale (formatters/rgbin/rgb_simd.h). The layouts differ in how a
// segment is loaded and, for 4:1:1 under the fill, in how rows are counted.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/input_walk.h"
#include "formatters/rgbin/rgb_input.h"
#include "formatters/rgbin/rgb_input_plan.h"
#include "formatters/rgbin/rgb_simd.h"

namespace {

using namespace rgbinsimd;

inline void StoreRow(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// kPairedRows411: 4:1:1 gathers (first + second) / 2 rows of both segments (the 8-bit form);
// otherwise min(first, second) rows of both, then the rest of the first part's rows alone,
// whose chroma rows keep all eight samples of the first segment.
template <class Layout, bool kPairedRows411>
FormatterResult GatherSimd(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                           BlockPlacementRecord* record) {
    f.componentsPerPixel = 4;
    if (f.ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    const rgbin::GatherPlan plan = rgbin::PlanGather(f, Layout::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;

    const rgbin::FillRows rows = rgbin::FillRowsFor(f, *record);
    if (rows.fill) inputwalk::FillMacroblocks(f, blocks, count, static_cast<int16_t>(f.codingDepth == 10 ? 511 : 127));

    const Conversion conv(f, record->edgeFlag != 0);
    const inputwalk::BlockLines& lines = plan.lines;
    const inputwalk::InputSlots& s = plan.slots;
    const inputwalk::MacroblockStride stride = inputwalk::StrideOf(f);
    constexpr ptrdiff_t kPixelBytes = 4 * Layout::kElementBytes;
    // Row r (0..7) of a part: row pair r / 2, its first line for even r, its second for odd.
    auto lineOf = [&](uint32_t r) { return static_cast<ptrdiff_t>(r / 2) * lines.advance + (r % 2 ? lines.b : lines.a); };
    const ptrdiff_t lowerPart = 4 * lines.advance;

    for (uint32_t m = 0; m < count; ++m) {
        int16_t* area = blocks + stride.samples * static_cast<ptrdiff_t>(m);
        const uint8_t* mb = source + kPixelBytes * static_cast<ptrdiff_t>(stride.pixels) * m;
        switch (f.samplingCode) {
        case 32: {
            // The second segment: pixels 16-31, or the right-edge macroblock's lower lines.
            const uint8_t* second = record->wideFlag != 0 ? mb + lines.edge : mb + 16 * kPixelBytes;
            const uint32_t both = kPairedRows411 ? (rows.first + rows.second) / 2
                                                 : (rows.second < rows.first ? rows.second : rows.first);
            const uint32_t alone = kPairedRows411 ? both : rows.first;
            for (uint32_t r = 0; r < alone; ++r) {
                const Samples a = ConvertSegment<Layout>(mb + lineOf(r), conv);
                StoreRow(area + s.a + 8 * r, a.y0);
                StoreRow(area + s.b + 8 * r, a.y1);
                if (r < both) {
                    const Samples b = ConvertSegment<Layout>(second + lineOf(r), conv);
                    StoreRow(area + s.c + 8 * r, b.y0);
                    StoreRow(area + s.d + 8 * r, b.y1);
                    // x 0, 4, 8, 12 of each segment.
                    StoreRow(area + s.cbBefore + 8 * r, EvenLanes16(a.cb, b.cb));
                    StoreRow(area + s.cr + 8 * r, EvenLanes16(a.cr, b.cr));
                } else {
                    StoreRow(area + s.cbBefore + 8 * r, a.cb);
                    StoreRow(area + s.cr + 8 * r, a.cr);
                }
            }
            break;
        }
        case 8: {
            // Cr from rows 0, 1, 4, 5, ..., Cb from rows 2, 3, 6, 7, ..., each chroma block
            // filled in the order of its rows.
            int16_t* cr = area + s.cr;
            int16_t* cb = area + s.cbBefore;
            for (uint32_t r = 0; r < rows.first + rows.second; ++r) {
                const bool lower = r >= rows.first;
                const uint32_t row = lower ? r - rows.first : r;
                const Samples v = ConvertSegment<Layout>(mb + (lower ? lowerPart : 0) + lineOf(row), conv);
                StoreRow(area + (lower ? s.c : s.a) + 8 * row, v.y0);
                StoreRow(area + (lower ? s.d : s.b) + 8 * row, v.y1);
                if ((r & 2) == 0) {
                    StoreRow(cr, v.cr);
                    cr += 8;
                } else {
                    StoreRow(cb, v.cb);
                    cb += 8;
                }
            }
            break;
        }
        case 1: {
            const uint32_t lowerRows = inputwalk::EightLines(f) ? 0 : rows.second;
            for (uint32_t r = 0; r < rows.first + lowerRows; ++r) {
                const bool lower = r >= rows.first;
                const uint32_t row = lower ? r - rows.first : r;
                const Samples v = ConvertSegment<Layout>(mb + (lower ? lowerPart : 0) + lineOf(row), conv);
                StoreRow(area + (lower ? s.c : s.a) + 8 * row, v.y0);
                StoreRow(area + (lower ? s.d : s.b) + 8 * row, v.y1);
                StoreRow(area + (lower ? s.cbLower : s.cb) + 8 * row, v.cb);
                StoreRow(area + (lower ? s.crLower : s.cr) + 8 * row, v.cr);
            }
            break;
        }
        default:
            break;
        }
    }
    return kFormatterOk;
}

}  // namespace

FormatterResult COptDCTInputFormatter_RGB_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                              uint32_t count, BlockPlacementRecord* record) {
    return GatherSimd<Rgb8Layout, true>(*this, source, blocks, count, record);
}

FormatterResult COptDCTInputFormatter_RGB_SHORT::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                              uint32_t count, BlockPlacementRecord* record) {
    return GatherSimd<Rgb16Layout, false>(*this, source, blocks, count, record);
}

FormatterResult COptDCTInputFormatter_RGB_USHORT_2_14::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                    uint32_t count, BlockPlacementRecord* record) {
    return GatherSimd<Rgb214Layout, false>(*this, source, blocks, count, record);
}

FormatterResult COptDCTInputFormatter_RGB_USHORT_10_6::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                    uint32_t count, BlockPlacementRecord* record) {
    return GatherSimd<Rgb10In16Layout, false>(*this, source, blocks, count, record);
}
