// Semi-planar 8-bit planes (a luma plane and an interleaved Cb Cr plane) to the 4:2:2 YCbCr
// rasters of 16-bit words (10 bits in 16, 2.14) and floats: FormatSemiPlanarLines of the
// portable and SIMD classes (their `_10BitIn` subclasses inherit it), on the one semi-planar
// plan walker (lineplan::WalkSemiPlanar: plane lines of W bytes, luma and 4:2:2 / shared
// 4:2:0 chroma lines 2W apart, per-line 4:2:0 chroma lines W apart).
//
// - Portable: W = outputRowBytes / (2 x element bytes) pixels, W / 2 whole pairs a line inside
//   outputRowBytes; lines outputRowBytes x lineInterleave apart; both edge flags taken as set;
//   operand 256 v of a byte v, a chroma mean the exact 128 (a + b); nothing limited or
//   converted; Cb Y0 Cr Y1 for order code 2, else Y0 Cb Y1 Cr.
// - SIMD: W = 16 floor(frameWidth / 16) pixels (the rest of a line unwritten); lines
//   (outputRowBytes rounded down to 16) x lineInterleave apart, rows shorter than W pixels
//   write nothing; the record's edge flags; chroma means (a + b + 1) >> 1; the 16-bit layouts
//   limit every byte to 1..254 first; convert601To709 converts each pair by colour family
//   (results 0..255; a converted line of more than kMaxScratchWidth pixels writes nothing);
//   Y0 Cb Y1 Cr for order code 1, else Cb Y0 Cr Y1; operand 256 v.
// Both: one element conversion per layout (yuv16_operand_pairs.h); no error result: not
// ready, a null pointer or record, or a sampling code other than 1 and 256 write nothing (0).
#include <algorithm>
#include <cstring>

#include "formatters/line_plan.h"
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv16/yuv16_operand_pairs.h"
#include "formatters/yuv16/yuv16_output.h"
#include "formatters/yuv16/yuv16_semiplanar.h"

namespace {

using yuv16::OperandOf;

template <class E>
FormatterResult SemiPlanarPortable(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma,
                                   uint8_t* dest, uint32_t lineCount, const BlockPlacementRecord* record) {
    if (!yuv16::SemiPlanarWritable(f, luma, chroma, dest, record)) return kFormatterOk;
    const size_t w = f.outputRowBytes / (E::kPairBytes / 2);
    const uint32_t pairs = static_cast<uint32_t>(w / 2);
    if (pairs == 0) return kFormatterOk;
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(f.samplingCode == 256, 1, false, lineCount, *record, true);
    const size_t lineStep = static_cast<size_t>(f.outputRowBytes) * record->lineInterleave;
    const bool chromaFirst = f.orderCode == 2;

    constexpr uint32_t kChunk = 256;
    uint16_t y[2 * kChunk], cb[kChunk], cr[kChunk];
    lineplan::WalkSemiPlanar(plan, luma, chroma, w, dest, lineStep,
                             [&](const uint8_t* lumaRow, const uint8_t* a, const uint8_t* b, uint8_t* out) {
        for (uint32_t p0 = 0; p0 < pairs; p0 += kChunk) {
            const uint32_t n = std::min(kChunk, pairs - p0);
            const uint8_t* ly = lumaRow + 2 * static_cast<size_t>(p0);
            const uint8_t* ca = a + 2 * static_cast<size_t>(p0);
            const uint8_t* cbB = b != nullptr ? b + 2 * static_cast<size_t>(p0) : nullptr;
            for (uint32_t i = 0; i < 2 * n; ++i) y[i] = static_cast<uint16_t>(256 * ly[i]);
            for (uint32_t i = 0; i < n; ++i) {
                // A mean keeps its half step: 128 (a + b).
                cb[i] = static_cast<uint16_t>(cbB ? 128 * (ca[2 * i] + cbB[2 * i]) : 256 * ca[2 * i]);
                cr[i] = static_cast<uint16_t>(cbB ? 128 * (ca[2 * i + 1] + cbB[2 * i + 1]) : 256 * ca[2 * i + 1]);
            }
            yuv16::WriteOperandPairs<E, false, OperandOf<0, false>>(y, cb, cr, n, chromaFirst, E::Advance(out, p0));
        }
    });
    return kFormatterOk;
}

template <class E, bool kLimitBytes>
FormatterResult SemiPlanarSimd(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma,
                               uint8_t* dest, uint32_t lineCount, const BlockPlacementRecord* record) {
    yuv16::SemiPlanarSimdLines(f, luma, chroma, dest, lineCount, record, E::kPairBytes, kLimitBytes,
                               [](const uint8_t* ly, const uint8_t* cb, const uint8_t* cr, uint32_t pairs,
                                  uint32_t first, bool chromaFirst, uint8_t* out) {
        yuv16::WriteOperandPairs<E, true, OperandOf<8, false>>(ly, cb, cr, pairs, chromaFirst, E::Advance(out, first));
    });
    return kFormatterOk;
}

}  // namespace

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_10_6::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                            const uint8_t* chromaPlane, uint8_t* dest,
                                                                            uint64_t, uint32_t lineCount,
                                                                            BlockPlacementRecord* record) {
    return SemiPlanarPortable<yuv16::Pairs10_6>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_10_6::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                           const uint8_t* chromaPlane, uint8_t* dest,
                                                                           uint64_t, uint32_t lineCount,
                                                                           BlockPlacementRecord* record) {
    return SemiPlanarSimd<yuv16::Pairs10_6, true>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_2_14::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                            const uint8_t* chromaPlane, uint8_t* dest,
                                                                            uint64_t, uint32_t lineCount,
                                                                            BlockPlacementRecord* record) {
    return SemiPlanarPortable<yuv16::Pairs2_14>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_2_14::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                           const uint8_t* chromaPlane, uint8_t* dest,
                                                                           uint64_t, uint32_t lineCount,
                                                                           BlockPlacementRecord* record) {
    return SemiPlanarSimd<yuv16::Pairs2_14, true>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}

FormatterResult CBaseDCTOutputFormatterYUV_FLOAT::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                      const uint8_t* chromaPlane, uint8_t* dest,
                                                                      uint64_t, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return SemiPlanarPortable<yuv16::PairsFloat>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}

FormatterResult COptDCTOutputFormatter_YUV_FLOAT::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                      const uint8_t* chromaPlane, uint8_t* dest,
                                                                      uint64_t, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return SemiPlanarSimd<yuv16::PairsFloat, false>(*this, lumaPlane, chromaPlane, dest, lineCount, record);
}
