// Semi-planar 8-bit planes (a luma plane and an interleaved Cb Cr plane) to 8-bit 4:2:2
// YCbCr raster lines: FormatSemiPlanarLines of the 8-bit YCbCr output formatters.
//
// Both planes are addressed in rows of Q = outputRowBytes x divisor / 2 bytes; output line
// j starts at dest + j x lineInterleave x outputRowBytes. The operation has no error
// result: whatever it cannot handle (not ready, null pointers, unknown sampling code or
// divisor, and in the SIMD form a width beyond its scratch rows) writes nothing and
// answers 0.
#include <algorithm>
#include <cstring>

#include "formatters/yuv8_line_writers.h"
#include "formatters/yuv8_output.h"

using namespace yuv8lines;

namespace {

// Common checks and the plan at divisor d; false when nothing is to be written.
bool MakeSemiPlan(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma, const uint8_t* dest,
                  uint32_t lineCount, const BlockPlacementRecord* record, bool portableEdges, uint32_t d,
                  bool halveStep, lineplan::SemiPlanarPlan& plan) {
    if (f.ready == 0 || luma == nullptr || chroma == nullptr || dest == nullptr || record == nullptr) return false;
    if (f.samplingCode != 1 && f.samplingCode != 256) return false;
    if (d != 1 && d != 2 && d != 4) return false;
    // The portable form always treats the first and last chroma rows as edges.
    plan = lineplan::MakeSemiPlanarPlan(f.samplingCode == 256, d, halveStep, lineCount, *record, portableEdges);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Portable form: samples as they are, picked straight from the planes.

FormatterResult yuv8lines::SemiPlanarPairsPortable(const CDCTOutputFormatter& f, uint32_t divisor, bool halveStep,
                                                   const uint8_t* lumaPlane, const uint8_t* chromaPlane,
                                                   uint8_t* dest, uint32_t lineCount,
                                                   const BlockPlacementRecord* record) {
    lineplan::SemiPlanarPlan plan;
    if (!MakeSemiPlan(f, lumaPlane, chromaPlane, dest, lineCount, record, true, divisor, halveStep, plan))
        return kFormatterOk;
    const size_t rowBytes = f.outputRowBytes;
    const size_t q = rowBytes * plan.divisor / 2;
    const size_t lineStep = rowBytes * record->lineInterleave;
    // Whole pixel pairs only: nothing is written past the R bytes of a line.
    const uint32_t pairs = static_cast<uint32_t>(rowBytes / 4);
    const bool chromaFirst = f.orderCode == 2;

    constexpr uint32_t kChunk = 256;
    uint8_t y[2 * kChunk], cb[kChunk], cr[kChunk];
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, q, dest, lineStep,
                             [&](const uint8_t* lumaRow, const uint8_t* chromaA, const uint8_t* chromaB, uint8_t* out) {
        for (uint32_t p0 = 0; p0 < pairs; p0 += kChunk) {
            const uint32_t n = std::min(kChunk, pairs - p0);
            const size_t lumaAt = static_cast<size_t>(2) * p0 * plan.divisor;
            const size_t chromaAt = static_cast<size_t>(2) * p0 * plan.divisor;
            PickRow<uint8_t>(lumaRow + lumaAt, chromaA + chromaAt, chromaA + chromaAt + 1,
                             chromaB ? chromaB + chromaAt : nullptr, chromaB ? chromaB + chromaAt + 1 : nullptr, 2,
                             plan.divisor, n, static_cast<uint32_t>(q - lumaAt), static_cast<uint32_t>((q - chromaAt) / 2),
                             y, cb, cr);
            WritePairs(y, cb, cr, n, chromaFirst, out + 4 * static_cast<size_t>(p0));
        }
    });
    return kFormatterOk;
}

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                         const uint8_t* chromaPlane, uint8_t* dest,
                                                                         uint64_t, uint32_t lineCount,
                                                                         BlockPlacementRecord* record) {
    return SemiPlanarPairsPortable(*this, resolutionDivisor, semiPlanarOption == 1, lumaPlane, chromaPlane, dest,
                                   lineCount, record);
}

// ---------------------------------------------------------------------------------------
// SIMD form: rows measured from the width (at most the scratch width), optional Rec.601 /
// Rec.709 conversion, bytes clamped to 1..254, edge flags from the record.

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                        const uint8_t* chromaPlane, uint8_t* dest,
                                                                        uint64_t, uint32_t lineCount,
                                                                        BlockPlacementRecord* record) {
    lineplan::SemiPlanarPlan plan;
    if (!MakeSemiPlan(*this, lumaPlane, chromaPlane, dest, lineCount, record, false, resolutionDivisor,
                      semiPlanarOption == 1, plan))
        return kFormatterOk;
    const uint32_t w = frameWidth;
    if (w == 0 || (w & 1u) || w > kMaxScratchWidth) return kFormatterOk;  // beyond the scratch rows
    const uint32_t d = plan.divisor;
    const size_t rowBytes = outputRowBytes;
    const size_t q = rowBytes * d / 2;
    const size_t lineStep = rowBytes * record->lineInterleave;
    // Source samples per row: the width, but never past a plane row.
    const uint32_t source = static_cast<uint32_t>(std::min<size_t>(w, q)) & ~1u;
    const uint32_t pairs = static_cast<uint32_t>(std::min<size_t>(rowBytes, 2u * w / d) / 4);
    const bool chromaFirst = orderCode != 1;
    const bool convert = convert601To709 != 0;
    // Quarter-size 4:2:0 plans with the pairing flag pick first and convert the picked samples.
    const bool pickFirst = plan.planes420 && d == 4 && plan.spec.pairing;

    alignas(16) uint8_t avg[kMaxScratchWidth];
    alignas(16) uint8_t cb[kMaxScratchWidth / 2], cr[kMaxScratchWidth / 2];
    alignas(16) uint8_t cvY[kMaxScratchWidth], cvCb[kMaxScratchWidth / 2], cvCr[kMaxScratchWidth / 2];
    alignas(16) uint8_t outY[kMaxScratchWidth], outCb[kMaxScratchWidth / 2], outCr[kMaxScratchWidth / 2];

    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, q, dest, lineStep,
                             [&](const uint8_t* y, const uint8_t* chroma, const uint8_t* chromaB, uint8_t* out) {
        if (chromaB != nullptr) {
            AverageRows8Simd(chroma, chromaB, avg, source);
            chroma = avg;
        }
        if (convert && !pickFirst) {
            Deinterleave(chroma, cb, cr, source / 2);
            ConvertLine8(colorFamily, source, y, cb, cr, cvY, cvCb, cvCr);
            PickRow<uint8_t>(cvY, cvCb, cvCr, nullptr, nullptr, 1, d, pairs, source, source / 2, outY, outCb, outCr);
        } else {
            PickRow<uint8_t>(y, chroma, chroma + 1, nullptr, nullptr, 2, d, pairs, source, source / 2, outY, outCb,
                             outCr);
            if (convert) ConvertLine8(colorFamily, 2 * pairs, outY, outCb, outCr, outY, outCb, outCr);
        }
        WritePairsSimd(outY, outCb, outCr, pairs, chromaFirst, out);
    });
    return kFormatterOk;
}
