// What the portable and the SSE2 RGB input formatters share before they read a pixel: the
// raster's line geometry, the block slots, the checks that refuse a call, and the level
// offset and fill of the two forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/input_walk.h"

namespace rgbin {

// Sampling codes the YCbCr-producing classes gather: 4:2:2, 4:2:0, 4:1:1.
inline bool SamplingServed(uint32_t samplingCode) {
    return samplingCode == 1 || samplingCode == 8 || samplingCode == 32;
}

// Source lines and block slots of one call, or the answer that refuses it before anything
// is written: -3 for a scan code without a source geometry, 3 for a sampling code the
// classes do not gather (or block slots outside the area).
struct GatherPlan {
    inputwalk::BlockLines lines;
    inputwalk::InputSlots slots;
    FormatterResult refusal;  // 0: gather
};

// Rows of four components of elementBytes each: the pitch is inputRowBytes rounded down to
// whole components (or the tight width x 4 components), the second stored field lies half
// the frame's lines plus the field gap (rounded the same way) below the first, and the row
// pairs follow frameMacroblocks.
inline GatherPlan PlanGather(const Formatter& f, ptrdiff_t elementBytes) {
    const ptrdiff_t pixelBytes = 4 * elementBytes;
    const ptrdiff_t pitch = inputwalk::RowBytes(f, pixelBytes * f.frameWidth, elementBytes);
    const ptrdiff_t field2 = inputwalk::Field2Offset(f, pitch, elementBytes);
    GatherPlan plan{inputwalk::BlockLinesFor(f, pitch, field2, f.frameMacroblocks), inputwalk::InputSlotsFor(f),
                    kFormatterOk};
    if (!plan.lines.known) {
        plan.refusal = kFormatterUnknownScan;
    } else if (!SamplingServed(f.samplingCode) || !inputwalk::SlotsUsable(plan.slots, f.samplingCode, f.packingMode)) {
        plan.refusal = kFormatterNotSupported;
    }
    return plan;
}

// Rows the SSE2 forms gather into the two parts of a macroblock: 8 and 8, or with the fill
// (record partialRow and bottomPadLines n both nonzero) 8 and 8 - n for n <= 8, else 16 - n
// (none from 16 on) and 0. Rows are counted singly, whatever frameMacroblocks holds.
struct FillRows {
    uint32_t first = 8;
    uint32_t second = 8;
    bool fill = false;
};
inline FillRows FillRowsFor(const Formatter& f, const BlockPlacementRecord& record) {
    if (record.partialRow == 0 || f.bottomPadLines == 0) return {};
    const uint32_t n = f.bottomPadLines;
    if (n <= 8) return {8, 8 - n, true};
    return {n >= 16 ? 0u : 16 - n, 0, true};
}

}  // namespace rgbin
