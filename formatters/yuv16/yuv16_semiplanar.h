// The checks and the SIMD walk shared by the semi-planar writers of the 16-bit, float, 8+2
// and V210 layouts (formatters/yuv16/yuv16_semiplanar.cpp, formatters/yuv10/yuv10_semiplanar.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/line_plan.h"
#include "formatters/semiplanar_chunks.h"

namespace yuv16 {

// The calls a semi-planar writer serves: ready, every pointer given and sampling code 1 or 256
// (the others write nothing and answer 0).
inline bool SemiPlanarWritable(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma,
                               const uint8_t* dest, const BlockPlacementRecord* record) {
    return f.ready != 0 && luma != nullptr && chroma != nullptr && dest != nullptr && record != nullptr &&
           (f.samplingCode == 1 || f.samplingCode == 256);
}

// The SIMD semi-planar walk: W = 16 floor(frameWidth / 16) pixels in plane lines of W bytes
// (the rest of a line unwritten), lines (outputRowBytes rounded down to 16) x lineInterleave
// apart, rows shorter than W / 2 pairs of pairBytes write nothing, the record's edge flags;
// each line through yuv8lines::SemiPlanarChunksSimd (limitFirst, convert601To709 by colour
// family; a converted line of more than kMaxScratchWidth pixels writes nothing), then
// write(y, cb, cr, pairs, firstPair, chromaFirst, out) with chromaFirst unless order code 1.
template <class Write>
void SemiPlanarSimdLines(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma, uint8_t* dest,
                         uint32_t lineCount, const BlockPlacementRecord* record, size_t pairBytes, bool limitFirst,
                         Write&& write) {
    if (!SemiPlanarWritable(f, luma, chroma, dest, record)) return;
    const uint32_t w = f.frameWidth & ~15u;
    const size_t row = f.outputRowBytes & ~size_t{15};
    const bool convert = f.convert601To709 != 0;
    if (w == 0 || row < pairBytes * (w / 2)) return;  // rows shorter than a line overlap
    if (convert && w > yuv8lines::kMaxScratchWidth) return;
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(f.samplingCode == 256, 1, false, lineCount, *record, false);
    const bool chromaFirst = f.orderCode != 1;
    const uint32_t family = f.colorFamily;
    lineplan::WalkSemiPlanar(plan, luma, chroma, w, dest, row * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
        yuv8lines::SemiPlanarChunksSimd(y, a, b, w, limitFirst, convert, family,
                                        [&](const uint8_t* ly, const uint8_t* cb, const uint8_t* cr, uint32_t pairs,
                                            uint32_t first) { write(ly, cb, cr, pairs, first, chromaFirst, out); });
    });
}

}  // namespace yuv16
