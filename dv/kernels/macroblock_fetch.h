// Per-macroblock set-up of the fetch through the input formatter, shared by the portable and
// SSE2 bodies of entry 0 (inline: they run once a macroblock, beside the transform loop).
#pragma once

#include <algorithm>
#include <cstdint>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/formatter.h"

// The lines PrefetchMacroblockLines hints for macroblock `location`.
inline MacroblockHintSpan MacroblockHintSpanOf(bool is422, bool is411, const MacroblockLocation& location,
                                               int32_t pixelShift) {
    const bool narrow = is422 || !is411 || location.edge != 0;  // 16 pixels wide, else 32
    const int lines = is422 || (is411 && location.edge == 0) ? 8 : 16;
    const uintptr_t lineBytes = uintptr_t{narrow ? 16u : 32u} << (pixelShift & 31);
    return {lines, std::min<uintptr_t>(lineBytes, 64) - 1};
}

// Source position of macroblock `location` for the fetch through the input formatter, and its
// placement record.
inline const uint8_t* PrepareMacroblockFetch(const uint8_t* raster, const KernelContext* context,
                                             const MacroblockLocation& location, int32_t lineStep,
                                             int32_t pixelShift, BlockPlacementRecord* record) {
    const KernelContext& c = *context;
    const uint32_t layout = c.encFormat->componentType;
    const int shift = pixelShift & 31;
    // Offsets are formed in pointer width: line steps may be negative (bottom-up rasters).
    const int64_t x = location.x;
    const int64_t y = location.y;
    const int64_t lineOffset = y * lineStep;

    *record = BlockPlacementRecord{};
    record->partialRow = 0;
    record->fieldStructured = 0;
    record->edgeFlag = 1;  // samples without the level offset
    record->wideFlag = static_cast<uint8_t>(location.edge);
    record->singleBuffer = 0;

    int64_t sourceOffset = 0;
    if (c.encDirectSource == 0) {
        if (layout == 1024) {
            // V210: 16 bytes per 6 pixels, at the 32-bit word of the first sample.
            sourceOffset = lineOffset + (((16 * x) / 6) & ~int64_t{3});
            record->v210Phase = static_cast<uint32_t>(10 * ((2 * x) % 3));
        } else {
            sourceOffset = lineOffset + (x << shift);
        }
    }
    const uint8_t* source = raster + sourceOffset;

    // Planes of the 8+2-bit layout: the quarter-size plane of low parts at the start of the
    // buffer (P1, which lies between the raster start and the macroblock), the 8-bit plane
    // after it (P2). P2 lies inside the raster only for that layout, the only one whose
    // formatter reads it; for the others it stays null.
    const int64_t lowBitsOffset = ((x << shift) + lineOffset) / 4;
    record->planePointers[BlockPlacementRecord::kLowBitsPlane] =
        const_cast<uint8_t*>(raster + lowBitsOffset);
    if (layout == 64) {
        const int64_t planeOffset = (static_cast<int64_t>(c.encLines) * lineStep) / 4;
        record->planePointers[BlockPlacementRecord::kBlockPlane] =
            const_cast<uint8_t*>(source + planeOffset);
    }
    return source;
}
