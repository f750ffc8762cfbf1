// What the portable and the SSE2 RGB input formatters share before they read a pixel: the
// raster's line geometry, the block slots, the checks that refuse a call, and the level
// offset and fill of the two forms; for the line operations the source lines (the checks of a
// line range and the plane walks are formatters/input_lines.h's, shared with every input
// family).
#pragma once

#include <cstddef>
#include <cstdint>

#include <algorithm>

#include "formatters/block_walk.h"
#include "formatters/formatter.h"
#include "formatters/input_lines.h"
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

// ---- Line operations -------------------------------------------------------------------------

// Source lines of a FormatLines call. Rows of four components of elementBytes: the pitch P is
// inputRowBytes rounded down to whole components, or the tight 4 x width components. With
// frameMacroblocks nonzero the lines are those of LinePairOf at interleave 1 and pitch holds
// P; with 0 the fields' rows alternate and pitch holds 2P. pitch is set to the tight pitch
// first, so a refused scan code leaves it there.
struct LinePlan {
    ptrdiff_t rowBytes = 0, field2 = 0;
    uint32_t interleave = 1;
    FormatterResult refusal = kFormatterOk;  // 0: go on
    inputwalk::LinePair First(const Formatter& f, const uint8_t* source, uint32_t firstLine) const {
        return inputwalk::LinePairOf(f, source, rowBytes, field2, firstLine, interleave);
    }
};
// -1 not initialised, -2 a null pointer, -3 an unknown scan code, in this order.
inline LinePlan PlanLines(CDCTInputFormatter& f, const uint8_t* source, const uint8_t* planes,
                          const BlockPlacementRecord* record, ptrdiff_t elementBytes) {
    LinePlan plan;
    if (f.ready == 0) {
        plan.refusal = kFormatterNotReady;
        return plan;
    }
    if (source == nullptr || planes == nullptr || record == nullptr) {
        plan.refusal = kFormatterNullPointer;
        return plan;
    }
    const ptrdiff_t tight = 4 * elementBytes * static_cast<ptrdiff_t>(f.frameWidth);
    f.pitch = static_cast<uint32_t>(tight);
    if (!inputwalk::KnownScan(f.scanCode)) {
        plan.refusal = kFormatterUnknownScan;
        return plan;
    }
    plan.rowBytes = inputwalk::RowBytes(f, tight, elementBytes);
    plan.field2 = inputwalk::Field2Offset(f, plan.rowBytes, elementBytes);
    plan.interleave = f.frameMacroblocks != 0 ? 1u : 0u;
    f.pitch = static_cast<uint32_t>(plan.interleave == 1 ? plan.rowBytes : 2 * plan.rowBytes);
    return plan;
}

// ---- RGB-domain macroblocks ------------------------------------------------------------------

inline constexpr ptrdiff_t kDomainMacroblockSamples = blockwalk::kRgbMacroblockSamples;  // twelve blocks

// Components of an RGB-domain pixel and where R, G and B are among them: 64 R G B, 128 B G R,
// 4 A R G B, 8 B G R A; other order codes are not known.
struct DomainOrder {
    int count;
    int red, green, blue;
    bool known;
    // The order's components as four-component pixels read them: A R G B (codes 4 and 64,
    // the latter spread to [0 R G B]) or B G R A (8 and 128, spread to [B G R 0]).
    bool argb;
};
inline DomainOrder DomainOrderFor(uint32_t orderCode) {
    switch (orderCode) {
    case 64: return {3, 0, 1, 2, true, true};
    case 128: return {3, 2, 1, 0, true, false};
    case 4: return {4, 1, 2, 3, true, true};
    case 8: return {4, 2, 1, 0, true, false};
    default: return {0, 0, 0, 0, false, false};
    }
}

// Source lines and blocks of one RGB-domain call, or the answer that refuses it before
// anything is written: -3 a scan code without a source geometry, 3 a packing mode other than
// 7 (the only one that sets the twelve slots) or slots outside the macroblock.
struct DomainPlan {
    inputwalk::BlockLines lines;
    blockwalk::RgbSlotOffsets slots;
    ptrdiff_t pixelBytes;
    FormatterResult refusal;
};
inline DomainPlan PlanDomain(const Formatter& f, const DomainOrder& order, ptrdiff_t elementBytes) {
    const ptrdiff_t pixelBytes = order.count * elementBytes;
    const ptrdiff_t pitch = inputwalk::RowBytes(f, pixelBytes * f.frameWidth, elementBytes);
    const ptrdiff_t field2 = inputwalk::Field2Offset(f, pitch, elementBytes);
    DomainPlan plan{inputwalk::BlockLinesFor(f, pitch, field2, f.frameMacroblocks), blockwalk::ReadRgbSlots(f),
                    pixelBytes, kFormatterOk};
    bool inside = true;
    for (int c = 0; c < 3; ++c)
        for (ptrdiff_t at : {plan.slots.upperLeft[c], plan.slots.upperRight[c], plan.slots.lowerLeft[c],
                             plan.slots.lowerRight[c]})
            inside = inside && at >= 0 && at + inputwalk::kBlockSamples <= kDomainMacroblockSamples;
    if (!plan.lines.known) plan.refusal = kFormatterUnknownScan;
    else if (f.packingMode != 7 || !inside) plan.refusal = kFormatterNotSupported;
    return plan;
}

// The fill of `count` RGB-domain macroblocks: all twelve blocks of each.
inline void FillDomainMacroblocks(int16_t* blocks, uint32_t count, int16_t value) {
    std::fill(blocks, blocks + static_cast<ptrdiff_t>(count) * kDomainMacroblockSamples, value);
}

// Visits rows 0 .. upper - 1 and 8 .. 8 + lower - 1 of each of `count` macroblocks (16 pixels
// apart in the source, 768 samples apart in the area): row(line, dest) with `line` the row's
// first pixel and dest[c][h] the block row of component c (R, G, B) for pixels 8h .. 8h + 7.
// Row r of a part comes from its row pair r / 2 (rows 8-15 from pairs 4-7), the pair's first
// line for even r, its second for odd r.
template <class RowFn>
void WalkDomainRows(const DomainPlan& plan, const uint8_t* source, int16_t* blocks, uint32_t count, uint32_t upper,
                    uint32_t lower, RowFn&& row) {
    const inputwalk::BlockLines& l = plan.lines;
    const blockwalk::RgbSlotOffsets& s = plan.slots;
    upper = std::min(upper, 8u);
    lower = std::min(lower, 8u);
    for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* mb = source + 16 * plan.pixelBytes * static_cast<ptrdiff_t>(m);
        int16_t* area = blocks + kDomainMacroblockSamples * static_cast<ptrdiff_t>(m);
        for (uint32_t r = 0; r < 16; ++r) {
            const bool lowerPart = r >= 8;
            const uint32_t q = r % 8;
            if (q >= (lowerPart ? lower : upper)) continue;
            const ptrdiff_t line = (lowerPart ? 4 * l.advance : 0) + static_cast<ptrdiff_t>(q / 2) * l.advance +
                                   (q % 2 != 0 ? l.b : l.a);
            int16_t* dest[3][2];
            for (int c = 0; c < 3; ++c) {
                dest[c][0] = area + (lowerPart ? s.lowerLeft[c] : s.upperLeft[c]) + 8 * q;
                dest[c][1] = area + (lowerPart ? s.lowerRight[c] : s.upperRight[c]) + 8 * q;
            }
            row(mb + line, dest);
        }
    }
}

}  // namespace rgbin
