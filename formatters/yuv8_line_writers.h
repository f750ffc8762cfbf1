// Shared helpers of the 8-bit 4:2:2 YCbCr line operations (planar lines, semi-planar
// planes, 10-bit planar lines): horizontal picking, chroma-row averages and the pixel-pair
// writers, each in a portable and an SSE2 form; the 4:2:0 line plans are line_plan.h's.
//
// A "compact row" is what one output line holds before packing: 2P luma samples and P Cb
// and P Cr samples for P pixel pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/line_plan.h"

namespace yuv8lines {

// Widest source line the fixed scratch rows of the SIMD line operations hold.
inline constexpr uint32_t kMaxScratchWidth = 1920;

// ---- 4:2:0 line plans (shared with every family's line writers) ---------------------------
using lineplan::PlanRow;
using lineplan::PlanRowCount;
using lineplan::PlanRowOf;
using lineplan::PlanSpec;
using lineplan::PlanTable;

// ---- Horizontal picking ------------------------------------------------------------------
//
// Output pair p takes luma 2pd and 2pd + d and chroma pd (d = divisor). Chroma sample i is
// read at cb[i * chromaStride] / cr[i * chromaStride] (2 for interleaved Cb Cr pairs). When
// cbB / crB are given the chroma is the rounded-up mean of the two rows. Indices beyond
// lumaCount - 1 / chromaCount - 1 read the last sample instead.
template <typename T>
void PickRow(const T* y, const T* cb, const T* cr, const T* cbB, const T* crB, uint32_t chromaStride,
             uint32_t divisor, uint32_t pairs, uint32_t lumaCount, uint32_t chromaCount, T* yOut, T* cbOut,
             T* crOut) {
    const uint32_t lumaLast = lumaCount == 0 ? 0 : lumaCount - 1;
    const uint32_t chromaLast = chromaCount == 0 ? 0 : chromaCount - 1;
    auto lumaAt = [&](uint32_t i) { return y[i > lumaLast ? lumaLast : i]; };
    for (uint32_t p = 0; p < pairs; ++p) {
        yOut[2 * p] = lumaAt(2 * p * divisor);
        yOut[2 * p + 1] = lumaAt(2 * p * divisor + divisor);
        uint32_t c = p * divisor;
        if (c > chromaLast) c = chromaLast;
        const size_t at = static_cast<size_t>(c) * chromaStride;
        if (cbB != nullptr) {
            cbOut[p] = static_cast<T>((static_cast<uint32_t>(cb[at]) + cbB[at] + 1) >> 1);
            crOut[p] = static_cast<T>((static_cast<uint32_t>(cr[at]) + crB[at] + 1) >> 1);
        } else {
            cbOut[p] = cb[at];
            crOut[p] = cr[at];
        }
    }
}

// ---- Row averages ----------------------------------------------------------------------
// out[i] = (a[i] + b[i] + 1) >> 1.
void AverageRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);       // portable
void AverageRows8Simd(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void AverageRows16(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n);   // portable
void AverageRows16Simd(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n);

// Splits n interleaved Cb Cr pairs into two planes of n samples; with `second` the pairs
// are the rounded-up means (a + b + 1) >> 1 of the two rows, Cb and Cr alike.
void Deinterleave(const uint8_t* cbcr, uint8_t* cb, uint8_t* cr, size_t n, const uint8_t* second = nullptr);
void DeinterleaveSimd(const uint8_t* cbcr, uint8_t* cb, uint8_t* cr, size_t n, const uint8_t* second = nullptr);

// ---- 10-bit samples to bytes ------------------------------------------------------------
// byte = min(((v + 2) mod 65536) / 4, 255): the 10-bit value divided by 4, rounded.
void TenBitToBytes(const uint16_t* in, uint8_t* out, size_t n);        // portable
void TenBitToBytesSimd(const uint16_t* in, uint8_t* out, size_t n);

// ---- Rec.601 / Rec.709 on 8-bit lines of any width -------------------------------------
// SIMD conversion (OptColorConversion arithmetic) of `width` pixels by colour family.
void ConvertLine8(uint32_t colorFamily, uint32_t width, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                  uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut);
// Portable twin (BaseColorConversion arithmetic; the same results).
void ConvertLine8Portable(uint32_t colorFamily, uint32_t width, const uint8_t* y, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut);

// ---- Pixel-pair writers ------------------------------------------------------------------
// `pairs` pairs as four bytes each: Cb Y0 Cr Y1 when chromaFirst, else Y0 Cb Y1 Cr.
// Portable: samples as they are. SIMD: every byte clamped to 1..254.
void WritePairs(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                uint8_t* out);
void WritePairsSimd(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                    uint8_t* out);

// ---- Semi-planar planes ------------------------------------------------------------------
// The portable semi-planar writer of 8-bit pixel pairs (the 8-bit YCbCr raster, the main
// plane of the 8+2 layout) at divisor 1, 2 or 4: both planes in rows of Q = outputRowBytes x
// divisor / 2 bytes (lineplan::WalkSemiPlanar; halveStep: 4:2:2 planes at reduced sizes step
// half as far), outputRowBytes / 4 whole pairs a line, samples as they are, chroma means
// rounded up, both edge flags taken as set; lines outputRowBytes x lineInterleave apart, Cb
// Y0 Cr Y1 for order code 2, else Y0 Cb Y1 Cr. No error result: not ready, a null pointer or
// record, a sampling code other than 1 and 256 or another divisor write nothing (0).
FormatterResult SemiPlanarPairsPortable(const CDCTOutputFormatter& f, uint32_t divisor, bool halveStep,
                                        const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                        uint32_t lineCount, const BlockPlacementRecord* record);

// ---- 4:2:0 planar lines -----------------------------------------------------------------
// Lines of sampling code 256 (chroma planes of half height) at divisor 1, 2 or 4, for every
// layout's line writer: per output row the plan's luma row and chroma row (or the rounded-up
// mean of two), the Rec.601 -> Rec.709 conversion when convert601To709 is set, the pairs
// picked at the divisor, then write(y, cb, cr, pairs, out) packs one raster row. Rows are
// outputRowBytes (or pairs x pairBytes) apart, times the record's lineInterleave.
// Answers 0 (other divisors: nothing written), -5 for an odd width and 3 for widths beyond
// the scratch rows, before writing. kSimd picks the SIMD or portable helpers.
template <bool kSimd, class WriteFn>
FormatterResult WriteLines420(const Formatter& f, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                              uint8_t* dest, uint32_t lineCount, const BlockPlacementRecord& record,
                              uint32_t pairBytes, WriteFn&& write) {
    const uint32_t d = f.resolutionDivisor;
    if (d != 1 && d != 2 && d != 4) return kFormatterOk;
    const uint32_t w = f.frameWidth;
    if (w & 1u) return kFormatterBadSize;
    if (w > kMaxScratchWidth) return kFormatterNotSupported;  // wider than the scratch rows
    const uint32_t half = w / 2;
    const uint32_t pairs = w / (2 * d);
    const size_t rowBytes = f.OutputRowBytesOr(static_cast<size_t>(pairBytes) * pairs);
    const size_t rowStep = rowBytes * record.lineInterleave;
    const bool convert = f.convert601To709 != 0;

    const PlanSpec spec = lineplan::SpecOf(PlanTable::kPlanarLines, d, lineCount, record);

    alignas(16) uint8_t avgCb[kMaxScratchWidth / 2], avgCr[kMaxScratchWidth / 2];
    alignas(16) uint8_t cvY[kMaxScratchWidth], cvCb[kMaxScratchWidth / 2], cvCr[kMaxScratchWidth / 2];
    alignas(16) uint8_t outY[kMaxScratchWidth], outCb[kMaxScratchWidth / 2], outCr[kMaxScratchWidth / 2];
    auto average = [](const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
        if constexpr (kSimd) AverageRows8Simd(a, b, out, n);
        else AverageRows8(a, b, out, n);
    };
    auto convertLine = [&f](uint32_t width, const uint8_t* y, const uint8_t* b, const uint8_t* c, uint8_t* yo,
                            uint8_t* bo, uint8_t* co) {
        if constexpr (kSimd) ConvertLine8(f.colorFamily, width, y, b, c, yo, bo, co);
        else ConvertLine8Portable(f.colorFamily, width, y, b, c, yo, bo, co);
    };

    const uint32_t rows = PlanRowCount(spec);
    for (uint32_t r = 0; r < rows; ++r) {
        const PlanRow p = PlanRowOf(spec, r);
        const uint8_t* y = luma + static_cast<size_t>(p.luma) * w;
        const uint8_t* b = cb + static_cast<size_t>(p.chromaA) * half;
        const uint8_t* c = cr + static_cast<size_t>(p.chromaA) * half;
        if (p.average) {
            average(b, cb + static_cast<size_t>(p.chromaB) * half, avgCb, half);
            average(c, cr + static_cast<size_t>(p.chromaB) * half, avgCr, half);
            b = avgCb;
            c = avgCr;
        }
        if (convert && d != 4) {
            // Each source luma sample with the chroma of its own pair, then sampled.
            convertLine(w, y, b, c, cvY, cvCb, cvCr);
            y = cvY;
            b = cvCb;
            c = cvCr;
        }
        PickRow<uint8_t>(y, b, c, nullptr, nullptr, 1, d, pairs, w, half, outY, outCb, outCr);
        if (convert && d == 4) convertLine(2 * pairs, outY, outCb, outCr, outY, outCb, outCr);
        write(outY, outCb, outCr, pairs, dest + r * rowStep);
    }
    return kFormatterOk;
}

}  // namespace yuv8lines
